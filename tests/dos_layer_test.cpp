// The DOS layer of ZORV.COM, run on the host against a recording stand-in for
// int 21h: what it asks DOS for, register by register. DOSBox cannot show some
// of it (it ignores attribute changes), and none of it as plainly.

#include <gtest/gtest.h>

#include <zlib.h>

#include "fake_dos.h"
#include "inflate_reference.h"
#include "decode/decoder.h"
#include "platform/path_limit.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace decode {
extern const decoder inflate_decoder;
}

namespace {

using fakedos::calls_to;
using fakedos::dos;

class DosLayer : public ::testing::Test {
protected:
  void SetUp() override { fakedos::reset(); }
  void TearDown() override { platform::finish(); }
};

// ZORV.COM decodes gzip with its own inflate; the other compressions are named
// by their first bytes, and a tar archive is read from its first byte.
TEST_F(DosLayer, CompressedArchivesAreRecognisedByTheirFirstBytes) {
  const std::string tar_like(600, 'z');
  const struct {
    std::string bytes;
    const char *missing; // the format named, 0 when the archive is read
    std::string read;    // what reading it gives
  } cases[] = {
      {tartest::zlib_gzip(tar_like, 6, Z_DEFAULT_STRATEGY), nullptr, tar_like},
      {std::string("BZh91AY&SY") + tar_like, "bzip2", ""},
      {std::string("\xfd" "7zXZ\0\0\x04", 8) + tar_like, "xz", ""},
      {std::string("\x28\xb5\x2f\xfd\x24\0", 6) + tar_like, "zstd", ""},
      {std::string("BZh91AY&SX") + tar_like, nullptr, "BZh91AY&SX" + tar_like},
      {std::string("\x1f\x8b\x07", 3) + tar_like, nullptr, "\x1f\x8b\x07" + tar_like},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 10));
    fakedos::reset();
    dos.files["A.TGZ"] = c.bytes;
    platform::File *file = platform::open_read("A.TGZ");
    ASSERT_NE(file, nullptr);
    const char *format = platform::missing_decoder(file);
    if (c.missing == nullptr) {
      EXPECT_EQ(format, nullptr);
      std::string all(c.read.size() + 1, '\0');
      ASSERT_EQ(platform::read(file, &all[0], static_cast<uint32_t>(all.size())), c.read.size());
      all.resize(c.read.size());
      EXPECT_TRUE(all == c.read);
      EXPECT_EQ(platform::damaged(file), 0);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_STREQ(format, c.missing);
    }
    platform::close(file);
  }
}

// A .TGZ when DOS has less than the inflate's 32 KiB: the archive says so at
// its open, and nothing is read from it.
TEST_F(DosLayer, GzipWithoutMemoryForTheWindowIsToldAtTheOpen) {
  dos.files["A.TGZ"] = tartest::zlib_gzip(std::string(5000, 'a'), 6, Z_DEFAULT_STRATEGY);
  dos.free_paragraphs = 2047;
  platform::File *file = platform::open_read("A.TGZ");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::decoder_without_memory(file), 1);
  EXPECT_EQ(platform::missing_decoder(file), nullptr);
  platform::close(file);
  EXPECT_EQ(calls_to(0x49).size(), 0u);
}

