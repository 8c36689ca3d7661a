// Buffered files and console over the raw services of system.h. The core reads and
// writes in 512-byte pieces; the buffers here turn those into few system calls, on
// Linux as on DOS, where each call is an int 21h.

#include "../decode/decoder.h"
#include "platform.h"
#include "system.h"

#ifndef ZORV_UTF8_CONSOLE
#define ZORV_UTF8_CONSOLE 1
#endif

namespace platform {

struct File {
  int handle;
  int is_open;
  int writing; // opened for writing: close writes out what is buffered
  int failed;  // a buffered write was refused; close reports it
  unsigned char *buffer;
  uint32_t capacity;
  uint32_t start; // reading: the unread bytes are buffer[start, end)
  uint32_t end;   // writing: the pending bytes are buffer[0, end)
  sys::ReadInfo info;
  uint64_t consumed; // bytes the handle (or the decoder) has moved past
  // A compressed archive: its decoder, and once it has said so, how its data
  // ended. `damaged` is set when a read needed bytes past a fault.
  const decode::decoder *decoder;
  int decoder_status;
  int decoding_ahead; // by a thread of its own
  int damaged;
  int missing_format; // a compression that this build has no decoder for
  int no_memory;      // its decoder could not start, or stopped for memory
  uint32_t held;      // an output file: bytes gathered in the system's block, not written yet
  int stamped;        // an output file: output_time is set at its close
  uint64_t base;      // a file opened at its end: the size it had then
};

namespace {

// The time of the output file, set at its close: only one is open at a time.
file_time output_time;

// A description line is 12 + 1 + the description + 2 bytes: most fit.
unsigned char append_buffer[128];

// Zero-initialized: a .COM runs no static constructors, so the buffers are
// attached when a file is opened.
File archive_file;
File output_file;
File append_file;

// The compressed bytes of an archive, on their way to its decoder.
decode::input compressed;

// The archive's decoded bytes before this position all belong to members,
// streams or frames whose checks held.
uint64_t whole_to;

uint32_t console_used;

File *take(File *file, int handle, unsigned char *buffer, uint32_t capacity, int writing) {
  file->handle = handle;
  file->writing = writing;
  file->buffer = buffer;
  file->capacity = capacity;
  file->is_open = 1;
  file->failed = 0;
  file->start = 0;
  file->end = 0;
  file->consumed = 0;
  file->decoder = 0;
  file->decoder_status = decode::going_on;
  file->decoding_ahead = 0;
  file->damaged = 0;
  file->missing_format = decode::format_none;
  file->no_memory = 0;
  file->held = 0;
  file->stamped = 0;
  file->base = 0;
  return file;
}

// Puts the next bytes of the file in its buffer, when all buffered bytes are
// used; returns how many (0 at the end). A compressed archive gives decoded
// bytes; a fault waits behind the bytes decoded before it.
uint32_t fill(File *file) {
  // A read of a pipe, a terminal or a compressed archive (whose bytes come
  // through one) may wait: what the console holds goes out first, so that a
  // person sees where the run is. A file's bytes wait on no one: its names
  // go out a console buffer at a time, as they did.
  if (file == &archive_file && !file->info.seekable && console_used > 0)
    console_flush();
  uint32_t got;
  if (file->decoder == 0) {
    got = sys::read(file->handle, file->buffer, file->capacity);
  } else {
    got = 0;
    // A member that ends with no byte of its own in a read: the next one.
    while (got == 0 && file->decoder_status == decode::going_on) {
      got = file->decoding_ahead ? decode::take_piece(&file->buffer, &file->decoder_status)
                                 : file->decoder->read(&compressed, file->buffer, file->capacity,
                                                       &file->decoder_status);
      if (file->decoder_status == decode::member_done || file->decoder_status == decode::ended)
        whole_to = file->consumed + got;
      if (file->decoder_status == decode::member_done)
        file->decoder_status = decode::going_on;
      else
        break;
    }
    if (got == 0 && file->decoder_status == decode::damaged)
      file->damaged = 1;
    if (got == 0 && file->decoder_status == decode::no_memory)
      file->no_memory = 1;
  }
  file->start = 0;
  file->end = got;
  file->consumed += got;
  return got;
}

// Reads the archive's first bytes and, when they announce a compression, puts
// its decoder under the file: those bytes become the decoder's first input,
// and the file, like a pipe, moves forwards only by reading.
void recognise_compression(File *file) {
  uint32_t first = file->capacity < sys::compressed_buffer_size ? file->capacity
                                                                 : sys::compressed_buffer_size;
  while (file->end < first && file->end < decode::magic_needed(file->buffer, file->end)) {
    uint32_t got = sys::read(file->handle, file->buffer + file->end, first - file->end);
    if (got == 0)
      break;
    file->end += got;
    file->consumed += got;
  }
  int format = decode::recognise(file->buffer, file->end);
  if (format == decode::format_none)
    return;
  file->decoder = decode::built_in(format);
  if (file->decoder == 0) {
    file->missing_format = format;
    return;
  }
  compressed.handle = file->handle;
  compressed.start = 0;
  compressed.bytes = sys::compressed_buffer;
  compressed.capacity = sys::compressed_buffer_size;
  compressed.end = file->end;
  compressed.ended = 0;
  __builtin_memcpy(compressed.bytes, file->buffer, file->end);
  file->start = file->end = 0;
  file->consumed = 0;
  whole_to = 0;
  file->info.seekable = 0;
  file->info.size_known = 0;
  if (!file->decoder->open()) {
    file->no_memory = 1;
    file->decoder = 0;
    return;
  }
  file->decoding_ahead = decode::start_ahead(file->decoder, &compressed);
}

// Writes `count` bytes; returns how many the system took, fewer when it
// refused the rest.
uint32_t write_all(int handle, const void *bytes, uint32_t count) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  uint32_t done = 0;
  while (done < count) {
    uint32_t n = sys::write(handle, p + done, count - done);
    if (n == 0)
      break;
    done += n;
  }
  return done;
}

int write_gathered(File *to, uint32_t held, uint64_t *done);

// Writes out what an output file gathered in the system's block.
int write_held(File *file) {
  uint64_t done = 0;
  uint32_t held = file->held;
  file->held = 0;
  return file->failed ? 0 : write_gathered(file, held, &done);
}

// Writes out the pending bytes. When the system takes only part of them (a full
// disk, a file size limit), the file keeps that part and the rest is dropped.
// Where the system has a block for large writes (DOS: FreeDOS pays
// milliseconds for every write), an output file's bytes gather there first,
// and the block is written when full and at the close.
int flush_file(File *file) {
  uint32_t size;
  if (file->end > 0 && !file->failed && file == &output_file && (size = sys::gather_size()) != 0) {
    for (uint32_t at = 0; at < file->end && !file->failed;) {
      uint32_t n = file->end - at < size - file->held ? file->end - at : size - file->held;
      sys::gather_put(file->held, file->buffer + at, n);
      file->held += n;
      at += n;
      if (file->held == size)
        write_held(file);
    }
  } else if (file->end > 0 && !file->failed) {
    uint32_t done = write_all(file->handle, file->buffer, file->end);
    file->consumed += done;
    file->failed = done != file->end;
  }
  file->end = 0;
  return !file->failed;
}

// An archive that cannot be positioned (a pipe, a terminal) moves forwards by
// reading and dropping what it passes over; what is read beyond the distance
// stays buffered. Its end stops the move as the end of a file stops a seek: the
// next read is short, which ends the walk.
int pass_by_reading(File *file, uint64_t distance) {
  while (distance > 0) {
    uint32_t got = fill(file);
    if (got == 0)
      break;
    if (got > distance) {
      file->start = static_cast<uint32_t>(distance);
      break;
    }
    file->start = got;
    distance -= got;
  }
  return 1;
}

// Writes out the bytes gathered for the system; 0 when it took fewer. Nothing
// is written for none: on DOS a write of 0 bytes cuts the file.
int write_gathered(File *to, uint32_t held, uint64_t *done) {
  uint32_t written = held == 0 ? 0 : sys::gather_write(to->handle, held);
  to->consumed += written;
  *done += written;
  if (written < held)
    to->failed = 1;
  return written == held;
}

// Decoded data where the system gathers it for larger writes: each decoded
// buffer goes into the block, which is written when full and at the end.
// Returns the bytes that reached the file.
uint64_t copy_gathered(File *from, File *to, uint64_t left) {
  uint32_t size = sys::gather_size();
  uint32_t held = 0;
  uint64_t done = 0;
  while (left > 0) {
    uint32_t got = fill(from);
    if (got == 0)
      break;
    uint32_t part = left < got ? static_cast<uint32_t>(left) : got;
    from->start = part;
    left -= part;
    for (uint32_t at = 0; at < part;) {
      uint32_t n = part - at < size - held ? part - at : size - held;
      sys::gather_put(held, from->buffer + at, n);
      held += n;
      at += n;
      if (held == size) {
        if (!write_gathered(to, held, &done))
          return done;
        held = 0;
      }
    }
  }
  write_gathered(to, held, &done);
  return done;
}

} // namespace

