#ifndef ZORV_SYSTEM_H
#define ZORV_SYSTEM_H

#include <stdint.h>

#include "platform.h"

// The raw services under the buffered files of streams.cpp: one implementation per
// operating system (posix/, windows/, dos/ beside this file). Handles are the system's own.
// Every operation returns 1 on success and 0 on failure, as in platform.h.
namespace sys {

// What streams.cpp needs to know of an archive it has just opened.
struct ReadInfo {
  int seekable;   // 0 for a pipe, a terminal or a device: skips read forwards
  int size_known; // 1 for a regular file, whose size is `size`
  uint64_t size;
};

int open_read(const char *path, int *handle, ReadInfo *info);
int create_new(const char *name, int *handle);
// Opens for writing at the end; `*size` receives the size the file has.
int open_append(const char *name, int *handle, uint64_t *size);
// Cuts an open file back to its first `size` bytes.
int cut_back(int handle, uint64_t size);
// Makes what was written to an open file as safe as its close would: on DOS
// its directory entry is brought up to date (int 21h 68h); elsewhere the
// system has it once written, and this does nothing.
int commit(int handle);

// Reads or writes at most `count` bytes; returns how many moved, 0 at the end of
// the file or on an error.
uint32_t read(int handle, void *buffer, uint32_t count);
uint32_t write(int handle, const void *buffer, uint32_t count);
// Reads as `read` does, for the compressed bytes of an archive, which are only
// ever read forwards: where a read costs most per call (DOS), through a block
// outside the program that one call fills.
uint32_t read_ahead(int handle, void *buffer, uint32_t count);

// Moves up to `count` bytes from the archive `from` (a pipe when `from_pipe`)
// straight into `to`, inside the system, where it has such a copy for these two
// handles and it measures faster than reading. Returns copy_none, having moved
// nothing, where it has none; otherwise `*moved` is the bytes that reached
// `to`, and copy_done says that the archive ended when they are fewer than
// `count`, copy_refused that a write was refused.
const int copy_none = 0;
const int copy_done = 1;
const int copy_refused = 2;
int copy_direct(int from, int from_pipe, int to, uint64_t count, uint64_t *moved);

// Where a write costs most per call (DOS: FreeDOS pays milliseconds for each),
// a block outside the program where the decoded data of a big file gathers
// before one write. gather_size is its size, asked of the system the first
// time; 0 where there is none, and the data is then written a buffer at a
// time. gather_put copies into it at `offset`; gather_write writes its first
// `count` bytes to `handle` and returns how many the system took.
uint32_t gather_size();
void gather_put(uint32_t offset, const void *from, uint32_t count);
uint32_t gather_write(int handle, uint32_t count);

// Moves forwards by `distance` from the current position (in several steps where
// the system's seek is narrower).
int seek_forward(int handle, uint64_t distance);
int close(int handle);

// Sets the time of an open file, written out, or of a directory of the
// current one; a refusal is no error (see platform::stamp).
void set_file_time(int handle, const platform::file_time *time);
void set_directory_time(const char *name, const platform::file_time *time);

// The walk's directories (platform::go_to). A name is of the current one.
int start_walk();
// Hands `take` the name of every entry of the top directory (after
// start_walk, whatever it is), one read of it; 0 when it cannot be read.
int each_start_name(void (*take)(void *context, const char *name, uint32_t length),
                    void *context);
// Opens the top directory's descript.ion for reading, when it is a plain
// file of it (never through a link, never waiting on a pipe); 0 otherwise.
int open_description_read(int *handle);
int directory_fits(const char *name);
int make_directory(const char *name);
int go_to(const platform::level *path, uint32_t depth, uint32_t kept);
int set_hidden(const char *name);

// Where the system holds directories open, the current one's description
// file is held with it while the walk is elsewhere: hold_description takes
// it (its lines all written out; `size` bytes long), returning 0 where the
// system holds none; take_description gives it back when the walk is in its
// directory again, 0 when it holds none for it. close_descriptions closes
// every one held, each marked hidden; 0 when a close failed.
int hold_description(int handle, uint64_t size);
int take_description(int *handle, uint64_t *size);
int close_descriptions();
// Lets go of every directory and file still held, at the end of the program.
void release_directories();

// The block of memory under platform::table_grow, table_put and table_get.
int table_grow(uint32_t size);
void table_put(uint32_t offset, const void *from, uint32_t count);
void table_get(uint32_t offset, void *to, uint32_t count);
// Gives back the memory asked of the system for the run (the table; on DOS
// also the blocks of copy_direct, gather_put and read_ahead).
void release_memory();
// Where the table is a block the system resizes (table_block.cpp): the block
// made `size` bytes long, its bytes kept (a new one for 0), or 0 when there is
// no memory; and the block given back.
void *resize_block(void *block, uint32_t size);
void free_block(void *block);

// ZORV's own texts are code page 437. Whether the console takes UTF-8
// instead (Linux, in a UTF-8 locale), and a byte from 0x80 as its UTF-8
// bytes in `out` (up to 3), their count returned.
int console_utf8();
uint32_t utf8_of(unsigned char byte, char *out);

// The lone arguments that the system's own programs answer with their usage
// or their version ("--help" on Linux, "/?" on DOS, both on Windows), each
// with what it asks (platform::asks_usage, asks_version); the list ends with
// a null text.
struct switch_meaning {
  const char *text;
  int asks;
};
extern const switch_meaning switches[];

// Console output goes to this handle; on DOS a line feed is written as CR LF.
// It gathers in console_buffer until a flush or until it is full.
extern const int console_handle;
extern const int console_crlf;
extern char console_buffer[];
extern const uint32_t console_buffer_size;

// Buffer space for the open files, sized for each system (a .COM has 64 KiB for
// everything).
extern unsigned char archive_buffer[];
extern const uint32_t archive_buffer_size;
extern unsigned char output_buffer[];
extern const uint32_t output_buffer_size;
// The compressed bytes of an archive before they are decoded. The archive's
// first read, which recognition looks at, moves there whole: it takes no
// more than this holds.
extern unsigned char compressed_buffer[];
extern const uint32_t compressed_buffer_size;

// Where the system has threads (not on DOS): memory for the decoded bytes of a
// compressed archive that a second thread decodes ahead of the reader, and
// that thread. `work(argument)` runs beside the program until it returns;
// start_thread returns 0 when it cannot start one, and the archive is then
// decoded where it is read. One lock and one signal guard what the two
// threads share; wait_signal leaves the lock while it waits.
extern unsigned char decoded_buffer[];
extern const uint32_t decoded_buffer_size;
int start_thread(void (*work)(void *), void *argument);
void join_thread();
void lock();
void unlock();
void wait_signal();
void send_signal();

} // namespace sys

#endif
