// The host's raw services, on POSIX system calls.

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <linux/msdos_fs.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "calls.h"
#include "held_directories.h"
#include "../platform.h"
#include "../system.h"

namespace sys {

namespace {

int open_file(int at, const char *path, int flags, mode_t mode) {
  return ::openat(at, path, flags, mode);
}

// glibc 2.36 has no wrapper for openat2.
int open_beneath(int at, const char *path, const struct open_how *how) {
  return static_cast<int>(::syscall(SYS_openat2, at, path, how, sizeof *how));
}

int fat_attributes(int fd, uint32_t attributes) {
  return ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attributes);
}

int get_limit(int resource, struct rlimit *limit) {
  return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}
int set_limit(int resource, const struct rlimit *limit) {
  return ::setrlimit(static_cast<__rlimit_resource_t>(resource), limit);
}

} // namespace

const PosixCalls real_posix_calls = {
    open_file,   open_beneath, ::read,     ::write,  ::lseek,         ::close,
    ::fstat,     ::fstatat,    ::mkdirat,  ::fstatfs, fat_attributes,
    ::realloc,   ::futimens,   ::utimensat, ::ftruncate, get_limit, set_limit,
};

PosixCalls posix_calls = real_posix_calls;

const int console_handle = 1;
const int console_crlf = 0;

// Asked as GNU programs are.
const switch_meaning switches[] = {
    {"--help", platform::asks_usage},
    {"--version", platform::asks_version},
    {0, 0},
};

char console_buffer[8 * 1024];
const uint32_t console_buffer_size = sizeof console_buffer;

// Large enough that a big file moves in few calls; the small per-entry work does
// not depend on it.
unsigned char archive_buffer[128 * 1024];
const uint32_t archive_buffer_size = sizeof archive_buffer;
unsigned char output_buffer[128 * 1024];
const uint32_t output_buffer_size = sizeof output_buffer;
// Compressed bytes in reads of 512 KiB: a 2 GiB .tar.gz listed took 0.31 s
// in reads of 128 KiB, 0.29 in these (the decoding thread makes them).
unsigned char compressed_buffer[512 * 1024];
const uint32_t compressed_buffer_size = sizeof compressed_buffer;
// Four pieces of 512 KiB: the decoding thread fills some while the walk
// writes out another.
unsigned char decoded_buffer[4 * 512 * 1024];
const uint32_t decoded_buffer_size = sizeof decoded_buffer;

namespace {

pthread_t decoding_thread;
pthread_mutex_t ring_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t ring_signal = PTHREAD_COND_INITIALIZER;
void (*thread_work)(void *);
void *thread_argument;

void *run_thread(void *) {
  thread_work(thread_argument);
  return 0;
}

} // namespace

int start_thread(void (*work)(void *), void *argument) {
  thread_work = work;
  thread_argument = argument;
  return pthread_create(&decoding_thread, 0, run_thread, 0) == 0;
}

void join_thread() { pthread_join(decoding_thread, 0); }
void lock() { pthread_mutex_lock(&ring_lock); }
void unlock() { pthread_mutex_unlock(&ring_lock); }
void wait_signal() { pthread_cond_wait(&ring_signal, &ring_lock); }
void send_signal() { pthread_cond_broadcast(&ring_signal); }

