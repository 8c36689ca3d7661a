// The table of directories where the system can resize a block of memory
// (Linux, Windows): it doubles from 64 KiB, so that growing costs little over
// a run, and holds as much as the system gives.

#include <string.h>

#include "system.h"

namespace sys {

namespace {

unsigned char *table;
uint32_t table_size;

} // namespace

int table_grow(uint32_t size) {
  if (size <= table_size)
    return 1;
  uint64_t wanted = table_size < 64 * 1024 ? 64 * 1024 : 2 * static_cast<uint64_t>(table_size);
  if (wanted < size)
    wanted = size;
  if (wanted > 0xFFFFFFFFu)
    wanted = 0xFFFFFFFFu;
  void *grown = resize_block(table, static_cast<uint32_t>(wanted));
  if (grown == 0)
    return 0;
  table = static_cast<unsigned char *>(grown);
  table_size = static_cast<uint32_t>(wanted);
  return 1;
}

void table_put(uint32_t offset, const void *from, uint32_t count) {
  memcpy(table + offset, from, count);
}

void table_get(uint32_t offset, void *to, uint32_t count) { memcpy(to, table + offset, count); }

void release_memory() {
  free_block(table);
  table = 0;
  table_size = 0;
}

} // namespace sys
