/* A DualSense on USB, made through /dev/uhid and bound by the kernel's
 * hid-playstation, so that readers get the driver's own event node (with its
 * ff-memless rumble) and a hidraw node, as with the real pad.
 *
 * hid-playstation refuses the pad unless it answers the pairing (0x09),
 * firmware (0x20) and calibration (0x05) feature reports; the pairing report
 * carries a MAC made from the process id, because the driver also refuses a
 * second pad with a MAC it already has. The firmware's update version, 0x0210,
 * is below 2.21 (0x0215), so the kernel asks for rumble with
 * valid_flag0 = 0x03 rather than the newer flag in valid_flag2, the way older
 * pads and most Windows programs do. The calibration is that of a pad at rest.
 *
 * The motors are bytes 3 (right, weak) and 4 (left, strong) of output report
 * 0x02 and move only when byte 1 has bit 0x01 or 0x02: the kernel's light-bar
 * and player-LED reports at bind carry zeros there and must not stop a motor.
 * A byte b is b * 257 in the state.
 *
 * Log lines: "report <bytes>" for an output report, "report get <id>" and
 * "report set <bytes>" for feature requests.
 */
#define _GNU_SOURCE
#include "loop.h"
#include "record.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define PAD_NAME "Sony Interactive Entertainment Wireless Controller"
#define INPUT_INTERVAL_MS 100

/* clang-format off */
static const uint8_t descriptor[] = {
	0x05, 0x01, 0x09, 0x05, 0xa1, 0x01,	/* gamepad application */
	0x85, 0x01,				/* input report 0x01 */
	0x09, 0x30, 0x09, 0x31, 0x09, 0x32,	/* X Y Z */
	0x09, 0x35, 0x09, 0x33, 0x09, 0x34,	/* Rz Rx Ry */
	0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08, 0x95, 0x06, 0x81, 0x02,
	0x06, 0x00, 0xff, 0x09, 0x20, 0x95, 0x01, 0x81, 0x02, /* sequence */
	0x05, 0x01, 0x09, 0x39, 0x15, 0x00, 0x25, 0x07, /* hat */
	0x35, 0x00, 0x46, 0x3b, 0x01, 0x65, 0x14,
	0x75, 0x04, 0x95, 0x01, 0x81, 0x42,
	0x65, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x0f, /* 15 buttons */
	0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x0f, 0x81, 0x02,
	0x06, 0x00, 0xff, 0x09, 0x21, 0x95, 0x0d, 0x81, 0x02, /* 13 bits */
	0x06, 0x00, 0xff, 0x09, 0x22, 0x15, 0x00, 0x26, 0xff, 0x00,
	0x75, 0x08, 0x95, 0x34, 0x81, 0x02,	/* sensors, touch, status */
	0x85, 0x02, 0x09, 0x23, 0x95, 0x2f, 0x91, 0x02, /* output 0x02 */
	0x85, 0x05, 0x09, 0x33, 0x95, 0x28, 0xb1, 0x02, /* calibration */
	0x85, 0x09, 0x09, 0x24, 0x95, 0x13, 0xb1, 0x02, /* pairing */
	0x85, 0x20, 0x09, 0x26, 0x95, 0x3f, 0xb1, 0x02, /* firmware */
	0xc0,
};
/* clang-format on */

static int uhid;
static uint8_t mac[6];
static char uniq[18];
static int started;
static uint8_t input_seq;

static int send_event(const struct uhid_event *ev)
{
	return write(uhid, ev, sizeof(*ev)) == sizeof(*ev) ? 0 : -1;
}

/* hid-playstation prints buf[1..6] of the pairing report as uniq, last first. */
static void make_mac(void)
{
	unsigned pid = getpid();

	mac[0] = pid;
	mac[1] = pid >> 8;
	mac[2] = pid >> 16;
	mac[3] = 0x51;
	mac[4] = 0x55;
	mac[5] = 0x02;
	snprintf(uniq, sizeof(uniq), "%02x:%02x:%02x:%02x:%02x:%02x",
		 mac[5], mac[4], mac[3], mac[2], mac[1], mac[0]);
}

static int create(void)
{
	struct uhid_event ev = { .type = UHID_CREATE2 };
	struct uhid_create2_req *c = &ev.u.create2;

	snprintf((char *)c->name, sizeof(c->name), "%s", PAD_NAME);
	snprintf((char *)c->phys, sizeof(c->phys), "uhid-dualsense-%d", getpid());
	snprintf((char *)c->uniq, sizeof(c->uniq), "%s", uniq);
	memcpy(c->rd_data, descriptor, sizeof(descriptor));
	c->rd_size = sizeof(descriptor);
	c->bus = BUS_USB;
	c->vendor = 0x054c;
	c->product = 0x0ce6;
	c->version = 0x0100;
	return send_event(&ev);
}

static void put_le16(uint8_t *p, int v)
{
	p[0] = v;
	p[1] = v >> 8;
}

static void put_le32(uint8_t *p, uint32_t v)
{
	put_le16(p, v);
	put_le16(p + 2, v >> 16);
}

static void calibration(uint8_t *r)
{
	/* clang-format off */
	static const int16_t values[] = {
		0, 0, 0,		/* gyro bias: pitch, yaw, roll */
		8800, -8800, 8800, -8800, 8800, -8800, /* gyro +- per axis */
		540, 540,		/* gyro speed + and - */
		8192, -8192, 8192, -8192, 8192, -8192, /* accel +- per axis */
	};
	/* clang-format on */
	size_t i;

	for (i = 0; i < sizeof(values) / sizeof(values[0]); i++)
		put_le16(r + 1 + 2 * i, values[i]);
}

