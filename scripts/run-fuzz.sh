#!/usr/bin/env bash
# Builds the fuzz configuration and runs each fuzzer in turn, splitting the time between them:
#   scripts/run-fuzz.sh [seconds]   (default 30; build dir from MORVEX_FUZZ_BUILD, default build-fuzz)
# The last line is always exactly "fuzz: passed" or "fuzz: failed", for test runners to read; the
# checked-in seed corpora are never written to (each run fuzzes private copies).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
build="${MORVEX_FUZZ_BUILD:-$repo/build-fuzz}"
work=""

finish() {
    local status=$?
    if [[ -n "$work" ]]; then rm -rf "$work"; fi
    if [[ $status -eq 0 ]]; then echo "fuzz: passed"; else echo "fuzz: failed"; fi
    exit "$status"
}
trap finish EXIT

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds]  (a positive whole number, got '$seconds')" >&2
    exit 2
fi

# Each fuzzer, its seed corpus under tests/fuzz/corpus/ and its dictionary in tests/fuzz/.
fuzzers=(command_args sql_text workbook cql_frame)

cmake -S "$repo" -B "$build" -G Ninja -DMORVEX_FUZZ=ON -DCMAKE_CXX_COMPILER="${MORVEX_FUZZ_CXX:-clang++-14}" >/dev/null
cmake --build "$build" --target "${fuzzers[@]/%/_fuzz}"

# Several runs may share /tmp, so the working corpora live in a fresh directory; crash inputs are
# kept beside the build, where they outlive the run.
work="$(mktemp -d "${TMPDIR:-/tmp}/morvex-fuzz.XXXXXX")"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
share=$(( seconds / ${#fuzzers[@]} ))
if (( share < 1 )); then share=1; fi
for name in "${fuzzers[@]}"; do
    binary="$build/tests/fuzz/${name}_fuzz"
    mkdir "$work/$name"
    cp -R "$repo/tests/fuzz/corpus/$name/." "$work/$name/"
    if ! "$binary" -max_total_time="$share" -timeout=30 -print_final_stats=1 \
        -dict="$repo/tests/fuzz/$name.dict" \
        -artifact_prefix="$artifacts/${name}-" "$work/$name"; then
        newest="$(ls -t "$artifacts" | head -n 1)"
        echo "the $name fuzzer stopped on a failing input; reproduce with:" >&2
        echo "  $binary $artifacts/$newest" >&2
        exit 1
    fi
done
