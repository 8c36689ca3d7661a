#ifndef ZORV_POSIX_CALLS_H
#define ZORV_POSIX_CALLS_H

#include <linux/openat2.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// The system calls of the host build, reached through a table so that tests can
// make one of them fail on purpose (entering a directory, a seek, the attribute
// ioctl, the memory of the table of directories) where the file system alone
// cannot, for instance when running as root, and count them.
namespace sys {

struct PosixCalls {
  int (*open)(int at, const char *path, int flags, mode_t mode); // openat
  int (*open_beneath)(int at, const char *path, const struct open_how *how); // openat2
  ssize_t (*read)(int fd, void *buffer, size_t count);
  ssize_t (*write)(int fd, const void *buffer, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat *info);
  int (*fstatat)(int at, const char *path, struct stat *info, int flags);
  int (*mkdir)(int at, const char *path, mode_t mode); // mkdirat
  int (*fstatfs)(int fd, struct statfs *info);
  int (*set_fat_attributes)(int fd, uint32_t attributes);
  void *(*realloc)(void *memory, size_t size);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*utimensat)(int dirfd, const char *path, const struct timespec times[2], int flags);
  int (*ftruncate)(int fd, off_t size);
  int (*getrlimit)(int resource, struct rlimit *limit);
  int (*setrlimit)(int resource, const struct rlimit *limit);
};

extern PosixCalls posix_calls;

// The table as the program starts with it, for a test to put back.
extern const PosixCalls real_posix_calls;

} // namespace sys

#endif
