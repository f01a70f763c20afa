/*
 * The two ways cfg_file_open resolves a path inside a root directory, apart
 * so that the tests can compare them: the kernel's (openat2 with
 * RESOLVE_IN_ROOT) and the walk of one step at a time that stands in for it
 * where openat2 is missing or refused.
 */
#ifndef ORUCFG_FILE_OPEN_H
#define ORUCFG_FILE_OPEN_H 1

namespace orucfg {

/* 'path' opened with the open(2) 'flags' under the directory descriptor
 * 'root', as for a process whose root it is: a descriptor, or -1 with errno
 * set (ENOSYS or EPERM from the kernel's way where openat2 is missing or
 * refused). */
int open_in_root_kernel(int root, const char *path, int flags);
int open_in_root_walking(int root, const char *path, int flags);

} // namespace orucfg

#endif
