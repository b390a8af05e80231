/* The signals are blocked from the start and read in the loop, so that a stop
 * asked for while the device is being made still lets it be taken down. */
#define _GNU_SOURCE
#include "loop.h"
#include "record.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/signalfd.h>

static int signals = -1;

int loop_start(int argc, char **argv, const char *name)
{
	sigset_t set;

	if (argc != 2) {
		fprintf(stderr, "usage: %s <record-dir>\n", argv[0]);
		exit(2);
	}
	sigemptyset(&set);
	sigaddset(&set, SIGTERM);
	sigaddset(&set, SIGINT);
	sigprocmask(SIG_BLOCK, &set, NULL);
	signals = signalfd(-1, &set, SFD_CLOEXEC);
	return record_open(argv[1], name);
}

static int wait_ms(double now, double next)
{
	if (next == LOOP_NEVER)
		return -1;
	if (next <= now)
		return 0;
	return (int)(next - now) + 1;
}

static void handle(const struct loop *l, const struct pollfd *fds, int n)
{
	int i;

	for (i = 0; i < n; i++)
		if (fds[i].revents & POLLIN)
			l->watch[i].handle();
}

/* The nodes are looked for on a clock of their own until found, so that the
 * traffic of a device the kernel is binding does not walk sysfs each packet. */
void loop_run(const struct loop *l)
{
	struct pollfd fds[LOOP_WATCHES + 1];
	double ready_at = 0;
	char nodes[600];
	int n = 0, ready = 0;

	while (n < LOOP_WATCHES && l->watch[n].handle) {
		fds[n] = (struct pollfd){ l->watch[n].fd, POLLIN, 0 };
		n++;
	}
	fds[n] = (struct pollfd){ signals, POLLIN, 0 };
	while (!(fds[n].revents & POLLIN)) {
		double now = record_now_ms(), next = l->tick(now);

		if (!ready && now >= ready_at) {
			ready = !l->find_nodes(nodes, sizeof(nodes)) && !record_ready(nodes);
			ready_at = now + l->ready_poll_ms;
		}
		if (!ready && ready_at < next)
			next = ready_at;
		if (poll(fds, n + 1, wait_ms(now, next)) > 0)
			handle(l, fds, n);
	}
}
