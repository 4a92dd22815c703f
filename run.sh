#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts corvanta with the given arguments;
# with --service first, starts the online service (corvanta-service) with the arguments after it.
set -euo pipefail
cd "$(dirname "$0")"
# The dependency cache lives under the home folder; a bare environment may not name it.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_TESTS=OFF -DCORVANTA_BENCH=OFF >/dev/null
cmake --build build/release --target corvanta corvanta-service
if [ "${1:-}" = "--service" ]; then
  shift
  exec ./build/release/corvanta-service "$@"
fi
exec ./build/release/corvanta "$@"
