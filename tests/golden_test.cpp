// Archives in GNU tar's order, with every directory before what it holds:
// `x` must give, byte for byte, the console and the tree recorded in
// tests/golden when the walk still ran one nested pass per directory
// (tests/golden/make-golden says how they were made).

#include <sstream>

#include "sandbox.h"

namespace tartest {
namespace {

// Reads a .tree file: "D path" lines, and "F path size", the bytes, a line end.
std::map<std::string, std::string> recorded_tree(const std::string &text) {
  std::map<std::string, std::string> tree;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line[0] == 'D') {
      tree[line.substr(2)] = "D";
      continue;
    }
    std::size_t space = line.rfind(' ');
    std::size_t size = std::stoul(line.substr(space + 1));
    tree[line.substr(2, space - 2)] = F(text.substr(at, size));
    at += size + 1;
  }
  return tree;
}

class Golden : public Sandbox, public ::testing::WithParamInterface<const char *> {};

TEST_P(Golden, ExtractionIsWhatItWas) {
  std::string base = std::string(ZORV_SOURCE_DIR "/tests/golden/") + GetParam();
  Outcome run = zorv({"x", base + ".tar"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, read_file(base + ".console"));
  EXPECT_TRUE(same_tree(recorded_tree(read_file(base + ".tree")), snapshot(work)));
}

INSTANTIATE_TEST_SUITE_P(GnuOrder, Golden,
                         ::testing::Values("gnu", "pax", "dot", "python", "git"));

} // namespace
} // namespace tartest
