#include "zip_writer.h"

#include <zlib.h>

namespace tartest {

std::string le16(uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string le64(uint64_t value) {
  return le32(static_cast<uint32_t>(value)) + le32(static_cast<uint32_t>(value >> 32));
}

uint32_t crc32_of(const std::string &data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

std::string raw_deflate(const std::string &data, int level) {
  z_stream z = {};
  // Negative window bits make zlib leave out its own header and checksum, as zip's method 8
  // requires.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream; this much room lets a single Z_FINISH call take all
  // the input.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zip_local(const ZipEntry &entry) {
  std::string packed = entry.packed_given ? entry.packed
                       : entry.method == 8 ? raw_deflate(entry.data)
                                           : entry.data;
  // The deltas change only the numbers written, not the data. The cast wraps: a CRC of 0 with a
  // delta of -1 is written as FFFFFFFF.
  uint32_t crc = static_cast<uint32_t>(crc32_of(entry.data) + entry.crc_delta);
  uint64_t size = static_cast<uint64_t>(static_cast<int64_t>(entry.data.size()) + entry.size_delta);
  uint64_t compressed = packed.size();
  bool descriptor = entry.flags & 8;
  bool in_header = !descriptor || entry.header_sizes;
  std::string extra = entry.extra;
  // Here the uncompressed size comes first, the reverse of the 32-bit header fields and the
  // descriptor; 16 counts the two 8-byte values.
  if (entry.zip64)
    extra += le16(1) + le16(16) + le64(in_header ? size : 0) + le64(in_header ? compressed : 0);
  std::string out = "PK\x03\x04" + le16(entry.zip64 ? 45 : 20) + le16(entry.flags) +
                    le16(entry.method) + le32(entry.dos_time) + le32(in_header ? crc : 0);
  if (entry.zip64)
    out += le32(0xFFFFFFFF) + le32(0xFFFFFFFF);
  else
    out += le32(in_header ? static_cast<uint32_t>(compressed) : 0) +
           le32(in_header ? static_cast<uint32_t>(size) : 0);
  // The extra length is taken after the zip64 field is appended, so it includes those 20 bytes.
  out += le16(static_cast<uint32_t>(entry.name.size())) + le16(static_cast<uint32_t>(extra.size()));
  out += entry.name + extra + packed;
  if (descriptor) {
    if (entry.descriptor_signature)
      out += "PK\x07\x08";
    out += le32(crc);
    out += entry.zip64 ? le64(compressed) + le64(size)
                       : le32(static_cast<uint32_t>(compressed)) + le32(static_cast<uint32_t>(size));
  }
  return out;
}

std::string zip_central(std::initializer_list<ZipEntry> entries) {
  std::string out;
  for (const ZipEntry &entry : entries) {
    std::string packed = entry.packed_given ? entry.packed
                         : entry.method == 8 ? raw_deflate(entry.data)
                                             : entry.data;
    uint32_t crc = static_cast<uint32_t>(crc32_of(entry.data) + entry.crc_delta);
    uint64_t size = static_cast<uint64_t>(static_cast<int64_t>(entry.data.size()) + entry.size_delta);
    std::string extra;
    out += "PK\x01\x02" + le16(entry.zip64 ? 45 : 20) + le16(entry.zip64 ? 45 : 20) +
           le16(entry.flags) + le16(entry.method) + le32(entry.dos_time) + le32(crc);
    if (entry.zip64) {
      out += le32(0xFFFFFFFF) + le32(0xFFFFFFFF);
      extra = le16(1) + le16(16) + le64(size) + le64(packed.size());
    } else {
      out += le32(static_cast<uint32_t>(packed.size())) + le32(static_cast<uint32_t>(size));
    }
    out += le16(static_cast<uint32_t>(entry.name.size())) +
           le16(static_cast<uint32_t>(extra.size())) + le16(0) + le16(0) + le16(0) + le32(0) +
           le32(0) + entry.name + extra;
  }
  return out + zip_end(static_cast<uint32_t>(entries.size()));
}

std::string zip_end(uint32_t count) {
  return "PK\x05\x06" + le16(0) + le16(0) + le16(count & 0xFFFF) + le16(count & 0xFFFF) +
         le32(0) + le32(0) + le16(0);
}

ZipEntry packed_entry(const std::string &name, const std::string &data, uint16_t method,
                      const std::string &packed) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.method = method;
  e.packed_given = true;
  e.packed = packed;
  return e;
}

std::string zip_of(std::initializer_list<ZipEntry> entries) {
  std::string out;
  for (const ZipEntry &entry : entries)
    out += zip_local(entry);
  return out + zip_central(entries);
}

} // namespace tartest
