#include "zip_central.h"

#include "../decode/decoder.h"

namespace {

// Signatures: "PK" and two bytes.
const uint32_t central_header = 0x02014B50;
const uint32_t digital_signature = 0x05054B50;
const uint32_t end_record = 0x06054B50;
const uint32_t zip64_end_record = 0x06064B50;
const uint32_t zip64_locator = 0x07064B50;
const uint32_t archive_extra_data = 0x08064B50;

using decode::le16;

// A little-endian number of eight bytes that fits 32 bits; 0xFFFFFFFF, which
// no record here can be, when it does not.
uint32_t small64(const unsigned char *p) { return decode::le32(p + 4) ? 0xFFFFFFFF : decode::le32(p); }

// Android's APK Signing Block, before the central directory: its size (of
// what follows the size field), its pairs, the size again and this magic.
const char apk_magic[] = "APK Sig Block 42";

int apk_signing_block() {
  const unsigned char *p = zip_ahead(8);
  if (p == 0)
    return 0;
  uint32_t size = small64(p);
  if (size < 24 || size > 0x7FFFFFFF || !zip_pass(8 + size - 16) || (p = zip_ahead(16)) == 0)
    return 0;
  for (int i = 0; i < 16; i++)
    if (p[i] != static_cast<unsigned char>(apk_magic[i]))
      return 0;
  return zip_pass(16);
}

} // namespace

void list_zip_entry(zip_listing *listing, uint32_t name_crc, uint32_t method, uint32_t flags,
                    uint32_t crc, uint64_t compressed, uint64_t size) {
  // Both lists are made by this same function: the bytes' order is any.
  uint32_t fields[7] = {method,
                        flags & 1, // encrypted
                        crc,
                        static_cast<uint32_t>(compressed),
                        static_cast<uint32_t>(compressed >> 32),
                        static_cast<uint32_t>(size),
                        static_cast<uint32_t>(size >> 32)};
  // Each field stirred into the name's CRC-32: cheaper than a CRC-32 of
  // them on a 386, and any one of them changed changes the sum.
  uint32_t h = name_crc;
  for (uint32_t i = 0; i < 7; i++) {
    h = (h ^ fields[i]) * 0x01000193;
    h ^= h >> 15;
  }
  listing->count++;
  listing->sum += h;
  listing->squares += h * h;
}

int central_directory_matches(const zip_listing *walked, archive_entry *scratch) {
  zip_listing listed = {0, 0, 0};
  uint32_t zip64_count = 0xFFFFFFFF; // none yet
  for (;;) {
    const unsigned char *p = zip_ahead(4);
    if (p == 0)
      return 0;
    uint32_t signature = decode::le32(p);
    if (signature == central_header) {
      if (!zip_central_entry(scratch, &listed))
        return 0;
    } else if (signature == digital_signature || signature == archive_extra_data) {
      // A size of 2 bytes, or of 4, then that many.
      uint32_t wide = signature == archive_extra_data;
      if ((p = zip_ahead(8)) == 0 ||
          !zip_pass(6 + 2 * wide + (wide ? decode::le32(p + 4) : le16(p + 4))))
        return 0;
    } else if (signature == zip64_end_record) {
      // Its size counts the bytes after the first 12; the entries' total
      // stands at 32.
      if ((p = zip_ahead(40)) == 0)
        return 0;
      zip64_count = small64(p + 32);
      if (!zip_pass(12 + small64(p + 4)))
        return 0;
    } else if (signature == zip64_locator) {
      if (!zip_pass(20))
        return 0;
    } else if (signature == end_record) {
      // The comment that may follow is not read.
      if ((p = zip_ahead(22)) == 0)
        return 0;
      uint32_t total = le16(p + 10);
      int counted = total == (walked->count & 0xFFFF) ||
                    (total == 0xFFFF && zip64_count == walked->count);
      zip_pass(22);
      return counted && listed.count == walked->count && listed.sum == walked->sum &&
             listed.squares == walked->squares;
    } else if (listed.count > 0 || !apk_signing_block()) {
      return 0;
    }
  }
}
