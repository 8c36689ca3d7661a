// The d command on crafted archives: what it lists, and where it stops.

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

struct ListCase {
  const char *label;
  std::string archive;
  std::string listing; // after the banner
};

// Test names carry the row's label; so does the parameter gtest prints.
void PrintTo(const ListCase &row, std::ostream *out) { *out << row.label; }

const std::string three =
    file("readme.txt", pattern(100)) + directory("docs/") + file("docs/a.txt", "a") + end();
// Data that looks like headers: a walk that read it as records would list "ghost".
const std::string ghost_data = file("ghost", "boo") + file("ghost2", "");

const ListCase list_cases[] = {
    {"nested_names_with_backslashes", three, "readme.txt\ndocs\\\ndocs\\a.txt\n"},
    {"empty_file", "", ""},
    {"shorter_than_a_record", std::string(300, 'x'), ""},
    {"starts_with_zero_record", std::string(512, '\0') + three, ""},
    // The first zero record ends the listing, whatever follows it.
    {"zero_record_then_more", file("one", "1") + std::string(512, '\0') + file("two", "2") + end(),
     "one\n"},
    {"no_end_records", file("one", "1") + file("two", "22"), "one\ntwo\n"},
    // A piece shorter than a record after the last one is a header cut short.
    {"trailing_piece_told_as_cut", file("one", "1") + std::string(100, 'x'), "one\n" + cut_message},
    {"cut_inside_data", cut(file("one", "1") + file("big", pattern(5000)), 512 + 512 + 512 + 700),
     "one\nbig\n"},
    {"cut_inside_header", cut(file("one", "1") + file("two", "2"), 1024 + 300),
     "one\n" + cut_message},
    {"hundred_byte_name", header(std::string(100, 'n'), '0', octal_size(0)) + end(),
     std::string(100, 'n') + "\n"},
    {"every_type_listed_by_name",
     header("link", '2', octal_size(0)) + header("hard", '1', octal_size(0)) +
         header("tty", '3', octal_size(0)) + header("disk", '4', octal_size(0)) +
         header("fifo", '6', octal_size(0)) + header("old", '\0', octal_size(0)) + end(),
     "link\nhard\ntty\ndisk\nfifo\nold\n"},
    // Links and directories store no data: whatever their size field says, the
    // record after the header is the next header.
    {"sized_directory", header("dir/", '5', octal_size(4096)) + file("dir/after", "a") + end(),
     "dir\\\ndir\\after\n"},
    {"sized_hard_link", header("hard", '1', octal_size(700), "t") + file("after", "a") + end(),
     "hard\nafter\n"},
    {"sized_symbolic_link", header("sym", '2', octal_size(6), "target") + file("after", "") + end(),
     "sym\nafter\n"},
    // Every other type's data is passed over by its size, never read as headers.
    {"vendor_type_with_data", entry("vendor", 'Z', ghost_data) + file("after", "") + end(),
     "vendor\nafter\n"},
    {"fifo_with_data", entry("fifo", '6', ghost_data) + file("after", "") + end(),
     "fifo\nafter\n"},
    {"size_without_digits", header("nul", '0', std::string(12, '\0')) + file("next", "") + end(),
     "nul\nnext\n"},
    // Sizes far beyond the file: the move ends at the end of the file, never
    // going round to a record already read.
    {"largest_octal_size", header("huge", '0', "77777777777") + ghost_data, "huge\n"},
    {"base256_saturated_size",
     header("huge", '0', std::string("\x80") + std::string(11, '\xFF')) + ghost_data, "huge\n"},
    {"negative_base256_size",
     header("neg", '0', std::string(12, '\xFF')) + file("next", "") + end(), "neg\nnext\n"},
    // Control bytes would reach the terminal; bytes from 0x80 are the name's own.
    {"control_bytes_shown_as_question_marks", file(std::string("a\x1b[2J\nb\x7f\x01"), "") + end(),
     "a?[2J?b??\n"},
    {"high_bytes_unchanged", file("caf\x82 \xc3\xa9\xff", "") + end(), "caf\x82 \xc3\xa9\xff\n"},
};

class ListTest : public Sandbox, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, ListsExactly) {
  Outcome run = zorv({"d", archive(GetParam().archive)});
  EXPECT_EQ(run.out, banner + GetParam().listing);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, GetParam().listing.find("ZORV erreur") == std::string::npos ? 0 : 1);
  EXPECT_TRUE(snapshot(work).empty()) << "the listing changes nothing on disk";
}

INSTANTIATE_TEST_SUITE_P(Listing, ListTest, ::testing::ValuesIn(list_cases),
                         [](const ::testing::TestParamInfo<ListCase> &info) {
                           return std::string(info.param.label);
                         });

} // namespace
} // namespace tartest
