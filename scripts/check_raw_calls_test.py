#!/usr/bin/env python3
"""The raw-call check against a scratch src/ folder: each read of the time and write of the log
outside the one clock and the one log function, and each start of SDL outside its one function, fails it, however it is spelt; the two headers
themselves, the service and words in comments or strings do not."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_raw_calls.py")

# name, file under src/, its text, what the report must say (None: the check passes)
CASES = [
    ("the one clock and log", "game/a.cpp", "void f() { port::clock::now(); port::log::print(\"x\\n\"); }\n", None),
    ("words in comments and strings", "game/a.cpp",
     '// std::chrono::steady_clock::now()\nconst char* s = "fprintf(stderr, x)"; /* SDL_GetTicks() */\n', None),
    ("the clock's own header", "runtime/core/Clock.h", "auto t = std::chrono::steady_clock::now();\n", None),
    ("the service's own log", "service/Db.cpp", "void f() { fprintf(stderr, \"x\"); }\n", None),
    ("steady_clock", "game/a.cpp", "auto t = std::chrono::steady_clock::now();\n", "reads std::chrono::steady_clock"),
    ("steady_clock through an alias", "game/a.cpp",
     "using Clock = std::chrono::steady_clock;\nauto t = Clock::now();\n", "as Clock"),
    ("steady_clock through a short alias", "game/a.cpp",
     "using namespace std::chrono;\nusing Tick = steady_clock;\nauto t = Tick::now();\n", "as Tick"),
    ("steady_clock through a typedef", "game/a.cpp",
     "typedef std::chrono::steady_clock Mono;\nauto t = Mono::now();\n", "as Mono"),
    ("SDL_GetTicks", "game/a.cpp", "Uint32 t = SDL_GetTicks();\n", "reads SDL_GetTicks"),
    ("SDL's performance counter", "game/a.cpp",
     "double s = double(SDL_GetPerformanceCounter()) / SDL_GetPerformanceFrequency();\n",
     "reads SDL's performance counter"),
    ("gettimeofday", "game/a.cpp", "timeval tv; gettimeofday(&tv, nullptr);\n", "reads gettimeofday"),
    ("fprintf to stderr", "game/a.cpp", "void f() { std::fprintf(stderr, \"x\"); }\n", "writes to stderr"),
    ("fputc to stderr", "game/a.cpp", "void f() { std::fputc('\\n', stderr); }\n", "writes to stderr"),
    ("fwrite to stderr", "game/a.cpp", "void f() { fwrite(p, 1, n, stderr); }\n", "writes to stderr"),
    ("perror", "game/a.cpp", "void f() { perror(\"open\"); }\n", "writes to stderr"),
    ("std::clog", "game/a.cpp", "void f() { std::clog << 1; }\n", "writes to std::cerr"),
    ("SDL_Init", "platform/window/W.cpp", "bool f() { return SDL_Init(SDL_INIT_VIDEO) == 0; }\n", "starts SDL"),
    ("SDL_InitSubSystem", "editor/E.cpp", "void f() { SDL_InitSubSystem (SDL_INIT_AUDIO); }\n", "starts SDL"),
    ("the one start of SDL", "platform/process/SdlStart.cpp", "int f() { return SDL_InitSubSystem(0); }\n", None),
]


def main():
    failures = 0
    for name, rel, text, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="corvanta-raw-") as root:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write(text)
            r = subprocess.run([sys.executable, CHECKER, "--src", root], capture_output=True, text=True)
        ok = r.returncode == 0 if expected is None else (r.returncode == 1 and expected in r.stderr)
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
        if not ok:
            failures += 1
            print(f"  expected: {expected or 'a pass'}\n  exit {r.returncode}\n{r.stdout}{r.stderr}")
    # With --tests, a test's own start of SDL fails it as well.
    with tempfile.TemporaryDirectory(prefix="corvanta-raw-") as root:
        os.makedirs(os.path.join(root, "src"))
        os.makedirs(os.path.join(root, "tests", "ui"))
        with open(os.path.join(root, "tests", "ui", "a_test.cpp"), "w") as f:
            f.write("TEST(A, B) { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0); }\n")
        r = subprocess.run([sys.executable, CHECKER, "--src", os.path.join(root, "src"), "--tests",
                            os.path.join(root, "tests")], capture_output=True, text=True)
    ok = r.returncode == 1 and "tests/ui/a_test.cpp:1: starts SDL" in r.stderr
    print(f"{'ok  ' if ok else 'FAIL'} SDL_Init in a test")
    if not ok:
        failures += 1
        print(f"  exit {r.returncode}\n{r.stdout}{r.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
