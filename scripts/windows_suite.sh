#!/bin/bash
# The cross-built test programs under Wine, through ctest and the toolchain's emulator setting, in a Wine
# prefix made for the run and removed after it. The tests run without a display, but for the programs
# that draw (label "window"), which run on an Xvfb of their own: Mesa's OpenGL through Wine's.
# Each ctest run holds the shared build lock. Usage: scripts/windows_suite.sh WINDOWS_BUILD [CTEST_ARGS...]
set -u
win=$(realpath "${1:-build-windows}")
shift
jobs=${JOBS:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-suite-XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 # Wine reads the command line's bytes in the locale's encoding
unset DISPLAY WAYLAND_DISPLAY
xvfb_pid=
cleanup() {
	wineserver -k 2>/dev/null
	kill "$runner_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM
# The tests' shell commands (run_shell in tests/support/sandbox.cpp) run here, on the Unix side: Wine
# starts no Unix program reliably from a Windows one. Each request is the path of a script to run.
export VELMORA_SHELL_SPOOL=$work/spool
mkdir -p "$VELMORA_SHELL_SPOOL"
(
	while :; do
		for request in "$VELMORA_SHELL_SPOOL"/*.req; do
			[ -e "$request" ] || continue
			script=$(cat "$request")
			rm -f "$request"
			sh "$script" </dev/null &
		done
		sleep 0.02
	done
) &
runner_pid=$!
# The prefix is made before the first test program runs, and its server and system processes kept for
# the whole run, started by a program of their own: one started by a test would hold the test's output
# open, and ctest would wait for it.
start_wine() {
	wineserver -p
	wine cmd /c exit >/dev/null 2>&1
}
wineboot -i >/dev/null 2>&1 && wineserver -w
start_wine
ctest_args=("$@")
suite() { (cd "$win" && flock /tmp/velmora-build.lock ctest --output-on-failure -j "$jobs" "${ctest_args[@]}" "$@"); }
suite -LE window
headless=$?
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "windows_suite: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
# Wine takes the display of its desktop's process: the server is started again, on the X server.
export DISPLAY=:$(cat "$work/display")
wineserver -k && wineserver -w
start_wine
suite -L window
drawn=$?
[ $headless -eq 0 ] && [ $drawn -eq 0 ]
