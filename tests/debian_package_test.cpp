// The Debian package, made by CPack from the build's install rules, and the
// version every shipped text names.

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "sandbox.h"

namespace tartest {
namespace {

// Runs CPack once for the whole suite, then takes the resulting .deb apart with the Debian tools:
// its file list, its control fields, its unpacked program and texts, and lintian's report. The
// suite's set-up fills three shared static strings (work folder, CPack's output, package path)
// that the tests only read, so they do not depend on each other's order. The version read here
// gives both the package's expected file name and the text looked for in the manual page, the
// changelog and the DOS and Windows packages.
std::string project_version() {
  std::string text = read_file(ZORV_SOURCE_DIR "/VERSION");
  // With no newline in the file, find gives npos and the whole text is the version.
  return text.substr(0, text.find('\n'));
}

// getline drops the newline and gives no empty last line: "a\nb\n" makes two entries. A carriage
// return would stay.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// One package per test suite: CPack writes it into a folder of its own, so the
// build's folder is left as it is.
class DebianPackage : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder = new std::string(output_of("mktemp -d"));
    // mktemp ends its output with a newline, which would otherwise land inside every quoted path
    // built from the folder.
    folder->erase(folder->find_last_not_of('\n') + 1);
    // Standard error is kept too, as this log is what SetUp shows when the package is not there.
    log = new std::string(output_of("cpack -G DEB --config '" ZORV_BUILD_DIR
                                    "/CPackConfig.cmake' -B '" + *folder + "' 2>&1"));
    deb = new std::string(*folder + "/zorv_" + project_version() + "_amd64.deb");
  }
  // The folder is removed before its string is freed, since the command is built from it.
  static void TearDownTestSuite() {
    output_of("rm -rf '" + *folder + "'");
    delete folder;
    delete log;
    delete deb;
  }
  // Runs before each test, after the suite's one CPack run: without the tools the test is skipped,
  // and with them an unreadable package stops it before its body.
  void SetUp() override {
    if (!have_tool("dpkg-deb") || !have_tool("dpkg-shlibdeps"))
      GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps are needed (Debian package dpkg-dev)";
    ASSERT_EQ(access(deb->c_str(), R_OK), 0) << *log;
  }
  // Asked for a single field, dpkg-deb prints the value without its name. Trailing newlines are
  // cut; for empty output npos + 1 wraps to 0, which gives an empty string.
  static std::string field(const std::string &name) {
    std::string value = output_of("dpkg-deb -f '" + *deb + "' " + name);
    return value.substr(0, value.find_last_not_of('\n') + 1);
  }
  static std::string *folder, *log, *deb;
};
std::string *DebianPackage::folder, *DebianPackage::log, *DebianPackage::deb;

TEST_F(DebianPackage, HoldsTheProgramItsManualPageAndItsDocumentation) {
  std::vector<std::string> files;
  for (const std::string &line : lines_of(output_of("dpkg-deb -c '" + *deb + "'"))) {
    if (line[0] == 'd')
      continue;
    std::istringstream words(line);
    std::string mode, owner, size, date, time, name;
    words >> mode >> owner >> size >> date >> time >> name;
    // Size, date and time are read only to reach the name, and left out because they change from
    // build to build.
    files.push_back(mode + " " + owner + " " + name);
  }
  // The mode leads each string, so "-rw-" entries sort before "-rwx" ones; the expected list keeps
  // that order, and one file too many fails as surely as one missing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       "-rw-r--r-- root/root ./usr/share/doc/zorv/changelog.gz",
                       "-rw-r--r-- root/root ./usr/share/doc/zorv/copyright",
                       "-rw-r--r-- root/root ./usr/share/man/man1/zorv.1.gz",
                       "-rwxr-xr-x root/root ./usr/bin/zorv",
                   }));
}

