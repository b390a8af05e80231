/* A rumble-only pad on /dev/uinput, shown to readers the way the kernel's
 * ff-memless rumble devices show themselves (and so the way Wine sees a
 * DualSense behind hid-playstation): FF_RUMBLE, FF_PERIODIC with sine, square
 * and triangle, FF_GAIN, no FF_CONSTANT. It has two axes and four joystick
 * buttons on an id (1209:5202) no driver knows, so that Wine takes it for a
 * plain joystick rather than a gamepad. It times its effects as ff-memless
 * would.
 *
 * As in ff-memless, a rumble effect drives the strong and weak motors with
 * its two magnitudes, and a periodic effect drives both motors with
 * |magnitude| * 0xffff / 0x7fff, whatever its waveform, period and direction.
 *
 * Upload log lines: "upload id= type=rumble strong= weak= direction= length=
 * delay=", "upload id= type=periodic waveform= magnitude= period= direction=
 * length= delay=".
 */
#include "record.h"
#include "uinput_ff.h"

#include <stdlib.h>

/* The kernel passes on only the waveforms the device offers. */
static const char *waveform(int code)
{
	if (code == FF_SINE)
		return "sine";
	if (code == FF_SQUARE)
		return "square";
	return "triangle";
}

static int upload(const struct ff_effect *e)
{
	if (e->type == FF_RUMBLE)
		record_log("upload", "id=%d type=rumble strong=%u weak=%u direction=%u length=%u delay=%u",
			   e->id, e->u.rumble.strong_magnitude, e->u.rumble.weak_magnitude,
			   e->direction, e->replay.length, e->replay.delay);
	else if (e->type == FF_PERIODIC)
		record_log("upload", "id=%d type=periodic waveform=%s magnitude=%d period=%u direction=%u length=%u delay=%u",
			   e->id, waveform(e->u.periodic.waveform), e->u.periodic.magnitude,
			   e->u.periodic.period, e->direction, e->replay.length, e->replay.delay);
	else
		return -1;
	return 0;
}

static void levels(const struct ff_effect *e, unsigned *strong, unsigned *weak)
{
	unsigned long both;

	if (e->type == FF_RUMBLE) {
		*strong = e->u.rumble.strong_magnitude;
		*weak = e->u.rumble.weak_magnitude;
		return;
	}
	both = abs(e->u.periodic.magnitude) * 0xffffUL / 0x7fff;
	*strong = *weak = both > 0xffff ? 0xffff : both;
}

int main(int argc, char **argv)
{
	static const int keys[] = { BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP };
	static const int axes[] = { ABS_X, ABS_Y };
	static const int effects[] = { FF_RUMBLE, FF_PERIODIC, FF_SINE, FF_SQUARE,
				       FF_TRIANGLE, FF_GAIN };
	static const struct uinput_ff_device pad = {
		.record = "rumblepad",
		.name = "Quendal Test Rumble Pad",
		.product = 0x5202,
		.keys = UINPUT_FF_CODES(keys),
		.axes = UINPUT_FF_CODES(axes),
		.effects = UINPUT_FF_CODES(effects),
		.upload = upload,
		.levels = levels,
	};

	return uinput_ff_main(argc, argv, &pad);
}
