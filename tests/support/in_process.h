#ifndef ZORV_TESTS_IN_PROCESS_H
#define ZORV_TESTS_IN_PROCESS_H

#include <string>
#include <vector>

#include "platform/posix/calls.h"
#include "sandbox.h"

namespace tartest {

// Runs the core inside the test process, in the sandbox's `work` directory, with
// the console captured, so that a test can make one system call fail through the
// platform's call table. The table and the directory are put back afterwards.
class InProcess : public Sandbox {
protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the program's main path with these arguments (the program name is added)
  // and returns the console text; `ended_in` receives the directory it ended in,
  // relative to `work` ("" for `work` itself).
  std::string zorv_here(const std::vector<std::string> &args, std::string *ended_in = nullptr);

  sys::PosixCalls &calls = sys::posix_calls;

private:
  std::string saved_cwd;
};

} // namespace tartest

#endif
