#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts corvanta with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
# The dependency cache lives under the home folder; a bare environment may not name it.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_TESTS=OFF -DCORVANTA_BENCH=OFF >/dev/null
cmake --build build/release --target corvanta
exec ./build/release/corvanta "$@"
