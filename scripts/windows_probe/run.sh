#!/usr/bin/env bash
# Smoke test of the Windows tool chain: prepares the libraries (scripts/windows_setup.sh), builds
# windows_probe.exe with cmake/mingw-w64-x86_64.cmake, checks that it is one file that imports only DLLs
# every Windows has, and runs it under Wine in a fresh prefix with no display.
set -euo pipefail

root_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_lock=/tmp/velmora-build.lock
deps=$("$root_dir/scripts/windows_setup.sh")
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

quiet() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; exit 1; }
}

quiet flock "$build_lock" cmake -S "$root_dir/scripts/windows_probe" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/mingw-w64-x86_64.cmake" -DVELMORA_WINDOWS_DEPS="$deps"
quiet flock "$build_lock" cmake --build "$work/build" -j 2
exe=$work/build/windows_probe.exe

system_dlls='^(advapi32|bcrypt|comctl32|comdlg32|crypt32|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|opengl32|setupapi|shell32|ucrtbase|user32|version|winmm|ws2_32|api-ms-win-crt-[a-z0-9-]+)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
foreign=$(grep -viE "$system_dlls" <<<"$imports" || true)
if [ -n "$foreign" ]; then
  echo "windows_probe.exe needs DLLs that Windows does not bring:" $foreign >&2
  exit 1
fi
echo "windows_probe.exe: $(stat -c %s "$exe") bytes, imports" $imports

mkdir -p "$work/files/docs"
printf 'Velmora probe text file\n' >"$work/files/readme.txt"
head -c 5000 /dev/urandom >"$work/files/docs/data.bin"
(cd "$work/files" && zip -q -r "$work/probe.zip" readme.txt docs && 7z a -bd -bso0 "$work/probe.7z" readme.txt docs)

quiet flock "$build_lock" wineboot -i
SDL_VIDEODRIVER=offscreen flock "$build_lock" wine "$exe" "$(winepath -w "$work/probe.zip")" "$(winepath -w "$work/probe.7z")"
