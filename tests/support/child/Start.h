#pragma once
// The one way a test starts a process (scripts/check_test_children.py finds any other, in the sources
// and in what the compiler made of them): the child is sent a signal when the test ends, however it
// ends, so a test killed with -9 leaves no process of its own behind; a test already gone before the
// signal was set ends the child at once. Compiled here alone, so that no other object of the tests
// names fork, exec and the like but through these.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace testsupport {

// fork(): in the child, signal (SIGTERM: a program the child becomes shuts down its own children)
// arrives when the test ends. Buffered output is written out first, so it is not written twice.
pid_t forkChild(int signal = SIGTERM);

// std::system(command): /bin/sh -c command, waited for; its wait status, -1 when it did not start.
int runCommand(const std::string& command);

// popen(command, "r"): the command's standard output to read; nullptr when it did not start.
FILE* openCommand(const std::string& command);

// pclose(): closes what openCommand gave and waits for the command; its wait status, or -1.
int closeCommand(FILE* out);

}  // namespace testsupport
