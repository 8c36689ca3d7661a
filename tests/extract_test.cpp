// The x command on crafted archives: the numbered tree, every "descript.ion"
// byte for byte, and the console.

#include <unistd.h>

#include "sandbox.h"
#include "tar_writer.h"
#include "walk_model.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string D = "D";

struct ExtractCase {
  const char *label;
  std::string archive;
  std::string console; // after the banner
  Tree tree;
  int status = 0; // 1 where the walk stopped on a fault it told
};

// Test names carry the row's label; so does the parameter gtest prints.
void PrintTo(const ExtractCase &row, std::ostream *out) { *out << row.label; }

const std::string ghost_data = file("ghost", "boo") + file("ghost2", "");

const ExtractCase extract_cases[] = {
    {"two_files",
     file("a.txt", "0123456789") + file("b.txt", "") + end(),
     "a.txt" + file_ok + "b.txt" + file_ok,
     {{"00000000.FIC", F("0123456789")},
      {"00000001.FIC", F("")},
      {"descript.ion", F("00000000.FIC a.txt\r\n00000001.FIC b.txt\r\n")}}},
    {"directory_and_its_file",
     directory("docs/") + file("docs/x.txt", "x") + end(),
     "docs\\" + dir_ok + "docs\\x.txt" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/descript.ion", F("00000000.FIC x.txt\r\n")},
      {"descript.ion", F("00000000.DIR docs\\\r\n")}}},
    // An entry outside a directory lands where its own name says: b.txt beside
    // a/, numbered from there.
    {"entry_after_directory_lies_outside",
     directory("a/") + file("a/x.txt", "x") + file("b.txt", "b") + end(),
     "a\\" + dir_ok + "a\\x.txt" + file_ok + "b.txt" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/descript.ion", F("00000000.FIC x.txt\r\n")},
      {"00000000.FIC", F("b")},
      {"descript.ion", F("00000000.DIR a\\\r\n00000000.FIC b.txt\r\n")}}},
    // Out of several levels at once, back to the right prefix at each.
    {"climbs_several_levels",
     directory("a/") + directory("a/b/") + directory("a/b/c/") + file("a/b/c/deep", "d") +
         file("a/side", "s") + directory("e/") + file("e/f", "f") + file("top", "t") + end(),
     "a\\" + dir_ok + "a\\b\\" + dir_ok + "a\\b\\c\\" + dir_ok + "a\\b\\c\\deep" + file_ok +
         "a\\side" + file_ok + "e\\" + dir_ok + "e\\f" + file_ok + "top" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.DIR/00000000.FIC", F("d")},
      {"00000000.DIR/00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC deep\r\n")},
      {"00000000.DIR/00000000.DIR/descript.ion", F("00000000.DIR c\\\r\n")},
      {"00000000.DIR/00000000.FIC", F("s")},
      {"00000000.DIR/descript.ion", F("00000000.DIR b\\\r\n00000000.FIC side\r\n")},
      {"00000001.DIR", D},
      {"00000001.DIR/00000000.FIC", F("f")},
      {"00000001.DIR/descript.ion", F("00000000.FIC f\r\n")},
      {"00000000.FIC", F("t")},
      {"descript.ion", F("00000000.DIR a\\\r\n00000001.DIR e\\\r\n00000000.FIC top\r\n")}}},
    // A directory named without its trailing slash still takes its entries.
    {"directory_without_trailing_slash",
     directory("dir") + file("dir/in", "i") + file("dirx", "o") + end(),
     "dir" + dir_ok + "dir\\in" + file_ok + "dirx" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("i")},
      {"00000000.DIR/descript.ion", F("00000000.FIC in\r\n")},
      {"00000000.FIC", F("o")},
      {"descript.ion", F("00000000.DIR dir\r\n00000000.FIC dirx\r\n")}}},
    // The same directory twice: the second finds the first and makes nothing.
    {"directory_entry_repeated",
     directory("d/") + directory("d/") + end(),
     "d\\" + dir_ok + "d\\" + dir_ok,
     {{"00000000.DIR", D}, {"descript.ion", F("00000000.DIR d\\\r\n")}}},
    {"sizes_around_a_record",
     file("s0", "") + file("s511", pattern(511, 1)) + file("s512", pattern(512, 2)) +
         file("s513", pattern(513, 3)) + file("s1024", pattern(1024, 4)) + end(),
     "s0" + file_ok + "s511" + file_ok + "s512" + file_ok + "s513" + file_ok + "s1024" + file_ok,
     {{"00000000.FIC", F("")},
      {"00000001.FIC", F(pattern(511, 1))},
      {"00000002.FIC", F(pattern(512, 2))},
      {"00000003.FIC", F(pattern(513, 3))},
      {"00000004.FIC", F(pattern(1024, 4))},
      {"descript.ion", F("00000000.FIC s0\r\n00000001.FIC s511\r\n00000002.FIC s512\r\n"
                         "00000003.FIC s513\r\n00000004.FIC s1024\r\n")}}},
    // Larger than the platform's buffers, so their edges are crossed.
    {"file_larger_than_buffers",
     file("big", pattern(300001, 5)) + file("after", "z") + end(),
     "big" + file_ok + "after" + file_ok,
     {{"00000000.FIC", F(pattern(300001, 5))},
      {"00000001.FIC", F("z")},
      {"descript.ion", F("00000000.FIC big\r\n00000001.FIC after\r\n")}}},
    {"old_style_nul_type_is_a_file",
     file("old", "o", '\0') + end(),
     "old" + file_ok,
     {{"00000000.FIC", F("o")}, {"descript.ion", F("00000000.FIC old\r\n")}}},
    // Links, devices and FIFOs make nothing, and use no number.
    {"unsupported_types",
     header("sym", '2', octal_size(0)) + header("hard", '1', octal_size(0)) +
         header("fifo", '6', octal_size(0)) + header("tty", '3', octal_size(0)) +
         file("real", "r") + end(),
     "sym" + unsupported + "hard" + unsupported + "fifo" + unsupported + "tty" + unsupported +
         "real" + file_ok,
     {{"00000000.FIC", F("r")}, {"descript.ion", F("00000000.FIC real\r\n")}}},
    // Data of an unsupported entry is passed over, never read as headers.
    {"unsupported_type_with_data",
     entry("vendor", 'Z', ghost_data) + file("after", "a") + end(),
     "vendor" + unsupported + "after" + file_ok,
     {{"00000000.FIC", F("a")}, {"descript.ion", F("00000000.FIC after\r\n")}}},
    // Links and directories store no data whatever their size field says: the
    // file after each lands where it belongs.
    {"sized_directory",
     header("dir/", '5', octal_size(4096)) + file("dir/in", "i") + end(),
     "dir\\" + dir_ok + "dir\\in" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("i")},
      {"00000000.DIR/descript.ion", F("00000000.FIC in\r\n")},
      {"descript.ion", F("00000000.DIR dir\\\r\n")}}},
    {"sized_links",
     directory("d/") + header("d/hard", '1', octal_size(700), "d/in") + file("d/in", "i") +
         header("sym", '2', octal_size(4), "d/in") + file("top", "t") + end(),
     "d\\" + dir_ok + "d\\hard" + unsupported + "d\\in" + file_ok + "sym" + unsupported + "top" +
         file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("i")},
      {"00000000.DIR/descript.ion", F("00000000.FIC in\r\n")},
      {"00000000.FIC", F("t")},
      {"descript.ion", F("00000000.DIR d\\\r\n00000000.FIC top\r\n")}}},
    // A line feed in a name would forge a second description line.
    {"control_bytes_in_names",
     file("evil\n00000001.FIC forged\x1b[1m", "e") + file("b\x7f", "") + end(),
     "evil?00000001.FIC forged?[1m" + file_ok + "b?" + file_ok,
     {{"00000000.FIC", F("e")},
      {"00000001.FIC", F("")},
      {"descript.ion", F("00000000.FIC evil?00000001.FIC forged?[1m\r\n00000001.FIC b?\r\n")}}},
    {"spaces_and_high_bytes",
     file("Read Me First.txt", "r") + file("caf\x82\xc3\xa9\xff", "c") + end(),
     "Read Me First.txt" + file_ok + "caf\x82\xc3\xa9\xff" + file_ok,
     {{"00000000.FIC", F("r")},
      {"00000001.FIC", F("c")},
      {"descript.ion",
       F("00000000.FIC Read Me First.txt\r\n00000001.FIC caf\x82\xc3\xa9\xff\r\n")}}},
    {"hundred_byte_name",
     header(std::string(100, 'n'), '0', octal_size(1)) + std::string("x") + std::string(511, '\0') +
         end(),
     std::string(100, 'n') + file_ok,
     {{"00000000.FIC", F("x")},
      {"descript.ion", F("00000000.FIC " + std::string(100, 'n') + "\r\n")}}},
    {"zero_record_ends_every_pass",
     directory("a/") + directory("a/b/") + std::string(512, '\0') + file("a/b/late", "l") + end(),
     "a\\" + dir_ok + "a\\b\\" + dir_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/descript.ion", F("00000000.DIR b\\\r\n")},
      {"descript.ion", F("00000000.DIR a\\\r\n")}}},
    {"empty_archive", "", "", {}},
    {"cut_inside_a_header",
     file("one", "1") + file("two", "2").substr(0, 300),
     "one" + file_ok + cut_message,
     {{"00000000.FIC", F("1")}, {"descript.ion", F("00000000.FIC one\r\n")}},
     1},
    // The archive ends inside the data: every byte that arrived is kept, and the
    // line says the archive is cut.
    {"cut_inside_data",
     file("one", "1") + file("two", pattern(2000, 7)).substr(0, 512 + 1300),
     "one" + file_ok + "two: Extraction du fichier ..." + cut_message,
     {{"00000000.FIC", F("1")},
      {"00000001.FIC", F(pattern(1300, 7))},
      {"descript.ion", F("00000000.FIC one\r\n00000001.FIC two\r\n")}},
     1},
    // Only the zero fill is missing: the file is whole and the walk ends there.
    {"cut_inside_zero_fill",
     file("one", "1").substr(0, 512 + 1),
     "one" + file_ok,
     {{"00000000.FIC", F("1")}, {"descript.ion", F("00000000.FIC one\r\n")}}},
};

