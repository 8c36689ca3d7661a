#ifndef ZORV_DIRECTORY_TABLE_H
#define ZORV_DIRECTORY_TABLE_H

#include <stdint.h>

#include "../platform/file_time.h"

// The directories the extraction made in this run, so that an entry finds the
// directory its path names whatever came between: each with the level of the
// archive name it stands for, its own number in its parent, and its two
// counters. It grows with the archive, in memory the platform gives
// (platform::table_grow); a directory is its offset there. A directory is
// found by its parent and level through hash chains, twice as many whenever
// there are two directories a chain, so that one with thousands of
// subdirectories, or a run of a hundred thousand, costs no more a directory
// than a small one.
typedef uint32_t directory;

// The first chains' heads come first in the table; the directory where `x`
// started follows them: its parent is itself, its depth 0. Later heads lie
// among the directories, each set in a gap that the walk over them passes.
const uint32_t first_chain_count = 1024;
const directory top_directory = first_chain_count * sizeof(directory);

struct directory_record {
  directory parent;        // 0: no directory, a gap of `number` bytes
  directory next_in_chain; // 0: the chain ends
  uint32_t number;         // NNNNNNNN of its NNNNNNNN.DIR in the parent
  uint32_t file_counter;   // the numbers of the next file and directory made in it
  uint32_t dir_counter;
  uint16_t depth;
  uint16_t level_length; // the level's bytes follow the record
};

// Empties the table and puts the starting directory in it. Returns 0 when the
// platform has no memory for it.
int start_table();

void read_directory(directory at, directory_record *record);
void write_directory(directory at, const directory_record *record);

// The directory under `parent` made for the level of `length` bytes at
// `level`, or 0 when there is none.
directory find_child(directory parent, const char *level, uint32_t length);

// Whether the table can take one more directory of a level of `length` bytes.
int room_for_child(uint32_t length);

// Where the system gives directories their times, each directory keeps the
// time of its entry, after its level's bytes; one made on the way has none.
// The walk sets them once the run is done.
void put_time(directory at, const platform::file_time *time);
// The time kept for the directory `at`; 0 when it has none.
int get_time(directory at, platform::file_time *time);

// The directories in the order they were made, parents before children:
// the first after the top, then each one's next; 0 after the last.
directory next_directory(directory at);

// Adds a directory made under `parent` with the number `number` (room_for_child
// said yes). Returns it.
directory add_child(directory parent, uint32_t number, const char *level, uint32_t length);

#endif
