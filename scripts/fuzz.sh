#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ with clang into build/fuzz and runs each for the given seconds
# (default 60), printing its executions and crashes; exits non-zero when any target crashed.
set -uo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

# clang 16: the targets whose code returns std::expected need its C++20 concepts (fuzz/clang_expected.hpp).
CC=clang-16 CXX=clang++-16 cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" || exit 1

crashed=()
while IFS=';' read -r name dict seeds; do
  [ -n "$name" ] || continue
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -n "$dict" ] && args+=(-dict="$dict")
  IFS='|' read -r -a seed_dirs <<<"$seeds"
  log="$build/$name.log"
  "$build/$name" "${args[@]}" "$corpus" "${seed_dirs[@]}" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  # libFuzzer also keeps units that merely ran slowly (slow-unit-*): a stalled machine makes those.
  crashes=$(find "$artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  echo "fuzz $name: ${runs:-0} executions in ${seconds} s, $crashes crashes (exit $status)"
  if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    tail -40 "$log"
    crashed+=("$name")
  fi
done <"$build/fuzzers.txt"

if [ ${#crashed[@]} -gt 0 ]; then
  echo "fuzz: crashed: ${crashed[*]}"
  exit 1
fi