class ExtractTest : public Sandbox, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ExtractTest, MakesExactlyThisTree) {
  const ExtractCase &c = GetParam();
  Outcome run = zorv({"x", archive(c.archive)});
  EXPECT_EQ(run.out, banner + c.console);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(same_tree(c.tree, snapshot(work)));
}

INSTANTIATE_TEST_SUITE_P(Extraction, ExtractTest, ::testing::ValuesIn(extract_cases),
                         [](const ::testing::TestParamInfo<ExtractCase> &info) {
                           return std::string(info.param.label);
                         });

TEST_F(Sandbox, CountersRunPastNinePerDirectory) {
  std::string tar;
  std::string console = banner;
  for (int i = 0; i < 12; i++) {
    tar += file("f" + std::to_string(i), std::to_string(i));
    console += "f" + std::to_string(i) + file_ok;
  }
  for (int i = 0; i < 11; i++) {
    tar += directory("d" + std::to_string(i) + "/");
    console += "d" + std::to_string(i) + "\\" + dir_ok;
  }
  Outcome run = zorv({"x", archive(tar + end())});
  EXPECT_EQ(run.out, console);
  auto tree = snapshot(work);
  EXPECT_EQ(tree["00000011.FIC"], F("11"));
  EXPECT_EQ(tree["00000010.DIR"], D);
  EXPECT_EQ(tree.count("00000012.FIC"), 0u);
}

