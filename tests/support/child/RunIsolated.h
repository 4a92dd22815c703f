// Running a piece of a test in a forked child, for code that fixes process-wide state on first use
// (the player folder, the chosen game copy). GoogleTest failures inside the child are printed as
// usual and turn into a non-zero exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>

#include "support/child/Start.h"

namespace testsupport {

inline int runIsolated(std::function<void()> const& body) {
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = testsupport::forkChild();
  if (pid == 0) {
    body();
    bool failed = ::testing::Test::HasFailure();
    std::cout.flush();
    std::fflush(nullptr);
    ::_exit(failed ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport

#define EXPECT_ISOLATED(...) EXPECT_EQ(::testsupport::runIsolated(__VA_ARGS__), 0)
