#ifndef ZORV_DECODER_H
#define ZORV_DECODER_H

#include <stdint.h>

// A compressed archive is decoded under the record reader: the archive file of
// streams.cpp hands out decoded bytes, so the reader, the listing and the walk
// read a .tar.gz as they read a .tar. Each library stays behind one file that
// offers the same four verbs over its own state.
namespace decode {

// The compressions, told apart by their first bytes.
const int format_none = 0; // read as tar
const int format_gzip = 1;
const int format_bzip2 = 2;
const int format_xz = 3;
const int format_zstd = 4;
const int format_compress = 5; // Unix compress, .Z
const int format_lzip = 6;
const int format_lzma = 7; // the "alone" format of LZMA Utils, .lzma
const int format_lz4 = 8;

// Little-endian numbers of two and four bytes (zip's fields, gzip's trailer,
// zstd's frame sizes).
inline uint32_t le16(const unsigned char *p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }

inline uint32_t le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// How many first bytes recognition looks at (the header of a .lzma file: its
// properties, dictionary size and size).
const uint32_t magic_length = 13;

// How many first bytes recognition needs, given the first `count`: more than
// magic_length where zstd's or lz4's skippable frames come first, up to the
// header of the frame after them, and a whole tar record where the first bytes
// could be a .lzma header (which has no magic). Skippable frames longer than
// what an archive's first read holds are not looked past.
uint64_t magic_needed(const unsigned char *bytes, uint32_t count);

// The format that the first `count` bytes of an archive announce; format_none
// for anything else, and for too few bytes to tell.
int recognise(const unsigned char *bytes, uint32_t count);

// The format's name as messages show it ("gzip", "bzip2", "xz", "zstd",
// "compress", "lzip", "lzma", "lz4").
const char *format_name(int format);

// The compressed bytes on their way from the archive to a decoder.
struct input {
  int handle; // the archive's, for the system's read
  unsigned char *bytes;
  uint32_t capacity;
  uint32_t start; // the unused bytes are bytes[start, end)
  uint32_t end;
  int ended; // the archive has no more bytes to read
  // Where the bytes come from when they are not the archive's handle (a zip
  // entry's data, read from the archive file): puts more after `end`, moving
  // the unused bytes to the front first if it needs the room (keeping up to
  // `kept_back` used ones before them); 0 when none will come.
  int (*more)(input *in);
};

// How many used bytes stay before `start` when the unused ones move to the
// front: a decoder that read past the end of its data gives them back.
const uint32_t kept_back = 8;

// Makes at least `count` bytes available from `start` (reading the archive when
// fewer are), unless the archive ends first. Returns how many are available.
uint32_t input_ahead(input *in, uint32_t count);

// Moves the unused bytes to the front, behind the last kept_back used ones.
void input_compact(input *in);

// Whether what follows the end of one member, stream or frame begins another
// of `format`: other bytes there (zeros, garbage) end the archive.
int another_follows(input *in, int format);

// Passes over a gzip member's header at `start`: magic, method 8, no reserved
// flag, and the optional extra field, name, comment and header CRC (checked).
// Returns 0 when the header is wrong or cut. For decoders that read the
// deflate data and the trailer but not this header whole when it comes in
// pieces.
int pass_gzip_header(input *in);

// What a decoder says besides the bytes it made.
const int going_on = 0; // more may come
const int ended = 1;    // the compressed data ended as it should
const int damaged = 2;  // it does not decode, a check failed, or it was cut
const int no_memory = 3; // valid as far as it went, but the decoder needs more
                         // memory than the system gives (a dictionary, a window)
// The bytes made end a gzip member, xz or bzip2 stream, zstd or lz4 frame or
// lzip member whose checks all held; another may follow (the next read tells). A read ends
// there, so that the reader knows every byte before it is checked.
const int member_done = 4;

struct decoder {
  // Starts a decoding; 0 when the library cannot (no memory).
  int (*open)();
  // Decodes into `out`, at most `capacity` bytes, reading `in` as needed;
  // returns how many bytes it made. `*status` is ended or damaged once nothing
  // more will come: the bytes made before a fault are returned with it; it is
  // member_done where a member ended whole, more may follow.
  uint32_t (*read)(input *in, unsigned char *out, uint32_t capacity, int *status);
  void (*close)();
  // 1 for a gzip decoder that can leave the CRC-32 of its members to the
  // reader of a thread's pieces (see crc_by_reader).
  int leaves_crc;
};

// While a thread decodes ahead with a decoder that leaves the CRC-32 to the
// reader: the reader, which waits for the pieces anyway, checks each member's
// CRC-32 and size, and the decoding thread does not. Such a decoder ends a
// read where a member ends and puts its trailer in member_end.
extern int crc_by_reader;
struct trailer {
  int present; // the last read ended a member: its bytes are all made
  uint32_t crc;
  uint32_t size; // of the member's bytes, modulo 2^32
};
extern trailer member_end;

// The decoder this build carries for `format`, or 0 (format_none included).
const decoder *built_in(int format);

// The methods of a zip entry's data.
const int method_stored = 0;
const int method_deflate = 8;
const int method_deflate64 = 9;
const int method_bzip2 = 12;
const int method_lzma = 14;
const int method_zstd = 93;
const int method_xz = 95;

// The size that a zip entry's data decodes to, when its header does not say.
const uint64_t size_unknown = ~static_cast<uint64_t>(0);

// A decoder of one zip entry's data: a single raw deflate stream, bzip2 or xz
// stream, zstd frame, or zip's LZMA. Its state is its own, apart from the
// archive's decoder (a zip may come inside a .gz). It ends where the data
// ends and leaves the bytes after it unused in the input.
struct entry_decoder {
  // Starts a decoding of data that makes `size` bytes (size_unknown when the
  // data must say where it ends; LZMA uses it). 0 when it cannot start.
  int (*open)(uint64_t size);
  uint32_t (*read)(input *in, unsigned char *out, uint32_t capacity, int *status);
  void (*close)();
};

// The decoder this build carries for a zip method, or 0 (where the one it
// has is busy with the archive itself too: ZORV.COM's inflate).
const entry_decoder *for_method(int method);

// The CRC-32 of zip and gzip, continued over `count` more bytes.
uint32_t crc32(uint32_t crc, const unsigned char *bytes, uint32_t count);

// Where the system has threads, a compressed archive is decoded ahead of the
// reader by a thread of its own, so that decoding and the walk's writing go on
// at once. Starts that thread on `in`; returns 0 where there is none, and the
// archive is then decoded where it is read.
int start_ahead(const decoder *source, input *in);

// The next piece of decoded bytes, in order, as the reader's buffer: gives
// back the piece taken before. Returns how many bytes it holds; `*status` is
// what the decoder said after them, so that a fault still waits behind every
// byte decoded before it.
uint32_t take_piece(unsigned char **bytes, int *status);

// Ends the thread, wherever the decoding stands.
void stop_ahead();

} // namespace decode

#endif
