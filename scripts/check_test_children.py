#!/usr/bin/env python3
"""Finds a process a test starts outside the one helper (tests/support/child/Start.h: forkChild,
runCommand, openCommand; tests/support/program and tests/support/child/RunSelf.h build on it), whose
child would outlive a test killed with -9: a fork, vfork, clone, posix_spawn, system or popen call in
tests/ anywhere else, and an exec in a file that does not start its children through forkChild.
Comments and string literals are not read. Usage: check_test_children.py [--tests tests/]
"""
import argparse
import os
import re
import sys

HELPER = "support/child/Start.h"
STARTS = re.compile(r"(?<![\w.>])(?:std::|::)?(fork|vfork|clone|clone3|posix_spawnp?|system|popen)\s*\(")
EXECS = re.compile(r"(?<![\w.>])(?:std::|::)?(exec(?:l|lp|le|v|vp|vpe|ve)|fexecve)\s*\(")
# Where another start is right, and why.
ALLOWED = {
    # The one helper itself.
    ("support/child/Start.h", "fork"): "the helper: fork with the parent-death signal",
    # The folder watcher must outlive a killed test: it removes the test's folder once every process
    # of the test has ended.
    ("support/home/OwnHome.cpp", "fork"): "the folder watcher, detached on purpose",
    # The test binary, started by ProgramChild in the program's place, becomes the program.
    ("editor/editor_demo_test.cpp", "execv"): "the process ProgramChild started becomes corvanta",
    ("editor/editor_preview_test.cpp", "execv"): "the process ProgramChild started becomes corvanta",
    # Inside EXPECT_ISOLATED's child, started by forkChild.
    ("apple/files_test.cpp", "execl"): "the runIsolated child becomes the copied test program",
}
EXTENSIONS = (".cpp", ".h", ".hpp", ".cc", ".inc", ".inl", ".ipp")


def code_only(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check(tests):
    problems = []
    for root, _, files in os.walk(tests):
        for f in sorted(files):
            if not f.endswith(EXTENSIONS):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, tests).replace(os.sep, "/")
            with open(path, errors="replace") as fh:
                code = code_only(fh.read())
            through_helper = "forkChild(" in code
            for n, line in enumerate(code.splitlines(), 1):
                for m in STARTS.finditer(line):
                    if (rel, m.group(1)) not in ALLOWED:
                        problems.append(f"tests/{rel}:{n}: {m.group(1)}() starts a process outside {HELPER}")
                for m in EXECS.finditer(line):
                    if not through_helper and (rel, m.group(1)) not in ALLOWED:
                        problems.append(f"tests/{rel}:{n}: {m.group(1)}() in a child not started by forkChild")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tests", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    args = ap.parse_args()
    problems = check(args.tests)
    for p in problems:
        print("check_test_children: " + p, file=sys.stderr)
    if problems:
        return 1
    print("check_test_children: every test child is started through " + HELPER)
    return 0


if __name__ == "__main__":
    sys.exit(main())
