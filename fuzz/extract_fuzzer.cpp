// The extraction walk on any bytes, each input in a fresh directory that is
// removed afterwards: no crash, no hang, no record read twice, nothing made
// outside that directory, and nothing in it but numbered names and
// "descript.ion".

#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"

namespace {

std::string base;

// NNNNNNNN.FIC, NNNNNNNN.DIR or descript.ion, and nothing else.
bool generated_name(const char *name) {
  if (strcmp(name, "descript.ion") == 0)
    return true;
  if (strlen(name) != 12 || name[8] != '.')
    return false;
  for (int i = 0; i < 8; i++)
    if (name[i] < '0' || name[i] > '9')
      return false;
  return strcmp(name + 9, "FIC") == 0 || strcmp(name + 9, "DIR") == 0;
}

int check_and_remove(const char *path, const struct stat *, int kind, struct FTW *where) {
  if (where->level > 0 && !generated_name(path + where->base))
    __builtin_trap();
  if (kind == FTW_SL || kind == FTW_SLN)
    __builtin_trap(); // the walk never makes a link
  return remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (base.empty()) {
    char name[] = "/tmp/zorv-fuzz-walk-XXXXXX";
    if (mkdtemp(name) == nullptr)
      abort();
    base = name;
  }
  std::string work = base + "/work";
  if (mkdir(work.c_str(), 0755) != 0 || chdir(work.c_str()) != 0)
    abort();
  fuzzing::run_zorv(data, size, "x");

  // The walk ends inside the directory it started in, however it ended.
  char here[65536];
  if (getcwd(here, sizeof here) == nullptr || std::string(here).compare(0, work.size(), work) != 0)
    __builtin_trap();
  if (chdir(base.c_str()) != 0)
    abort();
  if (nftw(work.c_str(), check_and_remove, 64, FTW_DEPTH | FTW_PHYS) != 0)
    abort();
  return 0;
}
