#!/bin/sh
# Signs Windows programs in place with the publisher's certificate and key (PEM files), Authenticode with
# SHA-256. Usage: scripts/windows_sign.sh CERT KEY PROGRAM.exe...
set -eu
cert=$1
key=$2
shift 2
for exe in "$@"; do
	osslsigncode sign -certs "$cert" -key "$key" -n "Velmora" -h sha256 -in "$exe" -out "$exe.signed" >/dev/null
	mv "$exe.signed" "$exe"
done
