/* A wired Xbox 360 pad as a USB gadget on dummy_hcd, so that the kernel's own
 * xpad binds it over a real USB stack and readers get xpad's event node with
 * its ff-memless rumble, as with the real pad.
 *
 * xpad takes 045e:028e with one vendor interface FF/5D/01 holding an interrupt
 * IN and an interrupt OUT endpoint, so that is all the gadget has; the
 * interface is served by FunctionFS from this process. Endpoint IO is Linux
 * AIO signalled on an eventfd, so one poll loop serves ep0, both endpoints
 * and the signals. xpad only reads input while its event node is open; an
 * idle 20-byte report (00 14 ...) is offered every 100 ms so its IN urb
 * completes. Newer xpads (6.3 on) read 20 bytes with a vendor request at
 * open and only warn if it fails; it is answered with zeros, anything else
 * asked on ep0 is stalled.
 *
 * The motors move only with a rumble packet, 00 08 00 <strong> <weak> ...;
 * the LED packets (01 03 <pattern>) xpad sends at bind do not. A byte b is
 * b * 257 in the state.
 *
 * Log lines: "packet <bytes>" for an OUT packet, "packet setup <8 bytes>" for
 * a control request that reached the function.
 */
#define _GNU_SOURCE
#include "loop.h"
#include "record.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <asm/byteorder.h>
#include <linux/aio_abi.h>
#include <linux/usb/functionfs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define GADGETS "/sys/kernel/config/usb_gadget"
#define INPUT_INTERVAL_MS 100

struct interface {
	struct usb_interface_descriptor intf;
	struct usb_endpoint_descriptor_no_audio in, out;
} __attribute__((packed));

/* clang-format off */
#define INTERFACE(in_interval, out_interval) { \
	.intf = { USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 2, \
		  USB_CLASS_VENDOR_SPEC, 0x5d, 0x01, 0 }, \
	.in = { USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, 0x81, \
		USB_ENDPOINT_XFER_INT, __cpu_to_le16(32), in_interval }, \
	.out = { USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, 0x02, \
		 USB_ENDPOINT_XFER_INT, __cpu_to_le16(32), out_interval } }
/* clang-format on */

/* The real pad is full speed (4 ms in, 8 ms out); dummy_hcd runs at high
 * speed, where the same periods are 2^(n-1) microframes. */
static const struct {
	struct usb_functionfs_descs_head_v2 head;
	__le32 fs_count, hs_count;
	struct interface fs, hs;
} __attribute__((packed)) descriptors = {
	.head = { __cpu_to_le32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2),
		  __cpu_to_le32(sizeof(descriptors)),
		  __cpu_to_le32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC) },
	.fs_count = __cpu_to_le32(3),
	.hs_count = __cpu_to_le32(3),
	.fs = INTERFACE(4, 8),
	.hs = INTERFACE(6, 7),
};

static const struct usb_functionfs_strings_head strings = {
	__cpu_to_le32(FUNCTIONFS_STRINGS_MAGIC),
	__cpu_to_le32(sizeof(strings)),
	0,
	0,
};

static char gadget[128], mnt[64], function[64], udc[256];
static int ep0 = -1, ep_in = -1, ep_out = -1, efd = -1, enabled;
static aio_context_t aio;
static struct iocb in_cb, out_cb;
static int in_busy, out_busy;
static uint8_t idle[20] = { 0x00, 0x14 }, packet[64];

static int put(const char *dir, const char *name, const char *value)
{
	char path[256];
	int fd, ok;

	snprintf(path, sizeof(path), "%s/%s", dir, name);
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return -1;
	ok = write(fd, value, strlen(value)) == (ssize_t)strlen(value);
	close(fd);
	return ok ? 0 : -1;
}

static int make_dir(char *path, size_t size, const char *name)
{
	snprintf(path, size, "%s/%s", gadget, name);
	return mkdir(path, 0755);
}

