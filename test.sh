#!/usr/bin/env bash
# Installs what is missing, builds the test build (Debug, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs every test headless: GL on Mesa's software renderer under an Xvfb started here, sound on
# OpenAL Soft's null driver.
set -euo pipefail
cd "$(dirname "$0")"
# The dependency cache lives under the home folder; a bare environment may not name it.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANTA_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display_no <"$tmp/display" || { echo "test.sh: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_no"

export ALSOFT_DRIVERS=null ALSOFT_LOGLEVEL=0
export LP_NUM_THREADS=2 MESA_SHADER_CACHE_DISABLE=true
# The runtime's dynamic-TLS hook takes a heap block that happens to sit 16 bytes into a page for an
# old glibc's TLS header and hands the leak checker's tracer a bogus range, which it dies on at exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# Tests never write to the real user's folders.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
mkdir -p "$HOME"

cd build/test
# Every test writes under its own folder: a file the tests leave in the build tree (two runs at once
# would share it) fails the run. ctest's own records and the tests it lists at start are its own.
listBuildTree() { find . \( -path ./Testing -o -path ./CMakeFiles \) -prune -o \( -type f -o -type l \) -print | sort; }
listBuildTree >"$tmp/build-before"
# A test that fails once is a fault: nothing is run again.
ctest_status=0
ctest --output-on-failure -j "$jobs" --timeout 900 || ctest_status=$?
listBuildTree >"$tmp/build-after"
left=$(comm -13 "$tmp/build-before" "$tmp/build-after" | grep -Ev '_tests\.cmake$' || true)
if [ -n "$left" ]; then
  echo "test.sh: the tests left files outside their own folders:" >&2
  echo "$left" >&2
  exit 1
fi
[ "$ctest_status" -eq 0 ] || exit "$ctest_status"

# The fuzz harnesses of the readers of outside data, built with clang and run briefly each.
../../scripts/fuzz.sh 10
