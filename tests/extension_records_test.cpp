// Records that describe the next entry (the POSIX prefix field, GNU long names,
// pax headers, old GNU sparse maps), crafted one rule at a time, malformed ones
// included: what `d` lists and what `x` makes of them.

#include <unistd.h>

#include <sstream>

#include "in_process.h"
#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

// One row gives the bytes of an archive and the names `d` must print for it. Both parameterized
// tests below run on every row, so a new row is checked by listing and by extraction without
// further code.
struct RecordCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits and underscores; gtest refuses other names.
  const char *label;
  // The raw bytes, closing zero records included: a row that leaves out end(), directly or through
  // `after`, does so to test an archive that stops early.
  std::string archive;
  // One name per line as the console shows it: slashes become backslashes and control bytes become
  // '?', so a stored "dir/in" is expected as "dir\in".
  std::string listing; // after the banner
};

// gtest finds this by argument lookup, so it has to stay in the namespace of RecordCase. Without
// it a failure would dump the bytes of the struct.
void PrintTo(const RecordCase &row, std::ostream *out) { *out << row.label; }

// Data that looks like headers: a walk that read it as records would list "ghost".
const std::string ghost_data = file("ghost", "boo") + file("ghost2", "");
// Closes most rows: if "after" is listed, the walk came out of the records before it on the right
// 512-byte boundary. It must stand last, since it carries the end of the archive, and above the
// table, whose rows copy it during static initialization in order of definition.
const std::string after = file("after", "a") + end();

// Builds an empty entry whose name is split as ustar does it. The prefix field starts at byte 345
// and holds 155 bytes, so a longer prefix would run into the padding at byte 500.
std::string posix(const std::string &prefix, const std::string &name) {
  return patched(header(name, '0', octal_size(0)), 345, prefix);
}

// A pax path of a 100 KB extended attribute's record, then the path.
const std::string big_attribute = pax_record("SCHILY.xattr.user.big", std::string(100000, 'v'));

// Distinct letters keep joined parts apart in the expected text: 155 times 'p', a backslash, then
// 100 times 'n' shows at once which field was cut or lost.
std::string a_name(std::size_t length, char letter = 'n') { return std::string(length, letter); }