int open_read(const char *path, int *handle, ReadInfo *info) {
  int fd = posix_calls.open(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  struct stat st;
  if (posix_calls.fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    posix_calls.close(fd);
    return 0;
  }
  // Only files and disks are positioned by a seek. Some character devices accept
  // lseek and move nothing, so the kind of file decides, not a trial seek.
  info->seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  info->size_known = S_ISREG(st.st_mode);
  info->size = info->size_known ? static_cast<uint64_t>(st.st_size) : 0;
  *handle = fd;
  return 1;
}

int create_new(const char *name, int *handle) {
  *handle = posix_calls.open(current_fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return *handle >= 0;
}

// O_NOFOLLOW refuses a symbolic link, dangling or not, and O_NONBLOCK a FIFO
// without a reader (ENXIO) instead of waiting for one; what opens is then
// checked: a plain file with no other name (a hard link would carry the lines
// to a file elsewhere).
int open_append(const char *name, int *handle, uint64_t *size) {
  int fd = posix_calls.open(current_fd(), name,
                            O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0666);
  if (fd < 0)
    return 0;
  struct stat st;
  if (posix_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    posix_calls.close(fd);
    return 0;
  }
  *handle = fd;
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

int cut_back(int handle, uint64_t size) {
  return posix_calls.ftruncate(handle, static_cast<off_t>(size)) == 0;
}

// A write is in the kernel's cache once it returns, where a close would put it.
int commit(int) { return 1; }

uint32_t read(int handle, void *buffer, uint32_t count) {
  for (;;) {
    ssize_t got = posix_calls.read(handle, buffer, count);
    if (got >= 0)
      return static_cast<uint32_t>(got);
    if (errno != EINTR)
      return 0;
  }
}

uint32_t write(int handle, const void *buffer, uint32_t count) {
  for (;;) {
    ssize_t done = posix_calls.write(handle, buffer, count);
    if (done >= 0)
      return static_cast<uint32_t>(done);
    if (errno != EINTR)
      return 0;
  }
}

// A read or a write costs no more per call than the bytes it moves:
// compressed bytes are read as any others, and data is written a buffer at a
// time.
uint32_t read_ahead(int handle, void *buffer, uint32_t count) {
  return read(handle, buffer, count);
}
uint32_t gather_size() { return 0; }
void gather_put(uint32_t, const void *, uint32_t) {}
uint32_t gather_write(int, uint32_t) { return 0; }

namespace {

// A big file's data in reads and writes of 1 MiB, straight from one buffer
// (touched only by the first big file). On Linux 7.3 (ext4), 4 files of
// 512 MiB: 0.5 s, the floor program's pace, where sendfile took 1.65 s and
// copy_file_range 0.85 (docs/performance.md).
unsigned char big_buffer[1 << 20];

} // namespace

// Not from a pipe: a pipe brings 64 KiB at a time, which the archive buffer
// takes as well.
int copy_direct(int from, int from_pipe, int to, uint64_t count, uint64_t *moved) {
  if (from_pipe)
    return copy_none;
  *moved = 0;
  while (*moved < count) {
    size_t step = count - *moved < sizeof big_buffer ? static_cast<size_t>(count - *moved)
                                                     : sizeof big_buffer;
    ssize_t got = posix_calls.read(from, big_buffer, step);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return copy_done; // the archive ended
    for (ssize_t at = 0; at < got;) {
      ssize_t n = posix_calls.write(to, big_buffer + at, static_cast<size_t>(got - at));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return copy_refused; // the file keeps what fit
      at += n;
      *moved += static_cast<uint64_t>(n);
    }
  }
  return copy_done;
}

int seek_forward(int handle, uint64_t distance) {
  const uint64_t widest = static_cast<uint64_t>(INT64_MAX);
  while (distance > 0) {
    uint64_t step = distance < widest ? distance : widest;
    if (posix_calls.lseek(handle, static_cast<off_t>(step), SEEK_CUR) == static_cast<off_t>(-1))
      return 0;
    distance -= step;
  }
  return 1;
}

int close(int handle) { return posix_calls.close(handle) == 0; }

namespace {

// The modification time to set: the Unix time first, then NTFS's, then the
// DOS date and time as local time (the TZ of the environment), as unzip
// reads them. Returns 0 when the entry has none that holds a date.
int modification_time(const platform::file_time *time, struct timespec *at);

// The times futimens and utimensat take: the access time left as it is, only
// the modification time is the archive's. 0 when there is none to set.
int times_of(const platform::file_time *time, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  return modification_time(time, &times[1]);
}

int modification_time(const platform::file_time *time, struct timespec *at) {
  if (time->has_unix) {
    at->tv_sec = static_cast<time_t>(time->seconds);
    at->tv_nsec = static_cast<long>(time->nanoseconds);
    return 1;
  }
  if (time->has_ntfs) {
    // 369 years of 100 ns steps between 1601 and 1970.
    const int64_t steps_1970 = 116444736000000000LL;
    int64_t steps = static_cast<int64_t>(time->ntfs) - steps_1970;
    int64_t seconds = steps / 10000000;
    int64_t rest = steps % 10000000;
    if (rest < 0) {
      rest += 10000000;
      seconds--;
    }
    at->tv_sec = static_cast<time_t>(seconds);
    at->tv_nsec = static_cast<long>(rest * 100);
    return 1;
  }
  if (time->has_dos) {
    uint32_t date = time->dos >> 16, clock = time->dos & 0xFFFF;
    struct tm local = {};
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    local.tm_mday = static_cast<int>(date & 31);
    local.tm_hour = static_cast<int>(clock >> 11);
    local.tm_min = static_cast<int>((clock >> 5) & 63);
    local.tm_sec = static_cast<int>(clock & 31) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0)
      return 0;
    time_t seconds = mktime(&local);
    if (seconds == static_cast<time_t>(-1))
      return 0;
    at->tv_sec = seconds;
    at->tv_nsec = 0;
    return 1;
  }
  return 0;
}

} // namespace

void set_file_time(int handle, const platform::file_time *time) {
  struct timespec times[2];
  if (times_of(time, times))
    posix_calls.futimens(handle, times);
}

void set_directory_time(const char *name, const platform::file_time *time) {
  struct timespec times[2];
  if (times_of(time, times))
    posix_calls.utimensat(current_fd(), name, times, AT_SYMLINK_NOFOLLOW);
}

namespace {

// The code points of code page 437 from 0x80 on.
const uint16_t code_page_437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

// The locale's character set, as every Linux program reads it: looked at
// once, the first time ZORV writes its own text.
int console_utf8() {
  static int utf8 = -1;
  if (utf8 < 0) {
    setlocale(LC_CTYPE, "");
    const char *set = nl_langinfo(CODESET);
    utf8 = set != 0 && strcmp(set, "UTF-8") == 0;
  }
  return utf8;
}

uint32_t utf8_of(unsigned char byte, char *out) {
  uint32_t point = code_page_437[byte - 0x80];
  if (point < 0x800) {
    out[0] = static_cast<char>(0xC0 | point >> 6);
    out[1] = static_cast<char>(0x80 | (point & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | point >> 12);
  out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (point & 0x3F));
  return 3;
}

// The table of directories' block, grown by the C library.
void *resize_block(void *block, uint32_t size) { return posix_calls.realloc(block, size); }
void free_block(void *block) { free(block); }

} // namespace sys