File *open_read(const char *path) {
  int handle;
  if (archive_file.is_open)
    return 0;
  if (!sys::open_read(path, &handle, &archive_file.info))
    return 0;
  take(&archive_file, handle, sys::archive_buffer, sys::archive_buffer_size, 0);
  recognise_compression(&archive_file);
  return &archive_file;
}

const char *missing_decoder(File *file) {
  return file->missing_format == decode::format_none ? 0 : decode::format_name(file->missing_format);
}

int decoder_without_memory(File *file) { return file->no_memory; }

int damaged(File *file) { return file->damaged; }

uint64_t position(File *file) { return file->consumed - (file->end - file->start); }

int check_to_end(File *file, uint64_t unused) {
  if (file->decoder == 0)
    return 1;
  uint64_t used = position(file) - unused;
  file->start = file->end;
  while (whole_to < used && fill(file) > 0)
    file->start = file->end;
  if (whole_to >= used) {
    file->damaged = file->no_memory = 0;
    return 1;
  }
  return 0;
}

File *create_new(const char *name) {
  int handle;
  if (output_file.is_open || !sys::create_new(name, &handle))
    return 0;
  return take(&output_file, handle, sys::output_buffer, sys::output_buffer_size, 1);
}

File *open_append(const char *name) {
  int handle;
  uint64_t size;
  if (append_file.is_open || !sys::open_append(name, &handle, &size))
    return 0;
  take(&append_file, handle, append_buffer, sizeof append_buffer, 1);
  append_file.base = size;
  return &append_file;
}

