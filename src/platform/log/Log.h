#pragma once
// Start-up logging: send both standard streams to "ostrel.log" in the player
// folder when standard error leads nowhere useful, and write a short crash
// report with a backtrace for fatal signals.

#include <csignal>

namespace port::platform {

// Decides about the log redirection, once per process tree (OSTREL_LOG_FILE
// carries the decision to child processes).
void logToFile();
// Installs crashSignal for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on an alternate stack:
// the calling thread gets one now, every runtime thread when it starts.
void crashHandlers();
// Gives the calling thread its own alternate signal stack, so that the report of a stack
// overflow has a stack to run on; once per thread, released when the thread ends.
void crashStackForThisThread();
// The handler: writes the report to descriptor 2 and ends the process with the
// signal's default action.
void crashSignal(int signal, siginfo_t* information, void* context);

}  // namespace port::platform
