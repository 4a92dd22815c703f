// Starting copies of the program (and other tools) as child processes, and finding the program's
// own file.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace port::platform::process {

// Path of the running executable from /proc/self/exe, also after that file has been replaced;
// empty when it cannot be read.
std::string selfPath();

// Every child process of the program is started here. A job of ours (Lifetime::Tied) is killed when
// the thread that started it ends (killed or not), so an owner that may end first starts it from a
// thread that lives as long as it does, and stops it itself when it ends in the ordinary way. A
// program the player works in (the editor opened from the launcher, the editor's test run) is the
// player's own (Lifetime::Own): it outlives us, as its unsaved work must.
enum class Output { Discarded, Inherited };
enum class Lifetime { Tied, Own };

// The environment a child is started with (for execve): ours without what the program set only
// for itself, with every NAME=value of extra added; a name set there leaves our value of it out, a
// bare NAME (no "=") only leaves that name out. The entries point into environ and extra.
std::vector<char*> childEnvironment(std::vector<std::string> const& extra = {});

// Starts arguments[0] (a path, no PATH search) with all of arguments as argv. Standard input is
// inherited, standard output and error go to /dev/null (or are inherited with Output::Inherited). The environment is
// childEnvironment(extraEnvironment).
// Returns the child's id, or 0 when it could not be started.
pid_t spawn(std::vector<std::string> const& arguments, std::vector<std::string> const& extraEnvironment = {},
            Output output = Output::Discarded, Lifetime lifetime = Lifetime::Tied);

// Without waiting: -1 while the child runs, its exit status (0..255) once it exited, 1 when a
// signal ended it or the check failed. A child whose exit was reported is reaped.
int poll(pid_t pid);

// The file a program name runs, found as the shell finds it: a name holding "/" is itself, any
// other the first executable regular file of that name in a folder of PATH. Empty when none.
std::string findProgram(std::string const& name);

// A child started with a pipe on one of its standard streams: fd is our end of it (close-on-exec).
struct PipedChild {
  pid_t pid = 0;
  int fd = -1;
};

// Starts the program named by arguments[0] (found with findProgram; no shell, so no argument is
// ever parsed as a command line) with all of arguments as argv and childEnvironment().
// stream is STDIN_FILENO (we write its input) or STDOUT_FILENO (we read its output); the other
// standard streams are inherited, except that quietErrors sends its standard error to /dev/null.
// pid 0 and fd -1 when it could not be started.
PipedChild spawnPiped(std::vector<std::string> const& arguments, int stream, bool quietErrors);

// Waits for the child to end: its exit status (0..255), 128 + the signal that ended it, or -1 when
// it cannot be waited for.
int wait(pid_t pid);

// A path as a program's argument: a relative path that begins with "-" gets "./" in front, so that
// it is not taken for an option.
std::string pathArgument(std::string const& path);

}  // namespace port::platform::process
