/* The kernel hands uinput the uploads, erasures and play requests but times
 * nothing, so this process does what a real device's firmware or ff-memless
 * would: an effect played n times is on for replay.length ms after
 * replay.delay, n times over, then off (length 0: on until stopped). Effects
 * on at once add up, each scaled by the gain first as ff-memless does, and
 * the sum is clamped. Envelopes are not applied: the state shows the steady
 * level. Re-uploading a playing effect restarts it with the new level and its
 * count.
 *
 * Log lines besides the device's uploads: "play id= count=", "stop id=",
 * "erase id=", "gain value=".
 */
#define _GNU_SOURCE
#include "uinput_ff.h"
#include "loop.h"
#include "record.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define EFFECTS 16
#define READY_POLL_MS 20

struct slot {
	int used;
	struct ff_effect effect;
	int count;
	double start;
};

static const struct uinput_ff_device *device;
static int ui = -1;
static struct slot slots[EFFECTS];
static unsigned gain = 0xffff;

static int set_bits(int request, struct uinput_ff_codes codes)
{
	size_t i;

	for (i = 0; i < codes.n; i++)
		if (ioctl(ui, request, codes.code[i]))
			return -1;
	return 0;
}

static int set_axes(struct uinput_ff_codes axes)
{
	struct uinput_abs_setup abs = { .absinfo = { .minimum = -32767, .maximum = 32767 } };
	size_t i;

	for (i = 0; i < axes.n; i++) {
		abs.code = axes.code[i];
		if (ioctl(ui, UI_SET_ABSBIT, abs.code) || ioctl(ui, UI_ABS_SETUP, &abs))
			return -1;
	}
	return 0;
}

static int create(void)
{
	static const int events[] = { EV_KEY, EV_ABS, EV_FF };
	struct uinput_setup setup = {
		.id = { BUS_USB, 0x1209, device->product, 1 },
		.ff_effects_max = EFFECTS,
	};

	snprintf(setup.name, sizeof(setup.name), "%s", device->name);
	if (set_bits(UI_SET_EVBIT, (struct uinput_ff_codes)UINPUT_FF_CODES(events)) ||
	    set_bits(UI_SET_KEYBIT, device->keys) || set_bits(UI_SET_FFBIT, device->effects) ||
	    set_axes(device->axes))
		return -1;
	return ioctl(ui, UI_DEV_SETUP, &setup) || ioctl(ui, UI_DEV_CREATE);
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
		at = on ? LOOP_NEVER : s->start + delay;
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

static unsigned long scaled(unsigned level)
{
	return level * (unsigned long)gain / 0xffff;
}

/* Returns when the motors next change by themselves. */
static double update_motors(double now)
{
	double next = LOOP_NEVER;
	unsigned long strong = 0, weak = 0;
	unsigned s, w;
	int i;

	for (i = 0; i < EFFECTS; i++)
		if (effect_on(&slots[i], now, &next)) {
			device->levels(&slots[i].effect, &s, &w);
			strong += scaled(s);
			weak += scaled(w);
		}
	record_motors(strong > 65535 ? 65535 : strong, weak > 65535 ? 65535 : weak);
	return next;
}

static void upload(int request)
{
	struct uinput_ff_upload up = { .request_id = request };
	const struct ff_effect *e = &up.effect;

	if (ioctl(ui, UI_BEGIN_FF_UPLOAD, &up))
		return;
	if (e->id < 0 || e->id >= EFFECTS || device->upload(e)) {
		up.retval = -EINVAL;
	} else {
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

static void run(void)
{
	struct loop loop = {
		.watch = { { ui, handle_event } },
		.tick = update_motors,
		.find_nodes = find_node,
		.ready_poll_ms = READY_POLL_MS,
	};

	loop_run(&loop);
}

int uinput_ff_main(int argc, char **argv, const struct uinput_ff_device *d)
{
	device = d;
	if (loop_start(argc, argv, d->record))
		return 1;
	if (system("modprobe -q uinput"))
		fprintf(stderr, "%s: modprobe failed; trying anyway\n", d->record);
	ui = open("/dev/uinput", O_RDWR | O_CLOEXEC);
	if (ui < 0 || create()) {
		fprintf(stderr, "%s: /dev/uinput: %s\n", d->record, strerror(errno));
		return 1;
	}
	run();
	ioctl(ui, UI_DEV_DESTROY);
	close(ui);
	return 0;
}