// Names that point elsewhere are only descriptions: nothing is written outside
// the starting directory, links are not made, and no file is named after them.
TEST_F(Sandbox, HostileNamesStayInside) {
  const std::string hundred = "../../../../../../../../../../../../../../../../../../../../"
                              "../../../../../../../../../../../../../x";
  ASSERT_EQ(hundred.size(), 100u);
  std::string hundred_shown = hundred;
  for (char &c : hundred_shown)
    if (c == '/')
      c = '\\';
  std::string tar = file("../escaped", "1") + file("../../etc/zorv-passwd", "2") +
                    file("/tmp/zorv-absolute", "3") + file("C:\\AUTOEXEC.BAT", "4") +
                    directory("../up/") + file("../up/../../x", "5") +
                    header("evil-link", '2', octal_size(0), "/etc/passwd") +
                    header("up-link", '2', octal_size(0), "../../outside") +
                    header("hard", '1', octal_size(0), "/etc/shadow") + file("../evil-link", "6") +
                    file("..\n/x\x1b", "7") + header(hundred, '0', octal_size(1)) + "8" +
                    std::string(511, '\0') + end();
  std::string tar_path = archive(tar);
  auto before = snapshot(root);
  Outcome run = zorv({"x", tar_path});
  EXPECT_EQ(run.err, "");
  Tree outside_before, outside_after;
  for (const auto &item : before)
    if (item.first.rfind("out/", 0) != 0)
      outside_before.insert(item);
  for (const auto &item : snapshot(root))
    if (item.first.rfind("out/", 0) != 0)
      outside_after.insert(item);
  EXPECT_TRUE(same_tree(outside_before, outside_after));
  // Every level, ".." and "C:" included, is a numbered directory inside the
  // starting one, described by its bytes.
  Tree got = snapshot(work);
  EXPECT_EQ(got["descript.ion"], F("00000000.DIR ..\\\r\n"
                                   "00000001.DIR tmp\\\r\n"
                                   "00000002.DIR C:\\\r\n"
                                   "00000003.DIR ..?\\\r\n"));
  EXPECT_EQ(got["00000000.DIR/descript.ion"], F("00000000.FIC escaped\r\n"
                                                "00000000.DIR ..\\\r\n"
                                                "00000001.DIR up\\\r\n"
                                                "00000001.FIC evil-link\r\n"));
  EXPECT_EQ(got["00000003.DIR/descript.ion"], F("00000000.FIC x?\r\n"));
  std::vector<ModelEntry> entries = {{"../escaped", "1"}, {"../../etc/zorv-passwd", "2"},
                                     {"/tmp/zorv-absolute", "3"}, {"C:\\AUTOEXEC.BAT", "4"},
                                     {"../up/", ""}, {"../up/../../x", "5"},
                                     {"../evil-link", "6"}, {"..\n/x\x1b", "7"},
                                     {hundred, "8"}};
  EXPECT_TRUE(same_tree(model_extraction(entries).tree, got));
  EXPECT_NE(access("/tmp/zorv-absolute", F_OK), 0);
}

} // namespace
} // namespace tartest
