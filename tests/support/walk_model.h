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

// Each entry lands in the directory its levels name (the name's pieces between
// '\' or '/' before its last one), found among the directories made so far or
// made on the way, and is described by its last level; a directory entry whose
// directory is made already makes nothing. Where the system bounds a
// directory's path to `limit` characters, counted from `start` (the whole path
// of the directory the extraction starts in), a directory that would pass it
// is not made and the entry lands in the deepest one that fits, described by
// the rest of its name. A name ending in '/' is a directory.
ModelResult model_extraction(const std::vector<ModelEntry> &entries, const std::string &start = "",
                             std::size_t limit = static_cast<std::size_t>(-1));

// The tree an extraction below `root` stands for, read back from its
// descript.ion files: every path (levels joined by '/') with "D" for a
// directory and F(bytes) for a file, as snapshot() shows an archiver's own
// extraction.
std::map<std::string, std::string> described_tree(const std::string &root);

} // namespace tartest

#endif
