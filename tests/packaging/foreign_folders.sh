#!/usr/bin/env bash
# Folders that Wine shows as no administrator's, for the setup program's checks of its install
# folder and the folders above it. They lie in the Wine prefix's drive_c, so that nothing above them
# but the prefix's C:\ counts, wherever the build lies: foreign/ belongs to another account (Wine
# reads its owner as ANONYMOUS LOGON) and holds inner/, an ordinary folder; theirs/ is another
# account's too, and empty; shared/ may be written by every user, as /tmp may; link is a symbolic
# link to plain/ (Wine lists it as a reparse point); "a file" is no folder. Needs root, as the test
# lanes run.
set -euo pipefail
dir="$1"
rm -rf "$dir"
mkdir -p "$dir/foreign/inner" "$dir/plain" "$dir/theirs" "$dir/shared"
chown 65534:65534 "$dir/foreign" "$dir/theirs"
chmod 1777 "$dir/shared"
ln -s plain "$dir/link"
printf 'not a folder' > "$dir/a file"
