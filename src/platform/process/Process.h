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

// Starts arguments[0] (a path, no PATH search) with all of arguments as argv. Standard input is
// inherited, standard output and error go to /dev/null. The environment is the parent's with
// every NAME=value of extraEnvironment added; a parent entry of a name set there is left out.
// Returns the child's id, or 0 when it could not be started.
pid_t spawn(std::vector<std::string> const& arguments, std::vector<std::string> const& extraEnvironment = {});

// Without waiting: -1 while the child runs, its exit status (0..255) once it exited, 1 when a
// signal ended it or the check failed. A child whose exit was reported is reaped.
int poll(pid_t pid);

}  // namespace port::platform::process
