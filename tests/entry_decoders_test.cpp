// A zip entry's decoder fed its data in two pieces, split at every byte: the
// pieces a zip's data comes in depend on where the entry stands in the
// archive, never on the data, so every split must give the entry's bytes.

#include <cstring>

#include "decode/decoder.h"
#include "sandbox.h"

namespace tartest {
namespace {

uint32_t le(const std::string &bytes, std::size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; i--)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// An entry's method, CRC-32, size and data.
struct Entry {
  uint32_t method;
  uint32_t crc;
  uint32_t size;
  std::string data;
};

// The entry named `name`, found by walking the local headers (the writers
// here put its sizes in them).
Entry entry_named(const std::string &zip, const std::string &name) {
  Entry entry;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && le(zip, at, 4) == 0x04034B50) {
    entry.method = le(zip, at + 8, 2);
    entry.crc = le(zip, at + 14, 4);
    uint32_t compressed = le(zip, at + 18, 4);
    entry.size = le(zip, at + 22, 4);
    uint32_t name_length = le(zip, at + 26, 2);
    std::size_t start = at + 30 + name_length + le(zip, at + 28, 2);
    entry.data = zip.substr(start, compressed);
    if (zip.compare(at + 30, name_length, name) == 0)
      return entry;
    at = start + compressed;
  }
  ADD_FAILURE() << name << " not found";
  return entry;
}

// The data handed out in two pieces: [0, split), then the rest.
struct Feed {
  const std::string *data;
  std::size_t split;
  std::size_t given;
};
Feed feed;

int more(decode::input *in) {
  decode::input_compact(in);
  std::size_t end = feed.given < feed.split ? feed.split : feed.data->size();
  std::size_t n = std::min<std::size_t>(end - feed.given, in->capacity - in->end);
  std::memcpy(in->bytes + in->end, feed.data->data() + feed.given, n);
  in->end += static_cast<uint32_t>(n);
  feed.given += n;
  return n > 0;
}

// Decodes the entry with its data split at `split`; returns the bytes made,
// and in `*status` how the decoder ended.
std::string decode_split(const decode::entry_decoder *decoder, const Entry &entry,
                         std::size_t split, int *status) {
  static unsigned char buffer[4096];
  decode::input in = {-1, buffer, sizeof buffer, 0, 0, 0, more};
  feed = {&entry.data, split, 0};
  std::string out;
  if (!decoder->open(entry.size)) {
    *status = decode::no_memory;
    return out;
  }
  *status = decode::going_on;
  unsigned char piece[8192];
  while (*status == decode::going_on) {
    uint32_t n = decoder->read(&in, piece, sizeof piece, status);
    out.append(reinterpret_cast<char *>(piece), n);
  }
  decoder->close();
  return out;
}

class EntryDecoders : public Sandbox {};

TEST_F(EntryDecoders, EverySplitOfTheDataGivesTheEntry) {
  // Text that compresses well, and random bytes that do not.
  shell("seq 1 6000 > text.txt && head -c 20000 /dev/urandom > random.bin", root);
  const struct {
    const char *label;
    const char *command; // writes a.zip from text.txt and random.bin
  } writers[] = {
      {"7-Zip LZMA", "7zz a -tzip -mm=LZMA a.zip text.txt random.bin > /dev/null"},
      {"Python's zipfile LZMA",
       "python3 -c \"import zipfile; z = zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_LZMA); "
       "z.write('text.txt'); z.write('random.bin'); z.close()\""},
  };
  for (const auto &writer : writers) {
    SCOPED_TRACE(writer.label);
    shell("rm -f a.zip && " + std::string(writer.command), root);
    Entry entry = entry_named(read_file(path("a.zip")), "text.txt");
    ASSERT_EQ(entry.method, static_cast<uint32_t>(decode::method_lzma));
    const decode::entry_decoder *decoder = decode::for_method(decode::method_lzma);
    ASSERT_NE(decoder, nullptr);
    std::string want = read_file(path("text.txt"));
    for (std::size_t split = 1; split < entry.data.size(); split++) {
      int status;
      std::string got = decode_split(decoder, entry, split, &status);
      ASSERT_EQ(status, decode::ended) << "split at " << split << " of " << entry.data.size();
      ASSERT_EQ(got, want) << "split at " << split;
      ASSERT_EQ(decode::crc32(0, reinterpret_cast<const unsigned char *>(got.data()),
                              static_cast<uint32_t>(got.size())),
                entry.crc);
    }
  }
}

} // namespace
} // namespace tartest