const RecordCase record_cases[] = {
    {"control", file("plain", "p") + after, "plain\nafter\n"},
    // The POSIX prefix field and the name field make one name.
    {"posix_prefix_joined", posix("a/b", "file.txt") + after, "a\\b\\file.txt\nafter\n"},
    {"posix_prefix_of_155_bytes", posix(a_name(155, 'p'), a_name(100)) + after,
     a_name(155, 'p') + "\\" + a_name(100) + "\nafter\n"},
    {"posix_empty_prefix", posix("", "file.txt") + after, "file.txt\nafter\n"},
    // GNU and old records hold other things where POSIX has the prefix.
    {"gnu_magic_keeps_name_alone",
     patched(patched(header("file.txt", '0', octal_size(0)), 257, std::string("ustar  \0", 8)), 345,
             "atime") +
         after,
     "file.txt\nafter\n"},
    {"old_record_keeps_name_alone",
     patched(patched(header("file.txt", '0', octal_size(0)), 257, std::string(8, '\0')), 345,
             "junk") +
         after,
     "file.txt\nafter\n"},

    // GNU long names.
    {"long_name", long_name(a_name(300)) + file("cut", "x") + after, a_name(300) + "\nafter\n"},
    {"long_name_on_directory", long_name("d/" + a_name(150) + "/") + directory("cut") + after,
     "d\\" + a_name(150) + "\\\nafter\n"},
    {"long_name_ends_at_nul",
     entry("././@LongLink", 'L', std::string("abc\0def", 7)) + file("cut", "x") + after,
     "abc\nafter\n"},
    {"empty_long_name_is_absent", long_name("") + file("own", "x") + after, "own\nafter\n"},
    {"last_long_name_counts", long_name("first") + long_name("second") + file("own", "x") + after,
     "second\nafter\n"},
    {"empty_long_name_leaves_earlier_one",
     long_name("first") + long_name("") + file("own", "x") + after, "first\nafter\n"},
    {"long_name_for_next_entry_only",
     long_name("long") + file("one", "1") + file("two", "2") + end(), "long\ntwo\n"},
    {"long_name_cut_to_4095_bytes", long_name(a_name(5000)) + file("own", "x") + after,
     a_name(4095) + "\nafter\n"},
    {"long_name_of_4095_bytes_whole", long_name(a_name(4095, 'w')) + file("own", "x") + after,
     a_name(4095, 'w') + "\nafter\n"},
    {"long_link_name_is_read_and_unused", long_name("target-name", 'K') + file("own", "x") + after,
     "own\nafter\n"},
    {"long_name_with_base256_size",
     patched(long_name("b256"), 124, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x05", 12)) +
         file("own", "x") + after,
     "b256\nafter\n"},
    {"long_name_control_bytes_shown", long_name("a\x1b[2Jb") + file("own", "x") + after,
     "a?[2Jb\nafter\n"},

    // pax headers.
    {"pax_path", pax_header(pax_record("path", "dir/" + a_name(200))) + file("own", "x") + after,
     "dir\\" + a_name(200) + "\nafter\n"},
    {"solaris_pax_path", pax_header(pax_record("path", "sol"), 'X') + file("own", "x") + after,
     "sol\nafter\n"},
    {"pax_path_beats_later_long_name",
     pax_header(pax_record("path", "pax")) + long_name("gnu") + file("own", "x") + after,
     "pax\nafter\n"},
    {"pax_path_beats_earlier_long_name",
     long_name("gnu") + pax_header(pax_record("path", "pax")) + file("own", "x") + after,
     "pax\nafter\n"},
    {"last_pax_path_counts",
     pax_header(pax_record("path", "one") + pax_record("path", "two")) + file("own", "x") + after,
     "two\nafter\n"},
    {"empty_pax_path_ignored", pax_header(pax_record("path", "")) + file("own", "x") + after,
     "own\nafter\n"},
    {"empty_path_leaves_earlier_one",
     pax_header(pax_record("path", "kept") + pax_record("path", "")) + file("own", "x") + after,
     "kept\nafter\n"},
    {"pax_path_ends_at_nul",
     pax_header(pax_record("path", std::string("abc\0def", 7))) + file("own", "x") + after,
     "abc\nafter\n"},
    {"pax_path_cut_to_4095_bytes",
     pax_header(pax_record("path", a_name(6000))) + file("own", "x") + after,
     a_name(4095) + "\nafter\n"},
    {"pax_path_after_100_kb_attribute",
     pax_header(big_attribute + pax_record("path", "far")) + file("own", "x") + after,
     "far\nafter\n"},
    {"other_keys_ignored",
     pax_header(pax_record("mtime", "1.5") + pax_record("linkpath", "l") +
                pax_record("pathx", "no") + pax_record("pat", "no")) +
         file("own", "x") + after,
     "own\nafter\n"},
    {"pax_for_next_entry_only",
     pax_header(pax_record("path", "long")) + file("one", "1") + file("two", "2") + end(),
     "long\ntwo\n"},
    {"global_header_unused",
     pax_header(pax_record("path", "global"), 'g') + file("own", "x") + after, "own\nafter\n"},
    // Several pax headers before one entry: the last one replaces all that
    // the earlier ones said, as GNU tar reads them (Go's pax-multi-hdrs.tar).
    {"last_pax_header_counts_whole",
     pax_header(pax_record("path", "PAX1")) + pax_header(pax_record("path", "PAX2")) +
         pax_header(pax_record("linkpath", "PAX3")) + pax_header(pax_record("linkpath", "PAX4")) +
         header("bar", '2', octal_size(0), "PAX4") + after,
     "bar\nafter\n"},
    {"later_pax_header_drops_earlier_size",
     pax_header(pax_record("size", "1024")) + pax_header(pax_record("mtime", "1")) +
         file("own", "x") + after,
     "own\nafter\n"},
    {"later_pax_header_drops_earlier_sparse_mark",
     pax_header(pax_record("GNU.sparse.name", "real")) + pax_header(pax_record("path", "p")) +
         file("own", "x") + after,
     "p\nafter\n"},
    {"long_name_counts_where_last_pax_header_names_nothing",
     long_name("gnu") + pax_header(pax_record("path", "pax")) +
         pax_header(pax_record("mtime", "1")) + file("own", "x") + after,
     "gnu\nafter\n"},
    {"sparse_name_beats_path",
     pax_header(pax_record("GNU.sparse.name", "real") + pax_record("path", "stored")) +
         file("own", "x") + after,
     "real\nafter\n"},

    // A pax size is the entry's data size; a bad one is ignored.
    {"pax_size",
     pax_header(pax_record("size", "1000")) + header("big", '0', octal_size(0)) + pattern(1000) +
         std::string(24, '\0') + after,
     "big\nafter\n"},
    {"pax_size_beats_header",
     pax_header(pax_record("size", "0")) + header("empty", '0', octal_size(1024)) + after,
     "empty\nafter\n"},
    {"pax_size_not_decimal",
     pax_header(pax_record("size", "12a")) + entry("own", '0', ghost_data) + after, "own\nafter\n"},
    {"pax_size_signed",
     pax_header(pax_record("size", "-5")) + entry("own", '0', ghost_data) + after, "own\nafter\n"},
    {"pax_size_of_2_to_the_63",
     pax_header(pax_record("size", "9223372036854775808")) + entry("own", '0', ghost_data) + after,
     "own\nafter\n"},
    {"pax_size_empty", pax_header(pax_record("size", "")) + entry("own", '0', ghost_data) + after,
     "own\nafter\n"},
    {"pax_size_largest_runs_to_the_end",
     pax_header(pax_record("size", "9223372036854775807")) + entry("own", '0', "") + ghost_data,
     "own\n"},
    // Links and directories carry no data whatever a pax size says.
    {"pax_size_on_directory",
     pax_header(pax_record("size", "1024")) + directory("dir/") + file("dir/in", "i") + end(),
     "dir\\\ndir\\in\n"},
    {"pax_size_on_symbolic_link",
     pax_header(pax_record("size", "1024")) + header("sym", '2', octal_size(0), "t") + after,
     "sym\nafter\n"},

    // Malformed records end the reading; the records before them count.
    {"length_not_decimal",
     pax_header(pax_record("path", "good") + "x9 path=bad\n" + pax_record("path", "later")) +
         file("own", "x") + after,
     "good\nafter\n"},
    {"length_without_space",
     pax_header(pax_record("path", "good") + "13path=bad\n") + file("own", "x") + after,
     "good\nafter\n"},
    {"length_shorter_than_its_text",
     pax_header(pax_record("path", "good") + "3 path=bad\n" + pax_record("path", "later")) +
         file("own", "x") + after,
     "good\nafter\n"},
    {"length_past_the_data",
     pax_header(pax_record("path", "good") + "99 path=bad\n") + file("own", "x") + after,
     "good\nafter\n"},
    {"no_equals_sign",
     pax_header(pax_record("path", "good") + "11 pathbad\n" + pax_record("path", "later")) +
         file("own", "x") + after,
     "good\nafter\n"},
    {"no_final_line_feed",
     pax_header(pax_record("path", "good") + "13 path=badX" + pax_record("path", "later")) +
         file("own", "x") + after,
     "good\nafter\n"},
    {"first_record_malformed",
     pax_header("7 path\n" + pax_record("path", "later")) + file("own", "x") + after,
     "own\nafter\n"},

    // The archive ends inside an extension record's data: silently.
    // Cut inside an extension record's data: told as a cut, by both commands.
    {"cut_inside_long_name", file("one", "1") + cut(long_name(a_name(2000)), 1200),
     "one\n" + cut_message},
    {"cut_inside_pax_data", file("one", "1") + cut(pax_header(big_attribute), 5000),
     "one\n" + cut_message},
    {"cut_inside_long_name_zero_fill", file("one", "1") + cut(long_name(a_name(2000)), 512 + 2001),
     "one\n" + cut_message},
    {"long_name_then_end", file("one", "1") + long_name("orphan") + end(), "one\n"},
    // The end test looks at every record's own name field.
    {"extension_record_with_empty_name",
     file("one", "1") + patched(long_name("x"), 0, std::string(100, '\0')) + file("two", "2") +
         end(),
     "one\n"},

    // An old GNU sparse header and its map records, passed over with it.
    {"old_gnu_sparse_map_records",
     patched(patched(header("sparse", 'S', octal_size(3)), 257, std::string("ustar  \0", 8)), 482,
             std::string(1, '\1')) +
         patched(std::string(512, 'm'), 504, std::string(1, '\1')).substr(0, 512) +
         patched(std::string(512, 'm'), 504, std::string(1, '\0')).substr(0, 512) +
         std::string("abc") + std::string(509, '\0') + after,
     "sparse\nafter\n"},
    {"old_gnu_sparse_without_map_records",
     patched(header("sparse", 'S', octal_size(3)), 257, std::string("ustar  \0", 8)) +
         std::string("abc") + std::string(509, '\0') + after,
     "sparse\nafter\n"},
};

// Sandbox supplies the gtest fixture and WithParamInterface only adds GetParam(), so each pairing
// of test and row gets a fixture object of its own.
class ExtensionRecords : public Sandbox, public ::testing::WithParamInterface<RecordCase> {};

// Compares the whole output, so a "ghost" line too many fails a row just as a missing "after"
// does. The exit status is not looked at here, nor is anything sent to standard error.
TEST_P(ExtensionRecords, ListedAsTheEntryTheyDescribe) {
  EXPECT_EQ(zorv({"d", archive(GetParam().archive)}).out, banner + GetParam().listing);
}

// The walk reads entries through the same reader: the console of `x` names
// exactly what `d` lists, in the same order, and stops where it does.
TEST_P(ExtensionRecords, ExtractionNamesWhatTheListingLists) {
  std::string tar = archive(GetParam().archive);
  std::string listing = zorv({"d", tar}).out;
  std::istringstream console(zorv({"x", tar}).out.substr(banner.size()));
  std::string names;
  for (std::string line; std::getline(console, line);)
    names += (line.rfind("ZORV erreur", 0) == 0 ? line : line.substr(0, line.find(": "))) + "\n";
  EXPECT_EQ(banner + names, listing);
}

std::string record_name(const ::testing::TestParamInfo<RecordCase> &info) {
  return info.param.label;
}

// Tests get names such as Crafted/ExtensionRecords.ListedAsTheEntryTheyDescribe/long_name, so a
// single row can be run with a gtest filter.
INSTANTIATE_TEST_SUITE_P(Crafted, ExtensionRecords, ::testing::ValuesIn(record_cases), record_name);

// A sparse file's stored bytes are not the file: named as unsupported, under
// its real name, and nothing made for it.
TEST_F(Sandbox, SparseFilesAreUnsupportedUnderTheirRealName) {
  // Two ways to be marked sparse: the first entry has a full set of GNU.sparse keys with a name
  // among them, the second only GNU.sparse.size and so keeps its header name. The second one's
  // data looks like headers, so a walk that failed to pass over it would show "ghost".
  std::string tar = archive(
      pax_header(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.minor", "0") +
                 pax_record("GNU.sparse.name", "disk.img") +
                 pax_record("GNU.sparse.realsize", "1048576")) +
      entry("./GNUSparseFile.0/disk.img", '0', "1\n0\n512\n" + std::string(509, '\0') + "data") +
      pax_header(pax_record("GNU.sparse.size", "4096")) + entry("old.img", '0', ghost_data) +
      file("plain", "p") + end());
  Outcome run = zorv({"x", tar});
  // The stored name "./GNUSparseFile.0/disk.img" must not appear: GNU.sparse.name replaces it.
  EXPECT_EQ(run.out,
            banner + "disk.img" + unsupported + "old.img" + unsupported + "plain" + file_ok);
  // "plain" is the third entry yet gets number 00000000, since unsupported entries use none, and
  // no directory is made for the "GNUSparseFile.0" part of the stored name.
  EXPECT_TRUE(same_tree({{"00000000.FIC", F("p")}, {"descript.ion", F("00000000.FIC plain\r\n")}},
                        snapshot(work)));
}

// GNU tar's own sparse archives, in each of its pax sparse formats.
TEST_F(Sandbox, GnuTarSparseFilesAreUnsupported) {
  // truncate makes a hole of 1 MiB and printf puts four bytes after it, giving tar something to
  // store as sparse. echo ends its text with a line feed, hence the "p\n" expected below.
  shell("mkdir t && truncate -s 1M t/holes && printf data >> t/holes && echo p > t/plain", root);
  // The formats keep the map in different places: 0.0 and 0.1 in pax records, 1.0 at the start of
  // the entry's data.
  for (const char *version : {"0.0", "0.1", "1.0"}) {
    SCOPED_TRACE(version);
    std::string tar = path(std::string("sparse-") + version + ".tar");
    // --sort=name fixes the order as t, holes, plain; otherwise tar would follow the directory's
    // own order and the expected text could differ between file systems.
    shell(std::string("tar --format=posix --sparse --sparse-version=") + version +
              " --sort=name -cf " + tar + " t",
          root);
    // Each version needs an empty output directory, or the files of the round before would still
    // be in the snapshot.
    shell("rm -rf out && mkdir out", root);
    // The listing shows the sparse file under its real name like any other; only extraction calls
    // it unsupported.
    EXPECT_EQ(zorv({"d", tar}).out, banner + "t\\\nt\\holes\nt\\plain\n");
    EXPECT_EQ(zorv({"x", tar}).out,
              banner + "t\\" + dir_ok + "t\\holes" + unsupported + "t\\plain" + file_ok);
    EXPECT_TRUE(same_tree({{"00000000.DIR", "D"},
                           {"00000000.DIR/00000000.FIC", F("p\n")},
                           {"00000000.DIR/descript.ion", F("00000000.FIC plain\r\n")},
                           {"descript.ion", F("00000000.DIR t\\\r\n")}},
                          snapshot(work)));
  }
}

// Descriptions drop the enclosing directory's whole prefix, however long.
TEST_F(Sandbox, LongDirectoryNamesNestWithShortDescriptions) {
  // 2000 + 1 + 1500 + 1 = 3502 bytes for the inner directory, and 3506 with "file", so these names
  // stay below the 4095 bytes at which long names are cut.
  std::string top = a_name(2000, 't') + "/";
  std::string inner = top + a_name(1500, 'i') + "/";
  // The header names "x", "y" and "z" must show up nowhere, as a long name precedes each. The last
  // entry lies in the outer directory again, so the walk has to leave the inner one first.
  std::string tar = archive(long_name(top) + directory("x") + long_name(inner) + directory("y") +
                            long_name(inner + "file") + file("z", "data") +
                            long_name(top + "side") + file("z", "s") + end());
  Outcome run = zorv({"x", tar});
  EXPECT_EQ(run.out, banner + a_name(2000, 't') + "\\" + dir_ok + a_name(2000, 't') + "\\" +
                         a_name(1500, 'i') + "\\" + dir_ok + a_name(2000, 't') + "\\" +
                         a_name(1500, 'i') + "\\file" + file_ok + a_name(2000, 't') + "\\side" +
                         file_ok);
  // Files and directories are numbered separately, so "side" is 00000000.FIC beside 00000000.DIR.
  // Each description holds only the last part of a name, where the console above shows the whole
  // path.
  EXPECT_TRUE(same_tree({{"00000000.DIR", "D"},
                         {"00000000.DIR/00000000.DIR", "D"},
                         {"00000000.DIR/00000000.DIR/00000000.FIC", F("data")},
                         {"00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC file\r\n")},
                         {"00000000.DIR/00000000.FIC", F("s")},
                         {"00000000.DIR/descript.ion",
                          F("00000000.DIR " + a_name(1500, 'i') + "\\\r\n00000000.FIC side\r\n")},
                         {"descript.ion", F("00000000.DIR " + a_name(2000, 't') + "\\\r\n")}},
                        snapshot(work)));
}

