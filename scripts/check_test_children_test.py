#!/usr/bin/env python3
"""The test-children check against a scratch tests/ folder: each way of starting a process outside
the one helper fails it, the helper's own calls and words in comments or strings do not."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_test_children.py")
HELPER = "#pragma once\ninline int forkChild() { return ::fork(); }\n"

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
]


def main():
    failures = 0
    for name, body, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="corvanta-children-") as root:
            os.makedirs(os.path.join(root, "support/child"))
            os.makedirs(os.path.join(root, "area"))
            with open(os.path.join(root, "support/child/Start.h"), "w") as f:
                f.write(HELPER)
            with open(os.path.join(root, "area/some_test.cpp"), "w") as f:
                f.write(body)
            r = subprocess.run([sys.executable, CHECKER, "--tests", root], capture_output=True, text=True)
        ok = r.returncode == 0 if expected is None else (r.returncode == 1 and expected in r.stderr)
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
        if not ok:
            failures += 1
            print(f"  expected: {expected or 'a pass'}\n  exit {r.returncode}\n{r.stdout}{r.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
