/* The records are read by a Windows program through Wine's Z: drive while the
 * device runs, so the state and ready files are replaced by rename and never
 * seen half written, and every log line is flushed as it is written. */
#define _GNU_SOURCE
#include "record.h"

#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char base[4096];
static FILE *log_file;
static unsigned motor_strong, motor_weak, motor_changes;

double record_now_ms(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int replace(const char *suffix, const char *text)
{
	char path[4200], tmp[4300];
	FILE *f;

	snprintf(path, sizeof(path), "%s.%s", base, suffix);
	snprintf(tmp, sizeof(tmp), "%s.tmp", path);
	f = fopen(tmp, "w");
	if (!f)
		return -1;
	fputs(text, f);
	if (fclose(f) != 0)
		return -1;
	return rename(tmp, path);
}

static int write_state(double ms)
{
	char line[96];

	snprintf(line, sizeof(line), "%u %u %u %.3f\n", motor_strong, motor_weak,
		 motor_changes, ms);
	return replace("state", line);
}

int record_open(const char *dir, const char *name)
{
	char path[4200];

	snprintf(base, sizeof(base), "%s/%s", dir, name);
	snprintf(path, sizeof(path), "%s.ready", base);
	unlink(path);
	snprintf(path, sizeof(path), "%s.log", base);
	log_file = fopen(path, "w");
	if (!log_file) {
		perror(path);
		return -1;
	}
	return write_state(record_now_ms());
}

void record_log(const char *what, const char *fmt, ...)
{
	va_list args;

	fprintf(log_file, "%.3f %s ", record_now_ms(), what);
	va_start(args, fmt);
	vfprintf(log_file, fmt, args);
	va_end(args);
	fputc('\n', log_file);
	fflush(log_file);
}

const char *record_hex(const uint8_t *bytes, size_t n)
{
	static char text[3 * 4096];
	char *p = text;
	size_t i;

	*p = '\0';
	for (i = 0; i < n && i < 4096; i++)
		p += sprintf(p, i ? " %02x" : "%02x", bytes[i]);
	return text;
}

/* The log line and the state carry the same time, so a reader can match them. */
void record_motors(unsigned strong, unsigned weak)
{
	double ms = record_now_ms();

	if (strong == motor_strong && weak == motor_weak)
		return;
	motor_strong = strong;
	motor_weak = weak;
	motor_changes++;
	fprintf(log_file, "%.3f motors %u %u\n", ms, strong, weak);
	fflush(log_file);
	write_state(ms);
}

int record_ready(const char *nodes)
{
	return replace("ready", nodes);
}

int record_bound_to(const char *sys_device, const char *driver)
{
	char link[4200], target[4096];
	ssize_t n;

	snprintf(link, sizeof(link), "%s/driver", sys_device);
	n = readlink(link, target, sizeof(target) - 1);
	if (n < 0)
		return 0;
	target[n] = '\0';
	return !strcmp(strrchr(target, '/') + 1, driver);
}

/* A node exists once udev has made it, a moment after the kernel registered
 * its device; readers open the node, so wait for it. */
static int node_in(const char *sys_dir, const char *prefix, const char *dev_dir,
		   char *node, size_t size)
{
	struct dirent *e;
	DIR *d = opendir(sys_dir);
	int found = -1;

	if (!d)
		return -1;
	while ((e = readdir(d)))
		if (!strncmp(e->d_name, prefix, strlen(prefix))) {
			snprintf(node, size, "%s/%s", dev_dir, e->d_name);
			found = access(node, R_OK | W_OK);
			break;
		}
	closedir(d);
	return found;
}

int record_event_node(const char *sys_input, char *node, size_t size)
{
	return node_in(sys_input, "event", "/dev/input", node, size);
}

int record_hidraw_node(const char *sys_hid, char *node, size_t size)
{
	char dir[4200];

	snprintf(dir, sizeof(dir), "%s/hidraw", sys_hid);
	return node_in(dir, "hidraw", "/dev", node, size);
}
