#ifndef ZORV_TESTS_WALK_MODEL_H
#define ZORV_TESTS_WALK_MODEL_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// What an extraction must give, worked out from the archive's entries alone, for
// archives too large to write the expected tree out by hand.
namespace tartest {

struct ModelEntry {
  std::string name; // as the archive holds it, '/' separators; a directory ends in '/'
  std::string data; // a file's bytes
};

struct ModelResult {
  std::string console;                     // after the banner, host line ends
  std::map<std::string, std::string> tree; // as snapshot() shows it
};

// An archive name as ZORV shows it: '\' for every '/'.
std::string backslashes(std::string name);

// Each entry lands in the innermost directory still open whose name begins its
// own, described by its name without that directory's; a directory's entries
// end at the first entry outside it. Where the system bounds a directory's path
// to `limit` characters, counted from `start` (the whole path of the directory
// the extraction starts in), a directory that would pass it is not made and its
// entries land where the walk stands.
ModelResult model_extraction(const std::vector<ModelEntry> &entries, const std::string &start = "",
                             std::size_t limit = static_cast<std::size_t>(-1));

} // namespace tartest

#endif
