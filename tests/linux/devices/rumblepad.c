/* A rumble-only pad on /dev/uinput, shown to readers through its evdev node
 * the way the kernel's ff-memless rumble devices show themselves (and so the
 * way Wine sees a DualSense behind hid-playstation): FF_RUMBLE, FF_PERIODIC
 * with sine, square and triangle, FF_GAIN, no FF_CONSTANT. It has two axes
 * and four joystick buttons on an id (1209:5202) no driver knows, so that
 * Wine takes it for a plain joystick rather than a gamepad.
 *
 * The kernel hands uinput the uploads, erasures and play requests but times
 * nothing, so this process does what ff-memless would: an effect played n
 * times is on for replay.length ms after replay.delay, n times over, then
 * off (length 0: on until stopped). Effects on at once add up, each scaled by
 * the gain first, and the sum is clamped. Envelopes are not applied: the
 * state shows the steady magnitude.
 *
 * As in ff-memless, a rumble effect drives the strong and weak motors with
 * its two magnitudes, and a periodic effect drives both motors with
 * |magnitude| * 0xffff / 0x7fff, whatever its waveform, period and direction.
 * Re-uploading a playing effect restarts it with the new magnitudes and its
 * count.
 *
 * Log lines: "upload id= type=rumble strong= weak= direction= length= delay=",
 * "upload id= type=periodic waveform= magnitude= period= direction= length=
 * delay=", "play id= count=", "stop id=", "erase id=", "gain value=".
 */
#define _GNU_SOURCE
#include "record.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#define EFFECTS 16
#define READY_POLL_MS 20
#define NEVER 1e300

struct slot {
	int used;
	struct ff_effect effect;
	int count;
	double start;
};

static int ui = -1;
static struct slot slots[EFFECTS];
static unsigned gain = 0xffff;

static int set_bits(int request, const int *codes, size_t n)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (ioctl(ui, request, codes[i]))
			return -1;
	return 0;
}

static int set_axis(int code)
{
	struct uinput_abs_setup abs = { .code = code };

	abs.absinfo.minimum = -32767;
	abs.absinfo.maximum = 32767;
	return ioctl(ui, UI_SET_ABSBIT, code) || ioctl(ui, UI_ABS_SETUP, &abs);
}

static int create(void)
{
	static const int events[] = { EV_KEY, EV_ABS, EV_FF };
	static const int keys[] = { BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP };
	static const int ff[] = { FF_RUMBLE, FF_PERIODIC, FF_SINE, FF_SQUARE,
				  FF_TRIANGLE, FF_GAIN };
	struct uinput_setup setup = {
		.id = { BUS_USB, 0x1209, 0x5202, 1 },
		.name = "Quendal Test Rumble Pad",
		.ff_effects_max = EFFECTS,
	};

	if (set_bits(UI_SET_EVBIT, events, 3) || set_bits(UI_SET_KEYBIT, keys, 4) ||
	    set_bits(UI_SET_FFBIT, ff, 6) || set_axis(ABS_X) || set_axis(ABS_Y))
		return -1;
	return ioctl(ui, UI_DEV_SETUP, &setup) || ioctl(ui, UI_DEV_CREATE);
}

static unsigned scaled(unsigned magnitude)
{
	return magnitude * (unsigned long)gain / 0xffff;
}

static void add_motors(const struct ff_effect *e, unsigned long *strong,
		       unsigned long *weak)
{
	unsigned long both;

	if (e->type == FF_RUMBLE) {
		*strong += scaled(e->u.rumble.strong_magnitude);
		*weak += scaled(e->u.rumble.weak_magnitude);
		return;
	}
	both = abs(e->u.periodic.magnitude) * 0xffffUL / 0x7fff;
	both = scaled(both > 0xffff ? 0xffff : both);
	*strong += both;
	*weak += both;
}

/* Whether the effect is on now; *next becomes the earliest time that changes.
 * An effect past its last repetition is stopped here. */
static int effect_on(struct slot *s, double now, double *next)
{
	double delay = s->effect.replay.delay, length = s->effect.replay.length;
	double at;
	long k;
	int on;

	if (!s->count)
		return 0;
	if (!length) {
		on = now >= s->start + delay;
		at = on ? NEVER : s->start + delay;
	} else {
		k = (now - s->start) / (delay + length);
		if (k >= s->count) {
			s->count = 0;
			return 0;
		}
		at = s->start + k * (delay + length) + delay;
		on = now >= at;
		if (on)
			at += length;
	}
	if (at < *next)
		*next = at;
	return on;
}

/* Returns when the motors next change by themselves, or NEVER. */
static double update_motors(void)
{
	double now = record_now_ms(), next = NEVER;
	unsigned long strong = 0, weak = 0;
	int i;

	for (i = 0; i < EFFECTS; i++)
		if (effect_on(&slots[i], now, &next))
			add_motors(&slots[i].effect, &strong, &weak);
	record_motors(strong > 65535 ? 65535 : strong, weak > 65535 ? 65535 : weak);
	return next;
}

