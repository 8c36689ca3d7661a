#include "tar_entry.h"

#include "messages.h"
#include "reader_memory.h"
#include "tar_header.h"

namespace {

// Offsets in an old GNU sparse header ('S') and in the sparse-map records that
// follow it: the flag that says another map record comes next.
const uint32_t sparse_header_extended = 482;
const uint32_t sparse_map_extended = 504;

// Fixed buffers, too large for the stack of ZORV.COM, in reader_memory: one
// record of an extension's data, a name gathered until it is known to count
// (a pax record only counts once its final line feed has come) and the name
// of the last GNU long-name record before the entry, kept apart from what pax
// records say, which a later pax record replaces whole.
char *const piece = reader.tar.piece;
char *const gathered = reader.tar.gathered;
uint32_t gathered_length;
pax_parser pax;
char *const long_name = reader.tar.long_name;
uint32_t long_name_length;

// Takes a piece of an extension record's data; returns 0 when the rest can
// change nothing.
typedef int (*data_taker)(entry_extensions *extensions, const char *bytes, uint32_t count);

// The archive ended inside a record: its compressed data was damaged or
// lacked memory there, or it was cut. Returns 0.
int say_cut(platform::File *stream) {
  if (!say_stream_fault(stream))
    say_error("archive tronqu\x82"
              "e");
  return 0;
}

// Moves over `size` bytes of an extension record's data and its zero fill;
// an archive that ends before them was cut inside the record.
int pass_over(platform::File *stream, int64_t size) {
  uint64_t from = platform::position(stream);
  if (!skip_entry(stream, size)) {
    say_error("Seeking error");
    return 0;
  }
  uint64_t records = (static_cast<uint64_t>(size) + tar_piece_size - 1) / tar_piece_size;
  if (platform::position(stream) - from < records * tar_piece_size)
    return say_cut(stream);
  return 1;
}

// Reads `size` bytes of data in whole records while `take` wants them, then
// moves over what is left.
int read_data(platform::File *stream, int64_t size, entry_extensions *extensions, data_taker take) {
  uint64_t left = static_cast<uint64_t>(size);
  while (left > 0) {
    if (platform::read(stream, piece, tar_piece_size) != tar_piece_size)
      return say_cut(stream);
    uint32_t n = left < tar_piece_size ? static_cast<uint32_t>(left) : tar_piece_size;
    left -= n;
    if (!take(extensions, piece, n))
      break;
  }
  return pass_over(stream, static_cast<int64_t>(left));
}

// A GNU long name ('L'): the data up to its first NUL.
int take_long_name(entry_extensions *, const char *bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (bytes[i] == '\0' || gathered_length == max_name_length)
      return 0;
    gathered[gathered_length++] = bytes[i];
  }
  return 1;
}

int take_pax(entry_extensions *extensions, const char *bytes, uint32_t count) {
  pax_feed(&pax, extensions, bytes, count);
  return pax_wants_more(&pax);
}

int is_posix_ustar(const tar_header *record) {
  const char magic[] = "ustar"; // and its NUL
  for (uint32_t i = 0; i < sizeof magic; i++)
    if (record->magic[i] != magic[i])
      return 0;
  return 1;
}

// The name the header itself holds. POSIX records split a long name between
// `prefix` and `name`; GNU and old records use those bytes for other things.
uint32_t header_name(const tar_header *record, char *name) {
  uint32_t length = 0;
  if (is_posix_ustar(record)) {
    length = field_length(record->prefix, sizeof record->prefix);
    if (length > 0) {
      __builtin_memcpy(name, record->prefix, length);
      name[length++] = '/';
    }
  }
  uint32_t rest = field_length(record->name, sizeof record->name);
  __builtin_memcpy(name + length, record->name, rest);
  return length + rest;
}

// An old GNU sparse header whose map goes on in further records: they belong
// to the header and come before the data.
void pass_sparse_map(platform::File *stream, const tar_header *record) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(record);
  if (record->typeflag != 'S' || bytes[sparse_header_extended] == 0)
    return;
  do {
    if (platform::read(stream, piece, tar_piece_size) != tar_piece_size)
      return;
  } while (piece[sparse_map_extended] != 0);
}

