#!/bin/sh
# Cross-builds velmora-installer.exe, velmora-updater.exe and velmora-mkdisc.exe into $WINDOWS_BUILD, with
# velmora-windows.zip holding the three and the README; signs them when SIGN_CERT and SIGN_KEY are set.
# With WINDOWS_TESTS=1 the test programs are built too, in the same folder (they share its objects), for
# scripts/windows_suite.sh; their discs are authored by the Linux build's velmora-mkdisc ($LINUX_BUILD).
# Each compile holds the shared build lock; do not run this under that lock.
set -eu
cd "$(dirname "$0")/.."
out=${WINDOWS_BUILD:-build-windows}
jobs=${JOBS:-2}
build_lock=/tmp/velmora-build.lock
deps=$(JOBS=$jobs scripts/windows_setup.sh | tail -n 1)
# The configure step caches where it found each library: libraries built anew are found afresh.
fresh=
[ -f "$out/CMakeCache.txt" ] && ! grep -qxF "VELMORA_WINDOWS_DEPS:PATH=$deps" "$out/CMakeCache.txt" && fresh=--fresh
cmake $fresh -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELMORA_WINDOWS_DEPS="$deps" \
	-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVELMORA_LINUX_BUILD="$(realpath -m "${LINUX_BUILD:-build}")" >/dev/null
targets="velmora-installer velmora-updater velmora-mkdisc"
[ "${WINDOWS_TESTS:-0}" = 1 ] && targets="$targets velmora-tests"
flock "$build_lock" cmake --build "$out" -j "$jobs" --target $targets
cp "$out/tools/mkdisc/velmora-mkdisc.exe" "$out/"
programs="velmora-installer.exe velmora-updater.exe velmora-mkdisc.exe"
if [ -n "${SIGN_CERT:-}" ] && [ -n "${SIGN_KEY:-}" ]; then
	for exe in $programs; do scripts/windows_sign.sh "$SIGN_CERT" "$SIGN_KEY" "$out/$exe"; done
fi
# Each program is one file: nothing but the system's own libraries may be loaded.
for exe in $programs; do
	foreign=$(x86_64-w64-mingw32-objdump -p "$out/$exe" | sed -n 's/^\tDLL Name: //p' |
		grep -viE '^(kernel32|user32|gdi32|opengl32|ws2_32|advapi32|shell32|ole32|oleaut32|crypt32|dbghelp|psapi|shlwapi|comdlg32|rstrtmgr|imm32|winmm|version|setupapi|cfgmgr32|msvcrt|ucrtbase|bcrypt|uuid|api-ms-win-.*)\.dll$' || true)
	if [ -n "$foreign" ]; then
		echo "windows_build: $exe needs libraries a player does not have: $foreign" >&2
		exit 1
	fi
done
rm -f "$out/velmora-windows.zip"
(cd "$out" && cp ../README.md README.md && zip -q velmora-windows.zip $programs README.md && rm README.md)
echo "$out/velmora-windows.zip: $programs"
