#!/usr/bin/env python3
"""Finds a process a test starts outside the one helper (tests/support/child/Start.cpp: forkChild,
runCommand, openCommand; tests/support/program and tests/support/child/RunSelf.h build on it), whose
child would outlive a test killed with -9: a fork, vfork, clone, posix_spawn, system or popen call in
tests/ anywhere else, and an exec in a file that does not start its children through forkChild.
Comments and string literals are not read. With --build, what the compiler made of each source
settles it too: an object of the tests naming one of these functions (called through a macro, taken
by address, or inside a library's template such as a process class) fails the check the same way.
Usage: check_test_children.py [--tests tests/] [--build build/test]
"""
import argparse
import os
import re
import subprocess
import sys

# The shared reader is imported from beside this script; no bytecode is left in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_text import code_only  # noqa: E402

HELPER = "support/child/Start.cpp"
STARTS = re.compile(r"(?<![\w.>])(?:std::|::)?(fork|vfork|clone|clone3|posix_spawnp?|system|popen)\s*\(|"
                    r"\b(SYS_(?:fork|vfork|clone3?|execveat|execve))\b")
EXECS = re.compile(r"(?<![\w.>])(?:std::|::)?(exec(?:l|lp|le|v|vp|vpe|ve)|fexecve)\s*\(")
# Where another start is right, and why.
ALLOWED = {
    # The one helper itself.
    ("support/child/Start.cpp", "fork"): "the helper: fork with the parent-death signal",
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
                    name = m.group(1) or m.group(2)
                    if (rel, name) not in ALLOWED:
                        problems.append(f"tests/{rel}:{n}: {name}() starts a process outside {HELPER}")
                for m in EXECS.finditer(line):
                    if not through_helper and (rel, m.group(1)) not in ALLOWED:
                        problems.append(f"tests/{rel}:{n}: {m.group(1)}() in a child not started by forkChild")
    return problems


# The functions an object may name only through the helper; a name that starts a process of a library
# (GLib's spawn and subprocess) counts as a start too.
START_SYMBOLS = {"fork", "vfork", "clone", "clone3", "__clone", "posix_spawn", "posix_spawnp", "system", "popen"}
START_PREFIXES = ("g_spawn", "g_subprocess")
EXEC_SYMBOLS = {"execl", "execlp", "execle", "execv", "execvp", "execvpe", "execve", "fexecve"}
FORK_CHILD = "_ZN11testsupport9forkChildEi"


def object_sources(tests, build):
    """[(object, source relative to tests/)] for the objects of the build compiled from tests/: CMake
    names an object <target>.dir/<source relative to the target's folder>.o."""
    rels = []
    for root, _, files in os.walk(tests):
        rels.extend(os.path.relpath(os.path.join(root, f), tests).replace(os.sep, "/") for f in files)
    found = []
    # The tests' objects lie in the build's tests/ folder; the program's own are not read.
    tree = os.path.join(build, "tests")
    for root, _, files in os.walk(tree if os.path.isdir(tree) else build):
        for f in sorted(files):
            path = os.path.join(root, f)
            if not f.endswith(".o") or ".dir" + os.sep not in path:
                continue
            tail = path.split(".dir" + os.sep, 1)[1][:-2].replace(os.sep, "/")
            matches = sorted((r for r in rels if r == tail or r.endswith("/" + tail)), key=len)
            if matches:
                found.append((path, matches[0]))
    return found


def undefined_symbols(obj):
    out = subprocess.run(["nm", "-u", "-P", obj], check=True, capture_output=True, text=True).stdout
    return {line.split()[0].split("@")[0] for line in out.splitlines() if line.strip()}


def check_objects(tests, build):
    """What the compiler made of the tests: a start or an exec that an object names."""
    problems = []
    objects = object_sources(tests, build)
    if not objects:
        return [f"{build} holds no object compiled from {tests}: build the tests first"]
    for obj, rel in objects:
        if rel == HELPER:
            continue
        names = undefined_symbols(obj)
        through_helper = FORK_CHILD in names
        for name in sorted(names):
            if name in START_SYMBOLS or name.startswith(START_PREFIXES):
                if (rel, name) not in ALLOWED:
                    problems.append(f"tests/{rel}: its object calls {name}(), a process start outside {HELPER}")
            elif name in EXEC_SYMBOLS and not through_helper and (rel, name) not in ALLOWED:
                problems.append(f"tests/{rel}: its object calls {name}() in a child not started by forkChild")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tests", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
    ap.add_argument("--build", help="the build folder: the objects compiled from tests/ are read too")
    args = ap.parse_args()
    problems = check(args.tests)
    if args.build:
        problems += check_objects(args.tests, args.build)
    for p in problems:
        print("check_test_children: " + p, file=sys.stderr)
    if problems:
        return 1
    print("check_test_children: every test child is started through " + HELPER)
    return 0


if __name__ == "__main__":
    sys.exit(main())
