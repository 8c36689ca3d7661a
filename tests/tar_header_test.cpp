// The record reader: sizes, the moves over data, the name as the walks see it.

#include <cstdint>
#include <cstring>

#include "archive/tar_header.h"
#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

tar_header record_with_size(const std::string &size_field) {
  std::string bytes = header("f", '0', size_field);
  tar_header record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

struct SizeCase {
  const char *label;
  std::string field; // the 12 bytes of the size field (shorter: NUL-filled)
  int64_t size;
};

// Test names carry the row's label; so does the parameter gtest prints.
void PrintTo(const SizeCase &row, std::ostream *out) { *out << row.label; }

const SizeCase size_cases[] = {
    {"archiver_form", "00000000144", 100}, // control row: eleven digits and a NUL
    {"eight_zeros_144_space", std::string("00000000144 "), 100},
    {"blanks_before_digits", "        144 ", 100},
    {"tabs_before_digits", "\t\t144", 100},
    {"digits_end_at_first_non_octal", "144 777", 100},
    {"eight_ends_the_digits", "1448", 100},
    {"twelve_digits_no_terminator", "777777777777", (int64_t{1} << 36) - 1},
    {"largest_eleven_digits", "77777777777", (int64_t{1} << 33) - 1},
    {"two_gib", "20000000000", int64_t{1} << 31},
    {"all_nul", std::string(12, '\0'), 0},
    {"all_spaces", std::string(12, ' '), 0},
    {"minus_sign", "-0000000144", 0},
    {"plus_sign", "+0000000144", 0},
    {"letters", "abc", 0},
    // Base-256 (first byte 0x80): the last 11 bytes, big-endian.
    {"base256_eight_gib", std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), int64_t{1} << 33},
    {"base256_small", std::string("\x80\0\0\0\0\0\0\0\0\0\x01\x02", 12), 258},
    {"base256_largest_signed", std::string("\x80\0\0\0\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12),
     INT64_MAX},
    {"base256_saturates", std::string("\x80\0\0\x01\0\0\0\0\0\0\0\0", 12), INT64_MAX},
    {"base256_all_ones_saturates", std::string("\x80") + std::string(11, '\xFF'), INT64_MAX},
    {"base256_negative_is_zero", std::string(12, '\xFF'), 0},
};

class SizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTest, ParsesToNonNegative64Bits) {
  tar_header record = record_with_size(GetParam().field);
  EXPECT_EQ(parse_size(&record), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(SizeField, SizeTest, ::testing::ValuesIn(size_cases),
                         [](const ::testing::TestParamInfo<SizeCase> &info) {
                           return std::string(info.param.label);
                         });

TEST(SizeField, NeverReadsPastTheField) {
  // Digits right after the field belong to mtime and must not extend the size.
  std::string bytes = header("f", '0', "");
  bytes.replace(124, 12, "000000000001");
  bytes.replace(136, 12, "777777777777");
  tar_header record;
  std::memcpy(&record, bytes.data(), sizeof record);
  EXPECT_EQ(parse_size(&record), 1);
}

// Where the archive stands after a move: the next 8 bytes of a patterned file
// tell it.
class MoveTest : public Sandbox {
protected:
  platform::File *open_patterned(uint32_t length) {
    bytes = pattern(length);
    return platform::open_read(archive(bytes).c_str());
  }
  ::testing::AssertionResult stands_at(platform::File *file, uint64_t offset) {
    char next[8];
    if (platform::read(file, next, 8) != 8)
      return ::testing::AssertionFailure() << "short read";
    if (std::string(next, 8) != bytes.substr(offset, 8))
      return ::testing::AssertionFailure() << "not at " << offset;
    return ::testing::AssertionSuccess();
  }
  void TearDown() override {
    platform::finish();
    Sandbox::TearDown();
  }
  std::string bytes;
};

struct MoveCase {
  int64_t size;
  uint32_t entry_distance;
  uint32_t padding_distance;
};

TEST_F(MoveTest, EntryAndPaddingDistances) {
  const MoveCase cases[] = {
      {0, 0, 0},        {1, 512, 511},   {511, 512, 1},   {512, 512, 0},
      {513, 1024, 511}, {1024, 1024, 0}, {1536, 1536, 0}, {4095, 4096, 1},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    platform::File *file = open_patterned(16384);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(skip_entry(file, c.size), 1);
    EXPECT_TRUE(stands_at(file, c.entry_distance));
    platform::close(file);

    file = open_patterned(16384);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(skip_padding(file, c.size), 1);
    EXPECT_TRUE(stands_at(file, c.padding_distance));
    platform::close(file);
  }
}

TEST_F(MoveTest, MovesFromTheCurrentPositionAcrossTheReadBuffer) {
  platform::File *file = open_patterned(1 << 20);
  ASSERT_NE(file, nullptr);
  char record[512];
  ASSERT_EQ(platform::read(file, record, 512), 512u);
  // Past whatever the platform has buffered, then within it, then past the end.
  ASSERT_EQ(skip_entry(file, 600000), 1);
  EXPECT_TRUE(stands_at(file, 512u + 600064u));
  ASSERT_EQ(skip_padding(file, 1), 1);
  EXPECT_TRUE(stands_at(file, 512u + 600064u + 8u + 511u));
  ASSERT_EQ(skip_entry(file, INT64_MAX), 1);
  EXPECT_EQ(platform::read(file, record, 512), 0u);
  platform::close(file);
}

} // namespace
} // namespace tartest
