// Recognising a compression by the archive's first bytes, never by its file
// name (a pipe has none), and the bytes the decoders read it through.

#include "decoder.h"
#include "../archive/tar_header.h"
#include "../platform/system.h"

namespace decode {

namespace {

int starts_with(const unsigned char *bytes, uint32_t count, const unsigned char *magic,
                uint32_t length) {
  if (count < length)
    return 0;
  for (uint32_t i = 0; i < length; i++)
    if (bytes[i] != magic[i])
      return 0;
  return 1;
}

// A skippable frame: 50-5F 2A 4D 18, which zstd and lz4 pass over by
// themselves.
int skippable_frame(const unsigned char *bytes, uint32_t count) {
  return count >= 4 && (bytes[0] & 0xF0) == 0x50 && bytes[1] == 0x2A && bytes[2] == 0x4D &&
         bytes[3] == 0x18;
}

// Where the frame after the skippable frames that begin the bytes starts (0
// when none does): pzstd puts one before each of its frames, lz4 may. A frame whose
// header is cut stops the count at its start.
uint64_t after_skippable(const unsigned char *bytes, uint32_t count) {
  uint64_t at = 0;
  while (at + 8 <= count && skippable_frame(bytes + at, static_cast<uint32_t>(count - at)))
    at += 8 + static_cast<uint64_t>(le32(bytes + at + 4));
  return at;
}

// The compressions a magic number names, in the order they are tried.
struct magic {
  unsigned char format;
  unsigned char length;
  unsigned char bytes[6];
};
const magic magics[] = {
    {format_gzip, 3, {0x1F, 0x8B, 0x08}},
    {format_compress, 2, {0x1F, 0x9D}},
    {format_xz, 6, {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}},
    {format_lzip, 5, {'L', 'Z', 'I', 'P', 1}},
    {format_zstd, 4, {0x28, 0xB5, 0x2F, 0xFD}},
    {format_lz4, 4, {0x04, 0x22, 0x4D, 0x18}},
    {format_lz4, 4, {0x02, 0x21, 0x4C, 0x18}}, // lz4's legacy frame
};

int magic_format(const unsigned char *bytes, uint32_t count) {
  for (const magic &m : magics)
    if (starts_with(bytes, count, m.bytes, m.length))
      return m.format;
  return format_none;
}

// A .lzma header: a properties byte (lc + 9 (lp + 5 pb), below 225), a
// dictionary of 2^n or 2^n + 2^(n-1) bytes from 4 KiB to 1.5 GiB, and a size
// unknown (all ones) or below 2^48. No zip signature passes it ("PK" is no
// dictionary size: its low byte is not zero).
int lzma_header(const unsigned char *bytes, uint32_t count) {
  if (count < magic_length || bytes[0] >= 225)
    return 0;
  uint32_t dictionary = le32(bytes + 1);
  uint32_t lowest = dictionary & (0u - dictionary);
  uint32_t rest = dictionary - lowest;
  if (dictionary < 4096u || dictionary > (3u << 29) || (rest != 0 && rest != lowest << 1))
    return 0;
  uint32_t size_high = le32(bytes + 9);
  return (size_high >> 16) == 0 || (le32(bytes + 5) == 0xFFFFFFFFu && size_high == 0xFFFFFFFFu);
}

} // namespace

uint64_t magic_needed(const unsigned char *bytes, uint32_t count) {
  uint64_t at = after_skippable(bytes, count);
  // The header of the frame that follows: a zstd or lz4 frame's magic, or the
  // next skippable frame's magic and size.
  if (at != 0)
    return at + 8;
  return lzma_header(bytes, count) ? sizeof(tar_header) : magic_length;
}

int recognise(const unsigned char *bytes, uint32_t count) {
  static const unsigned char bzip2[] = {'B', 'Z', 'h'};
  // After "BZh" and the block size: a block, or the end of an empty stream.
  static const unsigned char bzip2_block[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char bzip2_end[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  int format = magic_format(bytes, count);
  if (format != format_none)
    return format;
  // Skippable frames are zstd or lz4 when a frame of theirs, or another
  // skippable frame, follows them: alone, or before other bytes, they are no
  // compression.
  uint64_t at = after_skippable(bytes, count);
  if (at > 0 && at + 4 <= count) {
    const unsigned char *next = bytes + at;
    uint32_t left = static_cast<uint32_t>(count - at);
    if (skippable_frame(next, left))
      return format_zstd;
    format = magic_format(next, left);
    if (format == format_zstd || format == format_lz4)
      return format;
  }
  if (starts_with(bytes, count, bzip2, sizeof bzip2) && count >= 10 && bytes[3] >= '1' &&
      bytes[3] <= '9' &&
      (starts_with(bytes + 4, count - 4, bzip2_block, sizeof bzip2_block) ||
       starts_with(bytes + 4, count - 4, bzip2_end, sizeof bzip2_end)))
    return format_bzip2;
  // .lzma has no magic: its header, unless the record is a tar header (the
  // zero record of an empty tar, or one whose checksum holds).
  if (lzma_header(bytes, count) &&
      (count < sizeof(tar_header) ||
       (bytes[0] != 0 && !checksum_right(reinterpret_cast<const tar_header *>(bytes)))))
    return format_lzma;
  return format_none;
}

const char *format_name(int format) {
  switch (format) {
  case format_gzip:
    return "gzip";
  case format_bzip2:
    return "bzip2";
  case format_xz:
    return "xz";
  case format_zstd:
    return "zstd";
  case format_compress:
    return "compress";
  case format_lzip:
    return "lzip";
  case format_lzma:
    return "lzma";
  case format_lz4:
    return "lz4";
  default:
    return "tar";
  }
}

void input_compact(input *in) {
  uint32_t back = in->start < kept_back ? in->start : kept_back;
  uint32_t from = in->start - back;
  if (from == 0)
    return;
  uint32_t kept = in->end - from;
  for (uint32_t i = 0; i < kept; i++)
    in->bytes[i] = in->bytes[from + i];
  in->start = back;
  in->end = kept;
}

uint32_t input_ahead(input *in, uint32_t count) {
  while (in->end - in->start < count && !in->ended) {
    if (in->more != 0) {
      if (!in->more(in))
        in->ended = 1;
      continue;
    }
    input_compact(in);
    uint32_t got = sys::read_ahead(in->handle, in->bytes + in->end, in->capacity - in->end);
    if (got == 0)
      in->ended = 1;
    in->end += got;
  }
  return in->end - in->start;
}

int another_follows(input *in, int format) {
  uint32_t available = input_ahead(in, magic_length);
  const unsigned char *next = in->bytes + in->start;
  if ((format == format_zstd || format == format_lz4) && skippable_frame(next, available))
    return 1;
  return recognise(next, available) == format;
}

} // namespace decode
