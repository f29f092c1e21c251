#!/usr/bin/env bash
# Builds the Linux build and starts Velkora (under a virtual display when there is none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target velkora
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/linux/src/shell/velkora
else
  exec xvfb-run -a build/linux/src/shell/velkora
fi
