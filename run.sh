#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts corvanta with the given arguments;
# with --service first, starts the online service (corvanta-service) with the arguments after it.
# The program runs in the caller's folder, so relative paths among the arguments mean what they say.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The dependency cache lives under the home folder; a bare environment may not name it.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
(
  cd "$here"
  ./scripts/install-deps.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANTA_TESTS=OFF -DCORVANTA_BENCH=OFF >/dev/null
  cmake --build build/release --target corvanta corvanta-service
)
if [ "${1:-}" = "--service" ]; then
  shift
  exec "$here/build/release/corvanta-service" "$@"
fi
exec "$here/build/release/corvanta" "$@"
