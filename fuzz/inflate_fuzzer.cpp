// ZORV.COM's own inflate against zlib on any bytes: the first byte chooses
// whether the rest is a whole gzip stream or deflate data that gets a plain
// gzip header (so that most inputs reach the blocks), and the size of the
// pieces asked for. Both decoders must give the same bytes and both find a
// fault, or neither. No crash, no hang.

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "../tests/support/inflate_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  static std::string scratch;
  if (scratch.empty()) {
    char name[] = "/tmp/zorv-fuzz-inflate-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
      abort();
    close(fd);
    scratch = name;
  }
  std::string gz(reinterpret_cast<const char *>(data) + 1, size - 1);
  if ((data[0] & 1) == 0)
    gz = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + gz;
  uint32_t piece = 1u + (data[0] >> 1) * 97u;
  tartest::Decoded want = tartest::zlib_decode(gz);
  tartest::Decoded got = tartest::own_decode(gz, scratch, piece);
  if (got.bytes != want.bytes || got.damaged != want.damaged)
    __builtin_trap();
  return 0;
}
