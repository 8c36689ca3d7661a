#ifndef ZORV_TESTS_TAR_WRITER_H
#define ZORV_TESTS_TAR_WRITER_H

#include <cstdint>
#include <string>

// Crafted archives for what real archivers will not write: odd size fields,
// names of 100 bytes, zero records in the middle, cuts anywhere.
namespace tartest {

// One header record. `size_field` is written into the 12-byte size field as given
// (a NUL fills the rest); the checksum is filled in, though ZORV never checks it.
std::string header(const std::string &name, char typeflag, const std::string &size_field,
                   const std::string &linkname = "");

// The octal size field that archivers write: 11 digits and a NUL.
std::string octal_size(uint64_t size);

// A regular file, a directory, or any other type: header, data, zero fill.
std::string file(const std::string &name, const std::string &data, char typeflag = '0');
std::string directory(const std::string &name);
std::string entry(const std::string &name, char typeflag, const std::string &data);

// Records that describe the entry after them: a GNU long name ('L', the name
// and a NUL as its data), and a pax extended header of the given records.
std::string long_name(const std::string &name, char typeflag = 'L');
std::string pax_record(const std::string &key, const std::string &value);
std::string pax_header(const std::string &records, char typeflag = 'x');

// A header record with its bytes from `offset` replaced by `bytes` (a POSIX
// prefix at 345, another magic at 257), the checksum made again.
std::string patched(std::string record, std::size_t offset, const std::string &bytes);

// Two zero records: the end of an archive.
std::string end();

// The first `length` bytes of an archive: one that ends too early.
inline std::string cut(const std::string &bytes, std::size_t length) {
  return bytes.substr(0, length);
}

// `size` bytes that differ from one position to the next.
std::string pattern(std::size_t size, unsigned seed = 1);

} // namespace tartest

#endif
