#!/usr/bin/env bash
# Builds the fuzz configuration and runs the command-argument fuzzer for a while:
#   scripts/run-fuzz.sh [seconds]   (default 30; build dir from MORVEX_FUZZ_BUILD, default build-fuzz)
# The last line is always exactly "fuzz: passed" or "fuzz: failed", for test runners to read; the
# checked-in seed corpus is never written to (each run fuzzes a private copy).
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

cmake -S "$repo" -B "$build" -G Ninja -DMORVEX_FUZZ=ON -DCMAKE_CXX_COMPILER="${MORVEX_FUZZ_CXX:-clang++-14}" >/dev/null
cmake --build "$build" --target command_args_fuzz

# Several runs may share /tmp, so the working corpus is a fresh directory; crash inputs are kept
# beside the build, where they outlive the run.
work="$(mktemp -d "${TMPDIR:-/tmp}/morvex-fuzz.XXXXXX")"
cp -R "$repo/tests/fuzz/corpus/command_args/." "$work/"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if ! "$build/tests/fuzz/command_args_fuzz" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -dict="$repo/tests/fuzz/command_args.dict" \
    -artifact_prefix="$artifacts/" "$work"; then
    newest="$(ls -t "$artifacts" | head -n 1)"
    echo "the fuzzer stopped on a failing input; reproduce with:" >&2
    echo "  $build/tests/fuzz/command_args_fuzz $artifacts/$newest" >&2
    exit 1
fi
