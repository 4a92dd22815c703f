#!/usr/bin/env python3
"""Finds a read of the time or a write of the log in src/ outside the one clock and the one log
function: std::chrono::steady_clock::now (or an alias of it), SDL_GetTicks, gettimeofday and
clock_gettime and SDL's performance counter outside src/runtime/core/Clock.h; fprintf, vfprintf,
fputs, fputc, putc or fwrite to stderr, perror, std::cerr and std::clog outside src/platform/log/Print.h;
SDL_Init and SDL_InitSubSystem outside src/platform/process/SdlStart.cpp, which keeps libdbus from
forking before SDL starts; with --tests, that start in the tests too. Comments and string literals
are not read.
Usage: check_raw_calls.py [--src src/] [--tests tests/]
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared reader is imported from beside this script; no bytecode is left in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from source_text import code_only  # noqa: E402

CLOCK = "runtime/core/Clock.h"
LOG = "platform/log/Print.h"
SDL_START = "platform/process/SdlStart.cpp"
SDL_RULE = (re.compile(r"\bSDL_Init(?:SubSystem)?\s*\("), "starts SDL", SDL_START)
RULES = [
    (re.compile(r"\bsteady_clock::now\b"), "reads std::chrono::steady_clock", CLOCK),
    (re.compile(r"\bSDL_GetTicks(?:64)?\b"), "reads SDL_GetTicks", CLOCK),
    (re.compile(r"\bSDL_GetPerformance(?:Counter|Frequency)\b"), "reads SDL's performance counter", CLOCK),
    (re.compile(r"\bgettimeofday\s*\("), "reads gettimeofday", CLOCK),
    (re.compile(r"\bclock_gettime\s*\("), "reads clock_gettime", CLOCK),
    (re.compile(r"\bv?fprintf\s*\(\s*stderr\b"), "writes to stderr", LOG),
    (re.compile(r"\bfputs\s*\([^;]*,\s*stderr\s*\)"), "writes to stderr", LOG),
    (re.compile(r"\b(?:fputc|putc|fwrite)\s*\([^;]*,\s*stderr\s*\)"), "writes to stderr", LOG),
    (re.compile(r"(?<![\w.>])(?:std::|::)?perror\s*\("), "writes to stderr", LOG),
    (re.compile(r"\bstd::(?:cerr|clog)\b"), "writes to std::cerr", LOG),
    SDL_RULE,
]
# A name for the steady clock, however spelt (its now() is then read through that name).
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:::)?(?:std::)?(?:chrono::)?steady_clock\s*;|"
                   r"\btypedef\s+(?:::)?(?:std::)?(?:chrono::)?steady_clock\s+(\w+)\s*;")
# Where a raw call is right, and why.
ALLOWED = {
    CLOCK: "the one clock",
    LOG: "the one log function",
    SDL_START: "the one start of SDL",
    # The online service is a program of its own over a library that links none of the program's
    # layers; it keeps its own log.
    "service/": "the service's own library",
    "service_main.cpp": "the service's own program",
}
EXTENSIONS = (".cpp", ".cc", ".c", ".h", ".hpp", ".hh", ".inc", ".inl", ".ipp", ".tcc", ".hxx")


def allowed(rel):
    return any(rel == a or (a.endswith("/") and rel.startswith(a)) for a in ALLOWED)


def check(src, shown="src", rules_for_all=None, allow=True):
    problems = []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(EXTENSIONS):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if allow and allowed(rel):
                continue
            with open(path, errors="replace") as fh:
                code = code_only(fh.read())
            rules = list(rules_for_all or RULES)
            if rules_for_all is None:
                for alias in (a or b for a, b in ALIAS.findall(code)):
                    rules.append((re.compile(rf"\b{alias}::now\b"), f"reads std::chrono::steady_clock as {alias}",
                                  CLOCK))
            for n, line in enumerate(code.splitlines(), 1):
                for pattern, what, instead in rules:
                    if pattern.search(line):
                        problems.append(f"{shown}/{rel}:{n}: {what}; use src/{instead}")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--src", default=os.path.join(HERE, "..", "src"))
    ap.add_argument("--tests", help="also find SDL started in the tests other than through its one function")
    args = ap.parse_args()
    problems = check(args.src)
    if args.tests:
        problems += check(args.tests, "tests", [SDL_RULE], allow=False)
    for p in problems:
        print("check_raw_calls: " + p, file=sys.stderr)
    if problems:
        print(f"check_raw_calls: {len(problems)} raw calls", file=sys.stderr)
        return 1
    print("check_raw_calls: the time is read through the one clock, the log written through the one function, SDL started through its one function")
    return 0


if __name__ == "__main__":
    sys.exit(main())
