// The decoders on any bytes: the first byte is a piece size, the rest the
// archive. Decoded from the file read whole and decoded from reads that bring
// at most that many bytes at a time (as a pipe does), the archive must give the same
// bytes and end the same way (at its end, or at damage). Where it is damaged,
// a decoder may find the fault a little sooner with less input at hand (ISA-L
// checks a block's codes as it goes): then what one gives must be the start of
// what the other gives. No crash, no hang.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/calls.h"

namespace {

size_t piece;

ssize_t read_in_pieces(int fd, void *buffer, size_t count) {
  return ::read(fd, buffer, count < piece ? count : piece);
}

// Every byte the archive gives, read as the record reader reads it, and
// whether it ended at damage.
std::string decoded(const std::string &path, int *damaged, int *missing) {
  std::string bytes;
  platform::File *file = platform::open_read(path.c_str());
  if (file == nullptr)
    __builtin_trap();
  *missing = platform::missing_decoder(file) != nullptr;
  char record[512];
  uint32_t got;
  while ((got = platform::read(file, record, sizeof record)) > 0)
    bytes.append(record, got);
  *damaged = platform::damaged(file);
  platform::close(file);
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  piece = 1 + data[0];
  char name[] = "/tmp/zorv-decode-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    return 0;
  if (::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
    __builtin_trap();
  ::close(fd);
  int whole_damaged, whole_missing, pieces_damaged, pieces_missing;
  sys::posix_calls = sys::real_posix_calls;
  std::string whole = decoded(name, &whole_damaged, &whole_missing);
  sys::posix_calls.read = read_in_pieces;
  std::string pieces = decoded(name, &pieces_damaged, &pieces_missing);
  sys::posix_calls = sys::real_posix_calls;
  unlink(name);
  if (getenv("ZORV_DECODE_SHOW"))
    fprintf(stderr, "whole %zu bytes, damaged %d; pieces of %zu: %zu bytes, damaged %d\n",
            whole.size(), whole_damaged, piece, pieces.size(), pieces_damaged);
  if (whole_damaged != pieces_damaged || whole_missing != pieces_missing)
    __builtin_trap();
  if (!whole_damaged && whole != pieces)
    __builtin_trap();
  const std::string &shorter = whole.size() < pieces.size() ? whole : pieces;
  const std::string &longer = whole.size() < pieces.size() ? pieces : whole;
  if (longer.compare(0, shorter.size(), shorter) != 0)
    __builtin_trap();
  return 0;
}
