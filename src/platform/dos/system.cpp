// The raw services of ZORV.COM, on int 21h. Each call names its service and the
// registers it takes; the carry flag (error) is turned into 1/0 by dos::int21.

#include "calls.h"
#include "memory.h"
#include "../level_name.h"
#include "../path_limit.h"
#include "../platform.h"
#include "../system.h"
#include "../../decode/inflate_window.h"

namespace sys {

namespace {

const uint16_t error_file_not_found = 0x02;

// AX=4200h/4201h/4202h move file pointer: AL origin, BX handle, CX:DX signed
// offset; out DX:AX the new position.
int move_pointer(int handle, uint8_t origin, int32_t offset, uint32_t *position) {
  dos::Registers r = {};
  r.ax = static_cast<uint16_t>(0x4200 | origin);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(static_cast<uint32_t>(offset));
  if (!dos::int21(&r))
    return 0;
  if (position != 0)
    *position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return 1;
}

// AH=3Dh open existing file: AL access mode, DS:DX path; out AX handle.
int open_existing(const char *path, uint8_t mode, int *handle, uint16_t *error) {
  dos::Registers r = {};
  r.ax = static_cast<uint16_t>(0x3D00 | mode);
  r.data = path;
  int ok = dos::int21(&r);
  if (ok)
    *handle = r.ax;
  else if (error != 0)
    *error = r.ax;
  return ok;
}

// AH=5Bh create new file: CX attributes, DS:DX path; fails when the name exists,
// so nothing is ever truncated; out AX handle.
int create_file(const char *path, int *handle) {
  dos::Registers r = {};
  r.ax = 0x5B00;
  r.cx = 0;
  r.data = path;
  if (!dos::int21(&r))
    return 0;
  *handle = r.ax;
  return 1;
}

// Reads (3Fh) or writes (40h) at most 0FFF0h bytes in one call, at `buffer`
// in the program's segment or, when `segment` is set (and `buffer` is 0), at
// segment:offset, outside the program.
uint32_t transfer(uint16_t service, int handle, const void *buffer, uint32_t count,
                  uint16_t segment = 0, uint32_t offset = 0) {
  dos::Registers r = {};
  r.ax = service;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(count > 0xFFF0 ? 0xFFF0 : count);
  r.data = buffer;
  r.dx = static_cast<uint16_t>(offset);
  r.ds = segment;
  return dos::int21(&r) ? r.ax : 0;
}

} // namespace

const int console_handle = 1;
const int console_crlf = 1;

// Asked as DOS programs are.
const switch_meaning switches[] = {{"/?", platform::asks_usage}, {0, 0}};

char console_buffer[512];
const uint32_t console_buffer_size = sizeof console_buffer;

// Code, data, these buffers and the stack share the .COM's one 64 KiB segment;
// the large blocks (the walk's table, the inflate window, the blocks that big
// files and compressed archives move through) are asked of DOS.
// The archive's bytes arrive through the block they are read ahead into:
// this buffer only takes them a few kilobytes at a time.
unsigned char archive_buffer[3 * 512];
const uint32_t archive_buffer_size = sizeof archive_buffer;
// An output file's bytes gather in a block of 127 sectors asked of DOS
// before they are written: this buffer is only their way there.
unsigned char output_buffer[2 * 1024];
const uint32_t output_buffer_size = sizeof output_buffer;
// The gzip bytes on their way to the inflate, copied half a kilobyte at a
// time from the block they are read ahead into.
unsigned char compressed_buffer[512];
const uint32_t compressed_buffer_size = sizeof compressed_buffer;

namespace {

// The data of a big file goes from the archive to its file through one block
// asked of DOS, as much as one int 21h call moves and a whole number of
// sectors: 127 of them. FreeDOS pays milliseconds for every read or write
// call, so fewer, larger ones cost much less. Asked the first time, given
// back at the end.
const uint16_t transfer_paragraphs = 0xFE0;
const uint32_t transfer_size = transfer_paragraphs * 16u;
uint16_t transfer_segment;
int transfer_asked;

// The archive's bytes come the same way, through a block of their own, read
// ahead: bytes[start, end) of it are read and not yet handed out. A zip's
// headers and deflated data, a tar's small files, a .tar.gz's compressed
// bytes: all arrive in reads of 127 sectors.
uint16_t ahead_segment;
int ahead_asked;
int ahead_handle;
uint32_t ahead_start;
uint32_t ahead_end;
int archive_handle = -1;

} // namespace

int open_read(const char *path, int *handle, ReadInfo *info) {
  if (!open_existing(path, 0x00, handle, 0))
    return 0;
  archive_handle = *handle;
  info->seekable = 1;
  info->size_known = 0;
  info->size = 0;
  // AX=4400h get device information: BX handle; out DX, bit 7 set for a device.
  dos::Registers r = {};
  r.ax = 0x4400;
  r.bx = static_cast<uint16_t>(*handle);
  if (dos::int21(&r) && (r.dx & 0x80) == 0) {
    uint32_t size;
    if (move_pointer(*handle, 2, 0, &size) && move_pointer(*handle, 0, 0, 0)) {
      info->size_known = 1;
      info->size = size;
    }
  }
  return 1;
}

int create_new(const char *name, int *handle) { return create_file(name, handle); }

// Opens for writing at the end, creating the file only when it is not there:
// another failure of the open must not turn into a new, empty file.
int open_append(const char *name, int *handle, uint64_t *size) {
  uint16_t error = 0;
  *size = 0;
  if (!open_existing(name, 0x01, handle, &error)) {
    if (error != error_file_not_found)
      return 0;
    return create_file(name, handle);
  }
  uint32_t end;
  if (!move_pointer(*handle, 2, 0, &end)) {
    close(*handle);
    return 0;
  }
  *size = end;
  return 1;
}

// A write of 0 bytes (AH=40h, CX=0) cuts the file at its position.
int cut_back(int handle, uint64_t size) {
  if (!move_pointer(handle, 0, static_cast<int32_t>(size), 0))
    return 0;
  dos::Registers r = {};
  r.ax = 0x4000;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = 0;
  return dos::int21(&r);
}

// AH=68h commit file: BX handle. DOS writes out the file's buffers and its
// directory entry, as a close would, and the handle stays open.
int commit(int handle) {
  dos::Registers r = {};
  r.ax = 0x6800;
  r.bx = static_cast<uint16_t>(handle);
  return dos::int21(&r);
}

// AH=3Fh read / AH=40h write: BX handle, CX count, DS:DX buffer; out AX the
// bytes moved. A write of 0 bytes would cut the file at its position: only
// cut_back asks for that.
uint32_t read(int handle, void *buffer, uint32_t count) {
  if (handle == archive_handle)
    return read_ahead(handle, buffer, count);
  return transfer(0x3F00, handle, buffer, count);
}

uint32_t write(int handle, const void *buffer, uint32_t count) {
  return count == 0 ? 0 : transfer(0x4000, handle, buffer, count);
}

// The DOS offset is a signed 32-bit number: longer moves take several steps.
int seek_forward(int handle, uint64_t distance) {
  // What was read ahead is passed over first.
  if (handle == ahead_handle) {
    uint32_t kept = ahead_end - ahead_start;
    uint32_t n = distance < kept ? static_cast<uint32_t>(distance) : kept;
    ahead_start += n;
    distance -= n;
  }
  while (distance > 0) {
    uint32_t step = distance > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(distance);
    if (!move_pointer(handle, 1, static_cast<int32_t>(step), 0))
      return 0;
    distance -= step;
  }
  return 1;
}

// AH=3Eh close: BX handle.
int close(int handle) {
  // Bytes read ahead belong to this file: another may get its number.
  if (handle == ahead_handle)
    ahead_end = ahead_start;
  if (handle == archive_handle)
    archive_handle = -1;
  dos::Registers r = {};
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(handle);
  return dos::int21(&r);
}

uint32_t read_ahead(int handle, void *buffer, uint32_t count) {
  if (!ahead_asked) {
    ahead_asked = 1;
    ask_memory(transfer_paragraphs, 0, &ahead_segment);
  }
  if (ahead_segment == 0)
    return transfer(0x3F00, handle, buffer, count);
  if (ahead_start == ahead_end || handle != ahead_handle) {
    ahead_handle = handle;
    ahead_start = 0;
    ahead_end = transfer(0x3F00, handle, 0, transfer_size, ahead_segment);
  }
  uint32_t n = ahead_end - ahead_start < count ? ahead_end - ahead_start : count;
  dos::far_get(ahead_segment, ahead_start, buffer, n);
  ahead_start += n;
  return n;
}

uint32_t gather_size() {
  if (!transfer_asked) {
    transfer_asked = 1;
    ask_memory(transfer_paragraphs, 0, &transfer_segment);
  }
  return transfer_segment == 0 ? 0 : transfer_size;
}

void gather_put(uint32_t offset, const void *from, uint32_t count) {
  dos::far_put(transfer_segment, offset, from, count);
}

uint32_t gather_write(int handle, uint32_t count) {
  return transfer(0x4000, handle, 0, count, transfer_segment);
}

// A bare archive's data is read into the block and written from it, a block
// at a time. A FAT file holds less than 4 GiB: a longer copy stops short.
int copy_direct(int from, int, int to, uint64_t count, uint64_t *moved) {
  if (gather_size() == 0)
    return copy_none;
  int result = copy_done;
  uint32_t left = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
  uint32_t done = 0;
  // What was read ahead of the archive goes first, written from its block.
  if (from == ahead_handle && ahead_start < ahead_end) {
    uint32_t n = ahead_end - ahead_start < left ? ahead_end - ahead_start : left;
    uint32_t written = transfer(0x4000, to, 0, n, ahead_segment, ahead_start);
    ahead_start += n;
    left -= n;
    done = written;
    if (written < n) {
      left = 0;
      result = copy_refused;
    }
  }
  while (left > 0) {
    uint32_t got =
        transfer(0x3F00, from, 0, left < transfer_size ? left : transfer_size, transfer_segment);
    if (got == 0)
      break;
    // A write that takes only part (a full disk) ends the copy there.
    uint32_t written = gather_write(to, got);
    done += written;
    if (written < got) {
      result = copy_refused;
      break;
    }
    left -= got;
  }
  *moved = done;
  return result;
}

namespace {

// A Unix time as a DOS date and time (date << 16 | time), in UTC (ZORV.COM
// reads no environment), within what FAT holds: 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58, in two-second steps, odd seconds rounded down. Only
// 32-bit arithmetic: the .COM has no library for 64-bit division.
uint32_t dos_time_of(int64_t unix_seconds) {
  const int64_t first = 315532800;  // 1980-01-01 00:00:00
  const int64_t last = 4354819198;  // 2107-12-31 23:59:58
  if (unix_seconds <= first)
    return (1u << 5 | 1u) << 16;
  if (unix_seconds >= last)
    return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  uint32_t seconds = static_cast<uint32_t>(unix_seconds - first);
  uint32_t days = seconds / 86400, clock = seconds % 86400;
  // Every fourth year from 1980 is a leap year, the first of its four, but
  // 2100: from its 1 March on, a day more, as if it had a 29 February.
  if (days >= 43889)
    days++;
  uint32_t year = days / 1461 * 4;
  days %= 1461;
  uint32_t leap = 1;
  if (days >= 366) {
    days -= 366;
    year += 1 + days / 365;
    days %= 365;
    leap = 0;
  }
  static const unsigned char month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t month = 0;
  for (;; month++) {
    uint32_t length = month_days[month] + (month == 1 ? leap : 0u);
    if (days < length)
      break;
    days -= length;
  }
  uint32_t date = year << 9 | (month + 1) << 5 | (days + 1);
  uint32_t time = (clock / 3600) << 11 | (clock / 60 % 60) << 5 | (clock % 60) / 2;
  return date << 16 | time;
}

} // namespace

// AX=5701h set file date and time: BX handle, CX time, DX date; before the
// close, after the last write. A zip's DOS date and time go as they stand,
// as the DOS unzippers set them; a tar's Unix time as UTC.
void set_file_time(int handle, const platform::file_time *time) {
  uint32_t dos;
  if (time->has_dos)
    dos = time->dos;
  else if (time->has_unix)
    dos = dos_time_of(time->seconds);
  else
    return;
  dos::Registers r = {};
  r.ax = 0x5701;
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(dos);
  r.dx = static_cast<uint16_t>(dos >> 16);
  dos::int21(&r);
}

// A DOS screen shows code page 437 itself.
int console_utf8() { return 0; }
uint32_t utf8_of(unsigned char, char *) { return 0; }

// Directories keep the date DOS gave them (ZORV_FULL_TIMES is 0 here).
void set_directory_time(const char *, const platform::file_time *) {}

// AH=47h get current directory: DL drive (0 the current one), DS:SI a 64-byte
// buffer; out the path without drive and leading backslash. When DOS cannot
// tell, making the directory decides, as it always did.
int directory_fits(const char *name) {
  char current[1 + 64 + 1] = {'\\'};
  dos::Registers r = {};
  r.ax = 0x4700;
  r.answer = current + 1;
  if (!dos::int21(&r))
    return 1;
  current[sizeof current - 1] = '\0';
  return path_fits(current, name, dos_path_limit);
}

// AH=39h make directory: DS:DX path.
int make_directory(const char *name) {
  dos::Registers r = {};
  r.ax = 0x3900;
  r.data = name;
  return dos::int21(&r);
}

namespace {

// AH=3Bh change directory: DS:DX path. DOS has no links: a name is the
// directory itself, and `..` the one it was entered from.
int change_directory(const char *name) {
  dos::Registers r = {};
  r.ax = 0x3B00;
  r.data = name;
  return dos::int21(&r);
}

// How deep below the top the current directory is.
uint32_t current_depth;

} // namespace

int start_walk() {
  current_depth = 0;
  return 1;
}

// AH=1Ah set the DTA (DS:DX), then AH=4Eh find first (CX attributes:
// hidden, system, directories too; DS:DX the pattern) and AH=4Fh find next,
// each found name at DTA offset 1Eh.
int each_start_name(void (*take)(void *context, const char *name, uint32_t length),
                    void *context) {
  char dta[43];
  dos::Registers r = {};
  r.ax = 0x1A00;
  r.data = dta;
  dos::int21(&r);
  r = dos::Registers();
  r.ax = 0x4E00;
  r.cx = 0x16;
  r.data = "*.*";
  for (int ok = dos::int21(&r); ok; ok = dos::int21(&r)) {
    const char *name = dta + 0x1E;
    uint32_t length = 0;
    while (length < 13 && name[length] != '\0')
      length++;
    take(context, name, length);
    r = dos::Registers();
    r.ax = 0x4F00;
  }
  // No more files (12h), or none at all.
  return 1;
}

int open_description_read(int *handle) { return open_existing("descript.ion", 0x00, handle, 0); }

// The walk goes up to where the two ways part, then down a level at a time:
// a change of directory per level, each the cheapest DOS has.
int go_to(const platform::level *path, uint32_t depth, uint32_t kept) {
  while (current_depth > kept) {
    if (!change_directory(".."))
      return 0;
    current_depth--;
  }
  while (current_depth < depth) {
    char name[13];
    level_name(name, path[current_depth].number);
    if (!change_directory(name))
      return 0;
    current_depth++;
  }
  return 1;
}

// DOS holds nothing open for a directory the walk is not in.
int hold_description(int, uint64_t) { return 0; }
int take_description(int *, uint64_t *) { return 0; }
int close_descriptions() { return 1; }
void release_directories() {}

// AX=4301h set attributes: CX the attribute byte, DS:DX path. 0x02 alone is
// hidden, with read-only, system and archive cleared.
int set_hidden(const char *name) {
  dos::Registers r = {};
  r.ax = 0x4301;
  r.cx = 0x02;
  r.data = name;
  return dos::int21(&r);
}

// The table of directories lives in one block asked of DOS, outside the
// program's segment: 192 KiB, over 4,500 directories whose levels average 16
// bytes, or the largest block DOS has when it has less. A test build sets a
// small one.
#ifndef ZORV_DOS_TABLE_PARAGRAPHS
#define ZORV_DOS_TABLE_PARAGRAPHS 12288
#endif

// DOS gives a .COM all the memory it has: the program's block is first cut
// to its 64 KiB (AH=4Ah resize: ES the block, here the program's own, BX
// paragraphs; again the second time, which changes nothing); then the block
// is asked for (AH=48h: BX paragraphs; out AX the segment, or BX the largest
// block there is).
uint16_t ask_memory(uint16_t paragraphs, int or_less, uint16_t *segment) {
  dos::Registers r = {};
  r.ax = 0x4A00;
  r.bx = 0x1000;
  dos::int21(&r);
  r = dos::Registers();
  r.ax = 0x4800;
  r.bx = paragraphs;
  if (!dos::int21(&r)) {
    if (!or_less || r.ax != 0x08 || r.bx == 0)
      return 0;
    paragraphs = r.bx;
    r = dos::Registers();
    r.ax = 0x4800;
    r.bx = paragraphs;
    if (!dos::int21(&r))
      return 0;
  }
  *segment = r.ax;
  return paragraphs;
}

// AH=49h free memory: ES the block.
void give_back_memory(uint16_t segment) {
  dos::Registers r = {};
  r.ax = 0x4900;
  r.es = segment;
  dos::int21(&r);
}

namespace {

uint16_t table_segment;
uint32_t table_size;
int table_asked;

} // namespace

int table_grow(uint32_t size) {
  if (!table_asked) {
    table_asked = 1;
    table_size = static_cast<uint32_t>(ask_memory(ZORV_DOS_TABLE_PARAGRAPHS, 1, &table_segment)) * 16;
  }
  return size <= table_size;
}

void table_put(uint32_t offset, const void *from, uint32_t count) {
  dos::far_put(table_segment, offset, from, count);
}

void table_get(uint32_t offset, void *to, uint32_t count) {
  dos::far_get(table_segment, offset, to, count);
}

void release_memory() {
  // The inflate's window, which a zip's entries keep from one to the next.
  inflate::window_close();
  if (table_segment != 0)
    give_back_memory(table_segment);
  if (transfer_segment != 0)
    give_back_memory(transfer_segment);
  if (ahead_segment != 0)
    give_back_memory(ahead_segment);
  table_segment = transfer_segment = ahead_segment = 0;
  table_size = ahead_start = ahead_end = 0;
  table_asked = transfer_asked = ahead_asked = 0;
}

} // namespace sys
