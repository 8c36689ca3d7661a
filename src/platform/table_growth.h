#ifndef ZORV_TABLE_GROWTH_H
#define ZORV_TABLE_GROWTH_H

#include <stdint.h>

// Where the table of directories lives in a growable block (Linux, Windows):
// the size to ask for when it must hold `size` bytes and holds `current`. The
// block doubles, from 64 KiB, so that growing costs little over a run.
inline uint32_t grown_table_size(uint32_t current, uint32_t size) {
  uint64_t wanted = current < 64 * 1024 ? 64 * 1024 : 2 * static_cast<uint64_t>(current);
  if (wanted < size)
    wanted = size;
  return wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wanted);
}

#endif
