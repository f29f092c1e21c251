#!/usr/bin/env bash
# Builds the Linux build and starts Velkora (under a virtual display when there is none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
# A Node of the project's own, when set-up had to fetch one for the page's tools.
if [ -x build/node/bin/node ]; then
  export PATH="$root/build/node/bin:$PATH"
fi
cmake --preset linux >/dev/null
cmake --build --preset linux --target velkora
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/linux/src/shell/velkora
else
  # Xvfb has no working GL for WebKit's compositor: paint without it.
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/linux/src/shell/velkora
fi
