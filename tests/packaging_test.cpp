// What users install: the program and its manual page, the DOS package and
// the Windows package.

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "sandbox.h"

namespace tartest {
namespace {

// Checks the finished deliverables from outside: groff, cmake, unzip, gzip and iconv run on them,
// and what they print or unpack is compared with the built files or with fixed lists. The two
// package fixtures skip their tests when the archive or unzip is absent, so a partial build still
// passes. Tool output is cut up by lines_of, which drops the delimiter and yields no empty piece
// after a final one: "BIN/" split at '/' gives just "BIN", while a CR LF line keeps its CR.
std::vector<std::string> lines_of(const std::string &text, char end = '\n') {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line, end);)
    lines.push_back(line);
  return lines;
}

TEST(ManualPage, RendersWithoutWarnings) {
  if (!have_tool("groff"))
    GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  // -z suppresses the formatted page and -ww turns on every warning, so the expected output is
  // empty. The second run repeats this for the UTF-8 terminal device, whose fonts and line widths
  // differ from the default one.
  EXPECT_EQ(output_of("groff -ww -z -man " ZORV_BUILD_DIR "/zorv.1"), "");
  EXPECT_EQ(output_of("groff -ww -z -man -Tutf8 " ZORV_BUILD_DIR "/zorv.1"), "");
}

TEST_F(Sandbox, InstallGivesTheProgramAndItsManualPage) {
  std::string log = output_of("cmake --install '" ZORV_BUILD_DIR "' --prefix '" + root + "/usr'");
  std::string program = root + "/usr/bin/zorv";
  // Stops here if the program is missing, since the last check runs it; the install log then
  // explains the failure.
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << log;
  EXPECT_EQ(output_of("gzip -dc '" + root + "/usr/share/man/man1/zorv.1.gz'"),
            read_file(ZORV_BUILD_DIR "/zorv.1"));
  // Four lines are enough for the banner and the first entry of the listing.
  EXPECT_EQ(output_of("'" + program + "' d '" ZORV_SOURCE_DIR "/examples/exemple.tar' | head -4"),
            banner + "projet\\\n");
}

class DosPackage : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZORV_DOS_PACKAGE, R_OK) != 0)
      GTEST_SKIP() << "ZORV.ZIP was not built (needs ZORV.COM and zip)";
    if (!have_tool("unzip"))
      GTEST_SKIP() << "unzip is not installed (Debian package unzip)";
  }
  // unzip -p writes the member's bare bytes to standard output, with no file names and no line-end
  // conversion, so the result can be compared byte for byte.
  static std::string member(const std::string &name) {
    return output_of("unzip -p '" ZORV_DOS_PACKAGE "' '" + name + "'");
  }
};

TEST_F(DosPackage, HoldsExactlyTheThreeFilesUnder83Names) {
  std::vector<std::string> names = lines_of(output_of("unzip -Z1 '" ZORV_DOS_PACKAGE "'"));
  std::vector<std::string> files;
  for (const std::string &name : names) {
    for (const std::string &part : lines_of(name, '/')) {
      SCOPED_TRACE(name);
      // ZORV.COM splits into ZORV and COM; a part without a dot is all base. The search for a
      // second dot matters for a name like A.B.C, whose extension "B.C" would pass on length
      // alone.
      std::size_t dot = part.find('.');
      std::string base = part.substr(0, dot);
      std::string extension = dot == std::string::npos ? "" : part.substr(dot + 1);
      EXPECT_TRUE(!base.empty() && base.size() <= 8 && extension.size() <= 3 &&
                  extension.find('.') == std::string::npos);
      for (char c : part)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_')
            << "not an upper-case DOS name";
    }
    // Directory entries must have valid DOS names too, but whether zip stored them does not affect
    // the list of files.
    if (name.back() != '/')
      files.push_back(name);
  }
  EXPECT_EQ(files,
            (std::vector<std::string>{"APPINFO/ZORV.LSM", "BIN/ZORV.COM", "DOC/ZORV/ZORV.TXT"}));
  EXPECT_EQ(member("BIN/ZORV.COM"), read_file(ZORV_COM));
}

// DOS text: every line ends in CR LF, and nothing but code page 437 bytes.
void expect_dos_text(const std::string &text, std::size_t widest) {
  ASSERT_FALSE(text.empty());
  // With the text known to end in CR LF, the loop below leaves no unterminated last line
  // unchecked.
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    SCOPED_TRACE("line at byte " + std::to_string(start));
    // Keeps lf - 1 a valid index when the text begins with LF.
    ASSERT_GT(lf, start == 0 ? 0u : start - 1);
    EXPECT_EQ(text[lf - 1], '\r') << "a bare LF";
    // The width leaves out the CR: for "abc\r\n" at byte 0, lf is 4 and the width 3.
    EXPECT_LE(lf - 1 - start, widest);
  }
  // In UTF-8 an accented letter such as é begins with C3, while in code page 437 it is the single
  // byte 82.
  EXPECT_EQ(text.find("\xc3"), std::string::npos) << "UTF-8 left in a DOS text";
}

