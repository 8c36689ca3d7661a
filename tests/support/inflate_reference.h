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

// zlib, one member after another while the next bytes begin one (as ZORV
// reads them): bytes up to a fault, and the fault.
Decoded zlib_decode(const std::string &gz);

// The own inflate reading `gz` from the file `scratch` (written here), asked
// for at most `piece` bytes a call.
Decoded own_decode(const std::string &gz, const std::string &scratch, uint32_t piece);

} // namespace tartest

#endif
