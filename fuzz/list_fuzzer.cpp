// The record reader and the listing on any bytes: no crash, no hang, no record
// read twice.

#include "archive/list_archive.h"
#include "front/front.h"
#include "fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (fuzzing::watch_archive_reads(), true);
  (void)ready;
  std::string path = fuzzing::archive_file(data, size);
  fuzzing::forget_reads();
  platform::File *stream = open_archive(path.c_str());
  if (stream != nullptr) {
    list_archive(stream);
    close_archive(stream);
  }
  platform::finish();
  return 0;
}