TEST_F(DosPackage, GuideIsCodePage437WithCrLfAndNarrowLines) {
  std::string guide = member("DOC/ZORV/ZORV.TXT");
  expect_dos_text(guide, 78);
  // The literal is split because a hex escape takes every hex digit that follows: the "a" of
  // "ation" would otherwise join \x82.
  EXPECT_NE(guide.find("Cr\x82"
                       "ation du r\x82pertoire"),
            std::string::npos);
  EXPECT_NE(guide.find("TYPE DESCRIPT.ION"), std::string::npos);
  EXPECT_NE(guide.find("DIR /A"), std::string::npos);
}

TEST_F(DosPackage, MetadataHasTheLsmFieldsInOrder) {
  std::string lsm = member("APPINFO/ZORV.LSM");
  expect_dos_text(lsm, 78);
  std::vector<std::string> fields;
  for (const std::string &line : lines_of(lsm)) {
    // Lines that begin with a space continue the field above and carry no name of their own.
    if (line.empty() || line[0] == ' ')
      continue;
    fields.push_back(line.substr(0, line.find(':')));
  }
  // Begin3 and End have no colon, so the whole line was kept, its CR included.
  for (std::string &field : fields)
    if (!field.empty() && field.back() == '\r')
      field.pop_back();
  EXPECT_EQ(fields,
            (std::vector<std::string>{"Begin3", "Title", "Version", "Entered-date", "Description",
                                      "Keywords", "Author", "Maintained-by", "Primary-site",
                                      "Platforms", "Copying-policy", "End"}));
}

class WindowsPackage : public ::testing::Test {
protected:
  void SetUp() override {
    if (access(ZORV_WINDOWS_PACKAGE, R_OK) != 0)
      GTEST_SKIP() << "ZORV-WIN64.ZIP was not built (needs ZORV.EXE and zip)";
    if (!have_tool("unzip"))
      GTEST_SKIP() << "unzip is not installed (Debian package unzip)";
  }
  static std::string member(const std::string &name) {
    return output_of("unzip -p '" ZORV_WINDOWS_PACKAGE "' '" + name + "'");
  }
};

// The program, its guide, and the licences of the libraries linked into it,
// each naming its library.
TEST_F(WindowsPackage, HoldsTheProgramItsGuideAndTheLicences) {
  EXPECT_EQ(lines_of(output_of("unzip -Z1 '" ZORV_WINDOWS_PACKAGE "'")),
            (std::vector<std::string>{"ZORV.EXE", "ZORV.TXT", "LICENCES/ZLIB.TXT",
                                      "LICENCES/LIBLZMA.TXT", "LICENCES/LIBBZ2.TXT",
                                      "LICENCES/LIBZSTD.TXT", "LICENCES/LIBLZ4.TXT"}));
  EXPECT_EQ(member("ZORV.EXE"), read_file(ZORV_EXE));
  const struct {
    const char *file;
    const char *names;
  } licences[] = {{"LICENCES/ZLIB.TXT", "Jean-loup Gailly"},
                  {"LICENCES/LIBLZMA.TXT", "Lasse Collin"},
                  {"LICENCES/LIBBZ2.TXT", "Julian R Seward"},
                  {"LICENCES/LIBZSTD.TXT", "Yann Collet"},
                  {"LICENCES/LIBLZ4.TXT", "Upstream-Name: lz4"}};
  for (const auto &licence : licences) {
    std::string text = member(licence.file);
    EXPECT_NE(text.find(licence.names), std::string::npos) << licence.file;
    EXPECT_NE(text.find("\r\n"), std::string::npos) << licence.file;
  }
}

// Windows text: CR LF line ends and UTF-8, which Windows editors read.
TEST_F(WindowsPackage, GuideIsCrLfUtf8AndNamesTheFileManagers) {
  std::string guide = member("ZORV.TXT");
  ASSERT_FALSE(guide.empty());
  ASSERT_EQ(guide.substr(guide.size() - 2), "\r\n");
  std::size_t start = 0;
  for (std::size_t lf; (lf = guide.find('\n', start)) != std::string::npos; start = lf + 1) {
    SCOPED_TRACE("line at byte " + std::to_string(start));
    ASSERT_GT(lf, start == 0 ? 0u : start - 1);
    EXPECT_EQ(guide[lf - 1], '\r') << "a bare LF";
  }
  std::string checked = ::testing::TempDir() + "/zorv-guide.txt";
  write_file(checked, guide);
  // iconv fails on an invalid sequence, and "valid" is printed only if it succeeds. The check is
  // an EXPECT, so the temporary file is removed even when it fails.
  EXPECT_EQ(output_of("iconv -f UTF-8 -t UTF-8 '" + checked + "' > /dev/null && echo valid"),
            "valid\n");
  std::remove(checked.c_str());
  for (const char *text : {"Take Command", "Far Manager", "Total Commander", "descript.ion",
                           "Cr\xc3\xa9"
                           "ation du r\xc3\xa9pertoire",
                           "aux.c"})
    EXPECT_NE(guide.find(text), std::string::npos) << text;
}

} // namespace
} // namespace tartest
