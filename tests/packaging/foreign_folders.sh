#!/usr/bin/env bash
# Folders that Wine shows as no administrator's, for the setup program's checks of the folders
# above its install folder: foreign/ belongs to another account (Wine reads its owner as ANONYMOUS
# LOGON) and holds inner/, an ordinary folder; link is a symbolic link to plain/ (Wine lists it as a
# reparse point); "a file" is no folder. Needs root, as the test lanes run.
set -euo pipefail
dir="$1"
rm -rf "$dir"
mkdir -p "$dir/foreign/inner" "$dir/plain"
chown 65534:65534 "$dir/foreign"
ln -s plain "$dir/link"
printf 'not a folder' > "$dir/a file"
