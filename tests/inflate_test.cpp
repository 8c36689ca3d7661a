// ZORV.COM's own inflate, built on the host and judged against zlib: every
// level and strategy, stored, fixed and dynamic blocks, the longest distances
// and lengths, empty and several members give the same bytes; on damaged or
// cut input both give the same bytes before the fault, and both tell it.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decode/decoder.h"
#include "inflate_reference.h"
#include "sandbox.h"
#include "zip_writer.h"

namespace decode {
extern const entry_decoder raw_inflate_decoder;
}

namespace tartest {
namespace {

struct Data {
  const char *label;
  std::string bytes;
};

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char &c : out)
    c = static_cast<char>(random());
  return out;
}

// Text-like bytes from a small alphabet, with words repeated at every distance.
std::string words(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  const char *const vocabulary[] = {"tar ", "archive ", "FAT ", "descript.ion ", "\r\n",
                                    "00000000.FIC ", "ZORV ", "r\x82pertoire "};
  std::string out;
  while (out.size() < size)
    out += vocabulary[random() % 8];
  out.resize(size);
  return out;
}

// A block of random bytes repeated at exactly 32,768 bytes' distance, and runs
// of one byte that make 258-byte matches.
std::string far_repeats() {
  std::string block = random_bytes(32768, 7);
  return block + block.substr(0, 5000) + std::string(3000, 'z') + block + random_bytes(100, 8);
}

std::vector<Data> data_sets() {
  return {{"empty", ""},
          {"one_byte", "x"},
          {"random_100k", random_bytes(100000, 1)},
          {"words_300k", words(300000, 2)},
          {"zeros_200k", std::string(200000, '\0')},
          {"far_repeats", far_repeats()},
          {"tar_like", std::string(512, 'h') + words(70000, 3) + std::string(1000, '\0')}};
}

class Inflate : public Sandbox {
protected:
  // Both decoders on `gz`: the same bytes, and the same ending.
  void expect_same(const std::string &gz, const std::string &what) {
    SCOPED_TRACE(what);
    Decoded want = zlib_decode(gz);
    for (uint32_t piece : {1u, 7u, 512u, 100000u}) {
      Decoded got = own_decode(gz, path("in.gz"), piece);
      ASSERT_EQ(got.bytes.size(), want.bytes.size()) << "pieces of " << piece;
      EXPECT_TRUE(got.bytes == want.bytes) << "pieces of " << piece;
      EXPECT_EQ(got.damaged, want.damaged) << "pieces of " << piece;
    }
  }
};

TEST_F(Inflate, EveryLevelAndStrategyGivesZlibsBytes) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Data &data : data_sets())
    for (int level = 0; level <= 9; level++)
      for (int strategy : strategies) {
        std::string gz = zlib_gzip(data.bytes, level, strategy);
        Decoded got = own_decode(gz, path("in.gz"), 4096);
        EXPECT_FALSE(got.damaged) << data.label << " level " << level << " strategy " << strategy;
        EXPECT_TRUE(got.bytes == data.bytes)
            << data.label << " level " << level << " strategy " << strategy;
      }
}

TEST_F(Inflate, MembersOneAfterAnother) {
  std::string a = words(50000, 4), b = random_bytes(3000, 5);
  std::string gz = zlib_gzip(a, 9, Z_DEFAULT_STRATEGY) + zlib_gzip("", 6, Z_DEFAULT_STRATEGY) +
                   zlib_gzip(b, 0, Z_DEFAULT_STRATEGY) + zlib_gzip(a, 1, Z_FIXED);
  Decoded got = own_decode(gz, path("in.gz"), 333);
  EXPECT_FALSE(got.damaged);
  EXPECT_TRUE(got.bytes == a + b + a);
  // Zeros or garbage after a whole member end the data quietly.
  got = own_decode(zlib_gzip(a, 6, Z_DEFAULT_STRATEGY) + std::string(1024, '\0'), path("in.gz"), 512);
  EXPECT_FALSE(got.damaged);
  EXPECT_TRUE(got.bytes == a);
}