// The data of a big file goes from the archive to its file through a block
// asked of DOS, in calls of 127 sectors at DS = the block, given back at the
// end. Every archive is read ahead through a second block; a bare one's data
// past it is read into the first and written from it, and a gzip'd one's
// decoded data gathers in the first before each write.
TEST_F(DosLayer, BigFilesMoveThroughBlocksAskedOfDos) {
  std::string data;
  for (int i = 0; data.size() < 300000; i++)
    data += std::to_string(i) + ",";
  const std::string tar = std::string(512, 'h') + data;
  const struct {
    const char *label;
    std::string archive;
    std::size_t blocks; // asked of DOS: the transfer block; the window and the read-ahead one
    int far_reads;      // reads at DS = a block
    int far_writes;     // writes at DS = a block
  } cases[] = {
      // The first bytes, which the archive buffer held, gather in the block
      // and go out from it before the rest.
      {"bare", tar, 2, 5, 5},
      {"gzip", tartest::zlib_gzip(tar, 1, Z_DEFAULT_STRATEGY), 3, 0, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    fakedos::reset();
    dos.files["A.TAR"] = c.archive;
    platform::File *archive = platform::open_read("A.TAR");
    platform::File *out = platform::create_new("00000000.FIC");
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(out, nullptr);
    char header[512];
    ASSERT_EQ(platform::read(archive, header, 512), 512u);
    ASSERT_EQ(platform::copy(archive, out, data.size()), data.size());
    ASSERT_EQ(platform::close(out), 1);
    EXPECT_TRUE(dos.files["00000000.FIC"] == data);
    auto allocate = calls_to(0x48);
    ASSERT_EQ(allocate.size(), c.blocks);
    int far_reads = 0, far_writes = 0;
    for (const auto &call : dos.calls) {
      if (call.ds == 0)
        continue;
      // Inside a block: from its start, or (the rest of what was read ahead)
      // from where the archive's reads stopped in it.
      EXPECT_LE(static_cast<uint32_t>(call.dx) + call.cx, 0xFE00u);
      far_reads += (call.ax >> 8) == 0x3F;
      far_writes += (call.ax >> 8) == 0x40;
    }
    if (c.far_reads > 0)
      EXPECT_EQ(far_reads, c.far_reads) << "the archive, 65,024 bytes at a time";
    else
      EXPECT_GE(far_reads, 2) << "the compressed bytes, read ahead 65,024 at a time";
    EXPECT_EQ(far_writes, c.far_writes);
    platform::close(archive);
    platform::finish();
    EXPECT_EQ(calls_to(0x49).size(), calls_to(0x48).size()) << "every block given back";
  }
}

// Without memory for the blocks, the same bytes go through the archive buffer;
// a disk that fills takes what fits, and the copy says how much.
TEST_F(DosLayer, BigFilesWithoutTheBlockOrRoomOnTheDisk) {
  const std::string data(200000, 'd');
  const struct {
    const char *label;
    uint16_t free_paragraphs;
    uint32_t disk_room;
    bool gzip;
  } cases[] = {
      {"no memory for the block", 0, 0xFFFFFFFF, false},
      {"the block, and a disk that fills", 0x8000, 150000, false},
      {"no block, and a disk that fills", 0, 150000, false},
      {"gzip: only the window, no other block", 2048, 0xFFFFFFFF, true},
      {"gzip: the blocks, and a disk that fills", 0x8000, 150000, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    fakedos::reset();
    dos.free_paragraphs = c.free_paragraphs;
    dos.disk_room = c.disk_room;
    dos.files["A.TAR"] = c.gzip ? tartest::zlib_gzip(data, 6, Z_DEFAULT_STRATEGY) : data;
    platform::File *archive = platform::open_read("A.TAR");
    platform::File *out = platform::create_new("00000000.FIC");
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(out, nullptr);
    uint64_t expected = std::min<uint64_t>(data.size(), c.disk_room);
    EXPECT_EQ(platform::copy(archive, out, data.size()), expected);
    platform::close(out);
    EXPECT_EQ(dos.files["00000000.FIC"], data.substr(0, expected));
    if (c.free_paragraphs <= 2048)
      for (const auto &call : dos.calls)
        EXPECT_EQ(call.ds, 0);
    platform::finish();
  }
}

TEST_F(DosLayer, HiddenMarkAsksForExactly0x02) {
  ASSERT_EQ(platform::set_hidden("descript.ion"), 1);
  ASSERT_EQ(dos.calls.size(), 1u);
  EXPECT_EQ(dos.calls[0].ax, 0x4301);
  EXPECT_EQ(dos.calls[0].cx, 0x0002);
  EXPECT_EQ(dos.calls[0].data, "descript.ion");
}

TEST_F(DosLayer, ConsoleLineEndsAreCrLfOnHandle1) {
  platform::console_text("a\nb\n");
  platform::console_flush();
  auto writes = calls_to(0x40);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bx, 1);
  EXPECT_EQ(writes[0].data, "a\r\nb\r\n");
}

TEST_F(DosLayer, AppendWritesAtTheEndOfAnExistingFile) {
  dos.files["descript.ion"] = "X.BAT x\r\n\x1a";
  platform::File *file = platform::open_append("descript.ion");
  ASSERT_NE(file, nullptr);
  platform::write(file, "L\r\n", 3);
  ASSERT_EQ(platform::close(file), 1);
  EXPECT_EQ(dos.files["descript.ion"], "X.BAT x\r\n\x1aL\r\n");
  EXPECT_EQ(dos.calls[0].ax, 0x3D01) << "opened for writing";
  EXPECT_EQ(dos.calls[1].ax, 0x4202) << "then moved to the end";
  EXPECT_EQ(dos.calls[1].cx, 0);
  EXPECT_EQ(dos.calls[1].dx, 0);
}

// A description line is on the disk before what it names is made: committed
// (68h) while the file stays open for the next line, not closed.
TEST_F(DosLayer, CommitKeepsTheFileOpen) {
  dos.files["descript.ion"] = "A x\r\n";
  platform::File *file = platform::open_append("descript.ion");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::size(file), 5u);
  platform::write(file, "L\r\n", 3);
  ASSERT_EQ(platform::commit(file), 1);
  EXPECT_EQ(dos.files["descript.ion"], "A x\r\nL\r\n");
  ASSERT_EQ(calls_to(0x68).size(), 1u);
  EXPECT_TRUE(calls_to(0x3E).empty()) << "committed, not closed";
  EXPECT_EQ(platform::size(file), 8u);
  platform::write(file, "M\r\n", 3);
  ASSERT_EQ(platform::commit(file), 1);
  EXPECT_EQ(dos.files["descript.ion"], "A x\r\nL\r\nM\r\n");
  EXPECT_EQ(calls_to(0x3D).size(), 1u) << "opened once for both lines";
}

