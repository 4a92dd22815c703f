#!/usr/bin/env python3
"""The test-children check against a scratch tests/ folder: each way of starting a process outside
the one helper fails it, the helper's own calls and words in comments or strings do not; compiled,
the starts only the compiler sees (through a macro, by address, inside a template) fail it too."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_test_children.py")
HELPER = "#include <unistd.h>\nnamespace testsupport { int forkChild(int) { return ::fork(); } }\n"
PROLOGUE = "#include <spawn.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <unistd.h>\n"

# name, the test file's body, what the report must say (None: the check passes)
CASES = [
    ("through the helper", "void f() { if (testsupport::forkChild() == 0) ::execv(\"/bin/true\", nullptr); }\n", None),
    ("words in comments and strings", '// fork() here\nconst char* s = "system(\\"x\\")"; /* popen( */\n', None),
    ("a raw fork", "void f() { pid_t p = fork(); }\n", "fork() starts a process"),
    ("std::system", 'int f() { return std::system("true"); }\n', "system() starts a process"),
    ("popen", 'void f() { FILE* p = ::popen("true", "r"); }\n', "popen() starts a process"),
    ("posix_spawn", "void f() { posix_spawn(&pid, path, 0, 0, argv, env); }\n", "posix_spawn() starts a process"),
    ("vfork", "void f() { vfork(); }\n", "vfork() starts a process"),
    ("an exec in a child not started by the helper", 'void f() { execlp("x", "x", nullptr); }\n',
     "execlp() in a child not started by forkChild"),
    ("a clone by its system call number", "void f() { syscall(SYS_clone, 17, 0); }\n", "SYS_clone() starts a process"),
]

# name, the compiled test file's body, what the report must say (None: the check passes)
COMPILED = [
    ("compiled, through the helper", 'namespace testsupport { int forkChild(int); }\n'
     'void f() { if (testsupport::forkChild(15) == 0) execl("/bin/true", "true", nullptr); }\n', None),
    ("popen through a macro", '#define RUN popen\nvoid f() { RUN("true", "r"); }\n', "its object calls popen()"),
    ("fork taken by address", "pid_t (*start)() = &fork;\n", "its object calls fork()"),
    ("system spelt in parentheses", 'int f() { return (system)("true"); }\n', "its object calls system()"),
    ("posix_spawn inside a template", "template <class T> int spawnIt(T* pid) {\n"
     "  return posix_spawn(pid, \"/bin/true\", nullptr, nullptr, nullptr, nullptr); }\n"
     "int f() { pid_t p; return spawnIt(&p); }\n", "its object calls posix_spawn()"),
]


def compiled(body):
    """Checks a scratch tree whose test file is compiled as CMake would place its object."""
    with tempfile.TemporaryDirectory(prefix="corvanta-children-") as root:
        tests, build = os.path.join(root, "tests"), os.path.join(root, "build")
        for rel, text in (("support/child/Start.cpp", HELPER),
                          ("area/some_test.cpp", PROLOGUE + body)):
            os.makedirs(os.path.dirname(os.path.join(tests, rel)), exist_ok=True)
            with open(os.path.join(tests, rel), "w") as f:
                f.write(text)
            obj = os.path.join(build, "CMakeFiles", "t.dir", rel + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            subprocess.run(["c++", "-std=c++20", "-w", "-c", os.path.join(tests, rel), "-o", obj], check=True)
        # The textual reading alone passes these: only the objects tell.
        return subprocess.run([sys.executable, CHECKER, "--tests", tests, "--build", build],
                              capture_output=True, text=True)


def main():
    failures = 0
    for name, body, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="corvanta-children-") as root:
            os.makedirs(os.path.join(root, "support/child"))
            os.makedirs(os.path.join(root, "area"))
            with open(os.path.join(root, "support/child/Start.cpp"), "w") as f:
                f.write(HELPER)
            with open(os.path.join(root, "area/some_test.cpp"), "w") as f:
                f.write(body)
            r = subprocess.run([sys.executable, CHECKER, "--tests", root], capture_output=True, text=True)
        failures += report(name, expected, r)
    for name, body, expected in COMPILED:
        failures += report(name, expected, compiled(body))
    return 1 if failures else 0


def report(name, expected, r):
    """1 when the check's answer is not the one expected (printed), else 0."""
    ok = r.returncode == 0 if expected is None else (r.returncode == 1 and expected in r.stderr)
    print(f"{'ok  ' if ok else 'FAIL'} {name}")
    if not ok:
        print(f"  expected: {expected or 'a pass'}\n  exit {r.returncode}\n{r.stdout}{r.stderr}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