TEST_F(DebianPackage, ControlFieldsNameTheVersionAndTheComputedDependencies) {
  EXPECT_EQ(field("Package"), "zorv");
  EXPECT_EQ(field("Version"), project_version());
  EXPECT_EQ(field("Architecture"), "amd64");
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_NE(field("Maintainer").find('<'), std::string::npos);
  std::string description = field("Description");
  EXPECT_NE(description.find("FAT"), std::string::npos) << description;
  EXPECT_NE(description.find("4DOS"), std::string::npos) << description;
  // dpkg-shlibdeps names the package of every library the program loads.
  std::string depends = field("Depends");
  for (const char *package : {"libc6", "liblzma5", "libbz2-1.0", "libzstd1", "liblz4-1"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  EXPECT_TRUE(depends.find("libisal2") != std::string::npos ||
              depends.find("zlib1g") != std::string::npos)
      << depends;
}

TEST_F(DebianPackage, UnpackedProgramListsTheExample) {
  std::string unpacked = *folder + "/unpacked";
  // Errors are sent to the captured output, so an empty string means the unpacking went without a
  // message.
  ASSERT_EQ(output_of("dpkg-deb -x '" + *deb + "' '" + unpacked + "' 2>&1"), "");
  std::string example = ZORV_SOURCE_DIR "/examples/exemple.tar";
  RunOptions options;
  options.program = {unpacked + "/usr/bin/zorv"};
  Outcome packaged = run_zorv({"d", example}, *folder, options);
  Outcome built = run_zorv({"d", example}, *folder);
  EXPECT_EQ(packaged.status, 0);
  EXPECT_EQ(packaged.out, built.out);
  // The 8 is the length of "projet", the backslash and the newline.
  EXPECT_EQ(packaged.out.substr(0, banner.size() + 8), banner + "projet\\\n");
  // The manual page and the changelog are compressed without a name or a
  // time inside (gzip -9n), so the same sources give the same package.
  for (const char *name : {"/usr/share/man/man1/zorv.1.gz", "/usr/share/doc/zorv/changelog.gz"}) {
    std::string gz = read_file(unpacked + name);
    // Ten bytes is gzip's fixed header, so the bytes looked at below exist.
    ASSERT_GE(gz.size(), 10u) << name;
    // Byte 3 holds the header's flags; bit 0x08 says that a file name follows.
    EXPECT_EQ(gz[3] & 0x08, 0) << name << ": a file name is stored";
    // Bytes 4 to 7 hold the modification time, and zero means none.
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << name << ": a time is stored";
  }
  EXPECT_EQ(output_of("gzip -dc '" + unpacked + "/usr/share/man/man1/zorv.1.gz'"),
            read_file(ZORV_BUILD_DIR "/zorv.1"));
  EXPECT_EQ(output_of("dpkg-parsechangelog -l '" + unpacked +
                      "/usr/share/doc/zorv/changelog.gz' -S Version"),
            project_version() + "\n");
}

TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
  if (!have_tool("lintian"))
    GTEST_SKIP() << "lintian is not installed (Debian package lintian)";
  // --allow-root: CI runs as root. Informational tags are listed, not failed.
  int status = -1;
  std::string report =
      output_of("lintian --allow-root --pedantic --fail-on error,warning '" + *deb + "' 2>&1",
                &status);
  EXPECT_EQ(status, 0) << report;
  // rfind from position 0 matches only at the start of a line, so each offending tag is reported
  // by itself beside the exit status.
  for (const std::string &line : lines_of(report))
    EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
}

// The version is written once, in VERSION; every text that shows one says it.
TEST(Version, EveryShippedTextNamesTheProjectVersion) {
  std::string version = project_version();
  ASSERT_FALSE(version.empty());
  // The closing quote is part of the search, so 1.2 is not found in 1.20.
  EXPECT_NE(read_file(ZORV_BUILD_DIR "/zorv.1").find("\"ZORV " + version + "\""),
            std::string::npos);
  // Without unzip or a readable DOS package these checks are passed over and the test goes on.
  if (have_tool("unzip") && access(ZORV_DOS_PACKAGE, R_OK) == 0) {
    std::string lsm = output_of("unzip -p '" ZORV_DOS_PACKAGE "' APPINFO/ZORV.LSM");
    EXPECT_NE(lsm.find("Version:        " + version + "\r\n"), std::string::npos) << lsm;
    // head keeps the line's own ending, so the CR LF is compared as well.
    EXPECT_EQ(output_of("unzip -p '" ZORV_DOS_PACKAGE "' DOC/ZORV/ZORV.TXT | head -1"),
              "ZORV " + version + " - tar and zip archives on DOS, long names in 4DOS descriptions\r\n");
  }
  if (have_tool("unzip") && access(ZORV_WINDOWS_PACKAGE, R_OK) == 0)
    EXPECT_EQ(output_of("unzip -p '" ZORV_WINDOWS_PACKAGE "' ZORV.TXT | head -1"),
              "ZORV " + version + " for Windows - tar and zip archives, long names in descript.ion\r\n");
}

} // namespace
} // namespace tartest
