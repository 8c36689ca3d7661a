// The record reader and the listing on any bytes: no crash, no hang, no record
// read twice.

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::run_zorv(data, size, "d");
  return 0;
}
