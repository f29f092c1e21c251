#!/usr/bin/env bash
# Builds both builds and runs every test lane; exits non-zero when any lane fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh || exit 1

failed=()
lanes_run=0
lane() {
  local name=$1; shift
  lanes_run=$((lanes_run + 1))
  local start=$SECONDS
  echo "=== lane $name"
  if "$@"; then
    echo "=== lane $name passed in $((SECONDS - start)) s"
  else
    echo "=== lane $name FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

native_lane() {
  local preset=$1
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" && ctest --preset "$preset"
}

lane linux native_lane linux
# The whole program through its window; its test carries its own time limit.
lane e2e ctest --preset e2e
lane linux-asan native_lane linux-asan
if [ -f scripts/fuzz.sh ]; then
  lane fuzz bash scripts/fuzz.sh "${VELKORA_FUZZ_SECONDS:-60}"
fi
lane windows native_lane windows
if [ -f ui/package.json ]; then
  lane ui bash -c 'cd ui && npm test && npm run e2e'
fi

echo "lanes: $((lanes_run - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed lanes: ${failed[*]}"
  exit 1
fi
