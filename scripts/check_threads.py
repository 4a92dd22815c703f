#!/usr/bin/env python3
"""Checks that every thread the program starts goes through the one worker starter.

A worker started through port::threads (src/runtime/thread/Worker.h) turns any exception of its
body, out of memory included, into a refusal of its work with one line; a bare std::thread,
std::jthread, std::async, pthread_create or SDL_CreateThread would let the same exception end the
program. The check fails on any of them under src/ outside the files allowed below, each with its
reason. Comments and string literals are not looked at; std::thread::id and
std::thread::hardware_concurrency name no new thread.
"""
import argparse
import os
import re
import sys

# The shared reader is imported from beside this script; no bytecode is left in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_text import code_only  # noqa: E402

# Path under src/ -> why it may start threads itself.
ALLOWED = {
    "runtime/thread/Worker.h": "the starter itself",
    "runtime/thread/Worker.cpp": "the starter itself",
    "runtime/thread/Thread.cpp": "the runtime's Thread class starts its detached POSIX threads; their bodies run "
                                 "through the starter's runRefusing",
    "service/Server.cpp": "the online service is a program of its own that links none of the game's libraries",
}

RAW = re.compile(r"\bstd::thread\b(?!::(?:id|hardware_concurrency)\b)|\bstd::jthread\b|\bstd::async\b|"
                 r"\bpthread_create\b|\bSDL_CreateThread\b")
SOURCE_EXT = (".cpp", ".cc", ".c", ".h", ".hpp", ".inc")


def findings(src):
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if rel in ALLOWED:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = code_only(f.read())
            for number, line in enumerate(text.split("\n"), 1):
                m = RAW.search(line)
                if m:
                    found.append("%s:%d: %s starts a thread outside port::threads (runtime/thread/Worker.h)"
                                 % (rel, number, m.group(0)))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True)
    args = parser.parse_args()
    found = findings(args.src)
    for line in found:
        print(line)
    if found:
        print("%d raw thread start(s); start workers with port::threads::startWorker, startDetached or startTask"
              % len(found))
        return 1
    print("every thread starts through port::threads")
    return 0


if __name__ == "__main__":
    sys.exit(main())
