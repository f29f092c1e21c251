#!/usr/bin/env bash
# Signs a setup program with a throw-away minisign key made here and now (removed afterwards), as a
# release is signed: OUT gets setup.exe, setup.sig.b64 (the manifest's "signature"), key.pub.b64
# (the key setting) and setup.tampered.exe, one byte of its middle flipped.
set -euo pipefail
out=$1 setup=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
cp "$setup" "$out/setup.exe"
minisign -S -s "$work/key.sec" -m "$out/setup.exe" -x "$work/setup.minisig" -t "Velkora test release" >/dev/null
minisign -V -q -p "$work/key.pub" -m "$out/setup.exe" -x "$work/setup.minisig"
base64 -w0 "$work/setup.minisig" > "$out/setup.sig.b64"
base64 -w0 "$work/key.pub" > "$out/key.pub.b64"
cp "$out/setup.exe" "$out/setup.tampered.exe"
offset=$(( $(stat -c %s "$out/setup.exe") / 2 ))
byte=$(od -An -tu1 -j "$offset" -N1 "$out/setup.exe" | tr -d ' ')
printf "\\$(printf '%03o' $(( byte ^ 0x01 )))" | dd of="$out/setup.tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
! cmp -s "$out/setup.exe" "$out/setup.tampered.exe"
