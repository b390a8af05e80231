/* The life of an emulated device: one poll loop for its files, its timed work
 * and the signals that end it, which writes the ready file once its nodes are
 * there. */
#ifndef LOOP_H
#define LOOP_H

#include <stddef.h>

#define LOOP_NEVER 1e300
#define LOOP_WATCHES 2

struct loop_watch {
	int fd;
	void (*handle)(void);
};

struct loop {
	struct loop_watch watch[LOOP_WATCHES]; /* unused ones have no handler */
	/* Does the device's timed work due by now; returns when more is due. */
	double (*tick)(double now);
	int (*find_nodes)(char *text, size_t size);
	double ready_poll_ms;
};

/* Opens the records in the directory the command line names; exits with 2
 * on any other command line. */
int loop_start(int argc, char **argv, const char *name);
void loop_run(const struct loop *l);

#endif
