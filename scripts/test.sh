#!/usr/bin/env bash
# Builds both builds and runs every test lane; exits non-zero when any lane fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh || exit 1
# A Node of the project's own, when set-up had to fetch one for the page's tools.
if [ -x build/node/bin/node ]; then
  export PATH="$root/build/node/bin:$PATH"
fi

# The tests run with HOME at an empty folder of the run's own and no XDG folders, so that the
# defaults of everything they start point into it; every test is to keep to folders of its own
# (cmake/Testing.cmake, ui/e2e/browser.mjs), and a lane after which this folder is not empty fails.
# The builds keep the caller's HOME: npm there uses its usual cache and settings.
lanes_home="$root/build/lanes-home"
rm -rf "$lanes_home" && mkdir -p "$lanes_home" || exit 1
away_from_home() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR \
    HOME="$lanes_home" "$@"
}

failed=()
lanes_run=0
lane() {
  local name=$1; shift
  lanes_run=$((lanes_run + 1))
  local start=$SECONDS
  echo "=== lane $name"
  "$@"
  local status=$?
  local written
  written=$(cd "$lanes_home" && find . -mindepth 1 | head -20)
  if [ -n "$written" ]; then
    echo "=== lane $name wrote into HOME ($lanes_home):"
    echo "$written"
    rm -rf "$lanes_home" && mkdir -p "$lanes_home"
    status=1
  fi
  if [ "$status" -eq 0 ]; then
    echo "=== lane $name passed in $((SECONDS - start)) s"
  else
    echo "=== lane $name FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

native_lane() {
  local preset=$1
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" && away_from_home ctest --preset "$preset"
}

# npm keeps its logs in its cache folder: for the page's tests, one in the build tree.
ui_lane() {
  (cd ui && away_from_home env npm_config_cache="$root/build/ui-test-npm" npm_config_update_notifier=false \
    bash -c 'npm test && npm run e2e')
}

lane linux native_lane linux
# The whole program through its window; its test carries its own time limit.
lane e2e away_from_home ctest --preset e2e
lane linux-asan native_lane linux-asan
if [ -f scripts/fuzz.sh ]; then
  lane fuzz away_from_home bash scripts/fuzz.sh "${VELKORA_FUZZ_SECONDS:-60}"
fi
lane windows native_lane windows
if [ -f ui/package.json ]; then
  lane ui ui_lane
fi

echo "lanes: $((lanes_run - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed lanes: ${failed[*]}"
  exit 1
fi
