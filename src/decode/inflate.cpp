// gzip decoded by the project's own inflate (RFC 1951 inside the gzip wrapper
// of RFC 1952), for ZORV.COM, which has room for no library; and on every
// build, a zip's Deflate64 entries, which no library decodes. No dynamic
// memory: the state is fixed here, the window is where the build keeps it
// (inflate_window.h). Everything decoded goes into the window first and is
// handed out from there, so a fault is told only after every byte before it.
// The checks are zlib's: a stream zlib refuses is refused here too.

#include "decoder.h"
#include "inflate_window.h"

namespace decode {

namespace {

// The window's size: 32 KiB, or Deflate64's 64 KiB, and its mask.
uint32_t window_size;
uint32_t window_mask;

// Decoding stops to hand bytes out once this many wait, whatever the
// window's size: the window still holds every byte a distance reaches, and
// a constant costs the loops no load.
const uint32_t hand_out_at = inflate::deflate_window / 2;

// Deflate64 is deflate with a 64 KiB window, length code 285 for 3 and 16
// extra bits (not 258), and distance codes 30 and 31.
int deflate64;

// A canonical Huffman code: how many codes of each length, the symbols in
// code order, and a table of the codes of up to fast_bits bits, indexed by
// the next fast_bits bits of input (reversed, as deflate packs them): the
// symbol << 4 | the code's length, or 0 for a longer code.
const int fast_bits = 9;
struct huffman {
  uint16_t count[16];
  uint16_t fast[1 << fast_bits];
  uint16_t *symbol;
};

// Room for the most symbols each code has: a distance code has 32, not 288.
// (Attached at open: set here, the codes would fill the .COM's file.)
uint16_t literal_symbols[288];
uint16_t distance_symbols[32];
huffman literals, distances;

// The input, a bit at a time from the least significant end.
input *source;
uint32_t bits;
uint32_t bit_count;
int input_cut;

// Where decoding stands.
enum stage_kind {
  member_header,
  block_header,
  stored_block,
  huffman_block,
  member_trailer,
  between_members,
  all_ended,
  failed,
};
int stage;
int last_block;
uint32_t stored_left;
// The output: `at` is where the next byte goes in the window, `pending` the
// bytes before it not handed out yet, `member_out` the member's bytes so far
// (distances reach no further back; the trailer checks it).
uint32_t at;
uint32_t pending;
uint32_t member_out;
uint32_t crc;
// A match whose copy did not fit before the window's bytes were handed out.
uint32_t match_left;
uint32_t match_distance;

// Adds a byte to the bit buffer; 0 when the input has none left.
int more_bits() {
  if (source->start == source->end && input_ahead(source, 1) == 0) {
    input_cut = 1;
    return 0;
  }
  bits |= static_cast<uint32_t>(source->bytes[source->start++]) << bit_count;
  bit_count += 8;
  return 1;
}

// The next `count` bits (at most 24); 0 and input_cut set when they are not there.
uint32_t take_bits(uint32_t count) {
  while (bit_count < count)
    if (!more_bits())
      return 0;
  uint32_t value = bits & ((1u << count) - 1);
  bits >>= count;
  bit_count -= count;
  return value;
}

// The next whole byte of input after the bits left of the current one.
int take_byte(uint32_t *value) {
  *value = take_bits(8);
  return !input_cut;
}

// Makes the code from the lengths of `count` symbols. zlib's rules: no length
// may be over-subscribed, and a code may be incomplete only when it has no
// code at all or, unless it is the code of the code lengths, a single code of
// length 1.
int build(huffman *h, const uint8_t *lengths, uint32_t count, int lengths_code = 0) {
  for (int i = 0; i < 16; i++)
    h->count[i] = 0;
  for (uint32_t s = 0; s < count; s++)
    h->count[lengths[s]]++;
  uint16_t offsets[16];
  int left = 1;
  int longest = 0;
  for (int length = 1; length < 16; length++) {
    left <<= 1;
    left -= h->count[length];
    if (left < 0)
      return 0;
    if (h->count[length] != 0)
      longest = length;
  }
  if (left > 0 && (lengths_code || longest != 1) && h->count[0] != count)
    return 0;
  offsets[1] = 0;
  for (int length = 1; length < 15; length++)
    offsets[length + 1] = static_cast<uint16_t>(offsets[length] + h->count[length]);
  for (uint32_t s = 0; s < count; s++)
    if (lengths[s] != 0)
      h->symbol[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
  // The fast table: each short code, its bits reversed (deflate sends a
  // code's first bit first), at every index it begins. The reversed code is
  // stepped as the code is counted up, the carry running from its top bit
  // down; a longer code is the same number with zeros above. A zip of small
  // files makes three codes per entry: this is where its time went.
  __builtin_memset(h->fast, 0, sizeof h->fast);
  uint32_t reversed = 0, index = 0;
  for (uint32_t length = 1; length <= static_cast<uint32_t>(fast_bits); length++) {
    for (uint32_t n = h->count[length]; n > 0; n--) {
      uint16_t entry = static_cast<uint16_t>(static_cast<uint32_t>(h->symbol[index++]) << 4 | length);
      for (uint32_t i = reversed; i < (1u << fast_bits); i += 1u << length)
        h->fast[i] = entry;
      uint32_t carry = 1u << (length - 1);
      while (reversed & carry)
        carry >>= 1;
      reversed = carry != 0 ? (reversed & (carry - 1)) + carry : 0;
    }
  }
  return 1;
}

// The next symbol of `h`, or -1 when the bits are no code or the input is cut.
int decode_symbol(const huffman *h) {
  while (bit_count < static_cast<uint32_t>(fast_bits) && more_bits()) {
  }
  input_cut = 0;
  uint16_t entry = h->fast[bits & ((1u << fast_bits) - 1)];
  if (entry != 0 && (entry & 15) <= bit_count) {
    bits >>= entry & 15;
    bit_count -= entry & 15;
    return entry >> 4;
  }
  // Longer codes, and the end of the input: a bit at a time.
  int code = 0, first = 0, index = 0;
  for (int length = 1; length < 16; length++) {
    code |= static_cast<int>(take_bits(1));
    if (input_cut)
      return -1;
    int count = h->count[length];
    if (code - count < first)
      return h->symbol[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Code 285 is deflate's last length: Deflate64 reads it in the careful
// path, from length64_base and length64_extra.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint32_t length64_base = 3;
const uint32_t length64_extra = 16;
// Codes 30 and 31 are Deflate64's alone.
const uint16_t distance_base[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                    17,   25,   33,   49,    65,    97,    129,   193,
                                    257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                    4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t distance_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// How many distance codes the data may use: 30, or Deflate64's 32.
uint32_t distance_codes;
// The last length code the fast loop reads: 285, or 284 for Deflate64.
uint32_t last_fast_length;

// Room in the window for bytes that cannot reach the ones not handed out.
uint32_t room() { return window_size - pending; }

// At most `count` bytes from `position` on, stopping at the window's end: no
// window call crosses it.
uint32_t before_end(uint32_t position, uint32_t count) {
  return count < window_size - position ? count : window_size - position;
}

void put_bytes(const unsigned char *bytes, uint32_t count) {
  while (count > 0) {
    uint32_t n = before_end(at, count);
    inflate::window_put(at, bytes, n);
    at = (at + n) & window_mask;
    pending += n;
    member_out += n;
    bytes += n;
    count -= n;
  }
}

// Copies what fits of the match into the window; the rest waits in match_left.
void copy_match() {
  uint32_t count = match_left < room() ? match_left : room();
  match_left -= count;
  pending += count;
  member_out += count;
  while (count > 0) {
    uint32_t from = (at - match_distance) & window_mask;
    uint32_t n = before_end(from, before_end(at, count));
    // Deflate64's distance of the whole window copies a byte onto itself:
    // a part at a time, so that a count fits in 16 bits.
    if (n > hand_out_at)
      n = hand_out_at;
    inflate::window_repeat(at, from, n);
    at = (at + n) & window_mask;
    count -= n;
  }
}

// The fast loop of a Huffman block, for its most common symbols: while the
// input holds 8 bytes, literals and matches whose codes (of the length and of
// the distance) the fast tables hold are decoded with the bit buffer in
// registers and no check for the input's end. Literals gather in `run`
// (flushed into the window before a match, which may reach them); a match is
// copied into the window. Any other symbol ends the loop with its bits still
// in the buffer, for the careful path; so does a full window. Returns 0 for a
// distance past the member's start.
int fast_symbols(unsigned char *run, uint32_t *run_length) {
  const unsigned char *in = source->bytes + source->start;
  const unsigned char *end = source->bytes + source->end;
  uint32_t b = bits, n = bit_count, length = *run_length;
  int ok = 1;
  while (end - in >= 8 && pending < hand_out_at) {
    // 25 bits at least: a length's code and extra bits (14 at most), and
    // the distance's code (9 at most) behind them.
    while (n <= 24) {
      b |= static_cast<uint32_t>(*in++) << n;
      n += 8;
    }
    uint32_t entry = literals.fast[b & ((1u << fast_bits) - 1)];
    uint32_t symbol = entry >> 4;
    if (entry == 0 || symbol == 256 || symbol > last_fast_length)
      break;
    uint32_t used = entry & 15;
    if (symbol < 256) {
      b >>= used;
      n -= used;
      run[length++] = static_cast<unsigned char>(symbol);
      if (length == 64) {
        put_bytes(run, length);
        length = 0;
      }
      continue;
    }
    symbol -= 257;
    uint32_t extra = length_extra[symbol];
    uint32_t distance_entry = distances.fast[(b >> (used + extra)) & ((1u << fast_bits) - 1)];
    uint32_t code = distance_entry >> 4;
    if (distance_entry == 0 || code >= distance_codes)
      break;
    uint32_t match = length_base[symbol] + ((b >> used) & ((1u << extra) - 1));
    used += extra + (distance_entry & 15);
    b >>= used;
    n -= used;
    // The distance's extra bits, 13 at most.
    while (n <= 24) {
      b |= static_cast<uint32_t>(*in++) << n;
      n += 8;
    }
    extra = distance_extra[code];
    uint32_t distance = distance_base[code] + (b & ((1u << extra) - 1));
    b >>= extra;
    n -= extra;
    if (length > 0) {
      put_bytes(run, length);
      length = 0;
    }
    if (distance > member_out) {
      ok = 0;
      break;
    }
    // Most matches fit the window's room and cross none of its ends: one
    // copy.
    uint32_t from = at - distance;
    if (from < window_size && at + match <= window_size && match <= room()) {
      inflate::window_repeat(at, from, match);
      at = (at + match) & window_mask;
      pending += match;
      member_out += match;
      continue;
    }
    match_left = match;
    match_distance = distance;
    copy_match();
    if (match_left > 0)
      break;
  }
  bits = b;
  bit_count = n;
  source->start = static_cast<uint32_t>(in - source->bytes);
  *run_length = length;
  return ok;
}

int fail() {
  stage = failed;
  return 0;
}

// Reads the code lengths of a dynamic block and makes its two codes.
int dynamic_codes() {
  uint32_t literal_count = take_bits(5) + 257;
  uint32_t distance_count = take_bits(5) + 1;
  uint32_t length_count = take_bits(4) + 4;
  if (input_cut || literal_count > 286 || distance_count > distance_codes)
    return 0;
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t lengths[320];
  for (int i = 0; i < 19; i++)
    lengths[order[i]] = 0;
  for (uint32_t i = 0; i < length_count; i++)
    lengths[order[i]] = static_cast<uint8_t>(take_bits(3));
  if (input_cut || !build(&literals, lengths, 19, 1))
    return 0;
  uint32_t total = literal_count + distance_count;
  for (uint32_t i = 0; i < total;) {
    int symbol = decode_symbol(&literals);
    if (symbol < 0)
      return 0;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint32_t repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0)
        return 0;
      value = lengths[i - 1];
      repeat = 3 + take_bits(2);
    } else if (symbol == 17) {
      repeat = 3 + take_bits(3);
    } else {
      repeat = 11 + take_bits(7);
    }
    if (input_cut || i + repeat > total)
      return 0;
    while (repeat-- > 0)
      lengths[i++] = value;
  }
  // A block must be able to end.
  if (lengths[256] == 0)
    return 0;
  return build(&literals, lengths, literal_count) &&
         build(&distances, lengths + literal_count, distance_count);
}

void fixed_codes() {
  uint8_t lengths[320];
  uint32_t s = 0;
  for (; s < 144; s++)
    lengths[s] = 8;
  for (; s < 256; s++)
    lengths[s] = 9;
  for (; s < 280; s++)
    lengths[s] = 7;
  for (; s < 288; s++)
    lengths[s] = 8;
  // All 32 distance codes are 5 bits long, 30 and 31 included: deflate
  // refuses them when they come.
  for (; s < 288 + 32; s++)
    lengths[s] = 5;
  build(&literals, lengths, 288);
  build(&distances, lengths + 288, 32);
}

// The header's bytes go through this, for its CRC.
uint32_t header_crc;

int header_byte(uint32_t *value) {
  if (!take_byte(value))
    return 0;
  unsigned char byte = static_cast<unsigned char>(*value);
  header_crc = crc32(header_crc, &byte, 1);
  return 1;
}

// A little-endian number of `count` bytes.
int header_number(uint32_t count, uint32_t *value) {
  *value = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t byte;
    if (!header_byte(&byte))
      return 0;
    *value |= byte << (8 * i);
  }
  return 1;
}

// The gzip header: magic, method 8, no reserved flag; the optional extra
// field, name, comment and header CRC are passed over (the CRC checked).
// The same rules as pass_gzip_header (gzip_header.cpp), read here through the
// bit reader this file has already: that one would make ZORV.COM 290 bytes
// larger.
int read_member_header() {
  header_crc = 0;
  uint32_t magic, flags, value;
  if (!header_number(3, &magic) || magic != 0x088B1F || !header_byte(&flags) || (flags & 0xE0) ||
      !header_number(4, &value) || !header_number(2, &value))
    return 0;
  if (flags & 0x04) {
    uint32_t length;
    if (!header_number(2, &length))
      return 0;
    while (length-- > 0)
      if (!header_byte(&value))
        return 0;
  }
  for (uint32_t field = 0x08; field <= 0x10; field <<= 1) {
    if (!(flags & field))
      continue;
    do {
      if (!header_byte(&value))
        return 0;
    } while (value != 0);
  }
  if (flags & 0x02) {
    uint32_t expected = header_crc & 0xFFFF;
    if (!header_number(2, &value) || value != expected)
      return 0;
  }
  member_out = 0;
  crc = 0;
  return 1;
}

// The trailer: the CRC-32 of the member's bytes and their count.
int read_member_trailer() {
  bits >>= bit_count & 7;
  bit_count -= bit_count & 7;
  uint32_t stored_crc, stored_size;
  return header_number(4, &stored_crc) && header_number(4, &stored_size) && stored_crc == crc &&
         stored_size == member_out;
}

// Decodes until the window holds bytes to hand out, or the data ends or fails.
void decode_some() {
  // Literals gather here and go into the window together.
  unsigned char run[64];
  uint32_t run_length = 0;
  while (pending < hand_out_at) {
    if (stage == member_header) {
      if (!read_member_header())
        return void(fail());
      stage = block_header;
    } else if (stage == block_header) {
      last_block = static_cast<int>(take_bits(1));
      uint32_t type = take_bits(2);
      if (input_cut)
        return void(fail());
      if (type == 0) {
        bits >>= bit_count & 7;
        bit_count -= bit_count & 7;
        uint32_t length = take_bits(16);
        uint32_t complement = take_bits(16);
        if (input_cut || length != (~complement & 0xFFFF))
          return void(fail());
        stored_left = length;
        stage = stored_block;
      } else if (type == 1) {
        fixed_codes();
        stage = huffman_block;
      } else if (type == 2) {
        if (!dynamic_codes())
          return void(fail());
        stage = huffman_block;
      } else {
        return void(fail());
      }
    } else if (stage == stored_block) {
      // Stored bytes come straight from the input, after any whole bytes
      // already in the bit buffer.
      while (stored_left > 0 && pending < hand_out_at) {
        unsigned char piece[64];
        uint32_t n = stored_left < sizeof piece ? stored_left : sizeof piece;
        uint32_t got = 0;
        while (got < n && bit_count >= 8) {
          piece[got++] = static_cast<unsigned char>(bits);
          bits >>= 8;
          bit_count -= 8;
        }
        if (got < n) {
          uint32_t available = input_ahead(source, n - got);
          if (available > n - got)
            available = n - got;
          __builtin_memcpy(piece + got, source->bytes + source->start, available);
          source->start += available;
          got += available;
        }
        put_bytes(piece, got);
        stored_left -= got;
        if (got < n)
          return void(fail());
      }
      if (stored_left == 0)
        stage = last_block ? member_trailer : block_header;
    } else if (stage == huffman_block) {
      if (match_left > 0) {
        copy_match();
        continue;
      }
      if (!fast_symbols(run, &run_length))
        return void(fail());
      if (match_left > 0 || pending >= hand_out_at)
        continue;
      int symbol = decode_symbol(&literals);
      if (symbol < 256) {
        if (symbol < 0) {
          put_bytes(run, run_length);
          return void(fail());
        }
        run[run_length++] = static_cast<unsigned char>(symbol);
        if (run_length == sizeof run) {
          put_bytes(run, run_length);
          run_length = 0;
        }
        continue;
      }
      put_bytes(run, run_length);
      run_length = 0;
      if (symbol == 256) {
        stage = last_block ? member_trailer : block_header;
        continue;
      }
      symbol -= 257;
      if (symbol >= 29)
        return void(fail());
      uint32_t length = deflate64 && symbol == 28
                            ? length64_base + take_bits(length64_extra)
                            : length_base[symbol] + take_bits(length_extra[symbol]);
      // decode_symbol starts afresh: a cut inside the extra bits is told here.
      if (input_cut)
        return void(fail());
      int code = decode_symbol(&distances);
      if (input_cut || code < 0 || static_cast<uint32_t>(code) >= distance_codes)
        return void(fail());
      uint32_t distance = distance_base[code] + take_bits(distance_extra[code]);
      if (input_cut || distance > member_out)
        return void(fail());
      match_left = length;
      match_distance = distance;
      copy_match();
    } else {
      break;
    }
  }
  put_bytes(run, run_length);
}

int raw;    // a zip entry's deflate data: no gzip wrapper, one stream
int in_use; // one decoding at a time: its state and window are these

int open_window(int wide) {
  if (in_use)
    return 0;
  window_size = wide ? inflate::deflate64_window : inflate::deflate_window;
  if (!inflate::window_open(window_size))
    return 0;
  window_mask = window_size - 1;
  deflate64 = wide;
  distance_codes = wide ? 32 : 30;
  last_fast_length = wide ? 284 : 285;
  in_use = 1;
  literals.symbol = literal_symbols;
  distances.symbol = distance_symbols;
  bits = bit_count = 0;
  input_cut = 0;
  stage = member_header;
  at = pending = member_out = crc = 0;
  match_left = 0;
  source = 0;
  raw = 0;
  return 1;
}

int open_inflate() { return open_window(0); }

int open_raw_window(int wide) {
  if (!open_window(wide))
    return 0;
  raw = 1;
  stage = block_header;
  return 1;
}

int open_raw(uint64_t) { return open_raw_window(0); }
int open_raw64(uint64_t) { return open_raw_window(1); }

uint32_t read_inflate(input *in, unsigned char *out, uint32_t capacity, int *status) {
  source = in;
  uint32_t made = 0;
  *status = going_on;
  while (made < capacity) {
    if (pending > 0) {
      uint32_t from = (at - pending) & window_mask;
      uint32_t n = before_end(from, pending < capacity - made ? pending : capacity - made);
      inflate::window_get(from, out + made, n);
      // A zip's reader checks the CRC-32 of its entries itself.
      if (!raw)
        crc = crc32(crc, out + made, n);
      pending -= n;
      made += n;
      continue;
    }
    if (stage == failed) {
      *status = damaged;
      break;
    }
    if (stage == all_ended) {
      *status = ended;
      break;
    }
    if (stage == member_trailer && raw) {
      // The whole bytes read past the last block are the next entry's.
      source->start -= bit_count / 8;
      bits = bit_count = 0;
      stage = all_ended;
      continue;
    }
    if (stage == member_trailer) {
      if (!read_member_trailer()) {
        stage = failed;
        continue;
      }
      stage = between_members;
      *status = member_done;
      break;
    }
    if (stage == between_members) {
      // The trailer took whole bytes as they were needed: the bit buffer is
      // empty, and what follows is read as bytes.
      stage = another_follows(source, format_gzip) ? member_header : all_ended;
      continue;
    }
    decode_some();
  }
  return made;
}

void close_inflate() {
  inflate::window_close();
  in_use = 0;
}

// A zip's entries keep the window from one to the next: on DOS, asking for it
// and giving it back are two calls each time. The system gives it back at the
// end.
void close_raw() { in_use = 0; }

} // namespace

extern const decoder inflate_decoder = {open_inflate, read_inflate, close_inflate, 0};
extern const entry_decoder raw_inflate_decoder = {open_raw, read_inflate, close_raw};
extern const entry_decoder deflate64_decoder = {open_raw64, read_inflate, close_raw};

int inflate_busy() { return in_use; }

} // namespace decode
