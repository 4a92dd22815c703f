#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the readers of outside data with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build/fuzz and runs each for a while on its seed corpus.
#   scripts/fuzz.sh [seconds per harness, default 20; 0 builds only] [harness ...]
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

# Sources each harness needs, beside its own file.
declare -A sources=(
  [ipa]="src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
  [png]="src/gfx/png/Png.cpp src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
  [png_libpng]="src/gfx/png/Png.cpp src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
  [plist]="src/apple/bundle/Plist.cpp src/apple/bundle/Objects.cpp src/apple/cf/Object.cpp src/apple/cf/CFString.cpp src/apple/cf/CFFormat.cpp src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
  [settings]="src/platform/settings/Settings.cpp src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
)
declare -A libs=([ipa]="-lz" [png]="-lz" [png_libpng]="$(pkg-config --libs libpng) -lz" [plist]="-lz" [settings]="-lz")

object() {  # source -> object, rebuilt when the source or a header it names changed
  local src=$1 obj="$out/obj/$(echo "$1" | tr '/' '_').o"
  if [ ! -f "$obj" ] || [ -n "$(find src tests fuzz -newer "$obj" -name '*.h' -print -quit)" ] || [ "$src" -nt "$obj" ]; then
    "${launcher[@]}" "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link $(pkg-config --cflags libpng) -c "$src" -o "$obj"
  fi
  echo "$obj"
}

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then harnesses=(ipa png png_libpng plist settings); fi
for h in "${harnesses[@]}"; do
  objs=()
  for src in fuzz/${h}_fuzz.cpp ${sources[$h]}; do objs+=("$(object "$src")"); done
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${objs[@]}" ${libs[$h]} -o "$out/${h}_fuzz"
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