uint64_t size(File *file) { return file->base + file->consumed + file->end; }

int commit(File *file) { return flush_file(file) && sys::commit(file->handle); }

int cut_back(File *file, uint64_t size) {
  file->end = 0;
  if (!sys::cut_back(file->handle, size))
    return 0;
  file->consumed = size - file->base;
  file->failed = 0;
  return 1;
}

uint32_t read(File *file, void *buffer, uint32_t count) {
  unsigned char *out = static_cast<unsigned char *>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (file->start == file->end && fill(file) == 0)
      break;
    uint32_t n = file->end - file->start;
    if (n > count - done)
      n = count - done;
    __builtin_memcpy(out + done, file->buffer + file->start, n);
    file->start += n;
    done += n;
  }
  return done;
}

int skip(File *file, uint64_t distance) {
  uint32_t buffered = file->end - file->start;
  if (distance <= buffered) {
    file->start += static_cast<uint32_t>(distance);
    return 1;
  }
  distance -= buffered;
  file->start = file->end = 0;
  if (!file->info.seekable)
    return pass_by_reading(file, distance);
  // Past the end there is nothing to read: stopping at the end gives the same
  // short read, and no position can wrap round to a record already read.
  if (file->info.size_known) {
    uint64_t left = file->info.size > file->consumed ? file->info.size - file->consumed : 0;
    if (distance > left)
      distance = left;
  }
  if (distance == 0)
    return 1;
  if (!sys::seek_forward(file->handle, distance))
    return 0;
  file->consumed += distance;
  return 1;
}

