#include "directory_table.h"

#include "../platform/platform.h"

namespace {

// Bytes of the table in use.
uint32_t used;

// Bytes after each directory's level for its time: none where the system
// keeps no time for directories (DOS), whose table then holds more of them.
uint32_t time_size() { return platform::full_times ? sizeof(platform::file_time) : 0; }

// The record is stored as it lies in memory: every build is little-endian
// with the same layout, and the table never leaves the run.
const uint32_t record_size = sizeof(directory_record);

// Where the head of the chain of (parent, level) lies: FNV-1a over the
// level's bytes and the parent.
uint32_t chain_of(directory parent, const char *level, uint32_t length) {
  uint32_t hash = 2166136261u ^ parent;
  for (uint32_t i = 0; i < length; i++)
    hash = (hash ^ static_cast<unsigned char>(level[i])) * 16777619u;
  hash ^= hash >> 15;
  return (hash & (chain_count - 1)) * sizeof(directory);
}

// Whether the level stored after the record at `at` is these bytes. Compared
// a piece at a time: on DOS the table is outside the program's memory.
int same_level(directory at, const char *level, uint32_t length) {
  char piece[64];
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done < sizeof piece ? length - done : sizeof piece;
    platform::table_get(at + record_size + done, piece, n);
    for (uint32_t i = 0; i < n; i++)
      if (piece[i] != level[done + i])
        return 0;
    done += n;
  }
  return 1;
}

} // namespace

int start_table() {
  used = 0;
  if (!platform::table_grow(top_directory + record_size))
    return 0;
  char zeros[64] = {};
  for (uint32_t at = 0; at < top_directory; at += sizeof zeros)
    platform::table_put(at, zeros, sizeof zeros);
  directory_record top = {};
  top.parent = top_directory;
  write_directory(top_directory, &top);
  used = top_directory + record_size;
  return 1;
}

void read_directory(directory at, directory_record *record) {
  platform::table_get(at, record, record_size);
}

void write_directory(directory at, const directory_record *record) {
  platform::table_put(at, record, record_size);
}

directory find_child(directory parent, const char *level, uint32_t length) {
  directory at;
  platform::table_get(chain_of(parent, level, length), &at, sizeof at);
  while (at != 0) {
    directory_record record;
    read_directory(at, &record);
    if (record.parent == parent && record.level_length == length && same_level(at, level, length))
      return at;
    at = record.next_in_chain;
  }
  return 0;
}

int room_for_child(uint32_t length) {
  uint32_t size = record_size + length + time_size();
  return used <= 0xFFFFFFFFu - size && platform::table_grow(used + size);
}

directory add_child(directory parent, uint32_t number, const char *level, uint32_t length) {
  directory child = used;
  directory_record above;
  read_directory(parent, &above);
  uint32_t chain = chain_of(parent, level, length);
  directory_record record = {};
  record.parent = parent;
  platform::table_get(chain, &record.next_in_chain, sizeof record.next_in_chain);
  record.number = number;
  record.depth = static_cast<uint16_t>(above.depth + 1);
  record.level_length = static_cast<uint16_t>(length);
  write_directory(child, &record);
  platform::table_put(child + record_size, level, length);
  platform::table_put(chain, &child, sizeof child);
  used += record_size + length;
  if (time_size() != 0) {
    platform::file_time none = {};
    platform::table_put(used, &none, sizeof none);
    used += sizeof none;
  }
  return child;
}

namespace {

// Where the time of the directory `at` lies: after its level's bytes.
uint32_t time_at(directory at) {
  directory_record record;
  read_directory(at, &record);
  return at + record_size + record.level_length;
}

} // namespace

void put_time(directory at, const platform::file_time *time) {
  if (time_size() != 0)
    platform::table_put(time_at(at), time, sizeof *time);
}

int get_time(directory at, platform::file_time *time) {
  if (time_size() == 0)
    return 0;
  platform::table_get(time_at(at), time, sizeof *time);
  return time->has_unix || time->has_ntfs || time->has_dos;
}

directory next_directory(directory at) {
  at = at == top_directory ? at + record_size : time_at(at) + time_size();
  return at < used ? at : 0;
}
