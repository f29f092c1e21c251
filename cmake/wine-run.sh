#!/usr/bin/env bash
# Runs a Windows test program under Wine in a private prefix inside the build folder,
# creating the prefix on first use (several tests may start at once: one creates it).
set -euo pipefail
exe="$1"; shift
build_dir="${VELKORA_WINE_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
  build_dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$build_dir" != / ] && [ ! -f "$build_dir/CMakeCache.txt" ]; do build_dir=$(dirname "$build_dir"); done
fi
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
(
  flock 9
  if [ ! -f "$WINEPREFIX/.velkora-ready" ]; then
    # The prefix's user folders are made from HOME and the XDG folders as they are now: those of the
    # prefix itself, not of whoever runs the tests nor of the one test that happens to come first.
    prefix_home="$build_dir/wineprefix-home"
    mkdir -p "$prefix_home"
    HOME="$prefix_home" XDG_CONFIG_HOME="$prefix_home/.config" XDG_DATA_HOME="$prefix_home/.local/share" \
      XDG_CACHE_HOME="$prefix_home/.cache" "$wine" wineboot -i >/dev/null 2>&1 || true
    wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
    WINEPREFIX="$WINEPREFIX" "$wineserver_bin" -w || true
    touch "$WINEPREFIX/.velkora-ready"
  fi
) 9>"$build_dir/.wineprefix.lock"
exec "$wine" "$exe" "$@"
