/* A force-feedback device on /dev/uinput, shown to readers through its evdev
 * node: what sets one such device apart from another. */
#ifndef UINPUT_FF_H
#define UINPUT_FF_H

#include <linux/uinput.h>
#include <stddef.h>

struct uinput_ff_codes {
	const int *code;
	size_t n;
};

/* clang-format off */
#define UINPUT_FF_CODES(a) { a, sizeof(a) / sizeof((a)[0]) }
/* clang-format on */

struct uinput_ff_device {
	const char *record; /* its records' name, and its messages' */
	const char *name;
	unsigned short product; /* of vendor 1209 */
	struct uinput_ff_codes keys, axes, effects;
	/* Logs an effect the device plays; -1 refuses one it does not. */
	int (*upload)(const struct ff_effect *e);
	/* What the effect asks of each motor at full gain, 0 to 65535. */
	void (*levels)(const struct ff_effect *e, unsigned *strong, unsigned *weak);
};

int uinput_ff_main(int argc, char **argv, const struct uinput_ff_device *d);

#endif
