#pragma once
// Runs tests of this same binary in a fresh process with a changed environment. The GL entry points
// bind once and read their environment once per process, so behaviour that depends on either is
// shown in a child: a suite named "...Child" skips itself unless started this way.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child/Start.h"

extern char** environ;

namespace testsupport {

inline bool inChild() { return std::getenv("CORVANTA_TEST_CHILD") != nullptr; }

#define SKIP_UNLESS_CHILD()                                                                              \
  do {                                                                                                   \
    if (!::testsupport::inChild()) GTEST_SKIP() << "runs in a child process started by its parent test"; \
  } while (0)

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts the test program at path with --gtest_filter=filter and the environment changed by env
// (an empty optional removes the variable), without waiting; its process id, or -1.
inline pid_t startTestProgram(const std::string& path, const std::string& filter, const Env& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = false;
    for (const auto& [name, value] : env) replaced = replaced || v.rfind(name + "=", 0) == 0;
    if (!replaced) vars.push_back(v);
  }
  for (const auto& [name, value] : env)
    if (value) vars.push_back(name + "=" + *value);
  vars.push_back("CORVANTA_TEST_CHILD=1");
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = path;
  std::string filterArg = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), filterArg.data(), nullptr};
  const pid_t pid = forkChild();
  if (pid == 0) {
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// The exit code of a program startTestProgram started, once it ends; -1 when it was killed.
inline int waitTestProgram(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit code of the test program at path run with --gtest_filter=filter and the environment
// changed by env (an empty optional removes the variable); -1 when it could not run or was killed.
inline int runTestProgram(const std::string& path, const std::string& filter, const Env& env) {
  return waitTestProgram(startTestProgram(path, filter, env));
}

inline std::string selfProgram() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return self;
}

// The same for this binary itself.
inline int runSelf(const std::string& filter, const Env& env) {
  const std::string self = selfProgram();
  return self.empty() ? -1 : runTestProgram(self, filter, env);
}
inline pid_t startSelf(const std::string& filter, const Env& env) {
  const std::string self = selfProgram();
  return self.empty() ? -1 : startTestProgram(self, filter, env);
}

}  // namespace testsupport
