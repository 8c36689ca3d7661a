// "descript.ion" as 4DOS reads it: lines appended at the byte end, CR LF.

#include <cstring>
#include "extract/description_file.h"
#include "in_process.h"
#include "platform/platform.h"

namespace tartest {
namespace {

struct DescriptionCase {
  const char *label;
  std::string before; // the file's bytes beforehand; "-" for no file
  const char *description;
  std::string after;
};

// Test names carry the row's label; so does the parameter gtest prints.
void PrintTo(const DescriptionCase &row, std::ostream *out) { *out << row.label; }

const DescriptionCase description_cases[] = {
    {"new_file", "-", "a.txt", "00000000.FIC a.txt\r\n"},
    {"follows_existing_lines", "X.BAT batch file\r\n", "a.txt",
     "X.BAT batch file\r\n00000000.FIC a.txt\r\n"},
    // Nothing is added in front: a last line without its end is joined.
    {"last_line_without_end", "X.BAT batch", "a.txt", "X.BAT batch00000000.FIC a.txt\r\n"},
    {"end_of_file_mark_stays", "X.BAT x\r\n\x1a", "a.txt",
     "X.BAT x\r\n\x1a"
     "00000000.FIC a.txt\r\n"},
    {"empty_description", "-", "", "00000000.FIC \r\n"},
    {"spaces_kept", "-", "Read Me First.txt", "00000000.FIC Read Me First.txt\r\n"},
    {"high_bytes_kept", "-", "\x82\xe9\xff", "00000000.FIC \x82\xe9\xff\r\n"},
    {"control_bytes_as_question_marks", "-", "a\r\nb\tc\x1b", "00000000.FIC a??b?c?\r\n"},
    {"longer_than_a_name", "-", nullptr, ""},
};

class DescriptionTest : public InProcess, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionTest, AppendsOneLine) {
  const DescriptionCase &c = GetParam();
  if (c.before != "-")
    write_file("descript.ion", c.before);
  std::string long_text(300, 'L');
  const char *description = c.description != nullptr ? c.description : long_text.c_str();
  std::string want = c.description != nullptr ? c.after : "00000000.FIC " + long_text + "\r\n";
  ASSERT_EQ(append_description("00000000.FIC", description, static_cast<uint32_t>(std::strlen(description))), 1);
  ASSERT_EQ(close_descriptions(), 1);
  EXPECT_EQ(read_file("descript.ion"), want);
}

INSTANTIATE_TEST_SUITE_P(DescriptionFile, DescriptionTest, ::testing::ValuesIn(description_cases),
                         [](const ::testing::TestParamInfo<DescriptionCase> &info) {
                           return std::string(info.param.label);
                         });

using DescriptionFile = InProcess;

TEST_F(DescriptionFile, SameNameTwiceGivesTwoLines) {
  ASSERT_EQ(append_description("00000000.FIC", "one", 3), 1);
  ASSERT_EQ(append_description("00000000.FIC", "two", 3), 1);
  // Each line is in the file as soon as it is written, the file still open.
  EXPECT_EQ(read_file("descript.ion"), "00000000.FIC one\r\n00000000.FIC two\r\n");
  ASSERT_EQ(close_descriptions(), 1);
}

TEST_F(DescriptionFile, UnopenableFileReturnsZero) {
  ASSERT_EQ(::mkdir("descript.ion", 0755), 0);
  EXPECT_EQ(append_description("00000000.FIC", "one", 3), 0);
}

} // namespace
} // namespace tartest
