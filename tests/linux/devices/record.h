/* What an emulated device writes for the tests that read it: a log of what
 * reached it, the motors' state and, once the kernel has bound it, its nodes. */
#ifndef RECORD_H
#define RECORD_H

#include <stddef.h>
#include <stdint.h>

double record_now_ms(void);
int record_open(const char *dir, const char *name);
void record_log(const char *what, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
const char *record_hex(const uint8_t *bytes, size_t n);
void record_motors(unsigned strong, unsigned weak);
int record_ready(const char *nodes);
int record_bound_to(const char *sys_device, const char *driver);
int record_event_node(const char *sys_input, char *node, size_t size);
int record_hidraw_node(const char *sys_hid, char *node, size_t size);

#endif