/* The kernel passes on only the waveforms the device offers. */
static const char *waveform(int code)
{
	return code == FF_SINE ? "sine" : code == FF_SQUARE ? "square" : "triangle";
}

static void log_upload(const struct ff_effect *e)
{
	if (e->type == FF_RUMBLE)
		record_log("upload", "id=%d type=rumble strong=%u weak=%u "
			   "direction=%u length=%u delay=%u",
			   e->id, e->u.rumble.strong_magnitude, e->u.rumble.weak_magnitude,
			   e->direction, e->replay.length, e->replay.delay);
	else
		record_log("upload", "id=%d type=periodic waveform=%s magnitude=%d period=%u "
			   "direction=%u length=%u delay=%u",
			   e->id, waveform(e->u.periodic.waveform), e->u.periodic.magnitude,
			   e->u.periodic.period, e->direction, e->replay.length, e->replay.delay);
}

static void upload(int request)
{
	struct uinput_ff_upload up = { .request_id = request };
	const struct ff_effect *e = &up.effect;

	if (ioctl(ui, UI_BEGIN_FF_UPLOAD, &up))
		return;
	if (e->id < 0 || e->id >= EFFECTS ||
	    (e->type != FF_RUMBLE && e->type != FF_PERIODIC)) {
		up.retval = -EINVAL;
	} else {
		log_upload(e);
		slots[e->id].used = 1;
		slots[e->id].effect = *e;
		slots[e->id].start = record_now_ms();
	}
	ioctl(ui, UI_END_FF_UPLOAD, &up);
}

static void erase(int request)
{
	struct uinput_ff_erase er = { .request_id = request };

	if (ioctl(ui, UI_BEGIN_FF_ERASE, &er))
		return;
	if (er.effect_id < EFFECTS) {
		record_log("erase", "id=%u", er.effect_id);
		memset(&slots[er.effect_id], 0, sizeof(slots[0]));
	}
	ioctl(ui, UI_END_FF_ERASE, &er);
}

static void play(int id, int count)
{
	if (id >= EFFECTS || !slots[id].used)
		return;
	if (count)
		record_log("play", "id=%d count=%d", id, count);
	else
		record_log("stop", "id=%d", id);
	slots[id].count = count;
	slots[id].start = record_now_ms();
}

static void handle_event(void)
{
	struct input_event ev;

	if (read(ui, &ev, sizeof(ev)) != sizeof(ev))
		return;
	if (ev.type == EV_UINPUT && ev.code == UI_FF_UPLOAD) {
		upload(ev.value);
	} else if (ev.type == EV_UINPUT && ev.code == UI_FF_ERASE) {
		erase(ev.value);
	} else if (ev.type == EV_FF && ev.code == FF_GAIN) {
		record_log("gain", "value=%d", ev.value);
		gain = ev.value;
	} else if (ev.type == EV_FF) {
		play(ev.code, ev.value);
	}
}

static int find_node(char *text, size_t size)
{
	char name[64], input[128], node[272];

	if (ioctl(ui, UI_GET_SYSNAME(sizeof(name)), name) < 0)
		return -1;
	snprintf(input, sizeof(input), "/sys/devices/virtual/input/%s", name);
	if (record_event_node(input, node, sizeof(node)))
		return -1;
	snprintf(text, size, "%s\n", node);
	return 0;
}

static int signals(void)
{
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, SIGTERM);
	sigaddset(&set, SIGINT);
	sigprocmask(SIG_BLOCK, &set, NULL);
	return signalfd(-1, &set, SFD_CLOEXEC);
}

static void run(int sig)
{
	struct pollfd fds[2] = { { ui, POLLIN, 0 }, { sig, POLLIN, 0 } };
	char node[300];
	int ready = 0;

	while (!(fds[1].revents & POLLIN)) {
		double next = update_motors(), now = record_now_ms();
		int wait = next == NEVER ? -1 : next <= now ? 0 : (int)(next - now) + 1;

		if (!ready && !find_node(node, sizeof(node)))
			ready = !record_ready(node);
		if (!ready && (wait < 0 || wait > READY_POLL_MS))
			wait = READY_POLL_MS;
		if (poll(fds, 2, wait) > 0 && (fds[0].revents & POLLIN))
			handle_event();
	}
}

int main(int argc, char **argv)
{
	int sig;

	if (argc != 2) {
		fprintf(stderr, "usage: %s <record-dir>\n", argv[0]);
		return 2;
	}
	sig = signals();
	if (record_open(argv[1], "rumblepad"))
		return 1;
	if (system("modprobe -q uinput"))
		fprintf(stderr, "rumblepad: modprobe failed; trying anyway\n");
	ui = open("/dev/uinput", O_RDWR | O_CLOEXEC);
	if (ui < 0 || create()) {
		perror("rumblepad: /dev/uinput");
		return 1;
	}
	run(sig);
	ioctl(ui, UI_DEV_DESTROY);
	close(ui);
	return 0;
}
