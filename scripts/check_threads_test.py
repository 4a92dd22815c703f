#!/usr/bin/env python3
"""The thread check against a small tree built here: the starter's own files and names that
start no thread pass; each bare way of starting one fails, wherever it stands in the tree."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_threads.py")

CLEAN = {
    "runtime/thread/Worker.cpp": "void f() { std::thread t([] {}); t.join(); }\n",
    "game/Uses.cpp": "// std::thread([] {}).detach(); in a comment\n"
                     'const char* s = "std::async";\n'
                     "std::thread::id owner; unsigned n = std::thread::hardware_concurrency();\n"
                     'void g() { port::threads::startDetached("x", [] {}); }\n',
}
RAW = {
    "std::thread([] {}).detach();": "std::thread",
    "std::jthread t([] {});": "std::jthread",
    "auto f = std::async(std::launch::async, [] {});": "std::async",
    "pthread_create(&id, nullptr, run, nullptr);": "pthread_create",
    "SDL_CreateThread(run, \"x\", nullptr);": "SDL_CreateThread",
    "std::vector<std::thread> pool;": "std::thread",
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECKER, "--src", root], capture_output=True, text=True)
        return p.returncode, p.stdout


def main():
    failures = []
    rc, out = run(CLEAN)
    if rc != 0:
        failures.append("the clean tree failed:\n" + out)
    for line, word in RAW.items():
        files = dict(CLEAN)
        files["net/Deep/Raw.cpp"] = "void h() {\n  " + line + "\n}\n"
        rc, out = run(files)
        if rc == 0 or ("net/Deep/Raw.cpp:2: " + word) not in out:
            failures.append("not caught: %s\n%s" % (line, out))
    for f in failures:
        print(f)
    print("%d failure(s)" % len(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
