#!/usr/bin/env bash
# The installer-type marker, end to end: the built probe answers bundle_type with null, a copy
# stamped "nsis" by the packaging step answers "nsis", and the step refuses files where the marker
# is not exactly once. Arguments: the stamp script, the probe, then the emulator's command if any.
set -euo pipefail
stamp=$1 probe=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() { # what got wanted
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got [$2], wanted [$3]" >&2
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}
ask() { "${emulator[@]}" "$1" | tr -d '\r'; }
emulator=("$@")
suffix=${probe##*/}; suffix=${suffix#bundle_type_probe}

expect "the built program" "$(ask "$probe")" "true, null"
bash "$stamp" "$probe" "$work/nsis$suffix" nsis
expect "stamped nsis" "$(ask "$work/nsis$suffix")" 'true, "nsis"'
cmp -s "$probe" "$work/nsis$suffix" && expect "stamping changed the file" same different
expect "only the type field differs (none and nsis share the first n)" "$(cmp -l "$probe" "$work/nsis$suffix" | wc -l)" 3
bash "$stamp" "$work/nsis$suffix" "$work/again$suffix" none
expect "stamped back to none" "$(ask "$work/again$suffix")" "true, null"
cmp -s "$probe" "$work/again$suffix" && same=yes || same=no
expect "back to the built bytes" "$same" yes

# Refusals: each leaves no output file.
head -c 4096 /dev/urandom | tr -d 'V' > "$work/untagged"
{ cat "$probe"; printf 'VELKORA:INSTALLER:none\0\0'; } > "$work/twice"
{ head -c 100 /dev/zero; printf 'VELKORA:INSTALLER:nsiz\0\0'; } > "$work/unknown"
for case in untagged twice unknown; do
  if bash "$stamp" "$work/$case" "$work/$case.out" nsis 2>/dev/null || [ -e "$work/$case.out" ]; then
    expect "a file $case is refused" accepted refused
  else
    expect "a file $case is refused" refused refused
  fi
done
if bash "$stamp" "$probe" "$work/other" msi 2>/dev/null; then
  expect "an unknown type is refused" accepted refused
else
  expect "an unknown type is refused" refused refused
fi
[ "$failures" -eq 0 ]
