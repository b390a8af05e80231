/* A force-feedback joystick on /dev/uinput, the kind of device Wine shows
 * DirectInput programs as a joystick with a constant force: three axes,
 * seven joystick buttons, FF_CONSTANT and FF_GAIN and nothing periodic, on an
 * id (1209:5201) no driver or Wine takes for a gamepad. It times its effects
 * as a real stick's firmware would.
 *
 * A stick has no motors; the state shows a constant force's strength on
 * "strong": a level L is min(65535, |L| * 2) whatever its direction, since a
 * direction only says where the force pushes, and "weak" stays 0.
 *
 * Upload log line: "upload id= type=constant level= direction= length= delay=".
 */
#include "record.h"
#include "uinput_ff.h"

#include <stdlib.h>

static int upload(const struct ff_effect *e)
{
	if (e->type != FF_CONSTANT)
		return -1;
	record_log("upload", "id=%d type=constant level=%d direction=%u length=%u delay=%u",
		   e->id, e->u.constant.level, e->direction, e->replay.length,
		   e->replay.delay);
	return 0;
}

static void levels(const struct ff_effect *e, unsigned *strong, unsigned *weak)
{
	unsigned level = abs(e->u.constant.level) * 2;

	*strong = level > 65535 ? 65535 : level;
	*weak = 0;
}

int main(int argc, char **argv)
{
	static const int keys[] = { BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP,
				    BTN_TOP2, BTN_PINKIE, BTN_BASE };
	static const int axes[] = { ABS_X, ABS_Y, ABS_RZ };
	static const int effects[] = { FF_CONSTANT, FF_GAIN };
	static const struct uinput_ff_device stick = {
		.record = "ffjoystick",
		.name = "Quendal Test FF Joystick",
		.product = 0x5201,
		.keys = UINPUT_FF_CODES(keys),
		.axes = UINPUT_FF_CODES(axes),
		.effects = UINPUT_FF_CODES(effects),
		.upload = upload,
		.levels = levels,
	};

	return uinput_ff_main(argc, argv, &stick);
}
