#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, as root; does nothing when all is there.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev googletest libgtest-dev
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
  libwebkit2gtk-4.1-dev webkit2gtk-driver
  nlohmann-json3-dev libbrotli-dev brotli
  libgcrypt20-dev libgcrypt-mingw-w64-dev libcurl4-openssl-dev minisign
  unicode-data chromium
  # the end-to-end suite reads the X clipboard; fuzz targets of code with std::expected need clang 16
  xclip clang-16 libclang-rt-16-dev
  # the page's greeting ends in an emoji, which the Linux window draws from this font
  fonts-noto-color-emoji
)

# The Windows build compiles Brotli's decoder from Debian's source package (`apt-get source brotli`),
# which needs a deb-src entry; Debian has no MinGW build of Brotli.
source_list=/etc/apt/sources.list.d/velkora-deb-src.sources
need_update=0
if [ ! -f "$source_list" ]; then
  cat >"$source_list" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  need_update=1
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" = 1 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's packages, pinned by its lock file; skipped while they match it.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/ui/package-lock.json" ]; then
  stamp="$root/ui/node_modules/.velkora-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/ui/package-lock.json" "$stamp"; then
    echo "install-deps: npm ci in ui/"
    (cd "$root/ui" && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
    cp "$root/ui/package-lock.json" "$stamp"
  fi
fi

# The end-to-end suite's WebSocket client for WebKit's inspector, pinned by its own lock file.
if [ -f "$root/tests/e2e/package-lock.json" ]; then
  stamp="$root/tests/e2e/node_modules/.velkora-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/tests/e2e/package-lock.json" "$stamp"; then
    echo "install-deps: npm ci in tests/e2e/"
    (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
    cp "$root/tests/e2e/package-lock.json" "$stamp"
  fi
fi