static int make_gadget(void)
{
	char dir[256], link[256], serial[16];

	if (mkdir(gadget, 0755) || put(gadget, "idVendor", "0x045e") ||
	    put(gadget, "idProduct", "0x028e") || put(gadget, "bcdDevice", "0x0114") ||
	    put(gadget, "bcdUSB", "0x0200") || put(gadget, "bDeviceClass", "0xff") ||
	    put(gadget, "bDeviceSubClass", "0xff") || put(gadget, "bDeviceProtocol", "0xff"))
		return -1;
	if (make_dir(dir, sizeof(dir), "strings/0x409") ||
	    put(dir, "manufacturer", "\xc2\xa9Microsoft Corporation") ||
	    put(dir, "product", "Controller"))
		return -1;
	snprintf(serial, sizeof(serial), "%08X", getpid());
	if (put(dir, "serialnumber", serial) || make_dir(dir, sizeof(dir), "configs/c.1") ||
	    put(dir, "MaxPower", "500"))
		return -1;
	if (make_dir(dir, sizeof(dir), function))
		return -1;
	snprintf(link, sizeof(link), "%s/configs/c.1/%s", gadget, strrchr(function, '/') + 1);
	return symlink(dir, link);
}

static int mount_function(void)
{
	char path[128];

	if (mkdir(mnt, 0755) || mount(strchr(function, '.') + 1, mnt, "functionfs", 0, NULL))
		return -1;
	snprintf(path, sizeof(path), "%s/ep0", mnt);
	ep0 = open(path, O_RDWR | O_CLOEXEC);
	if (ep0 < 0 || write(ep0, &descriptors, sizeof(descriptors)) < 0 ||
	    write(ep0, &strings, sizeof(strings)) < 0)
		return -1;
	return 0;
}

/* The first free UDC takes the gadget; a busy one refuses the write. */
static int bind_udc(void)
{
	DIR *d = opendir("/sys/class/udc");
	struct dirent *e;
	int bound = -1;

	if (!d)
		return -1;
	while (bound && (e = readdir(d)))
		if (e->d_name[0] != '.') {
			snprintf(udc, sizeof(udc), "%s", e->d_name);
			bound = put(gadget, "UDC", udc);
		}
	closedir(d);
	return bound;
}

static int fail(const char *step)
{
	perror(step);
	return -1;
}

static int setup_gadget(void)
{
	if (system("modprobe -q dummy_hcd && modprobe -q libcomposite && modprobe -q usb_f_fs"))
		fprintf(stderr, "xbox360: modprobe failed; trying anyway\n");
	if (access(GADGETS, F_OK) && mount("none", "/sys/kernel/config", "configfs", 0, NULL))
		return fail("configfs");
	snprintf(gadget, sizeof(gadget), GADGETS "/quendal-x360-%d", getpid());
	snprintf(function, sizeof(function), "functions/ffs.x360_%d", getpid());
	snprintf(mnt, sizeof(mnt), "/tmp/x360-ffs-%d", getpid());
	if (make_gadget())
		return fail("configfs gadget");
	if (mount_function())
		return fail("FunctionFS");
	efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (efd < 0 || syscall(SYS_io_setup, 4, &aio))
		return fail("aio");
	return bind_udc() ? fail("no free UDC") : 0;
}

/* configfs takes a gadget apart only in the reverse order of its making. */
static void remove_gadget(void)
{
	const char *dirs[] = { "configs/c.1", function, "strings/0x409", "" };
	char path[256];
	size_t i;

	put(gadget, "UDC", "\n");
	if (aio)
		syscall(SYS_io_destroy, aio);
	close(ep_in);
	close(ep_out);
	close(ep0);
	umount(mnt);
	rmdir(mnt);
	snprintf(path, sizeof(path), "%s/configs/c.1/%s", gadget, strrchr(function, '/') + 1);
	unlink(path);
	for (i = 0; i < sizeof(dirs) / sizeof(dirs[0]); i++) {
		snprintf(path, sizeof(path), "%s/%s", gadget, dirs[i]);
		rmdir(path);
	}
}

static int submit(struct iocb *cb, int fd, int op, void *buf, size_t n)
{
	struct iocb *list[1] = { cb };

	memset(cb, 0, sizeof(*cb));
	cb->aio_fildes = fd;
	cb->aio_lio_opcode = op;
	cb->aio_buf = (uintptr_t)buf;
	cb->aio_nbytes = n;
	cb->aio_flags = IOCB_FLAG_RESFD;
	cb->aio_resfd = efd;
	return syscall(SYS_io_submit, aio, 1, list) == 1;
}

static void offer_input(void)
{
	if (enabled && !in_busy)
		in_busy = submit(&in_cb, ep_in, IOCB_CMD_PWRITE, idle, sizeof(idle));
}

static void await_packet(void)
{
	if (enabled && !out_busy)
		out_busy = submit(&out_cb, ep_out, IOCB_CMD_PREAD, packet, sizeof(packet));
}