uint64_t copy(File *from, File *to, uint64_t count) {
  // A file that fits the output buffer is read straight into it and goes out
  // in one write at its close.
  if (count <= to->capacity - to->end) {
    uint32_t got = read(from, to->buffer + to->end, static_cast<uint32_t>(count));
    to->end += got;
    return got;
  }
  // A larger one takes a while: its line goes out first. What the archive
  // buffer holds goes first, the rest with as little copying as the system
  // allows.
  console_flush();
  uint32_t buffered = from->end - from->start;
  uint32_t first = count < buffered ? static_cast<uint32_t>(count) : buffered;
  uint64_t done = write(to, from->buffer + from->start, first);
  from->start += static_cast<uint32_t>(done);
  // What the output gathered goes out first: the block is the copy's now.
  if (done == count || done < first || !flush_file(to) || (to->held > 0 && !write_held(to)))
    return done;
  uint64_t left = count - done;
  uint64_t moved;
  int direct;
  if (from->decoder == 0 &&
      (direct = sys::copy_direct(from->handle, !from->info.seekable, to->handle, left, &moved)) !=
          sys::copy_none) {
    from->consumed += moved;
    to->consumed += moved;
    if (direct == sys::copy_refused)
      to->failed = 1;
    return done + moved;
  }
  if (from->decoder != 0 && sys::gather_size() != 0)
    return done + copy_gathered(from, to, left);
  // The rest is read (or decoded) a whole buffer at a time and written
  // straight from the archive buffer; what follows the data stays buffered for
  // the next header.
  while (left > 0) {
    uint32_t got = fill(from);
    if (got == 0)
      break;
    uint32_t part = left < got ? static_cast<uint32_t>(left) : got;
    uint32_t written = write_all(to->handle, from->buffer, part);
    from->start = part;
    to->consumed += written;
    done += written;
    left -= written;
    if (written < part) {
      to->failed = 1;
      break;
    }
  }
  return done;
}

uint32_t write(File *file, const void *buffer, uint32_t count) {
  const unsigned char *in = static_cast<const unsigned char *>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (file->end == file->capacity && !flush_file(file))
      break;
    if (file->failed)
      break;
    uint32_t n = file->capacity - file->end;
    if (n > count - done)
      n = count - done;
    __builtin_memcpy(file->buffer + file->end, in + done, n);
    file->end += n;
    done += n;
  }
  return done;
}

int write_failed(File *file) { return file->failed; }

void stamp(File *file, const file_time *time) {
  output_time = *time;
  file->stamped = 1;
}

void stamp_directory(const char *name, const file_time *time) {
  sys::set_directory_time(name, time);
}

unsigned char *write_room(File *file, uint32_t *room) {
  if (file->end == file->capacity)
    flush_file(file);
  if (file->failed)
    return 0;
  *room = file->capacity - file->end;
  return file->buffer + file->end;
}

void wrote(File *file, uint32_t count) { file->end += count; }

int close(File *file) {
  // What an archive has buffered was read from it: never written back.
  int ok = file->writing ? flush_file(file) : 1;
  if (file->held > 0 && !write_held(file))
    ok = 0;
  // After the last write, which would change the time again.
  if (file->stamped)
    sys::set_file_time(file->handle, &output_time);
  if (file->decoder != 0) {
    if (file->decoding_ahead)
      decode::stop_ahead();
    file->decoder->close();
  }
  if (!sys::close(file->handle))
    ok = 0;
  file->is_open = 0;
  return ok;
}

int start_walk() { return sys::start_walk(); }
int directory_fits(const char *name) { return sys::directory_fits(name); }
int make_directory(const char *name) { return sys::make_directory(name); }
int go_to(const level *path, uint32_t depth, uint32_t kept) {
  return sys::go_to(path, depth, kept);
}
int set_hidden(const char *name) { return sys::set_hidden(name); }

