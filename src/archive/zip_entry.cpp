#include "zip_entry.h"

#include "../decode/decoder.h"
#include "messages.h"
#include "reader_memory.h"
#include "zip_central.h"

namespace {

// Signatures: "PK" and two bytes.
const uint32_t local_header = 0x04034B50;
const uint32_t descriptor_signature = 0x08074B50;
const uint32_t spanning_marker = 0x30304B50;
const uint32_t empty_zip_end = 0x06054B50;

// The entries as the walk read them, and the CRC-32 of the current one's
// name bytes.
zip_listing walked;
uint32_t name_crc;

const uint32_t flag_encrypted = 0x0001;
const uint32_t flag_end_marker = 0x0002; // LZMA: the data ends with its end marker
const uint32_t flag_descriptor = 0x0008; // sizes and CRC-32 follow the data

// Where an entry's data ends.
const int ends_at_size = 0;    // after its compressed size
const int ends_by_decoder = 1; // where its decoder ends
const int ends_by_scan = 2;    // at the first data descriptor that fits

// What the local header says of the entry just read.
struct zip_header {
  uint32_t flags;
  uint32_t method;
  uint32_t crc;
  uint64_t compressed;
  uint64_t size;
  int zip64; // a zip64 extra field: the descriptor's sizes take 8 bytes
  const decode::entry_decoder *decoder;
  int ends;
};

zip_header header;

// The archive's bytes pass through `in`: bytes[start, end) are the ones the
// reader (or a decoder) may use, bytes[end, end + held) were read but held
// back, because they lie past the data of an entry or may begin its
// descriptor. How far the data goes is the region's business.
platform::File *archive;
decode::input in;
uint32_t held;
int archive_ended;

const int region_none = 0;    // headers, or data that its decoder ends
const int region_sized = 1;   // `unread` more bytes of data to come
const int region_scanned = 2; // data up to a descriptor whose size fits
int region;
uint64_t unread;
uint64_t scanned; // bytes of the data made usable so far
int descriptor_found;

using decode::le16;
using decode::le32;

uint64_t le64(const unsigned char *p) {
  return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// The fields a local header and a central header share, in the same order
// from the flags on (the central one has the writer's version before them):
// flags, method, time, date, CRC-32, the two sizes, and the lengths of the
// name and of the extra field.
void read_shared_fields(const unsigned char *f, uint32_t *name_length, uint32_t *extra_length) {
  header.flags = le16(f);
  header.method = le16(f + 2);
  header.crc = le32(f + 8);
  header.compressed = le32(f + 12);
  header.size = le32(f + 16);
  header.zip64 = 0;
  *name_length = le16(f + 20);
  *extra_length = le16(f + 22);
}

// Moves what is unused and held to the front, and reads at most `limit`
// bytes after it.
uint32_t read_more(uint64_t limit) {
  in.end += held;
  decode::input_compact(&in);
  in.end -= held;
  uint32_t at = in.end + held;
  uint32_t room = in.capacity - at;
  if (limit < room)
    room = static_cast<uint32_t>(limit);
  uint32_t got = platform::read(archive, in.bytes + at, room);
  if (got == 0)
    archive_ended = 1;
  return got;
}

// The data of a scanned entry ends at a descriptor signature whose
// compressed-size field equals the bytes of data before it. Held bytes become
// usable once no such descriptor can begin at them.
int scan_more() {
  const uint32_t span = header.zip64 ? 16 : 12; // signature, CRC-32, compressed size
  for (;;) {
    if (descriptor_found)
      return 0;
    const unsigned char *h = in.bytes + in.end;
    uint32_t k = 0;
    for (; k + span <= held; k++) {
      if (h[k] != 'P' || le32(h + k) != descriptor_signature)
        continue;
      uint64_t field = header.zip64 ? le64(h + k + 8) : le32(h + k + 8);
      if (field == scanned + k) {
        descriptor_found = 1;
        break;
      }
    }
    if (k > 0) {
      in.end += k;
      held -= k;
      scanned += k;
      return 1;
    }
    if (descriptor_found)
      return 0;
    if (archive_ended) {
      // No descriptor before the archive's end: all that came is data.
      if (held == 0)
        return 0;
      in.end += held;
      scanned += held;
      held = 0;
      return 1;
    }
    held += read_more(~static_cast<uint64_t>(0));
  }
}

// More bytes for `in`, within the region.
int more(decode::input *) {
  if (region == region_scanned)
    return scan_more();
  if (region == region_sized && unread == 0)
    return 0;
  // Sized data holds nothing back while some of it is still to come.
  uint32_t got = read_more(region == region_sized ? unread : ~static_cast<uint64_t>(0));
  in.end += got;
  if (region == region_sized)
    unread -= got;
  return got > 0;
}

int need(uint32_t count) { return decode::input_ahead(&in, count) >= count; }

// Uses up `count` bytes through the buffer; 0 when the archive ends first.
int consume(uint32_t count) {
  while (count > 0) {
    uint32_t n = decode::input_ahead(&in, 1);
    if (n == 0)
      return 0;
    if (n > count)
      n = count;
    in.start += n;
    count -= n;
  }
  return 1;
}

// The data of the entry begins at `start`: what of it the reader may use is
// limited to the region. Ends with its bytes all usable or held.
void begin_region(int ends) {
  in.ended = 0;
  if (ends == ends_at_size) {
    region = region_sized;
    uint32_t usable = in.end - in.start;
    if (header.compressed < usable) {
      held = usable - static_cast<uint32_t>(header.compressed);
      in.end -= held;
      unread = 0;
    } else {
      unread = header.compressed - usable;
    }
  } else if (ends == ends_by_scan) {
    region = region_scanned;
    held = in.end - in.start;
    in.end = in.start;
    scanned = 0;
    descriptor_found = 0;
  } else {
    region = region_none;
  }
}

// Passes over the rest of the region: what a decoder left of its data.
// Returns 0 after a failed seek, told.
int end_region() {
  if (region == region_sized) {
    in.start = in.end;
    if (unread > 0 && !platform::skip(archive, unread)) {
      say_error("Seeking error");
      return 0;
    }
    unread = 0;
  } else if (region == region_scanned) {
    do
      in.start = in.end;
    while (scan_more());
  }
  in.end += held;
  held = 0;
  region = region_none;
  in.ended = 0;
  return 1;
}

// The data descriptor after an entry's data: its signature is optional. 0
// when the archive ends inside it.
int read_descriptor(uint32_t *crc, uint64_t *compressed, uint64_t *size) {
  uint32_t field = header.zip64 ? 8 : 4;
  if (!need(4))
    return 0;
  if (le32(in.bytes + in.start) == descriptor_signature)
    in.start += 4;
  if (!need(4 + 2 * field))
    return 0;
  const unsigned char *d = in.bytes + in.start;
  *crc = le32(d);
  *compressed = field == 8 ? le64(d + 4) : le32(d + 4);
  *size = field == 8 ? le64(d + 4 + field) : le32(d + 4 + field);
  in.start += 4 + 2 * field;
  return 1;
}

// The times of the extra fields: the extended timestamp (0x5455, "UT"): a
// flags byte, then, with bit 0, the modification time in Unix seconds
// (unsigned, as unzip and bsdtar read it); NTFS (0x000A): 4 reserved bytes,
// then tagged parts, of which tag 1 holds the modification time first, in
// 100 ns steps since 1601.
void read_times(uint32_t tag, const unsigned char *d, uint32_t length, platform::file_time *time) {
  if (tag == 0x5455 && length >= 5 && (d[0] & 1)) {
    time->has_unix = 1;
    time->seconds = le32(d + 1);
    time->nanoseconds = 0;
  } else if (tag == 0x000A) {
    for (uint32_t at = 4; at + 4 <= length;) {
      uint32_t part = le16(d + at), size = le16(d + at + 2);
      if (part == 1 && size >= 8 && at + 4 + 8 <= length) {
        time->has_ntfs = 1;
        time->ntfs = le64(d + at + 4);
        return;
      }
      at += 4 + size;
    }
  }
}

// The longest extra field whose times are read: NTFS's, with its three.
const uint32_t times_field = 36;

// The local header's extra fields: zip64's (0x0001), which holds the size
// first where its 32-bit field is FFFFFFFF, then the compressed size where
// its field is; and the times. Fields are read until one runs past the extra
// area. Returns 0 when the archive ends inside it.
int read_extra(uint32_t left, platform::file_time *time) {
  const uint32_t size32 = static_cast<uint32_t>(header.size);
  const uint32_t compressed32 = static_cast<uint32_t>(header.compressed);
  while (left >= 4) {
    if (!need(4))
      return 0;
    uint32_t tag = le16(in.bytes + in.start);
    uint32_t length = le16(in.bytes + in.start + 2);
    if (4 + length > left)
      break;
    in.start += 4;
    left -= 4 + length;
    if (tag == 0x0001) {
      header.zip64 = 1;
      uint32_t n = length < 16 ? length : 16;
      if (!need(n))
        return 0;
      const unsigned char *d = in.bytes + in.start;
      uint32_t at = 0;
      if (size32 == 0xFFFFFFFF && at + 8 <= length) {
        header.size = le64(d + at);
        at += 8;
      }
      if (compressed32 == 0xFFFFFFFF && at + 8 <= length)
        header.compressed = le64(d + at);
    } else if (platform::full_times && (tag == 0x5455 || tag == 0x000A)) {
      uint32_t n = length < times_field ? length : times_field;
      if (!need(n))
        return 0;
      read_times(tag, in.bytes + in.start, n, time);
    }
    if (!consume(length))
      return 0;
  }
  return consume(left);
}

// The name: its bytes up to a NUL, '/' turned into '\', the first
// max_name_length kept. Returns 0 when the archive ends inside it.
int read_name(archive_entry *entry, uint32_t left) {
  uint32_t length = 0;
  name_crc = 0;
  int cut = 0;
  while (left > 0) {
    uint32_t n = decode::input_ahead(&in, 1);
    if (n == 0)
      return 0;
    if (n > left)
      n = left;
    const unsigned char *p = in.bytes + in.start;
    name_crc = decode::crc32(name_crc, p, n);
    for (uint32_t i = 0; i < n && !cut; i++) {
      if (p[i] == 0)
        cut = 1;
      else if (length < max_name_length)
        entry->name[length++] = p[i] == '/' ? '\\' : static_cast<char>(p[i]);
    }
    in.start += n;
    left -= n;
  }
  entry->name_length = length;
  entry->name[length] = '\0';
  return 1;
}

// Where the data ends. With a descriptor, a method decoded here ends where
// its decoder ends (LZMA only with its end marker); other data at the
// header's compressed size when it is there, else by the scan.
int ends_of(int encrypted) {
  if (!(header.flags & flag_descriptor))
    return ends_at_size;
  if (!encrypted && header.decoder != 0 &&
      (header.method != decode::method_lzma || (header.flags & flag_end_marker)))
    return ends_by_decoder;
  return header.compressed != 0 ? ends_at_size : ends_by_scan;
}

// What take_data's helpers say besides decode's statuses.
const int write_refused = -1; // a write to the output failed
const int told = -2;          // the decoder could not start, and said so

// Decodes the entry's data, into `output` or, with none, into the reader's
// memory to find where it ends; `*crc` and `*made` are its CRC-32 and size.
// Returns decode::ended, decode::damaged or decode::no_memory, or
// write_refused, or told.
int decode_data(platform::File *output, uint32_t *crc, uint64_t *made) {
  uint64_t size = header.flags & flag_descriptor ? decode::size_unknown : header.size;
  if (!header.decoder->open(size)) {
    say_no_memory();
    return told;
  }
  uint64_t left = size; // bytes the entry may still make
  int status = decode::going_on;
  while (status == decode::going_on) {
    unsigned char *to = reader.zip.decoded;
    uint32_t room = zip_decoded_size;
    if (output != 0 && (to = platform::write_room(output, &room)) == 0) {
      status = write_refused;
      break;
    }
    // Data that decodes past the size its header gives is damaged there: the
    // decoder gets room for one byte more than the size, and that byte, which
    // shows the fault, is never written. (An unknown size is no bound: no
    // entry reaches 2^64 bytes.)
    if (left < room)
      room = static_cast<uint32_t>(left) + 1;
    uint32_t n = header.decoder->read(&in, to, room, &status);
    if (n > left) {
      n = static_cast<uint32_t>(left);
      status = decode::damaged;
    }
    left -= n;
    *crc = decode::crc32(*crc, to, n);
    *made += n;
    if (output != 0)
      platform::wrote(output, n);
  }
  header.decoder->close();
  return status;
}

// Copies data that is not decoded to `output`, or with none passes over it.
// Returns decode::ended, or decode::damaged when the archive ended before
// the header's compressed size, or write_refused.
int copy_data(platform::File *output, uint32_t *crc, uint64_t *made) {
  uint32_t n;
  while ((n = decode::input_ahead(&in, 1)) > 0) {
    const unsigned char *p = in.bytes + in.start;
    if (output != 0) {
      *crc = decode::crc32(*crc, p, n);
      if (platform::write(output, p, n) != n)
        return write_refused;
    }
    in.start += n;
    *made += n;
  }
  return region == region_sized && unread > 0 ? decode::damaged : decode::ended;
}

// Tells why the entry's data stopped short: the archive's own decoder when
// it stopped there (a zip inside a .gz), else this entry's damage.
void say_cut() {
  if (!say_stream_fault(archive))
    say_damaged();
}

// Ends the entry's data with a fault: `output`, when there is one, is closed
// with what reached it, and the fault told. Returns 0.
int stop(platform::File *output, int status) {
  if (output != 0)
    platform::close(output);
  if (status == write_refused)
    say_write_failed();
  else if (status == decode::no_memory)
    say_no_memory();
  else if (status != told)
    say_cut();
  return 0;
}

// The entry's data into `output`, closed at the end, or with none passed
// over. What is decoded or written is checked against the descriptor or the
// header. Returns 0 when the walk stops, after a message: an archive that
// ends inside an entry is damaged.
int take_data(platform::File *output) {
  uint32_t crc = 0;
  uint64_t made = 0;
  int checked = output != 0 || header.ends == ends_by_decoder;
  if (!checked && header.ends == ends_at_size) {
    // Passed over without reading where the archive is a file.
    uint32_t usable = in.end - in.start;
    if (header.compressed <= usable) {
      in.start += static_cast<uint32_t>(header.compressed);
    } else {
      in.start = in.end;
      in.ended = 0;
      if (!platform::skip(archive, header.compressed - usable)) {
        say_error("Seeking error");
        return 0;
      }
    }
  } else {
    begin_region(header.ends);
    int status = header.decoder != 0 && checked ? decode_data(output, &crc, &made)
                                                : copy_data(output, &crc, &made);
    if (status != decode::ended)
      return stop(output, status);
    // No descriptor after data found by the scan: all that came was its
    // own, and the archive ended inside the entry.
    if (region == region_scanned && !descriptor_found)
      return stop(output, decode::damaged);
    if (!end_region()) {
      if (output != 0)
        platform::close(output);
      return 0;
    }
    if (output != 0 && !platform::close(output))
      return stop(0, write_refused);
  }
  uint32_t expected_crc = header.crc;
  uint64_t expected_compressed = header.compressed;
  uint64_t expected_size = header.size;
  if ((header.flags & flag_descriptor) &&
      !read_descriptor(&expected_crc, &expected_compressed, &expected_size))
    return stop(0, decode::damaged);
  if (checked && (crc != expected_crc || made != expected_size)) {
    say_damaged();
    return 0;
  }
  list_zip_entry(&walked, name_crc, header.method, header.flags, expected_crc, expected_compressed,
                 expected_size);
  return 1;
}

// The local headers ended: the central directory must describe what the
// walk read, and then the compressed data the zip came in (a .zip.gz) be
// whole to the end of its member. Returns 1, or 0 after the message.
int end_of_entries(archive_entry *entry) {
  if (!central_directory_matches(&walked, entry)) {
    say_cut();
    return 0;
  }
  if (platform::check_to_end(archive, in.end + held - in.start))
    return 1;
  say_stream_fault(archive);
  return 0;
}

} // namespace

int zip_begins(const unsigned char *bytes, uint32_t count) {
  if (count < 4)
    return 0;
  uint32_t first = le32(bytes);
  if (first == local_header || first == empty_zip_end)
    return 1;
  return count >= 8 && (first == descriptor_signature || first == spanning_marker) &&
         le32(bytes + 4) == local_header;
}

void start_zip(platform::File *stream, const unsigned char *first, uint32_t count) {
  archive = stream;
  in.handle = -1;
  in.bytes = reader.zip.input;
  in.capacity = zip_input_size;
  in.start = 0;
  in.end = count;
  in.ended = 0;
  in.more = more;
  __builtin_memcpy(in.bytes, first, count);
  held = 0;
  archive_ended = 0;
  region = region_none;
  walked.count = walked.sum = walked.squares = 0;
  uint32_t signature = le32(first);
  if (signature == descriptor_signature || signature == spanning_marker)
    in.start = 4;
}

int read_zip_entry(archive_entry *entry) {
  entry->kind = entry_end;
  entry->size = 0;
  entry->name_length = 0;
  entry->name[0] = '\0';
  // Anything but a local header where one should be ends the entries: what
  // follows is read as the central directory.
  if (!need(4) || le32(in.bytes + in.start) != local_header)
    return end_of_entries(entry);
  if (!need(30)) {
    say_cut();
    return 0;
  }
  const unsigned char *h = in.bytes + in.start;
  uint32_t name_length, extra_length;
  read_shared_fields(h + 6, &name_length, &extra_length);
  // The DOS date and time of the writer's clock; the extra fields may say
  // better.
  entry->time.has_unix = entry->time.has_ntfs = 0;
  entry->time.has_dos = 1;
  entry->time.dos = le16(h + 12) << 16 | le16(h + 10);
  in.start += 30;
  // An empty name is no entry: a local header where the central directory
  // should begin.
  if (!read_name(entry, name_length) || !read_extra(extra_length, &entry->time) ||
      entry->name_length == 0) {
    entry->name_length = 0;
    entry->name[0] = '\0';
    say_cut();
    return 0;
  }
  int encrypted = header.flags & flag_encrypted;
  header.decoder =
      header.method == decode::method_stored ? 0 : decode::for_method(static_cast<int>(header.method));
  header.ends = ends_of(encrypted);
  if (encrypted || (header.method != decode::method_stored && header.decoder == 0))
    entry->kind = entry_unsupported;
  else if (entry->name[entry->name_length - 1] == '\\')
    entry->kind = entry_directory;
  else
    entry->kind = entry_file;
  return 1;
}

const unsigned char *zip_ahead(uint32_t count) { return need(count) ? in.bytes + in.start : 0; }

// Read through rather than moved over: what follows the entries is small,
// but for an APK Signing Block.
int zip_pass(uint32_t count) { return consume(count); }

int zip_central_entry(archive_entry *scratch, zip_listing *listed) {
  if (!need(46))
    return 0;
  // Read as a local header's fields are: the name's CRC-32, zip64's sizes.
  const unsigned char *h = in.bytes + in.start;
  uint32_t name_length, extra_length;
  read_shared_fields(h + 8, &name_length, &extra_length);
  uint32_t comment_length = le16(h + 32);
  in.start += 46;
  platform::file_time time;
  if (!read_name(scratch, name_length) || !read_extra(extra_length, &time) ||
      !consume(comment_length))
    return 0;
  scratch->name_length = 0;
  scratch->name[0] = '\0';
  list_zip_entry(listed, name_crc, header.method, header.flags, header.crc, header.compressed,
                 header.size);
  return 1;
}

int copy_zip_entry(platform::File *output) { return take_data(output); }

int pass_zip_entry() { return take_data(0); }
