#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the readers of outside data with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [seconds per harness, default 20; 0 builds only] [harness ...]
# Every fuzz/<name>_fuzz.cpp is a harness; fuzz/<name>.deps (a bash fragment) sets `sources` (the
# project files it is linked with), `libs` (link flags) and, optionally, `quiet` (extra compile
# flags for those sources). It may call `layer_sources DIR...` for every source under some folders.
# Corpora grow in build/fuzz/corpus/<harness>; the seeds in fuzz/seeds/<harness> stay as written.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
out=build/fuzz
mkdir -p "$out/obj"

cxx="${CLANGXX:-clang++}"
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
  -Isrc -Itests -Wall -Wextra)

# Every source under the given folders of src/, the runtime's media players left out (they stand on
# the audio layer).
layer_sources() {
  local dirs=()
  for d in "$@"; do dirs+=("src/$d"); done
  find "${dirs[@]}" \( -name '*.cpp' -o -name '*.c' \) -not -path 'src/runtime/media/*' | sort | tr '\n' ' '
}
# The layers the 3D engine stands on, and the packages they link.
engine_layers="scene3d gfx runtime apple platform/settings platform/log platform/process"
engine_libs() {
  echo "$(pkg-config --libs sdl2 openal cairo freetype2 fontconfig zlib libavformat libavcodec libswresample libavutil) -ldl -lpthread"
}

cflags="$(pkg-config --cflags libpng sdl2 openal cairo freetype2 fontconfig) -I/usr/include/stb"
objectName() { echo "$out/obj/$(echo "$1" | tr '/' '_').o"; }
compile() {  # source [extra flags] -> object, rebuilt when the source or a header it names changed
  local src=$1 obj
  shift
  obj=$(objectName "$src")
  if [ ! -f "$obj" ] || [ -n "$(find src tests fuzz -newer "$obj" -name '*.h' -print -quit)" ] || [ "$src" -nt "$obj" ]; then
    "${launcher[@]}" "$cxx" "${flags[@]}" "$@" -fsanitize=fuzzer-no-link -Ibuild/fuzz/generated $cflags -c "$src" -o "$obj"
  fi
}
# The generated version header some sources include.
mkdir -p "$out/generated/corvanta"
version=$(sed -n 's/^project(corvanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed "s/@PROJECT_VERSION@/$version/g; s/@CORVANTA_VERSION@/$version/g" cmake/Version.h.in >"$out/generated/corvanta/Version.h"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do f=${f#fuzz/}; harnesses+=("${f%_fuzz.cpp}"); done
fi
jobs=$(nproc)
for h in "${harnesses[@]}"; do
  [ -f "fuzz/${h}_fuzz.cpp" ] || { echo "fuzz: no harness fuzz/${h}_fuzz.cpp" >&2; exit 1; }
  sources="" libs="" quiet=""
  if [ -f "fuzz/$h.deps" ]; then source "fuzz/$h.deps"; fi
  objs=()
  running=0
  for src in "fuzz/${h}_fuzz.cpp" $sources; do
    objs+=("$(objectName "$src")")
    # The whole layers a harness takes are the g++ build's to keep free of warnings.
    if [ "$src" = "fuzz/${h}_fuzz.cpp" ]; then compile "$src" & else compile "$src" $quiet & fi
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  wait
  for o in "${objs[@]}"; do [ -f "$o" ] || { echo "fuzz: $h: $o was not built" >&2; exit 1; }; done
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${objs[@]}" $libs -o "$out/${h}_fuzz"
done

[ "$seconds" -gt 0 ] || exit 0
status=0
for h in "${harnesses[@]}"; do
  corpus="$out/corpus/$h"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$h"
  [ -d "$seeds" ] || seeds=""
  echo "fuzz: $h for ${seconds}s"
  if ! ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}" \
    "$out/${h}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -malloc_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/${h}-" "$corpus" $seeds >"$out/$h.log" 2>&1; then
    echo "fuzz: $h failed, see $out/$h.log" >&2
    tail -n 40 "$out/$h.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/$h.log" | sed "s/^/fuzz: $h /" || true
done
exit $status
