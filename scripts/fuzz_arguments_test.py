#!/usr/bin/env python3
"""scripts/fuzz.sh's arguments and its one run at a time, on a copy of the script in a scratch
checkout: a first argument that is no number of seconds it can use is refused with the usage and
status 2 before anything is built; a second run while one holds build/fuzz is refused."""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(root, *args):
    return subprocess.run(["bash", os.path.join(root, "scripts", "fuzz.sh"), *args], capture_output=True, text=True)


def main():
    failures = 0

    def expect(name, ok, r):
        nonlocal failures
        print(f"{'ok  ' if ok else 'FAIL'} {name}")
        if not ok:
            failures += 1
            print(f"  exit {r.returncode}\n{r.stdout}{r.stderr}")

    with tempfile.TemporaryDirectory(prefix="corvanta-fuzz-") as root:
        os.makedirs(os.path.join(root, "scripts"))
        os.makedirs(os.path.join(root, "fuzz"))
        shutil.copy(os.path.join(HERE, "fuzz.sh"), os.path.join(root, "scripts", "fuzz.sh"))
        os.makedirs(os.path.join(root, "cmake"))
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write("project(corvanta VERSION 1.0.0)\n")
        open(os.path.join(root, "cmake", "Version.h.in"), "w").close()
        for bad in ("json", "5s", "-1", "1e3", "1.5", " 5", "99999999999999999999", "1234567890"):
            r = run(root, bad, "json")
            expect(f"first argument {bad!r} refused", r.returncode == 2 and "usage:" in r.stderr
                   and not os.path.exists(os.path.join(root, "build")), r)
        # One run holds the lock: the second says so and leaves.
        os.makedirs(os.path.join(root, "build", "fuzz"), exist_ok=True)
        with open(os.path.join(root, "build", "fuzz", "run.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            r = run(root, "0", "none")
            expect("a second run refused", r.returncode == 1 and "another run" in r.stderr, r)
        r = run(root, "0", "none")
        expect("a run once the first has ended", "another run" not in r.stderr and "no harness" in r.stderr, r)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