// A line the full disk takes only part of is cut off: the pointer moved to
// where the line started (4200h), then a write of 0 bytes.
TEST_F(DosLayer, LineCutByAFullDiskIsCutBack) {
  dos.files["descript.ion"] = "A x\r\n";
  platform::File *file = platform::open_append("descript.ion");
  ASSERT_NE(file, nullptr);
  dos.disk_room = 4;
  platform::write(file, "00000001.FIC long name\r\n", 24);
  EXPECT_EQ(platform::commit(file), 0);
  EXPECT_EQ(dos.files["descript.ion"], "A x\r\n0000");
  ASSERT_EQ(platform::cut_back(file, 5), 1);
  EXPECT_EQ(dos.files["descript.ion"], "A x\r\n");
  auto moves = calls_to(0x42);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().ax, 0x4200);
  EXPECT_EQ(moves.back().dx, 5);
  auto writes = calls_to(0x40);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().cx, 0);
  platform::close(file);
}

TEST_F(DosLayer, AppendCreatesOnlyAMissingFile) {
  ASSERT_NE(platform::open_append("descript.ion"), nullptr);
  platform::finish();
  ASSERT_EQ(calls_to(0x5B).size(), 1u);
  EXPECT_EQ(calls_to(0x5B)[0].cx, 0);
  EXPECT_TRUE(calls_to(0x3C).empty()) << "3Ch would cut an existing file";
}

TEST_F(DosLayer, AppendRefusedForAnotherReasonCreatesNothing) {
  dos.files["descript.ion"] = "keep\r\n";
  dos.refuse["descript.ion"] = 0x05; // access denied
  EXPECT_EQ(platform::open_append("descript.ion"), nullptr);
  EXPECT_TRUE(calls_to(0x5B).empty());
  EXPECT_TRUE(calls_to(0x3C).empty());
  EXPECT_EQ(dos.files["descript.ion"], "keep\r\n");
}

TEST_F(DosLayer, OutputFilesAreCreatedNewOnly) {
  dos.files["00000000.FIC"] = "earlier";
  EXPECT_EQ(platform::create_new("00000000.FIC"), nullptr);
  EXPECT_EQ(dos.files["00000000.FIC"], "earlier");
  EXPECT_NE(platform::create_new("00000001.FIC"), nullptr);
  EXPECT_TRUE(calls_to(0x3C).empty());
}

// An output file's bytes gather in the block asked of DOS: FreeDOS pays for
// every write.
TEST_F(DosLayer, WritesGoOutInBlockSizedCallsNeverEmpty) {
  platform::File *file = platform::create_new("00000000.FIC");
  ASSERT_NE(file, nullptr);
  std::string piece(512, 'p');
  for (int i = 0; i < 200; i++)
    ASSERT_EQ(platform::write(file, piece.data(), 512), 512u);
  ASSERT_EQ(platform::close(file), 1);
  EXPECT_EQ(dos.files["00000000.FIC"], std::string(200 * 512, 'p'));
  auto writes = calls_to(0x40);
  EXPECT_EQ(writes.size(), (200u * 512 + 65023) / 65024);
  for (const auto &w : writes)
    EXPECT_GT(w.cx, 0);
}