namespace {

const char description_name[] = "descript.ion";

} // namespace

// One description file is written at a time, the current directory's; the
// others the system holds stay with their directories as bare handles, each
// line of theirs already written out.
File *descriptions() {
  if (append_file.is_open)
    return &append_file;
  int handle;
  uint64_t size;
  if (!sys::take_description(&handle, &size) &&
      !sys::open_append(description_name, &handle, &size))
    return 0;
  take(&append_file, handle, append_buffer, sizeof append_buffer, 1);
  append_file.base = size;
  return &append_file;
}

int put_down_descriptions() {
  if (!append_file.is_open)
    return 1;
  if (flush_file(&append_file) && sys::hold_description(append_file.handle, size(&append_file))) {
    append_file.is_open = 0;
    return 1;
  }
  int ok = close(&append_file);
  sys::set_hidden(description_name);
  return ok;
}

int close_descriptions() {
  int ok = put_down_descriptions();
  return sys::close_descriptions() && ok;
}

void console_flush() {
  write_all(sys::console_handle, sys::console_buffer, console_used);
  console_used = 0;
}

namespace {

// Text into the console buffer as it is, a buffer at a time.
void put_console(const char *text, uint32_t count) {
  while (count > 0) {
    if (console_used == sys::console_buffer_size)
      console_flush();
    uint32_t n = static_cast<uint32_t>(sys::console_buffer_size) - console_used;
    if (n > count)
      n = count;
    __builtin_memcpy(sys::console_buffer + console_used, text, n);
    console_used += n;
    text += n;
    count -= n;
  }
}

} // namespace

void console_write(const char *text, uint32_t count) {
  if (!sys::console_crlf)
    return put_console(text, count);
  // A line's text goes in as it is, its end as CR LF, the two in one buffer.
  while (count > 0) {
    uint32_t line = 0;
    while (line < count && text[line] != '\n')
      line++;
    put_console(text, line);
    if (line == count)
      return;
    if (console_used + 2 > sys::console_buffer_size)
      console_flush();
    put_console("\r\n", 2);
    text += line + 1;
    count -= line + 1;
  }
}

void console_text(const char *text) {
  uint32_t count = 0;
  while (text[count] != '\0')
    count++;
  // ZORV_UTF8_CONSOLE: 0 where the console is code page 437 whatever the
  // locale (DOS), which then carries nothing of this.
  if (!ZORV_UTF8_CONSOLE || !sys::console_utf8()) {
    console_write(text, count);
    return;
  }
  // Runs of ASCII go as they are, each letter from 0x80 as its UTF-8 bytes.
  for (uint32_t i = 0; i < count;) {
    uint32_t run = i;
    while (run < count && static_cast<unsigned char>(text[run]) < 0x80)
      run++;
    console_write(text + i, run - i);
    if (run == count)
      break;
    char bytes[3];
    console_write(bytes, sys::utf8_of(static_cast<unsigned char>(text[run]), bytes));
    i = run + 1;
  }
}

int table_grow(uint32_t size) { return sys::table_grow(size); }
void table_put(uint32_t offset, const void *from, uint32_t count) {
  sys::table_put(offset, from, count);
}
void table_get(uint32_t offset, void *to, uint32_t count) { sys::table_get(offset, to, count); }

int asks(const char *argument) {
  for (const sys::switch_meaning *s = sys::switches; s->text != 0; s++) {
    uint32_t i = 0;
    while (argument[i] == s->text[i] && argument[i] != '\0')
      i++;
    if (argument[i] == s->text[i])
      return s->asks;
  }
  return 0;
}

void finish() {
  sys::release_memory();
  sys::release_directories();
  console_flush();
  if (output_file.is_open)
    close(&output_file);
  if (append_file.is_open)
    close(&append_file);
  if (archive_file.is_open)
    close(&archive_file);
}

} // namespace platform
