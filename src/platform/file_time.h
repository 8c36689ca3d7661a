#ifndef ZORV_FILE_TIME_H
#define ZORV_FILE_TIME_H

#include <stdint.h>

namespace platform {

// When an entry was last changed, as its archive says: each kind of time the
// archive holds for it, so that each system takes the one it keeps best.
struct file_time {
  int has_unix; // seconds since 1970-01-01 UTC, maybe negative, and nanoseconds
  int64_t seconds;
  uint32_t nanoseconds;
  int has_ntfs; // 100 ns steps since 1601-01-01 UTC
  uint64_t ntfs;
  int has_dos;  // DOS date << 16 | DOS time, in the writer's local time
  uint32_t dos;
};

// What a system keeps of the times, known when ZORV is built: Linux and
// Windows keep any of them, to a fraction of a second, and directories'
// times too; DOS keeps a file's DOS date and time only, and its build says 0
// (ZORV_FULL_TIMES), so that ZORV.COM carries nothing for the rest.
#ifndef ZORV_FULL_TIMES
#define ZORV_FULL_TIMES 1
#endif
const int full_times = ZORV_FULL_TIMES;

} // namespace platform

#endif