void make_entry(const tar_header *record, const entry_extensions *extensions, archive_entry *entry) {
  if (extensions->name_rank > name_from_long_name) {
    entry->name_length = extensions->name_length;
  } else if (long_name_length > 0) {
    __builtin_memcpy(entry->name, long_name, long_name_length);
    entry->name_length = long_name_length;
  } else {
    entry->name_length = header_name(record, entry->name);
  }
  entry->name[entry->name_length] = '\0';
  for (uint32_t i = 0; i < entry->name_length; i++)
    if (entry->name[i] == '/')
      entry->name[i] = '\\';
  entry->size = extensions->has_size ? extensions->size : parse_size(record);
  // A pax mtime, with its fraction, beats the header's whole seconds.
  entry->time.has_ntfs = entry->time.has_dos = 0;
  entry->time.nanoseconds = 0;
  if (extensions->has_time) {
    entry->time.has_unix = 1;
    entry->time.seconds = extensions->seconds;
    entry->time.nanoseconds = extensions->nanoseconds;
  } else {
    entry->time.has_unix = parse_time(record, &entry->time.seconds);
  }
  switch (record->typeflag) {
  case '\0':
  case '0':
    // A sparse file's stored bytes are not the file: never written as one.
    entry->kind = extensions->sparse ? entry_unsupported : entry_file;
    break;
  case '5':
    entry->kind = entry_directory;
    entry->size = 0;
    break;
  case '1':
  case '2':
    // Links and directories never store data, even when an archiver puts a
    // number in their size (a directory's allocation size, a link's length):
    // passing over it would swallow real headers.
    entry->kind = entry_unsupported;
    entry->size = 0;
    break;
  default:
    entry->kind = entry_unsupported;
    break;
  }
}

} // namespace

int read_tar_entry(platform::File *stream, archive_entry *entry, int first) {
  entry_extensions extensions;
  extensions.name = entry->name;
  clear_extensions(&extensions);
  long_name_length = 0;
  for (;;) {
    uint32_t got = sizeof current_header;
    if (!first)
      got = platform::read(stream, &current_header, sizeof current_header);
    if (got < sizeof current_header || current_header.name[0] == '\0') {
      entry->kind = entry_end;
      entry->size = 0;
      entry->name_length = 0;
      entry->name[0] = '\0';
    }
    // Writers that leave the end records out end the archive between two
    // records: that ends it as they do, silently.
    if (got == 0)
      return !say_stream_fault(stream);
    if (got < sizeof current_header)
      return say_cut(stream);
    // The end record: the compressed data it came in is read on to the end of
    // its member, whose checks then tell whether every byte before was right.
    if (current_header.name[0] == '\0') {
      if (platform::check_to_end(stream, 0))
        return 1;
      say_stream_fault(stream);
      return 0;
    }
    // The first record's checksum told the format already.
    if (!first && !checksum_right(&current_header)) {
      say_error("archive endommag\x82"
                "e");
      return 0;
    }
    first = 0;
    int ok;
    switch (current_header.typeflag) {
    case 'L':
      gathered_length = 0;
      ok = read_data(stream, parse_size(&current_header), &extensions, take_long_name);
      // The last one counts; an empty one says nothing.
      if (gathered_length > 0) {
        __builtin_memcpy(long_name, gathered, gathered_length);
        long_name_length = gathered_length;
      }
      break;
    case 'x':
    case 'X': {
      // As GNU tar does, a later pax record replaces all that an earlier one
      // said: only the last one before the entry counts.
      clear_extensions(&extensions);
      int64_t size = parse_size(&current_header);
      pax_begin(&pax, static_cast<uint64_t>(size), gathered);
      ok = read_data(stream, size, &extensions, take_pax);
      break;
    }
    case 'K':
    case 'g':
      ok = pass_over(stream, parse_size(&current_header));
      break;
    default:
      pass_sparse_map(stream, &current_header);
      make_entry(&current_header, &extensions, entry);
      return 1;
    }
    if (!ok)
      return 0;
  }
}
