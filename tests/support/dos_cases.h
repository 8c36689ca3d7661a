#ifndef ZORV_TESTS_DOS_CASES_H
#define ZORV_TESTS_DOS_CASES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sandbox.h"
#include "walk_model.h"

// The cases that every DOS run of ZORV.COM shares (DOSBox, FreeDOS under QEMU),
// with what the host build does on the same archives as the reference: a DOS
// console is the host's with CR LF line ends, a DOS tree the host's with names in
// upper case, as FAT stores them.
namespace tartest {

using Tree = std::map<std::string, std::string>;

struct DosCase {
  const char *label;             // 8.3: the case's directory, archive and output names
  std::vector<std::string> args; // "@" stands for the case's archive
  std::string archive;
  bool existing_directory_name = false; // a file 00000000.DIR is there beforehand
  bool description_directory = false;   // a directory descript.ion is there beforehand
  bool twice = false;                   // run a second time in the same directory, console appended
  // Extracted after `archive` into the same directory, as LABEL.ZIP, its
  // console appended: a second archive beside the first.
  std::string second_archive;
  // Where ZORV.COM answers otherwise than the host (a compression it has no
  // decoder for): its console, stated outright (LF line ends), and it makes
  // nothing.
  std::string dos_console;
  // Where ZORV.COM reads less of a zip than the host (methods it has no
  // decoder for): the archive that the host runs as its reference, those
  // entries given a method no build knows.
  std::string dos_reference;
};

// The cases, archives made by GNU tar and Python's tarfile among them.
const std::vector<DosCase> &dos_cases();

// Gives a parameterised test the case's label as its name.
void PrintTo(const DosCase &row, std::ostream *out);
std::string case_name(const ::testing::TestParamInfo<DosCase> &info);

// Checks a DOS run of a case against the host's: its console is the host's
// with CR LF line ends, its tree the host's with names in upper case.
void expect_like_host(const std::string &console, const std::string &host_console, const Tree &tree,
                      const Tree &host_tree);

std::string crlf(const std::string &text);

// Batch lines that keep the ERRORLEVEL the program before them left, in
// files C:\NAME.ST?, which dos_status reads back through `dos_file` (-1
// when the lines did not run).
std::string errorlevel_batch(const std::string &name);
int dos_status(const std::function<std::string(const std::string &)> &dos_file,
               const std::string &name);
Tree upper_case_names(const Tree &tree);

// Lays out one case under `dir`: its empty directory (or the file in the way
// that the case asks for), and its archive LABEL.TAR beside it. For a FAT
// disk (`fat`), the names in the way are in upper case, as DOS would make them.
void lay_out_case(const DosCase &c, const std::string &dir, bool fat = false);

// The case's arguments, "@" replaced by `archive`.
std::vector<std::string> case_args(const DosCase &c, const std::string &archive);

// Runs the case with `options` in its directory under `dir`, laid out already,
// twice where it says so; returns the console, both runs one after the other,
// and in `*status` the last run's exit status.
std::string run_case(const DosCase &c, const std::string &dir, const std::string &archive,
                     const RunOptions &options = RunOptions(), int *status = nullptr);

// Lays out the cases under `host` and `dos` (a directory per case, LABEL.TAR
// beside it), runs each on the host and returns the host consoles by label and
// the DOS batch lines that do the same on drive C:, each console redirected to
// C:\LABEL.OUT.
std::string stage_dos_cases(const std::string &host, const std::string &dos,
                            std::map<std::string, std::string> *host_consoles);

// The help table: a lone argument, and the console and status that each
// system's build answers with (LF line ends).
struct HelpCase {
  const char *label; // 8.3: the output's name on DOS
  std::string argument;
  std::string dos_console;
  int dos_status;
  std::string windows_console;
  int windows_status;
};
const std::vector<HelpCase> &help_cases();
// Batch lines that run ZORV.COM with each argument of the table, its console
// in C:\LABEL.OUT; and the check of what they wrote.
std::string help_batch();
void expect_dos_help(const std::function<std::string(const std::string &)> &dos_file);

// Checks of a few DOS results stated outright, so that a fault shared by the
// host and the DOS build shows too. `dos_file` reads a file of drive C: by its
// upper-case relative path, '/'-separated.
void expect_known_dos_results(const std::function<std::string(const std::string &)> &dos_file);

// The lines "NNNNNNNN.EXT description" of every description file of `tree`,
// as directory ("" for the top, else "A/B/") -> short name -> description.
std::map<std::string, std::map<std::string, std::string>> descriptions_of(const Tree &tree);

// A tree nine levels deep, deeper than a DOS path holds, extracted from the
// root of C: and from a folder two levels down (C:\JEUX\NOUVEAU). The batch
// lines run both, the archive being C:\DEEP9.TAR; `lay_out_deep_runs` puts the
// archive in the directory that is C:.
void lay_out_deep_runs(const std::string &dos);
std::string deep_batch();

// The table of directories full: ZORVT.COM (a table with room for three
// directories) extracts C:\TABLE.TAR in C:\TABLE, its console in C:\TABLE.OUT;
// `tree` is C:\TABLE as snapshot() shows it.
void lay_out_table_full(const std::string &dos);
std::string table_full_batch();
void expect_table_full(const std::function<std::string(const std::string &)> &dos_file,
                       const Tree &tree);

// A source release the size of Apache Commons Lang's (713 files) packed by
// bsdtar, extracted from C:\X: every file where its path says, the levels
// past the DOS path limit in the deepest one that fits. `tree` is C:\X.
void lay_out_commons(const std::string &dos);
std::string commons_batch();
void expect_commons(const std::function<std::string(const std::string &)> &dos_file,
                    const Tree &tree);

// The table of ZORV.COM holds 4,032 directories whose levels are 16 bytes
// long, extracted in C:\MANY from C:\MANYDIRS.TAR; `tree` is C:\MANY.
void lay_out_many_directories(const std::string &dos);
std::string many_directories_batch();
void expect_many_directories(const std::function<std::string(const std::string &)> &dos_file,
                             const Tree &tree);

// Batch lines that make, from C:\, a directory whose path after the drive
// letter is 64 characters long with a file in it, and then try one of 65.
std::string path_limit_probe_batch();
// Whether the system made the 64-character directory with its file, and the
// 65-character one. `dos_tree` as below.
void path_limit_probe_results(const std::function<Tree(const std::string &)> &dos_tree,
                              bool *sixty_four, bool *sixty_five);

// Checks both runs: every file there, byte for byte, and every description
// line; what the walk could not nest lies flat in the deepest directory that
// fits. `dos_tree` snapshots a directory of drive C: ("" for the root),
// `dos_file` reads a file of it.
void expect_deep_runs(const std::function<std::string(const std::string &)> &dos_file,
                      const std::function<Tree(const std::string &)> &dos_tree);

} // namespace tartest

#endif