// A file's date and time are set on its handle after its last write and
// before its close: a zip's DOS date and time as they stand, a tar's Unix
// time as UTC within what FAT holds, odd seconds rounded down.
TEST_F(DosLayer, FileDatesSetBeforeTheClose) {
  auto dos_time = [](int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
           static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  };
  const struct {
    const char *label;
    platform::file_time time;
    uint32_t want; // date << 16 | time; 0: no call
  } cases[] = {
      {"zip's DOS time, whatever else", {1, 0, 0, 1, 5, 1, 0x12345678}, 0x12345678},
      {"Unix time", {1, 1234567891, 0, 0, 0, 0, 0}, dos_time(2009, 2, 13, 23, 31, 30)},
      {"leap day", {1, 951782400, 0, 0, 0, 0, 0}, dos_time(2000, 2, 29, 0, 0, 0)},
      // Years go four at a step where each four hold one leap day.
      {"end of the first four years", {1, 441763199, 0, 0, 0, 0, 0}, dos_time(1983, 12, 31, 23, 59, 58)},
      {"start of the next four", {1, 441763200, 0, 0, 0, 0, 0}, dos_time(1984, 1, 1, 0, 0, 0)},
      {"today", {1, 1797571812, 0, 0, 0, 0, 0}, dos_time(2026, 12, 18, 5, 30, 12)},
      {"leap day of 2096", {1, 3981355200, 0, 0, 0, 0, 0}, dos_time(2096, 2, 29, 12, 0, 0)},
      {"last day of 2096", {1, 4007750400, 0, 0, 0, 0, 0}, dos_time(2096, 12, 31, 0, 0, 0)},
      {"first day of 2097", {1, 4007836800, 0, 0, 0, 0, 0}, dos_time(2097, 1, 1, 0, 0, 0)},
      {"end of 2099", {1, 4102444799, 0, 0, 0, 0, 0}, dos_time(2099, 12, 31, 23, 59, 58)},
      {"2100 has no 29 February", {1, 4107542400, 0, 0, 0, 0, 0}, dos_time(2100, 3, 1, 0, 0, 0)},
      {"2104 has one", {1, 4233686400, 0, 0, 0, 0, 0}, dos_time(2104, 2, 29, 0, 0, 0)},
      {"before 1980", {1, -86400, 0, 0, 0, 0, 0}, dos_time(1980, 1, 1, 0, 0, 0)},
      {"after 2107", {1, 4354819199, 0, 0, 0, 0, 0}, dos_time(2107, 12, 31, 23, 59, 58)},
      {"no time", {0, 0, 0, 1, 5, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    fakedos::reset();
    platform::File *file = platform::create_new("00000000.FIC");
    ASSERT_NE(file, nullptr);
    platform::stamp(file, &c.time);
    ASSERT_EQ(platform::write(file, "data", 4), 4u);
    ASSERT_EQ(platform::close(file), 1);
    auto stamps = calls_to(0x57);
    if (c.want == 0) {
      EXPECT_TRUE(stamps.empty());
      continue;
    }
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(stamps[0].ax, 0x5701);
    EXPECT_EQ(static_cast<uint32_t>(stamps[0].dx) << 16 | stamps[0].cx, c.want);
    // After the last write, before the close.
    std::vector<uint8_t> order;
    for (const auto &call : dos.calls)
      if (call.ax >> 8 == 0x40 || call.ax >> 8 == 0x57 || call.ax >> 8 == 0x3E)
        order.push_back(static_cast<uint8_t>(call.ax >> 8));
    EXPECT_EQ(order, (std::vector<uint8_t>{0x40, 0x57, 0x3E}));
  }
}

TEST_F(DosLayer, ReadsComeInBufferSizedCalls) {
  dos.files["A.TAR"] = std::string(100000, 'r');
  platform::File *file = platform::open_read("A.TAR");
  ASSERT_NE(file, nullptr);
  char record[512];
  uint32_t total = 0;
  while (uint32_t got = platform::read(file, record, 512))
    total += got;
  EXPECT_EQ(total, 100000u);
  // Whole buffers, then the calls that find the end (one per read asked for).
  EXPECT_LE(calls_to(0x3F).size(),
            (100000u + sys::archive_buffer_size - 1) / sys::archive_buffer_size + 2);
}

// DOS moves by a signed 32-bit offset: a longer move is several forward steps,
// each at most 7FFFFFFFh, adding up to the distance.
TEST_F(DosLayer, LongMovesTakeSeveralForwardSteps) {
  dos.files["AUX"] = "";
  dos.devices["AUX"] = true; // no size known, so nothing is cut short
  platform::File *file = platform::open_read("AUX");
  ASSERT_NE(file, nullptr);
  uint64_t distance = (5ull << 30) + 3;
  ASSERT_EQ(platform::skip(file, distance), 1);
  uint64_t moved = 0;
  for (const auto &call : calls_to(0x42)) {
    ASSERT_EQ(call.ax, 0x4201) << "relative to the current position";
    uint32_t offset = (static_cast<uint32_t>(call.cx) << 16) | call.dx;
    EXPECT_GT(offset, 0u);
    EXPECT_LE(offset, 0x7FFFFFFFu);
    moved += offset;
  }
  EXPECT_EQ(moved, distance);
  EXPECT_EQ(calls_to(0x42).size(), 3u);
}

// The size of a file is learnt at the open, so that no move goes past its end
// (where a 32-bit position could wrap round to a record already read).
TEST_F(DosLayer, MovesStopAtTheEndOfAFile) {
  dos.files["A.TAR"] = std::string(70000, 'a');
  platform::File *file = platform::open_read("A.TAR");
  ASSERT_NE(file, nullptr);
  char record[512];
  ASSERT_EQ(platform::read(file, record, 512), 512u);
  std::size_t before = dos.calls.size();
  ASSERT_EQ(platform::skip(file, 0xFFFFFFFFFull), 1);
  uint64_t moved = 0;
  for (std::size_t i = before; i < dos.calls.size(); i++)
    if (dos.calls[i].ax == 0x4201)
      moved += (static_cast<uint32_t>(dos.calls[i].cx) << 16) | dos.calls[i].dx;
  // The first read brought a block of 65,024 bytes ahead: the move goes on
  // from there to the end, and no further.
  EXPECT_EQ(moved, 70000u - 65024u);
  EXPECT_EQ(platform::read(file, record, 512), 0u);
}

// A directory is made only when its path after the drive letter, leading
// backslash included, stays within 64 characters: the current directory's path
// comes from 47h, for the current drive.
TEST_F(DosLayer, DirectoryFitsUpToSixtyFourCharacters) {
  struct Depth {
    const char *label;
    std::string current; // as 47h gives it
    int fits;
  };
  const Depth cases[] = {
      {"root", "", 1},
      {"four levels from the root", "00000000.DIR\\00000000.DIR\\00000000.DIR", 1},
      {"64 characters", std::string(50, 'A'), 1},
      {"65 characters", std::string(51, 'A'), 0},
      {"63 characters", std::string(49, 'A'), 1},
      {"fifth level from the root", "00000000.DIR\\00000000.DIR\\00000000.DIR\\00000000.DIR", 0},
      {"fourth level from \\JEUX\\NOUVEAU",
       "JEUX\\NOUVEAU\\00000000.DIR\\00000000.DIR\\00000000.DIR", 0},
  };
  for (const Depth &c : cases) {
    SCOPED_TRACE(c.label);
    fakedos::reset();
    dos.current_directory = c.current;
    EXPECT_EQ(platform::directory_fits("00000000.DIR"), c.fits);
    ASSERT_EQ(calls_to(0x47).size(), 1u);
    EXPECT_EQ(calls_to(0x47)[0].dx & 0xFF, 0) << "the current drive";
  }
}

// When DOS cannot tell its current directory, making the directory decides.
TEST_F(DosLayer, DirectoryFitsWhenDosCannotTell) {
  dos.no_current_directory = true;
  dos.current_directory = std::string(60, 'A');
  EXPECT_EQ(platform::directory_fits("00000000.DIR"), 1);
}

// The Windows build asks the same of the whole path, drive included, against
// MAX_PATH less room for a name inside: 246 characters.
// The table of directories lives outside the program's segment: the .COM's
// block is cut to 64 KiB, 192 KiB are asked of DOS, and given back at the end.
TEST_F(DosLayer, TableIsABlockAskedOfDosAndGivenBack) {
  ASSERT_EQ(platform::table_grow(28), 1);
  auto resize = calls_to(0x4A);
  ASSERT_EQ(resize.size(), 1u);
  EXPECT_EQ(resize[0].bx, 0x1000);
  auto allocate = calls_to(0x48);
  ASSERT_EQ(allocate.size(), 1u);
  EXPECT_EQ(allocate[0].bx, 12288);
  // Bytes go there and come back, past the first 64 KiB too.
  const char bytes[] = "level bytes";
  platform::table_put(0, bytes, sizeof bytes);
  platform::table_put(70000, bytes, sizeof bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&dos.memory[fakedos::block_segment * 16u + 70000])),
            bytes);
  char back[sizeof bytes] = {};
  platform::table_get(70000, back, sizeof back);
  EXPECT_STREQ(back, bytes);
  EXPECT_EQ(platform::table_grow(12288 * 16), 1);
  EXPECT_EQ(platform::table_grow(12288 * 16 + 1), 0);
  EXPECT_EQ(calls_to(0x48).size(), 1u);
  platform::finish();
  auto release = calls_to(0x49);
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(release[0].es, fakedos::block_segment);
}

