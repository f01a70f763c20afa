/*
 * Opening the files a configuration names: under a root directory when one
 * is given (-t), the way a process whose root it is would open them. The
 * kernel does it with openat2(RESOLVE_IN_ROOT); where that call is missing
 * (older kernels) or refused (seccomp profiles of containers), the path is
 * walked here one step at a time with openat(O_NOFOLLOW), keeping '..' and
 * symbolic links inside the root, so that both ways give the same file.
 */
#include <fcntl.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define HAVE_OPENAT2 1
#endif
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <orucfg/cfg.h>

#include "file_open.h"

namespace {

/* As many symbolic links as the kernel follows in one path. */
constexpr int SYMLINKS_MAX = 40;
/* Directories below the root held open while walking; a deeper path is
 * refused as too long. */
constexpr size_t WALK_DEPTH_MAX = 128;

/* The directories walked so far, the innermost last; the root below them. */
class walk_stack {
      public:
	explicit walk_stack(int root) : root_(root) {}
	~walk_stack() { to_root(); }
	walk_stack(const walk_stack &) = delete;
	walk_stack &operator=(const walk_stack &) = delete;

	int current() const { return depth_ > 0 ? dirs_[depth_ - 1] : root_; }
	/* '..': the directory the walk came from; at the root, the root. */
	void up() {
		if (depth_ > 0) ::close(dirs_[--depth_]);
	}
	bool push(int fd) {
		if (depth_ == WALK_DEPTH_MAX) {
			::close(fd);
			errno = ENAMETOOLONG;
			return false;
		}
		dirs_[depth_++] = fd;
		return true;
	}
	void to_root() {
		while (depth_ > 0)
			::close(dirs_[--depth_]);
	}

      private:
	int root_;
	int dirs_[WALK_DEPTH_MAX];
	size_t depth_ = 0;
};

int fail(int error) {
	errno = error;
	return -1;
}

int close_failing(int fd, int error) {
	::close(fd);
	return fail(error);
}

/* 'path' opened with 'flags' under the directory 'root' (a descriptor),
 * resolved inside it: each step is opened with O_NOFOLLOW, a symbolic link
 * is read and its target walked in its place (an absolute one from the
 * root), and '..' returns to the directory the walk came from, never above
 * the root. A step followed by '/' must be a directory. */
int open_walking(int root, const char *path, int flags) {
	char rest[PATH_MAX];
	size_t length = std::strlen(path);
	if (length >= sizeof rest) return fail(ENAMETOOLONG);
	std::memcpy(rest, path, length + 1);
	walk_stack walked(root);
	int links = 0;
	size_t at = 0;
	for (;;) {
		while (rest[at] == '/')
			at++;
		if (rest[at] == '\0') return ::openat(walked.current(), ".", flags);
		size_t n = std::strcspn(rest + at, "/");
		if (n > NAME_MAX) return fail(ENAMETOOLONG);
		char name[NAME_MAX + 1];
		std::memcpy(name, rest + at, n);
		name[n] = '\0';
		at += n;
		bool directory = rest[at] == '/';
		if (n == 1 && name[0] == '.') continue;
		if (n == 2 && name[0] == '.' && name[1] == '.') {
			walked.up();
			continue;
		}
		int fd;
		if (!directory) {
			fd = ::openat(walked.current(), name, flags | O_NOFOLLOW);
			if (fd >= 0 || errno != ELOOP) return fd;
			/* O_NOFOLLOW met a symbolic link (or refused one). */
		}
		fd = ::openat(walked.current(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0) return -1;
		struct stat st;
		if (::fstat(fd, &st) != 0) return close_failing(fd, errno);
		if (directory && S_ISDIR(st.st_mode)) {
			if (!walked.push(fd)) return -1;
			continue;
		}
		if (!S_ISLNK(st.st_mode)) return close_failing(fd, directory ? ENOTDIR : ELOOP);
		char target[PATH_MAX];
		ssize_t target_length = ::readlinkat(fd, "", target, sizeof target);
		if (target_length < 0) return close_failing(fd, errno);
		if (static_cast<size_t>(target_length) >= sizeof target)
			return close_failing(fd, ENAMETOOLONG);
		target[target_length] = '\0';
		/* The links of /proc/PID/fd, exe, cwd and ns lead to what a process
		 * holds ("pipe:[7]", "/dev/pts/0"), not to a name: the kernel does
		 * not follow them inside a root. /proc/self names a directory of
		 * /proc by a relative name, as any link does. */
		struct statfs fs;
		if (::fstatfs(fd, &fs) != 0) return close_failing(fd, errno);
		::close(fd);
		if (fs.f_type == PROC_SUPER_MAGIC &&
		    (target[0] == '/' || std::strchr(target, ':') != nullptr))
			return fail(EXDEV);
		if (target_length == 0) return fail(ENOENT);
		if (++links > SYMLINKS_MAX) return fail(ELOOP);
		/* The link's target takes its place in what is left to walk. */
		size_t tail = std::strlen(rest + at);
		auto count = static_cast<size_t>(target_length);
		if (count + tail >= sizeof rest) return fail(ENAMETOOLONG);
		std::memmove(rest + count, rest + at, tail + 1);
		std::memcpy(rest, target, count);
		at = 0;
		if (target[0] == '/') walked.to_root();
	}
}

int open_in_root(const char *root, const char *path, int flags) {
	int dir = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0) return -1;
	int fd = orucfg::open_in_root_kernel(dir, path, flags);
	/* ENOSYS: a kernel without openat2; EPERM: a filter that refuses it. */
	if (fd < 0 && (errno == ENOSYS || errno == EPERM))
		fd = orucfg::open_in_root_walking(dir, path, flags);
	int e = errno;
	::close(dir);
	errno = e;
	return fd;
}

} // namespace

int orucfg::open_in_root_kernel(int root, const char *path, int flags) {
#if defined(HAVE_OPENAT2) && defined(SYS_openat2)
	struct open_how how {};
	how.flags = static_cast<uint64_t>(flags);
	how.resolve = RESOLVE_IN_ROOT;
	/* EAGAIN: a rename under the root while '..' was resolved; again. */
	for (int attempt = 0;; attempt++) {
		auto fd = static_cast<int>(::syscall(SYS_openat2, root, path, &how, sizeof(how)));
		if (fd >= 0 || errno != EAGAIN || attempt == 2) return fd;
	}
#else
	(void)root;
	(void)path;
	(void)flags;
	return fail(ENOSYS);
#endif
}

int orucfg::open_in_root_walking(int root, const char *path, int flags) {
	return open_walking(root, path, flags);
}

extern "C" int cfg_file_open(const char *root, const char *path, unsigned int flags, int *fdp) {
	if (fdp != nullptr) *fdp = -1;
	if (path == nullptr || fdp == nullptr) return EINVAL;
	bool regular = (flags & CFG_FILE_REGULAR) != 0;
	int oflags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_NONBLOCK : 0);
	int fd = root != nullptr && root[0] != '\0' && path[0] == '/'
	             ? open_in_root(root, path, oflags)
	             : ::open(path, oflags);
	if (fd < 0) return errno;
	if (regular) {
		struct stat st;
		if (::fstat(fd, &st) != 0) {
			int e = errno;
			::close(fd);
			return e;
		}
		if (!S_ISREG(st.st_mode)) {
			::close(fd);
			return CFG_READ_NOTREGULAR;
		}
		int status = ::fcntl(fd, F_GETFL);
		if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
			int e = errno;
			::close(fd);
			return e;
		}
	}
	*fdp = fd;
	return 0;
}
