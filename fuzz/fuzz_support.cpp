#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "front/front.h"
#include "platform/platform.h"
#include "platform/posix/calls.h"

namespace fuzzing {

namespace {

std::string archive_path;
int archive_fd = -1;
off_t read_end; // where the last read of the archive ended

int watched_open(int at, const char *path, int flags, mode_t mode) {
  int fd = ::openat(at, path, flags, mode);
  if (fd >= 0 && archive_path == path)
    archive_fd = fd;
  return fd;
}

ssize_t watched_read(int fd, void *buffer, size_t count) {
  if (fd == archive_fd) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < read_end)
      __builtin_trap(); // a record read again
    ssize_t got = ::read(fd, buffer, count);
    if (got > 0)
      read_end = at + got;
    return got;
  }
  return ::read(fd, buffer, count);
}

// The kernel's copy of a file's data reads the archive too.
ssize_t quiet_write(int fd, const void *buffer, size_t count) {
  // Claims the full count, so the program sees a console write that succeeded.
  if (fd == 1)
    return static_cast<ssize_t>(count);
  return ::write(fd, buffer, count);
}

int watched_close(int fd) {
  // The system reuses descriptor numbers: without this, a file opened later under the same number
  // would be watched as the archive.
  if (fd == archive_fd)
    archive_fd = -1;
  return ::close(fd);
}

std::string archive_file(const uint8_t *data, size_t size) {
  if (archive_path.empty()) {
    char name[] = "/tmp/zorv-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
      abort();
    ::close(fd);
    archive_path = name;
  }
  int fd = ::open(archive_path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
    abort();
  ::close(fd);
  return archive_path;
}

void watch_archive_reads() {
  sys::posix_calls.open = watched_open;
  sys::posix_calls.read = watched_read;
  sys::posix_calls.write = quiet_write;
  sys::posix_calls.close = watched_close;
}

} // namespace

void run_zorv(const uint8_t *data, size_t size, const char *command) {
  static bool ready = (watch_archive_reads(), true);
  (void)ready;
  std::string path = archive_file(data, size);
  // Must come before zorv_main: a mark left by the previous input would trap at the first read,
  // which starts at 0.
  read_end = 0;
  char program[] = "zorv";
  std::string letter = command;
  char *argv[] = {program, &letter[0], &path[0], nullptr};
  zorv_main(3, argv);
  platform::finish();
}

} // namespace fuzzing
