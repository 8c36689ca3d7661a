/*
 * Builds tar archives in memory as strings that tests join together. header fills one 512-byte
 * record, entry adds the data and its zero fill, and the other entry makers go through entry.
 * with_checksum has to run last, after every other byte of the record is set, which is why patched
 * calls it again.
 */
#include "tar_writer.h"

#include <cstdio>

namespace tartest {

namespace {

// The sum counts the checksum field as eight spaces. It is at most 512 * 255 = 130560, octal
// 377000, so six digits suffice; a NUL and the last of the spaces follow them. Data after the
// first record is left out of the sum.
std::string with_checksum(std::string record) {
  record.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : record.substr(0, 512))
    sum += c;
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  record.replace(148, 7, checksum, 7);
  record[154] = '\0';
  return record;
}

} // namespace

std::string header(const std::string &name, char typeflag, const std::string &size_field,
                   const std::string &linkname) {
  std::string record(512, '\0');
  // A name of 100 bytes or more fills the field without a final NUL.
  record.replace(0, name.size() < 100 ? name.size() : 100, name, 0, 100);
  record.replace(100, 8, "0000644", 8);
  record.replace(108, 8, "0001750", 8);
  record.replace(116, 8, "0001750", 8);
  record.replace(124, size_field.size() < 12 ? size_field.size() : 12, size_field, 0, 12);
  record.replace(136, 12, "14712345670", 12);
  record[156] = typeflag;
  record.replace(157, linkname.size() < 100 ? linkname.size() : 100, linkname, 0, 100);
  record.replace(257, 6, "ustar", 6);
  record.replace(263, 2, "00", 2);
  return with_checksum(record);
}

std::string patched(std::string record, std::size_t offset, const std::string &bytes) {
  record.replace(offset, bytes.size(), bytes);
  return with_checksum(record);
}

std::string octal_size(uint64_t size) {
  char field[12];
  // 1000 gives "00000001750". Eleven digits reach up to 8 GB less one byte.
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  return std::string(field, 12);
}

std::string entry(const std::string &name, char typeflag, const std::string &data) {
  std::string out = header(name, typeflag, octal_size(data.size())) + data;
  // 1000 bytes of data get 24 zeros; 512 or none get no fill.
  out.append((512 - data.size() % 512) % 512, '\0');
  return out;
}

std::string file(const std::string &name, const std::string &data, char typeflag) {
  return entry(name, typeflag, data);
}

std::string directory(const std::string &name) { return entry(name, '5', ""); }

std::string long_name(const std::string &name, char typeflag) {
  return entry("././@LongLink", typeflag, name + std::string(1, '\0'));
}

std::string pax_record(const std::string &key, const std::string &value) {
  std::string text = " " + key + "=" + value + "\n";
  // The length counts its own digits. " path=ab\n" has 9 bytes: the first try, 10, needs two
  // digits and makes 11, so the record is "11 path=ab\n".
  std::size_t length = text.size() + 1;
  while (std::to_string(length).size() + text.size() != length)
    length++;
  return std::to_string(length) + text;
}

std::string pax_header(const std::string &records, char typeflag) {
  return entry("./PaxHeaders/entry", typeflag, records);
}

std::string end() { return std::string(1024, '\0'); }

std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    // Takes higher bits, because the low bits of such a generator repeat after short periods. The
    // same size and seed give the same bytes.
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

} // namespace tartest
