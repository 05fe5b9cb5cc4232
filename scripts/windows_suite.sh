#!/bin/bash
# The cross-built test programs under Wine, through ctest and the toolchain's emulator setting, in a Wine
# prefix made for the run and removed after it. The tests run without a display, but for the programs
# that draw (label "window"), which run on an Xvfb of their own: Mesa's OpenGL through Wine's.
# Each ctest run holds the shared build lock. Usage: scripts/windows_suite.sh WINDOWS_BUILD
set -u
win=$(realpath "${1:-build-windows}")
jobs=${JOBS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-suite-XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 # Wine reads the command line's bytes in the locale's encoding
unset DISPLAY WAYLAND_DISPLAY
xvfb_pid=
cleanup() {
	wineserver -k 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT
# The prefix is made before the first test program runs, and its server kept for the whole run rather
# than started again for each program.
wineboot -i >/dev/null 2>&1 && wineserver -w
wineserver -p
suite() { (cd "$win" && flock /tmp/velmora-build.lock ctest --output-on-failure -j "$jobs" "$@"); }
suite -LE window
headless=$?
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "windows_suite: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
# Wine takes the display of its desktop's process: the server is started again, on the X server.
export DISPLAY=:$(cat "$work/display")
wineserver -k && wineserver -w
wineserver -p
suite -L window
drawn=$?
[ $headless -eq 0 ] && [ $drawn -eq 0 ]
