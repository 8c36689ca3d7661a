#ifndef ZORV_TESTS_ZIP_WRITER_H
#define ZORV_TESTS_ZIP_WRITER_H

#include <cstdint>
#include <string>

// Crafted zip entries for what real archivers will not write: descriptors
// with and without signature, zip64 sizes, false signatures in stored data,
// wrong CRCs and sizes, encrypted and unknown methods.
namespace tartest {

struct ZipEntry {
  std::string name;
  std::string data;             // what the entry holds, before its method
  uint16_t method = 0;          // 0 stored, 8 deflate (made with zlib); others take `packed`
  uint16_t flags = 0;           // bit 3 (8) adds a descriptor after the data
  bool packed_given = false;    // `packed` is the data as stored, whatever the method
  std::string packed;
  bool header_sizes = true;     // with bit 3: the header keeps its CRC and sizes (else 0)
  bool descriptor_signature = true;
  bool zip64 = false;           // sizes FFFFFFFF in the header, 64-bit ones in extra 0x0001
  std::string extra;            // other extra fields, written before the zip64 one
  int64_t crc_delta = 0;        // added to the CRC written (header and descriptor)
  int64_t size_delta = 0;       // added to the size written (header and descriptor)
  uint32_t dos_time = 0;        // DOS date << 16 | DOS time, in the local header
};

// An entry of `method` whose data, `data` once decoded, is `packed` as given
// (made by a real compressor).
ZipEntry packed_entry(const std::string &name, const std::string &data, uint16_t method,
                      const std::string &packed);

// One local header, its data and its descriptor.
std::string zip_local(const ZipEntry &entry);

// What follows the entries: the central directory that lists them as their
// local headers say (their real sizes where a descriptor has them), and the
// end record.
std::string zip_central(std::initializer_list<ZipEntry> entries);

// An end record for `count` entries, without comment.
std::string zip_end(uint32_t count);

// A whole zip of the given entries.
std::string zip_of(std::initializer_list<ZipEntry> entries);

// Raw deflate data (no wrapper) of `data`, by zlib at `level`.
std::string raw_deflate(const std::string &data, int level = 6);

uint32_t crc32_of(const std::string &data);

// Little-endian numbers.
std::string le16(uint32_t value);
std::string le32(uint32_t value);
std::string le64(uint64_t value);

} // namespace tartest

#endif
