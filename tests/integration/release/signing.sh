#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Signing the Windows release: with a throwaway self-signed certificate (made here with openssl),
# scripts/make-windows-release.sh signs every PE file, each verifies with osslsigncode against
# that certificate (its release check does it, and SHA256SUMS, made after signing, verifies),
# the password is on no command line and in no log, and a signed file with one byte changed no
# longer verifies. The release goes to build/windows-release-signed, beside the unsigned one.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=build/windows-release-signed

password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=filecrc throwaway signer" \
  -keyout "$work/key.pem" -out "$work/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" \
  -passout "file:$work/password" -out "$work/signer.p12"

status=0
FILECRC_SIGN_PKCS12=$work/signer.p12 FILECRC_SIGN_PASSWORD_FILE=$work/password \
FILECRC_SIGN_CAFILE=$work/certificate.pem FILECRC_RELEASE_DIR=$out \
  "$repo/scripts/make-windows-release.sh" >"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; echo "FAIL: the signed release"; exit 1; }
signed=$(grep -c '^signed ' "$work/release.log" || true)
[ "$signed" -eq 7 ] || { echo "FAIL: $signed PE files signed, not 7 (2 DLLs, 2 commands, 3 plug-ins)"; status=1; }
if grep -qF "$password" "$work/release.log"; then echo "FAIL: the password is in the log"; status=1; fi
if grep -qF -- "-pass " "$repo/scripts/make-windows-release.sh"; then
  echo "FAIL: make-windows-release.sh passes a password on a command line"; status=1
fi

# One byte of the signed x86 DLL changed: the signature no longer verifies.
(cd "$work" && cmake -E tar xf "$repo/$out/$(cd "$repo/$out" && ls -- *-windows.zip)")
dll=$(find "$work" -path '*/x86/filecrc.dll')
osslsigncode verify -CAfile "$work/certificate.pem" -in "$dll" >/dev/null 2>&1 ||
  { echo "FAIL: the unpacked signed DLL does not verify"; status=1; }
printf '\x90' | dd of="$dll" bs=1 seek=1200 conv=notrunc status=none
if osslsigncode verify -CAfile "$work/certificate.pem" -in "$dll" >/dev/null 2>&1; then
  echo "FAIL: a signed DLL with a changed byte still verifies"; status=1
fi
[ "$status" -eq 0 ] && echo "every PE file signed and verified; a changed byte fails verification"
exit "$status"
