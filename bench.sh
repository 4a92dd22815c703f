#!/usr/bin/env bash
# Builds the benchmarks in their own Release build (build/bench) and runs them: all, or those named
# (for example ./bench.sh png_bench --benchmark_filter=Decode). Works whatever else is configured.
set -euo pipefail
cd "$(dirname "$0")"
# The dependency cache lives under the home folder; a bare environment may not name it.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
./scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_TESTS=OFF -DCORVANTA_BENCH=ON >/dev/null
cmake --build build/bench
if [ $# -gt 0 ] && [[ $1 == *_bench ]]; then
  name=$1
  shift
  [ -x "build/bench/bench/$name" ] || { echo "bench.sh: no benchmark $name" >&2; exit 2; }
  exec "build/bench/bench/$name" "$@"
fi
for b in build/bench/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
