// The reader of entries the commands call: it tells tar from zip by the
// archive's first bytes and hands every call to that format's reader.

#include "entry.h"

#include "messages.h"
#include "reader_memory.h"
#include "tar_entry.h"
#include "tar_header.h"
#include "zip_entry.h"

archive_entry current_entry;
reader_memory reader;

namespace {

const int format_unknown = 0;
const int format_tar = 1;
const int format_zip = 2;

int format;

// The first record tells the format: a tar header whose checksum holds (or
// the zero record of an empty tar), else the signatures a zip begins with.
// No file name is looked at. Fewer bytes than a record that are no zip are an
// archive that ends at once, as a short read ends a tar.
int tell_format(platform::File *stream, archive_entry *entry) {
  damage_told = 0;
  uint32_t got = platform::read(stream, &current_header, sizeof current_header);
  const unsigned char *first = reinterpret_cast<const unsigned char *>(&current_header);
  if (got == sizeof current_header &&
      (current_header.name[0] == '\0' || checksum_right(&current_header))) {
    format = format_tar;
    return read_tar_entry(stream, entry, 1);
  }
  if (zip_begins(first, got)) {
    format = format_zip;
    start_zip(stream, first, got);
    return read_zip_entry(entry);
  }
  if (got == sizeof current_header) {
    // A text file or a compression not recognised would make junk files.
    say_error("ce n'est pas une archive tar");
    return 0;
  }
  format = format_tar;
  return read_tar_entry(stream, entry, 0);
}

} // namespace

int read_entry(platform::File *stream, archive_entry *entry) {
  // Nothing read yet: a new run (the tests run several in one process).
  if (platform::position(stream) == 0)
    format = format_unknown;
  if (format == format_zip)
    return read_zip_entry(entry);
  if (format == format_tar)
    return read_tar_entry(stream, entry, 0);
  return tell_format(stream, entry);
}

int copy_entry(platform::File *stream, platform::File *output) {
  if (format == format_zip)
    return copy_zip_entry(output);
  int64_t size = current_entry.size;
  if (platform::copy(stream, output, static_cast<uint64_t>(size)) != static_cast<uint64_t>(size)) {
    // The file keeps the bytes that reached it.
    int refused = platform::write_failed(output);
    platform::close(output);
    if (refused)
      say_write_failed();
    else if (!say_stream_fault(stream))
      say_error("archive tronqu\x82"
                "e");
    return 0;
  }
  if (!platform::close(output)) {
    say_write_failed();
    return 0;
  }
  if (!skip_padding(stream, size)) {
    say_error("Seeking error");
    return 0;
  }
  return 1;
}

int pass_entry(platform::File *stream) {
  if (format == format_zip)
    return pass_zip_entry();
  if (!skip_entry(stream, current_entry.size)) {
    say_error("Seeking error");
    return 0;
  }
  return 1;
}