// With less memory the table takes the largest block DOS has; with none, it
// holds nothing, and the walk says so instead of writing anywhere.
TEST_F(DosLayer, TableTakesWhatDosHas) {
  dos.free_paragraphs = 100;
  EXPECT_EQ(platform::table_grow(1600), 1);
  EXPECT_EQ(platform::table_grow(1601), 0);
  auto allocate = calls_to(0x48);
  ASSERT_EQ(allocate.size(), 2u);
  EXPECT_EQ(allocate[1].bx, 100);
  platform::finish();
  fakedos::reset();
  dos.free_paragraphs = 0;
  EXPECT_EQ(platform::table_grow(28), 0);
  platform::finish();
  EXPECT_EQ(calls_to(0x49).size(), 0u);
}

// The own inflate with its window in memory asked of DOS: 32 KiB exactly,
// given back at the close; the bytes come out whole, and the window holds the
// last 32 KiB of them.
TEST_F(DosLayer, InflateWindowIsABlockAskedOfDos) {
  std::string data;
  for (int i = 0; data.size() < 100000; i++)
    data += "00000" + std::to_string(i * 7919 % 100003) + ".FIC r\x82pertoire\r\n";
  dos.files["A.TGZ"] = tartest::zlib_gzip(data, 9, Z_DEFAULT_STRATEGY);

  int handle;
  sys::ReadInfo info;
  ASSERT_EQ(sys::open_read("A.TGZ", &handle, &info), 1);
  static unsigned char bytes[512];
  decode::input in = {handle, bytes, sizeof bytes, 0, 0, 0};
  const decode::decoder &inflate = decode::inflate_decoder;
  ASSERT_EQ(inflate.open(), 1);
  auto allocate = calls_to(0x48);
  ASSERT_EQ(allocate.size(), 1u);
  EXPECT_EQ(allocate[0].bx, 2048);
  std::string out(data.size() + 10, '\0');
  uint32_t made = 0;
  int status = decode::going_on;
  while (status == decode::going_on || status == decode::member_done)
    made += inflate.read(&in, reinterpret_cast<unsigned char *>(&out[made]), 1000, &status);
  EXPECT_EQ(status, decode::ended);
  out.resize(made);
  EXPECT_TRUE(out == data);
  const unsigned char *window = &dos.memory[fakedos::block_segment * 16u];
  for (std::size_t i = data.size() - 32768; i < data.size(); i++)
    ASSERT_EQ(window[i % 32768], static_cast<unsigned char>(data[i])) << i;
  inflate.close();
  auto release = calls_to(0x49);
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(release[0].es, fakedos::block_segment);
  sys::close(handle);

  // Less than 32 KiB free: the decoder does not start, and holds nothing.
  fakedos::reset();
  dos.free_paragraphs = 2047;
  EXPECT_EQ(inflate.open(), 0);
  inflate.close();
  EXPECT_EQ(calls_to(0x49).size(), 0u);
}

TEST(WindowsPathLimit, DirectoryFitsUpTo246Characters) {
  struct Depth {
    const char *label;
    std::string current; // as GetCurrentDirectoryA gives it
    int fits;
  };
  const Depth cases[] = {
      {"drive root", "C:\\", 1},
      {"246 characters", "C:\\" + std::string(230, 'a'), 1},
      {"247 characters", "C:\\" + std::string(231, 'a'), 0},
      {"245 characters", "C:\\" + std::string(229, 'a'), 1},
      {"backslash at the end counted once", "C:\\" + std::string(230, 'a') + "\\", 1},
  };
  for (const Depth &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(path_fits(c.current.c_str(), "00000000.DIR", windows_path_limit), c.fits);
  }
}

} // namespace
