#ifndef ZORV_PLATFORM_H
#define ZORV_PLATFORM_H

#include <stdint.h>

#include "file_time.h"

// Everything the operating system does for ZORV goes through this interface: the
// archive, the files the extraction writes, the directories, the hidden attribute
// and the console. The same core runs on the C library and POSIX (the host build)
// and on bare int 21h (ZORV.COM); each build links one implementation.
//
// An operation that can fail returns 1 on success and 0 on failure. ZORV never
// needs to know why something failed, only that it did and where: the message that
// the user reads is chosen by the caller, which knows what it was trying to do.
namespace platform {

// An open file. Its buffer belongs to the platform; at most one archive, one
// output file and one description file are open at any time.
struct File;

// Opens an existing file for reading bytes. Fails for a path that names a
// directory, as for a missing one.
File *open_read(const char *path);

// A compressed archive is recognised by its first bytes when it is opened, and
// read decoded from then on. The name of its compression when this build has
// no decoder for it, 0 otherwise.
const char *missing_decoder(File *file);

// Whether the decoder of a compressed archive could not start, or stopped on
// the way, because the system had too little memory for it (on DOS, for the
// inflate's 32 KiB window; elsewhere an xz dictionary, a zstd window): a
// read came short there, though the data may be right.
int decoder_without_memory(File *file);

// Whether a read of the archive came short because its compressed data was
// damaged, rather than at its end: everything decoded before the fault was
// handed out first.
int damaged(File *file);

// Bytes of the archive (decoded, when it is compressed) read or passed over.
uint64_t position(File *file);

// The walk ended where its format says, `unused` bytes before the position
// (read ahead by the reader, not its own): the gzip member, xz or bzip2 stream
// or zstd frame that its last byte belongs to is decoded on to its end, the
// bytes dropped, so that its checks are read. What follows it is not read,
// and a fault there, the reader never needing it, is forgotten. Returns 1
// when that member is whole (or the archive is not compressed); 0 when it is
// damaged or its decoder had too little memory, as damaged() and
// decoder_without_memory() then say.
int check_to_end(File *file, uint64_t unused);

// Creates `name` for writing bytes, only if nothing of that name exists yet: a
// file, a directory or a link already there makes it fail.
File *create_new(const char *name);

// Opens `name` for writing at its end, creating it when it does not exist.
// Only a plain file of the directory itself is opened: a link (symbolic or,
// where the system tells, hard), a directory, a device or a pipe makes it
// fail, and nothing ever waits for a reader.
File *open_append(const char *name);

// The size of a file opened at its end: what it held then, and every byte
// written since, buffered ones included.
uint64_t size(File *file);

// Writes out what is buffered and makes it as safe as a close would, the file
// staying open: on DOS its directory entry is written too (int 21h 68h).
// Returns 0 when a write failed.
int commit(File *file);

// Drops what is buffered and cuts the file back to its first `size` bytes,
// which it had already (a line that could not be written whole leaves
// nothing of itself).
int cut_back(File *file, uint64_t size);

// Reads up to `count` bytes; returns how many arrived. Fewer than asked means the
// end of the file (or an error, which ZORV treats the same way).
uint32_t read(File *file, void *buffer, uint32_t count);

// Moves the read position forwards by `distance` bytes from where it stands.
// A move past the end of the file stops at the end, so that the next read is
// short: it is not an error. A file that cannot be positioned (a pipe) is read
// and what is passed over dropped. Fails when the system refuses the move.
int skip(File *file, uint64_t distance);

// Copies `count` bytes from the archive `from` into `to`, which was just
// created: what `from` has buffered first, then the rest with as little copying
// as the system allows. Returns how many bytes reached `to`: fewer than asked
// when the archive ended (every byte that arrived is in `to`) or a write was
// refused (what fit is in `to`).
uint64_t copy(File *from, File *to, uint64_t count);

// Writes `count` bytes; returns how many were taken. Writes are buffered, so a
// failure can show at a later write or at close.
uint32_t write(File *file, const void *buffer, uint32_t count);

// Whether the system refused a write to this file (a full disk, a size
// limit): told apart from an archive that ended when a copy comes short.
int write_failed(File *file);

// Room to write into in place, at the end of a file's buffer (written out
// first when it is full): returns where, with `*room` bytes; 0 when an earlier
// write failed. `wrote` takes the `count` bytes put there.
unsigned char *write_room(File *file, uint32_t *room);
void wrote(File *file, uint32_t count);

// The time `file`, an extracted file, gets when it is closed, after its last
// write: on Linux and Windows its Unix time, else its NTFS time, else its DOS
// date and time read as local time; on DOS its DOS date and time, else its
// Unix time as UTC, within what FAT holds. A time the system refuses is no
// error: the file keeps the time it has.
void stamp(File *file, const file_time *time);

// Sets the time of the directory `name` of the current one, never through a
// link, where the system keeps directories' times (full_times). A refusal is
// no error.
void stamp_directory(const char *name, const file_time *time);

// Writes out what is buffered and closes the file. Returns 0 when buffered bytes
// could not be written or the close failed; the file is closed either way.
int close(File *file);

// The walk's directories. The one where `x` started is the top; every other
// is one the walk made, known by the way down to it from the top: a level per
// directory, each with the walk's key for that directory (the same for the
// whole run, never the top's) and the number of its NNNNNNNN.DIR in the level
// above. "The current directory" below is the one the walk went to last.
struct level {
  uint32_t key;
  uint32_t number;
};

// How many levels below the top this build's walk can go. Where paths are
// bounded (DOS, Windows), directory_fits says no well before.
#ifndef ZORV_DEEPEST
#define ZORV_DEEPEST 2048
#endif
const uint32_t deepest = ZORV_DEEPEST;

// Makes the directory where the run stands the top of the walk.
int start_walk();

// The numbers that names in the top of the walk take already: one past the
// highest NNNNNNNN.FIC (any case, of any kind: file, directory, link) and
// one past the highest NNNNNNNN.DIR, 0 for none, counting too the short names
// its descript.ion describes. One read of the directory and of the file,
// after start_walk. Returns 0 when the directory cannot be read.
int numbers_taken(uint32_t *files, uint32_t *dirs);

// Whether the system can hold a directory `name` made in the current directory
// and entered: on DOS and Windows its path must stay within the system's limit.
// Where paths have no such limit, always 1.
int directory_fits(const char *name);

int make_directory(const char *name);

// Makes the directory that `depth` levels of `path` lead to the current one;
// depth 0 is the top. The first `kept` levels are those of the way to the
// current directory. Only a real directory is ever gone into, never a link
// (a symbolic link or, on Windows, a reparse point), and only the one the
// walk made there: where a directory on the way was swapped or moved since,
// it fails and stays. Where the system can hold directories open (Linux,
// Windows), the ones used last stay held, so that coming back costs no climb.
// The current directory's description file must be put down first.
int go_to(const level *path, uint32_t depth, uint32_t kept);

// The description file of the current directory, for appending (open_append's
// rules): opened the first time it is asked for there, then held with the
// directory while the system holds it. 0 when it cannot be opened. Closing it
// (after a line that failed) lets it go.
File *descriptions();

// Puts the current directory's description file down before the walk goes
// elsewhere: kept open with the directory where the system holds it,
// otherwise closed and marked hidden. Returns 0 when its close failed.
int put_down_descriptions();

// Closes every description file of the run, each then marked hidden: when the
// walk ends or stops. Returns 0 when a close failed.
int close_descriptions();

// Sets the attribute byte of `name` to exactly 0x02 (hidden, and nothing else).
// Where the file system has no such attribute this does nothing and succeeds.
int set_hidden(const char *name);

// The extraction's table of directories, which grows with the archive: one
// block of the system's memory, reached by offsets, its bytes copied in and
// out. table_grow makes the first `size` bytes usable, keeping what they hold;
// it returns 0 when the system has no more to give (on DOS, when the block
// asked of DOS is full).
int table_grow(uint32_t size);
void table_put(uint32_t offset, const void *from, uint32_t count);
void table_get(uint32_t offset, void *to, uint32_t count);

// Console text on standard output. A line feed is the platform's line end
// (CR LF on DOS). Text is buffered until console_flush, the end of the
// program, or a moment where the run may wait: before a read of an archive
// that comes through a pipe or a decoder, and before the data of a file
// larger than the output buffer is copied, so
// that what the console shows is where the run stands. console_write writes
// bytes as they are (an archive name, a path); console_text writes ZORV's own
// text, code page 437, which a UTF-8 console on Linux gets in UTF-8.
void console_write(const char *text, uint32_t count);
void console_text(const char *text);
void console_flush();

// What a lone argument asks for, as the system's own programs are asked:
// the usage (`--help` on Linux and Windows, `/?` on DOS and Windows), the
// version (`--version` on Linux and Windows); 0 for any other argument.
const int asks_usage = 1;
const int asks_version = 2;
int asks(const char *argument);

// Flushes and closes whatever is still open: the console, and a file that a
// failed extraction left open, and gives back the table's memory. Called once
// when the program ends.
void finish();

} // namespace platform

#endif
