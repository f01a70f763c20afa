/*
 * without_openat2 COMMAND [ARG...]: runs COMMAND where openat2 fails with
 * ENOSYS, as on a kernel without it or under a container's seccomp profile,
 * so that the tests reach the way files are opened there. The filter is
 * inherited by every process COMMAND starts.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char **argv) {
	if (argc < 2) {
		fprintf(stderr, "usage: without_openat2 COMMAND [ARG...]\n");
		return 2;
	}
#ifdef SYS_openat2
	struct sock_filter filter[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog program = {sizeof(filter) / sizeof(filter[0]), filter};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
		fprintf(stderr, "without_openat2: cannot install the filter: %s\n",
		        strerror(errno));
		return 2;
	}
	/* The filter must hold, or the tests would pass on the other path. */
	if (syscall(SYS_openat2, AT_FDCWD, ".", NULL, (size_t)0) != -1 || errno != ENOSYS) {
		fprintf(stderr, "without_openat2: openat2 is still there\n");
		return 2;
	}
#endif
	execvp(argv[1], argv + 1);
	fprintf(stderr, "without_openat2: cannot run %s: %s\n", argv[1], strerror(errno));
	return 127;
}