// 250 levels of long names: every level made, entered and left again.
TEST_F(Sandbox, TwoHundredFiftyLevelsExtractWhole) {
  std::string bytes, name;
  Tree want;
  std::string numbered;
  // Archive and expected tree grow together. `name` is the path as stored and `numbered` the same
  // path as made on disk, both ending in a slash once a level is added.
  for (int level = 0; level < 250; level++) {
    // Adding 1000 gives every level four digits, so each part takes 16 bytes with its slash and
    // the deepest directory name is 250 * 16 = 4000 bytes.
    std::string part = "level-" + std::to_string(level + 1000) + "-name";
    std::string parent = name;
    name += part + "/";
    bytes += long_name(name) + directory("cut") + long_name(name + "file.txt") +
             file("cut", std::to_string(level));
    // Must come before `numbered` moves down, as it describes the enclosing directory. There the
    // file of the level above was extracted before this directory, so its line comes first; the
    // starting directory has no such file at level 0.
    want[numbered + "descript.ion"] = F(std::string(level == 0 ? "" : "00000000.FIC file.txt\r\n") +
                                        "00000000.DIR " + part + "\\\r\n");
    numbered += "00000000.DIR/";
    // Snapshot keys of directories have no trailing slash, so it is taken off.
    want[numbered.substr(0, numbered.size() - 1)] = "D";
    want[numbered + "00000000.FIC"] = F(std::to_string(level));
  }
  // The deepest directory holds a file but no further directory, so the loop never described it.
  want[numbered + "descript.ion"] = F("00000000.FIC file.txt\r\n");
  // Past 4095 bytes the long names would be cut and the expected tree would no longer hold.
  // "file.txt" brings the longest to 4008.
  ASSERT_LE(name.size(), 4095u);
  // "top" lies outside all 250 levels, so the walk must climb back to the starting directory in
  // one go before making it.
  std::string tar = archive(bytes + file("top", "t") + end());
  Outcome run = zorv({"x", tar});
  EXPECT_EQ(run.status, 0);
  const std::string last = "top" + file_ok;
  // Guards the subtraction below, which would wrap around on a shorter output.
  ASSERT_GT(run.out.size(), last.size());
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
  want["00000000.FIC"] = F("t");
  // Replaces the description that level 0 put here, which lacked the line for "top".
  want["descript.ion"] = F("00000000.DIR level-1000-name\\\r\n00000000.FIC top\r\n");
  EXPECT_TRUE(same_tree(want, snapshot(work)));
}

// Runs the program inside the test process, so that its system calls can be replaced through
// `calls`.
class ExtensionFaults : public InProcess {};

// Has the signature of lseek, so it can take its place, and fails whatever the offset.
off_t refuse_lseek(int, off_t, int) { return static_cast<off_t>(-1); }

// A move over an extension record's data that fails is told, and ends the walk.
TEST_F(ExtensionFaults, FailedMoveOverExtensionDataIsReported) {
  const std::string seek_error = "ZORV erreur : Seeking error !\n";
  // At most 4095 bytes of a long name are used, so nearly all of these 300,000 have to be passed
  // over, which is where the move is needed.
  std::string tar =
      archive(file("one", "1") + long_name(a_name(300000)) + file("two", "2") + end());
  calls.lseek = refuse_lseek;
  // "one" is listed although lseek already fails, and "two" is absent because the walk stops at
  // the failed move.
  EXPECT_EQ(zorv_here({"d", tar}), banner + "one\n" + seek_error);
  // What was extracted before the fault keeps its success line; the error follows it, and "two" is
  // never reached.
  EXPECT_EQ(zorv_here({"x", tar}), banner + "one" + file_ok + seek_error);
}

} // namespace
} // namespace tartest
