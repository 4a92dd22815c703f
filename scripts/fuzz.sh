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
  [json]="src/online/Json.cpp"
  [signal]="src/net/signal/Signal.cpp src/online/Json.cpp src/online/WebSocket.cpp src/online/Curl.cpp src/online/Online.cpp src/online/Http.cpp src/platform/settings/Settings.cpp src/platform/settings/SettingsGlobal.cpp src/platform/settings/Keys.cpp src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
  [settings]="src/platform/settings/Settings.cpp src/apple/files/Files.cpp src/apple/files/ZipReader.cpp src/apple/files/AtomicWrite.cpp src/platform/process/Process.cpp"
)
# The service's request handling: its library without the network side.
sources[service_request]="$(ls src/service/*.cpp | grep -v -e Server.cpp -e Signal.cpp | tr '\n' ' ')"
# The model loader stands on the 3D engine and the layers below it: every source of those.
sources[m3g_loader]="$(find src/scene3d src/gfx src/runtime src/apple src/platform/settings src/platform/log \
  src/platform/process -name '*.cpp' -not -path 'src/runtime/media/*' | sort | tr '\n' ' ')"
declare -A libs=([ipa]="-lz" [png]="-lz" [png_libpng]="$(pkg-config --libs libpng) -lz" [plist]="-lz" [settings]="-lz"
  [json]="" [signal]="-lz -ldl"
  [service_request]="-lboost_json $(pkg-config --libs sqlite3 libsodium openssl)"
  [m3g_loader]="$(pkg-config --libs sdl2 openal cairo freetype2 fontconfig zlib libavformat libavcodec libswresample libavutil) -ldl -lpthread")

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
# The whole layers under the model loader are the g++ build's to keep free of warnings; clang's own
# extra ones are not repeated here.
declare -A quiet=([m3g_loader]="-w")
# The generated version header some sources include.
mkdir -p "$out/generated/corvanta"
version=$(sed -n 's/^project(corvanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed "s/@PROJECT_VERSION@/$version/g; s/@CORVANTA_VERSION@/$version/g" cmake/Version.h.in >"$out/generated/corvanta/Version.h"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then harnesses=(ipa png png_libpng plist settings m3g_loader service_request json signal); fi
jobs=$(nproc)
for h in "${harnesses[@]}"; do
  objs=()
  running=0
  for src in fuzz/${h}_fuzz.cpp ${sources[$h]}; do
    objs+=("$(objectName "$src")")
    if [ "$src" = "fuzz/${h}_fuzz.cpp" ]; then compile "$src" & else compile "$src" ${quiet[$h]:-} & fi
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  wait
  for o in "${objs[@]}"; do [ -f "$o" ] || { echo "fuzz: $h: $o was not built" >&2; exit 1; }; done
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
