#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the readers of outside data with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [seconds per harness, default 20; 0 builds only] [harness ...]
# Every fuzz/<name>_fuzz.cpp is a harness; fuzz/<name>.deps (a bash fragment) sets `sources` (the
# project files it is linked with), `libs` (link flags) and, optionally, `quiet` (extra compile
# flags for those sources). It may call `layer_sources DIR...` for every source under some folders.
# Corpora grow in build/fuzz/corpus/<harness>; the seeds in fuzz/seeds/<harness> stay as written.
# One run at a time in a checkout: a second one refuses to start while the first holds build/fuzz
# (they would share its objects, found inputs and exit statuses).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { echo "usage: scripts/fuzz.sh [seconds per harness, default 20; 0 builds only] [harness ...]" >&2; }
seconds="${1:-20}"
# Up to nine digits: a longer number is past what bash compares and libFuzzer reads.
if ! [[ "$seconds" =~ ^[0-9]{1,9}$ ]]; then
  echo "fuzz: not a number of seconds: '$seconds'" >&2
  usage
  exit 2
fi
shift || true
out=build/fuzz
mkdir -p "$out/obj"
exec 9>"$out/run.lock"
if ! flock -n 9; then
  echo "fuzz: another run of scripts/fuzz.sh uses $out; try again when it has ended" >&2
  exit 1
fi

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
# The thread starter, which many layers call, comes from an archive: a harness takes it only when
# one of its sources does.
shared=()
if [ -f src/runtime/thread/Worker.cpp ]; then
  compile src/runtime/thread/Worker.cpp
  rm -f "$out/shared.a"
  ar rcs "$out/shared.a" "$(objectName src/runtime/thread/Worker.cpp)"
  shared=("$out/shared.a")
fi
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
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${objs[@]}" "${shared[@]}" $libs -o "$out/${h}_fuzz"
done

[ "$seconds" -gt 0 ] || exit 0

# The longest input each harness is given: past the reader's own caps, so that what it refuses for
# its length is reached too. Others get 64 KiB, or twice their largest seed when that is longer.
# Caps on a reader's input that a short input reaches (declared sizes, counts) need no entry.
declare -A max_len=(
  [audio_decode]=262144         # the seeds' compressed minutes; output capped at 4 MiB
  [level_exchange]=1052672      # exchange files up to 1 MiB (the map in them up to 256 KiB)
  [level_map]=4198400           # the map check takes maps up to 4 MiB
  [map_readers]=4198400         # the same check in front of the game's reader
  [net_session]=1572864         # a relayed message up to 1 MiB, in base64 chunks
  [race_messages]=139264        # item names up to 65,535 bytes, two of them
  [service_request]=1179648     # a 1 MiB body behind 64 KiB of header
  [skin_rig]=1048576            # up to 65,535 vertices of 16 bytes
  [string_table]=139264         # lines past the reader's 64 KiB line buffer
  [support_values]=262144       # up to 32,767 values
)
maxLenOf() {
  local h=$1 largest=0 size f
  if [ -n "${max_len[$h]:-}" ]; then echo "${max_len[$h]}"; return; fi
  if [ -d "fuzz/seeds/$h" ]; then
    for f in "fuzz/seeds/$h"/*; do
      [ -f "$f" ] || continue
      size=$(stat -c %s "$f")
      [ "$size" -gt "$largest" ] && largest=$size
    done
  fi
  largest=$((largest * 2))
  echo $((largest > 65536 ? largest : 65536))
}

# One harness: its log in build/fuzz/<harness>.log, a failing input in build/fuzz/found/<harness>/.
# The memory limits are those of a bomb: no reader needs a 1 GiB block or 2 GiB in all for inputs
# of these lengths.
runOne() {
  local h=$1 corpus="$out/corpus/$1" seeds="fuzz/seeds/$1" found="$out/found/$1"
  mkdir -p "$corpus" "$found"
  [ -d "$seeds" ] || seeds=""
  local rc=0
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}" \
    "$out/${h}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len="$(maxLenOf "$h")" -print_final_stats=1 -artifact_prefix="$found/" "$corpus" $seeds \
    >"$out/$h.log" 2>&1 || rc=$?
  echo "$rc" >"$out/$h.rc"
}

# The harnesses run side by side, as many at once as there are processors and as the memory
# available holds at the 2 GiB each may take (at least one).
fit=$(awk '/^MemAvailable:/ { print int($2 / (2 * 1024 * 1024)) }' /proc/meminfo)
at_once=$(( ${fit:-1} < jobs ? ${fit:-1} : jobs ))
[ "$at_once" -ge 1 ] || at_once=1
rm -rf "$out/found"
running=0
for h in "${harnesses[@]}"; do
  rm -f "$out/$h.rc"
  runOne "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$at_once" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
status=0
for h in "${harnesses[@]}"; do
  if [ "$(cat "$out/$h.rc" 2>/dev/null)" != 0 ]; then
    echo "fuzz: $h failed, see $out/$h.log; keep the input as a seed: cp $out/found/$h/* fuzz/seeds/$h/" >&2
    tail -n 40 "$out/$h.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/$h.log" | sed "s/^/fuzz: $h /" || true
done
exit $status