static void got_packet(const uint8_t *p, size_t n)
{
	record_log("packet", "%s", record_hex(p, n));
	if (n >= 5 && p[0] == 0x00 && p[1] == 0x08)
		record_motors(p[3] * 257u, p[4] * 257u);
}

static void handle_aio(void)
{
	struct io_event done[2];
	struct timespec now = { 0, 0 };
	uint64_t count;
	int i, n;

	if (read(efd, &count, sizeof(count)) < 0)
		return;
	n = syscall(SYS_io_getevents, aio, 0, 2, done, &now);
	for (i = 0; i < n; i++)
		if (done[i].obj == (uintptr_t)&out_cb) {
			out_busy = 0;
			if ((long long)done[i].res < 0)
				continue;
			got_packet(packet, done[i].res);
			await_packet();
		} else {
			in_busy = 0;
		}
}

static int open_endpoint(const char *name)
{
	char path[128];

	snprintf(path, sizeof(path), "%s/%s", mnt, name);
	return open(path, O_RDWR | O_CLOEXEC);
}

static void enable(void)
{
	if (ep_in < 0)
		ep_in = open_endpoint("ep1");
	if (ep_out < 0)
		ep_out = open_endpoint("ep2");
	enabled = ep_in >= 0 && ep_out >= 0;
	await_packet();
	offer_input();
}

/* FunctionFS answers an IN request with a write and stalls it with a read;
 * the other way round for OUT. */
static void setup(const struct usb_ctrlrequest *r)
{
	static const uint8_t zeros[20];
	uint16_t length = le16toh(r->wLength);
	ssize_t done;

	record_log("packet", "setup %s", record_hex((const uint8_t *)r, sizeof(*r)));
	if (!(r->bRequestType & USB_DIR_IN))
		done = write(ep0, NULL, 0);
	else if (r->bRequestType == 0xc1 && r->bRequest == 0x01)
		done = write(ep0, zeros, length < sizeof(zeros) ? length : sizeof(zeros));
	else
		done = read(ep0, NULL, 0);
	(void)done;
}

static void handle_ep0(void)
{
	struct usb_functionfs_event ev[4];
	ssize_t n = read(ep0, ev, sizeof(ev));
	int i;

	for (i = 0; i < n / (ssize_t)sizeof(ev[0]); i++)
		switch (ev[i].type) {
		case FUNCTIONFS_ENABLE:
			enable();
			break;
		case FUNCTIONFS_DISABLE:
			enabled = 0;
			break;
		case FUNCTIONFS_SETUP:
			setup(&ev[i].u.setup);
			break;
		}
}

/* Our pad is the xpad input device below the host side of our UDC:
 * dummy_udc.N pairs with dummy_hcd.N. */
static int find_node(char *text, size_t size)
{
	char input[300], usb[310], real[4096], host[264], node[272];
	struct dirent *e;
	int found = -1;
	DIR *d;

	snprintf(host, sizeof(host), "/%s/", udc);
	if (!strstr(host, "_udc"))
		return -1;
	memcpy(strstr(host, "_udc"), "_hcd", 4);
	d = opendir("/sys/class/input");
	if (!d)
		return -1;
	while (found && (e = readdir(d))) {
		snprintf(input, sizeof(input), "/sys/class/input/%s", e->d_name);
		snprintf(usb, sizeof(usb), "%s/device", input);
		if (strncmp(e->d_name, "input", 5) || !realpath(input, real) ||
		    !strstr(real, host) || !record_bound_to(usb, "xpad"))
			continue;
		found = record_event_node(input, node, sizeof(node));
	}
	closedir(d);
	if (!found)
		snprintf(text, size, "%s\n", node);
	return found;
}

static double tick(double now)
{
	static double next_input;

	if (now >= next_input) {
		offer_input();
		next_input = now + INPUT_INTERVAL_MS;
	}
	return next_input;
}

static void run(void)
{
	struct loop loop = {
		.watch = { { ep0, handle_ep0 }, { efd, handle_aio } },
		.tick = tick,
		.find_nodes = find_node,
		.ready_poll_ms = INPUT_INTERVAL_MS,
	};

	loop_run(&loop);
}

int main(int argc, char **argv)
{
	int ok;

	if (loop_start(argc, argv, "xbox360"))
		return 1;
	ok = !setup_gadget();
	if (ok)
		run();
	remove_gadget();
	return ok ? 0 : 1;
}
