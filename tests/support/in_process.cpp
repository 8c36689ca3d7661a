/*
 * Calls zorv_main inside the test process and collects what it writes to descriptor 1. For the
 * length of one run, zorv_here puts a hook in the write entry of the call table; writes to other
 * descriptors go on to the entry it found there, so a failing write that a test planted stays in
 * force. The capture pointer and the forwarded function are globals, so runs cannot be nested.
 */
#include "in_process.h"

#include <unistd.h>

#include "front/front.h"
#include "platform/platform.h"

namespace tartest {

namespace {

std::string *console_capture;
// The write that a test put in the table, for everything but the console.
ssize_t (*other_writes)(int, const void *, size_t);

ssize_t capture_write(int fd, const void *buffer, size_t count) {
  if (fd == 1 && console_capture != nullptr) {
    console_capture->append(static_cast<const char *>(buffer), count);
    return static_cast<ssize_t>(count);
  }
  return other_writes(fd, buffer, count);
}

std::string current_directory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

} // namespace

void InProcess::SetUp() {
  // The console as the C locale has it: code page 437 bytes.
  setenv("LC_ALL", "C", 1);
  Sandbox::SetUp();
  saved_cwd = current_directory();
  ASSERT_EQ(chdir(work.c_str()), 0);
}

void InProcess::TearDown() {
  sys::posix_calls = sys::real_posix_calls;
  // The process leaves `work` before Sandbox::TearDown deletes it.
  if (chdir(saved_cwd.c_str()) != 0)
    ADD_FAILURE() << "cannot go back to " << saved_cwd;
  Sandbox::TearDown();
}

std::string InProcess::zorv_here(const std::vector<std::string> &args, std::string *ended_in) {
  std::string console;
  console_capture = &console;
  auto saved_write = sys::posix_calls.write;
  other_writes = saved_write;
  sys::posix_calls.write = capture_write;
  // A run may end in another directory, so a second call in the same test starts from `work`
  // again.
  EXPECT_EQ(chdir(work.c_str()), 0);
  std::vector<std::string> words = {"zorv"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int status = zorv_main(static_cast<int>(words.size()), argv.data());
  // Comes before the hook is taken out, so that anything it writes to descriptor 1 is captured
  // too.
  platform::finish();
  sys::posix_calls.write = saved_write;
  console_capture = nullptr;
  EXPECT_EQ(status, status_told(args, console)) << console;
  if (ended_in != nullptr) {
    std::string here = current_directory();
    std::string real_work;
    char resolved[4096];
    // getcwd gives a path without symbolic links, so `work` is resolved before the two are
    // compared.
    if (realpath(work.c_str(), resolved) != nullptr)
      real_work = resolved;
    *ended_in = here.compare(0, real_work.size(), real_work) == 0
                    ? here.substr(real_work.size() + (here.size() > real_work.size() ? 1 : 0))
                    : "outside: " + here;
  }
  return console;
}

} // namespace tartest