static void firmware(uint8_t *r)
{
	memcpy(r + 1, "Jun 18 2021", 11);
	memcpy(r + 12, "12:00:00", 8);
	put_le32(r + 24, 0x00000613); /* hardware */
	put_le32(r + 28, 0x0110002a); /* firmware */
	put_le16(r + 44, 0x0210);     /* update version */
}

static size_t feature(uint8_t id, uint8_t *r)
{
	r[0] = id;
	switch (id) {
	case 0x05:
		calibration(r);
		return 41;
	case 0x09:
		memcpy(r + 1, mac, sizeof(mac));
		return 20;
	case 0x20:
		firmware(r);
		return 64;
	}
	return 0;
}

static void get_report(const struct uhid_get_report_req *req)
{
	struct uhid_event ev = { .type = UHID_GET_REPORT_REPLY };
	struct uhid_get_report_reply_req *rep = &ev.u.get_report_reply;

	record_log("report", "get %02x", req->rnum);
	rep->id = req->id;
	rep->size = req->rtype == UHID_FEATURE_REPORT ? feature(req->rnum, rep->data) : 0;
	rep->err = rep->size ? 0 : 5 /* EIO */;
	send_event(&ev);
}

static void set_report(const struct uhid_set_report_req *req)
{
	struct uhid_event ev = { .type = UHID_SET_REPORT_REPLY };

	record_log("report", "set %s", record_hex(req->data, req->size));
	ev.u.set_report_reply.id = req->id;
	send_event(&ev);
}

static void output(const struct uhid_output_req *o)
{
	const uint8_t *r = o->data;

	record_log("report", "%s", record_hex(r, o->size));
	if (o->size >= 5 && r[0] == 0x02 && (r[1] & 0x03))
		record_motors(r[4] * 257u, r[3] * 257u);
}

/* At rest: sticks centred, hat released, no touch; timestamps in 1/3 us. */
static void send_input(void)
{
	struct uhid_event ev = { .type = UHID_INPUT2 };
	uint8_t *r = ev.u.input2.data;

	r[0] = 0x01;
	memset(r + 1, 0x80, 4);
	r[7] = input_seq++;
	r[8] = 0x08;
	put_le16(r + 24, 8192);
	put_le32(r + 28, input_seq * INPUT_INTERVAL_MS * 3000u);
	r[33] = 0x80;
	r[37] = 0x80;
	r[53] = 0x2a;
	ev.u.input2.size = 64;
	send_event(&ev);
}

static void handle_uhid(void)
{
	struct uhid_event ev;

	if (read(uhid, &ev, sizeof(ev)) <= 0)
		return;
	switch (ev.type) {
	case UHID_START:
		started = 1;
		break;
	case UHID_STOP:
		started = 0;
		break;
	case UHID_OUTPUT:
		output(&ev.u.output);
		break;
	case UHID_GET_REPORT:
		get_report(&ev.u.get_report);
		break;
	case UHID_SET_REPORT:
		set_report(&ev.u.set_report);
		break;
	}
}

static int read_line(const char *path, char *buf, size_t size)
{
	FILE *f = fopen(path, "r");
	int ok = f && fgets(buf, size, f);

	if (f)
		fclose(f);
	buf[ok ? strcspn(buf, "\n") : 0] = '\0';
	return ok ? 0 : -1;
}

/* The gamepad's input device carries the pad's name and the uniq the driver
 * made from our MAC; its parent is the HID device with the hidraw node. */
static int nodes_of(const char *input, char *text, size_t size)
{
	char path[320], value[256], hid[320], event[272], hidraw[272];

	snprintf(path, sizeof(path), "%s/name", input);
	if (read_line(path, value, sizeof(value)) || strcmp(value, PAD_NAME))
		return -1;
	snprintf(path, sizeof(path), "%s/uniq", input);
	if (read_line(path, value, sizeof(value)) || strcmp(value, uniq))
		return -1;
	snprintf(hid, sizeof(hid), "%s/device", input);
	if (!record_bound_to(hid, "playstation") ||
	    record_event_node(input, event, sizeof(event)) ||
	    record_hidraw_node(hid, hidraw, sizeof(hidraw)))
		return -1;
	snprintf(text, size, "%s\n%s\n", event, hidraw);
	return 0;
}

static int find_nodes(char *text, size_t size)
{
	DIR *d = opendir("/sys/class/input");
	struct dirent *e;
	char input[300];
	int found = -1;

	if (!d)
		return -1;
	while (found && (e = readdir(d)))
		if (!strncmp(e->d_name, "input", 5)) {
			snprintf(input, sizeof(input), "/sys/class/input/%s", e->d_name);
			found = nodes_of(input, text, size);
		}
	closedir(d);
	return found;
}

static double tick(double now)
{
	static double next_input;

	if (now >= next_input) {
		if (started)
			send_input();
		next_input = now + INPUT_INTERVAL_MS;
	}
	return next_input;
}

static void run(void)
{
	struct loop loop = {
		.watch = { { uhid, handle_uhid } },
		.tick = tick,
		.find_nodes = find_nodes,
		.ready_poll_ms = INPUT_INTERVAL_MS,
	};

	loop_run(&loop);
}

int main(int argc, char **argv)
{
	struct uhid_event destroy = { .type = UHID_DESTROY };

	if (loop_start(argc, argv, "dualsense"))
		return 1;
	if (system("modprobe -q uhid && modprobe -q hid-playstation"))
		fprintf(stderr, "dualsense: modprobe failed; trying anyway\n");
	uhid = open("/dev/uhid", O_RDWR | O_CLOEXEC);
	make_mac();
	if (uhid < 0 || create()) {
		perror("dualsense: /dev/uhid");
		return 1;
	}
	run();
	send_event(&destroy);
	close(uhid);
	return 0;
}
