#!/usr/bin/env bash
# Signs the test package with throw-away minisign keys made here and now, in a temporary folder
# that is removed afterwards; only public keys, packages and signatures reach the output folder.
# Settings-style files (*.b64) hold the Base64 of a whole key or signature file, as the product's
# key setting and the manifest's "signature" do.
set -euo pipefail
out=$1
package=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"

minisign -G -W -p "$work/good.pub" -s "$work/good.key" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null

if [ "${package##*.}" = sh ]; then
  # A script large enough to arrive in several chunks.
  { cat "$package"; for _ in $(seq 4000); do echo "# padding so that the download takes more than one chunk"; done; } \
    > "$work/package"
else
  cp "$package" "$work/package"
fi
chmod 0644 "$work/package"
# A package small enough that libgcrypt could check minisign's legacy format over it (refused all the same).
head -c 4000 "$work/package" > "$work/small"

sign() { # name key [minisign options]
  local name=$1 key=$2; shift 2
  minisign -S -s "$work/$key.key" -m "$work/package" -x "$work/$name.minisig" "$@" >/dev/null
  base64 -w0 "$work/$name.minisig" > "$out/$name.sig.b64"
}
sign good good -t "Velkora test release"
sign legacy good -l -t "Velkora test release"
minisign -S -l -s "$work/good.key" -m "$work/small" -x "$work/small.minisig" -t "Velkora test release" >/dev/null
base64 -w0 "$work/small.minisig" > "$out/small.legacy.sig.b64"
sign other other -t "Velkora test release"
# Trusted comments at the longest length accepted and one byte over it.
sign comment_at_cap good -t "$(head -c 1024 /dev/zero | tr '\0' c)"
sign comment_over_cap good -t "$(head -c 1025 /dev/zero | tr '\0' c)"
# The trusted comment changed after signing: only the global signature can tell.
sed '3s/.*/trusted comment: Velkora release that was never signed/' "$work/good.minisig" > "$work/comment.minisig"
base64 -w0 "$work/comment.minisig" > "$out/comment.sig.b64"

base64 -w0 "$work/good.pub" > "$out/good.pub.b64"
base64 -w0 "$work/other.pub" > "$out/other.pub.b64"
cp "$work/package" "$out/package"
# One byte of the package's middle flipped.
cp "$work/package" "$out/package.tampered"
offset=$(( $(stat -c %s "$work/package") / 2 ))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/package" | tr -d ' ')
printf "\\$(printf '%03o' $(( byte ^ 0x01 )))" | dd of="$out/package.tampered" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$out/package" "$out/package.tampered" && { echo "tampering changed nothing" >&2; exit 1; }
minisign -V -q -p "$work/good.pub" -m "$work/package" -x "$work/good.minisig"
echo "signed fixtures in $out"
