#include "directory_table.h"

#include "../platform/platform.h"

namespace {

// Bytes of the table in use.
uint32_t used;

// The chains: their count (a power of two), where their heads lie, and how
// many directories they hold.
uint32_t chain_count;
uint32_t chains_at;
uint32_t directories;

// More chains would take more than a table holds.
const uint32_t most_chains = 1u << 22;

// Bytes after each directory's level for its time: none where the system
// keeps no time for directories (DOS), whose table then holds more of them.
uint32_t time_size() { return platform::full_times ? sizeof(platform::file_time) : 0; }

// The record is stored as it lies in memory: every build is little-endian
// with the same layout, and the table never leaves the run.
const uint32_t record_size = sizeof(directory_record);

// FNV-1a over the level's bytes, from the parent.
uint32_t hash_more(uint32_t hash, const char *bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; i++)
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  return hash;
}

uint32_t head_of(uint32_t hash) {
  hash ^= hash >> 15;
  return chains_at + (hash & (chain_count - 1)) * static_cast<uint32_t>(sizeof(directory));
}

// Where the head of the chain of (parent, level) lies.
uint32_t chain_of(directory parent, const char *level, uint32_t length) {
  return head_of(hash_more(2166136261u ^ parent, level, length));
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

namespace {

void clear(uint32_t at, uint32_t count) {
  char zeros[64] = {};
  for (uint32_t end = at + count; at < end; at += sizeof zeros)
    platform::table_put(at, zeros, sizeof zeros);
}

// Twice as many chains, their heads in a gap at the end of the table, and
// every directory linked again. Where the table has no room for them, the
// chains stay as they are: longer, no error.
void more_chains() {
  uint32_t count = 2 * chain_count;
  uint32_t size = record_size + count * static_cast<uint32_t>(sizeof(directory));
  if (count > most_chains || used > 0xFFFFFFFFu - size || !platform::table_grow(used + size))
    return;
  directory_record gap = {};
  gap.number = size;
  write_directory(used, &gap);
  clear(used + record_size, count * static_cast<uint32_t>(sizeof(directory)));
  uint32_t old_end = used;
  chains_at = used + record_size;
  chain_count = count;
  used += size;
  for (directory at = next_directory(top_directory); at != 0 && at < old_end;
       at = next_directory(at)) {
    directory_record record;
    read_directory(at, &record);
    uint32_t hash = 2166136261u ^ record.parent;
    char piece[64];
    for (uint32_t done = 0; done < record.level_length;) {
      uint32_t n = record.level_length - done < sizeof piece ? record.level_length - done
                                                              : sizeof piece;
      platform::table_get(at + record_size + done, piece, n);
      hash = hash_more(hash, piece, n);
      done += n;
    }
    uint32_t head = head_of(hash);
    platform::table_get(head, &record.next_in_chain, sizeof record.next_in_chain);
    write_directory(at, &record);
    platform::table_put(head, &at, sizeof at);
  }
}

} // namespace

int start_table() {
  used = 0;
  chain_count = first_chain_count;
  chains_at = 0;
  directories = 0;
  if (!platform::table_grow(top_directory + record_size))
    return 0;
  clear(0, top_directory);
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
  if (++directories > 2 * chain_count)
    more_chains();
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
  for (;;) {
    if (at >= used)
      return 0;
    directory_record record;
    read_directory(at, &record);
    if (record.parent != 0)
      return at;
    at += record.number;
  }
}
