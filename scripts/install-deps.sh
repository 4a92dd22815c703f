#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only, and only what is missing.
# Dear ImGui 1.92 comes as Debian's own source package into a cache folder outside the repository.
set -euo pipefail

mapfile -t PACKAGES < <(cat "$(dirname "$0")"/packages/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
BACKPORTS=(curl libcurl4 libcurl4-openssl-dev)
IMGUI_WANT="1.92"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The machine's own Debian archive address, for the extra suites.
debian_uri() {
  local u
  u=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1 | awk '{print $2}')
  if [ -z "$u" ] && [ -f /etc/apt/sources.list ]; then
    u=$(grep -E '^deb ' /etc/apt/sources.list | grep -v security | head -n1 | awk '{print $2}')
  fi
  echo "${u:-http://deb.debian.org/debian}"
}

curl_has_ws() {
  command -v curl >/dev/null 2>&1 && curl --version 2>/dev/null | grep -i '^Protocols:' | grep -qw ws
}

updated=0
apt_update() { if [ "$updated" -eq 0 ]; then $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq; updated=1; fi; }

if [ "${#missing[@]}" -gt 0 ]; then
  apt_update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# libcurl with WebSocket support lives in bookworm-backports.
if ! curl_has_ws || ! dpkg-query -W -f='${Status}' libcurl4-openssl-dev 2>/dev/null | grep -q "install ok installed"; then
  list=/etc/apt/sources.list.d/corvanta-backports.sources
  if [ ! -f "$list" ]; then
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$(debian_uri)" | $SUDO tee "$list" >/dev/null
    updated=0
  fi
  apt_update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends -t bookworm-backports "${BACKPORTS[@]}"
fi

# Dear ImGui source, fetched through a scratch apt configuration that leaves the system's sources alone.
CACHE="${CORVANTA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvanta}"
mkdir -p "$CACHE"
if ! ls -d "$CACHE"/imgui-${IMGUI_WANT}*/ >/dev/null 2>&1; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/etc/sources.list.d" "$scratch/etc/preferences.d" "$scratch/lists/partial" "$scratch/archives/partial"
  printf 'Types: deb-src\nURIs: %s\nSuites: unstable\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$(debian_uri)" >"$scratch/etc/sources.list.d/sid-src.sources"
  : >"$scratch/etc/sources.list"
  opts=(-o Dir::Etc::SourceList="$scratch/etc/sources.list"
        -o Dir::Etc::SourceParts="$scratch/etc/sources.list.d"
        -o Dir::Etc::Preferences="$scratch/etc/preferences"
        -o Dir::Etc::PreferencesParts="$scratch/etc/preferences.d"
        -o Dir::State::Lists="$scratch/lists"
        -o Dir::Cache="$scratch/cache"
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  mkdir -p "$scratch/cache/archives/partial"
  apt-get "${opts[@]}" update -qq
  (cd "$scratch" && apt-get "${opts[@]}" source --download-only -qq imgui)
  dsc=$(ls "$scratch"/imgui_*.dsc | head -n1)
  (cd "$scratch" && dpkg-source --no-check -x "$dsc" "$scratch/src" >/dev/null)
  ver=$(basename "$dsc" .dsc | sed -e 's/^imgui_//' -e 's/-[^-]*$//' -e 's/+.*$//')
  rm -rf "$CACHE/imgui-$ver"
  mv "$scratch/src" "$CACHE/imgui-$ver"
  echo "imgui $ver in $CACHE/imgui-$ver"
fi

# Test-only tools Debian lacks, from npm into the same cache folder: the Khronos glTF validator
# checks the GLB files the program writes.
NPM_TOOLS=(gltf-validator@2.0.0-dev.3.10)
# Debian's nodejs comes without npm; some builds of it carry their own.
if ! command -v npm >/dev/null 2>&1; then
  apt_update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends npm
fi
if command -v npm >/dev/null 2>&1; then
  for t in "${NPM_TOOLS[@]}"; do
    name="${t%@*}"
    if [ ! -f "$CACHE/npm/node_modules/$name/package.json" ] || ! grep -q "\"version\": \"${t##*@}\"" "$CACHE/npm/node_modules/$name/package.json"; then
      npm install --silent --no-audit --no-fund --prefix "$CACHE/npm" "$t" >/dev/null
    fi
  done
fi