// gzip's optional header fields, as gzip and Python write them.
TEST_F(Inflate, HeaderFieldsArePassedOver) {
  std::string data = words(20000, 6);
  write_file(path("data"), data);
  shell("gzip -9 -c data > named.gz && gzip -n -1 -c data > plain.gz", root);
  shell("python3 -c \"import gzip; open('fields.gz', 'wb').write(gzip.compress(open('data', "
        "'rb').read(), mtime=0))\"",
        root);
  // FEXTRA, FNAME, FCOMMENT and FHCRC, the header CRC right.
  std::string deflated = zlib_gzip(data, 6, Z_DEFAULT_STRATEGY).substr(10);
  std::string head = std::string("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10) + std::string("\x04\0xyzw", 6) +
                     "nom.tar" + std::string(1, '\0') + "un commentaire" + std::string(1, '\0');
  uLong header_crc = crc32(0, reinterpret_cast<const Bytef *>(head.data()), static_cast<uInt>(head.size()));
  std::string full = head + static_cast<char>(header_crc & 0xFF) +
                     static_cast<char>((header_crc >> 8) & 0xFF) + deflated;
  for (const std::string &gz : {read_file(path("named.gz")), read_file(path("plain.gz")),
                                read_file(path("fields.gz")), full}) {
    Decoded got = own_decode(gz, path("in.gz"), 4096);
    EXPECT_FALSE(got.damaged);
    EXPECT_TRUE(got.bytes == data);
  }
  std::string wrong = full;
  wrong[head.size()] = static_cast<char>(wrong[head.size()] ^ 1);
  expect_same(wrong, "header CRC wrong");
}

TEST_F(Inflate, CutAnywhereGivesZlibsBytesAndAFault) {
  std::string gz = zlib_gzip(words(40000, 9), 6, Z_DEFAULT_STRATEGY) +
                   zlib_gzip(random_bytes(2000, 10), 0, Z_DEFAULT_STRATEGY);
  for (std::size_t cut = 1; cut < gz.size(); cut += gz.size() / 97 + 1)
    expect_same(gz.substr(0, cut), "cut at " + std::to_string(cut));
  for (std::size_t cut : {gz.size() - 1, gz.size() - 4, gz.size() - 8})
    expect_same(gz.substr(0, cut), "cut at " + std::to_string(cut));
}

TEST_F(Inflate, DamageGivesZlibsBytesAndAFault) {
  std::mt19937 random(11);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    std::string gz = zlib_gzip(words(30000, 12) + random_bytes(5000, 13), 6, strategy);
    for (int round = 0; round < 60; round++) {
      std::string bad = gz;
      std::size_t at = 10 + random() % (bad.size() - 10);
      bad[at] = static_cast<char>(bad[at] ^ (1 << (random() % 8)));
      expect_same(bad, "strategy " + std::to_string(strategy) + ", bit flipped at " +
                           std::to_string(at));
    }
  }
}


// A zip entry's deflate data: no wrapper, and what follows the stream (a
// descriptor, the next header) stays unused in the input, whatever pieces the
// input came in; a cut stream is a fault.
struct RawSource {
  std::string bytes;
  std::size_t at = 0;
  std::size_t piece = 1;
};
RawSource raw_source;

int raw_more(decode::input *in) {
  decode::input_compact(in);
  std::size_t n = std::min({raw_source.piece, raw_source.bytes.size() - raw_source.at,
                            static_cast<std::size_t>(in->capacity - in->end)});
  std::memcpy(in->bytes + in->end, raw_source.bytes.data() + raw_source.at, n);
  raw_source.at += n;
  in->end += static_cast<uint32_t>(n);
  return n > 0;
}

// Decodes raw_source through the own inflate; `*rest` is what the input still
// holds after the stream's end, with what was not read yet.
Decoded raw_decode(std::string *rest) {
  static unsigned char buffer[4096];
  decode::input in = {};
  in.bytes = buffer;
  in.capacity = sizeof buffer;
  in.more = raw_more;
  Decoded out;
  EXPECT_EQ(decode::raw_inflate_decoder.open(decode::size_unknown), 1);
  int status = decode::going_on;
  unsigned char piece[3000];
  while (status == decode::going_on) {
    uint32_t n = decode::raw_inflate_decoder.read(&in, piece, sizeof piece, &status);
    out.bytes.append(reinterpret_cast<char *>(piece), n);
  }
  decode::raw_inflate_decoder.close();
  out.damaged = status == decode::damaged;
  *rest = std::string(reinterpret_cast<char *>(in.bytes + in.start), in.end - in.start) +
          raw_source.bytes.substr(raw_source.at);
  return out;
}

TEST_F(Inflate, RawDeflateEndsWhereItsDataEnds) {
  const std::string after = "PK\x07\x08 the descriptor and the next header";
  for (const Data &data : data_sets())
    for (int level : {0, 1, 6, 9})
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{5000}}) {
        SCOPED_TRACE(std::string(data.label) + ", level " + std::to_string(level) + ", pieces of " +
                     std::to_string(piece));
        std::string raw = raw_deflate(data.bytes, level);
        raw_source = {raw + after, 0, piece};
        std::string rest;
        Decoded got = raw_decode(&rest);
        EXPECT_FALSE(got.damaged);
        EXPECT_TRUE(got.bytes == data.bytes);
        EXPECT_EQ(rest, after);
        // Cut before its end: a fault, after a beginning of the bytes.
        raw_source = {raw.substr(0, raw.size() - 1), 0, piece};
        got = raw_decode(&rest);
        EXPECT_TRUE(got.damaged);
        EXPECT_EQ(got.bytes, data.bytes.substr(0, got.bytes.size()));
      }
}

} // namespace
} // namespace tartest
