#ifndef ZORV_TESTS_INFLATE_REFERENCE_H
#define ZORV_TESTS_INFLATE_REFERENCE_H

#include <cstdint>
#include <string>

// gzip data decoded by zlib, the reference, and by ZORV.COM's own inflate
// built on the host: the bytes, and whether the data ended in a fault.
namespace tartest {

struct Decoded {
  std::string bytes;
  bool damaged = false;
};

// gzip of `bytes` by zlib at `level` with `strategy` (Z_DEFAULT_STRATEGY,
// Z_FIXED, ...); a failure of zlib fails the test.
std::string zlib_gzip(const std::string &bytes, int level, int strategy);

// zlib, one member after another while the next bytes begin one (as ZORV
// reads them): bytes up to a fault, and the fault.
Decoded zlib_decode(const std::string &gz);

// The own inflate reading `gz` from the file `scratch` (written here), asked
// for at most `piece` bytes a call.
Decoded own_decode(const std::string &gz, const std::string &scratch, uint32_t piece);

} // namespace tartest

#endif
