#include "directory_table.h"

#include "../platform/platform.h"

namespace {

// Bytes of the table in use.
uint32_t used;

// The record is stored as it lies in memory: every build is little-endian
// with the same layout, and the table never leaves the run.
const uint32_t record_size = sizeof(directory_record);

} // namespace

int start_table() {
  used = 0;
  if (!platform::table_grow(record_size))
    return 0;
  directory_record top = {};
  write_directory(top_directory, &top);
  used = record_size;
  return 1;
}

void read_directory(directory at, directory_record *record) {
  platform::table_get(at, record, record_size);
}

void write_directory(directory at, const directory_record *record) {
  platform::table_put(at, record, record_size);
}

directory find_child(directory parent, const char *level, uint32_t length) {
  directory_record record;
  read_directory(parent, &record);
  for (directory child = record.first_child; child != 0; child = record.next_sibling) {
    read_directory(child, &record);
    if (record.level_length != length)
      continue;
    // Compared a piece at a time: on DOS the table is outside the program's memory.
    char piece[64];
    uint32_t done = 0;
    while (done < length) {
      uint32_t n = length - done < sizeof piece ? length - done : sizeof piece;
      platform::table_get(child + record_size + done, piece, n);
      uint32_t i = 0;
      while (i < n && piece[i] == level[done + i])
        i++;
      if (i < n)
        break;
      done += n;
    }
    if (done == length)
      return child;
  }
  return 0;
}

int room_for_child(uint32_t length) {
  uint32_t size = record_size + length;
  return used <= 0xFFFFFFFFu - size && platform::table_grow(used + size);
}

directory add_child(directory parent, uint32_t number, const char *level, uint32_t length) {
  directory child = used;
  directory_record above;
  read_directory(parent, &above);
  directory_record record = {};
  record.parent = parent;
  record.next_sibling = above.first_child;
  record.number = number;
  record.depth = static_cast<uint16_t>(above.depth + 1);
  record.level_length = static_cast<uint16_t>(length);
  write_directory(child, &record);
  platform::table_put(child + record_size, level, length);
  used += record_size + length;
  above.first_child = child;
  write_directory(parent, &above);
  return child;
}
