#!/usr/bin/env bash
# Writes a copy of a program file whose installer-type marker names TYPE: the 18-byte tag
# "VELKORA:INSTALLER:" followed by a 6-byte field, the type's name padded with NUL bytes
# (src/platform/installer_type.hpp). Refuses a file whose tag is missing or occurs more than once, and
# a field that holds no known type, so that nothing but the marker can be rewritten.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM OUTPUT TYPE" >&2
  exit 2
fi
program=$1 output=$2 type=$3
tag="VELKORA:INSTALLER:"
field_size=6
case "$type" in
  none | nsis) ;;
  *) echo "stamp_installer_type: unknown installer type \"$type\"" >&2; exit 2 ;;
esac

offsets=$(LC_ALL=C grep -obUaF "$tag" "$program" | cut -d: -f1 || true)
count=$(printf '%s' "$offsets" | grep -c . || true)
if [ "$count" -ne 1 ]; then
  echo "stamp_installer_type: $program holds the marker's tag $count times, not once" >&2
  exit 1
fi
field_offset=$((offsets + ${#tag}))
field=$(dd if="$program" bs=1 skip="$field_offset" count="$field_size" status=none | od -An -c | tr -s ' ')
case "$field" in
  " n o n e \\0 \\0" | " n s i s \\0 \\0") ;;
  *) echo "stamp_installer_type: the marker in $program holds no known type:$field" >&2; exit 1 ;;
esac

tmp="$output.tmp"
cp "$program" "$tmp"
{ printf '%s' "$type"; head -c $((field_size - ${#type})) /dev/zero; } |
  dd of="$tmp" bs=1 seek="$field_offset" conv=notrunc status=none
mv "$tmp" "$output"
