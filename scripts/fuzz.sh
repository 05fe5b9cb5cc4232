#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in their own build folder and
# runs each for SECONDS seconds from its seeds and its corpus. The inputs kept under
# fuzz/regressions/TARGET/ are run first. Any crash fails the run; its input is left in
# BUILD/fuzz-crashes/.
# Targets named in FUZZ_SEEDS_ONLY run their seeds and kept inputs once, without fuzzing.
# Usage: scripts/fuzz.sh BUILD SECONDS [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc)}
targets=(directory signature pref text http mirrors bmp dds png zip 7z)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
	-DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets >"$build/fuzz-build.log" 2>&1 || {
	cat "$build/fuzz-build.log"
	exit 1
}

seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$build/fuzz/fuzz_make_seeds" "$seeds"
mkdir -p "$build/fuzz-crashes"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The program replaces operator new and delete with its own accounting over malloc and free.
export ASAN_OPTIONS=alloc_dealloc_mismatch=0:detect_leaks=0

failed=()
for t in "${targets[@]}"; do
	program=$build/fuzz/fuzz_$t
	log=$build/fuzz-crashes/$t.log
	kept=(fuzz/regressions/$t/*)
	if [ -e "${kept[0]}" ] && ! "$program" "${kept[@]}" >"$log" 2>&1; then
		failed+=("$t: a kept input (see $log)")
		continue
	fi
	corpus=$build/fuzz-corpus/$t
	mkdir -p "$corpus"
	how=(-max_total_time="$seconds")
	[[ " ${FUZZ_SEEDS_ONLY:-} " == *" $t "* ]] && how=(-runs=0)
	if ! "$program" "${how[@]}" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
		-artifact_prefix="$build/fuzz-crashes/$t-" "$corpus" "$seeds/$t" >"$log" 2>&1; then
		failed+=("$t: crashed (see $log)")
	fi
	runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
	echo "fuzz_$t: ${runs:-?} inputs (${how[*]})"
done
if [ ${#failed[@]} -ne 0 ]; then
	printf 'fuzzing failed: %s\n' "${failed[@]}" >&2
	exit 1
fi
