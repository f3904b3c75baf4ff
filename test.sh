#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the sanitizer builds, a short fuzz run, and
# last the plain build's suite, whose CTest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
quorvan_ensure_packages

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() { # folder, extra cmake arguments
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# The sanitizer builds compile at -O1 with line tables only: half the compile time of -O2 -g, and
# their reports still name file and line.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DQUORVAN_SANITIZE=address,undefined -DQUORVAN_BENCH=OFF "${sanitizer_flags[@]}"
cmake --build build-asan -j "$jobs"
# The soak tests scan for a minute on each link in the plain and ThreadSanitizer runs; here a
# third of that keeps the run short.
QUORVAN_SOAK_SECONDS=20 ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "(${SECONDS}s)"
echo "== ThreadSanitizer (link library and threaded program logic)"
tsan_labels="library|threads"
configure build-tsan -DQUORVAN_SANITIZE=thread -DQUORVAN_GUI=OFF -DQUORVAN_BENCH=OFF "${sanitizer_flags[@]}"
# Only the tests that run here: each test is the executable of its name (before a dot, for an
# executable split into several tests).
tsan_targets=$(ctest --test-dir build-tsan -N -L "$tsan_labels" | sed -n 's/^ *Test *#[0-9]*: //p' \
    | sed 's/\..*//' | sort -u)
cmake --build build-tsan -j "$jobs" --target $tsan_targets
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "$tsan_labels"

echo "(${SECONDS}s)"
echo "== Fuzzing, ${fuzz_seconds}s per target"
configure build-fuzz -DQUORVAN_FUZZ=ON -DQUORVAN_GUI=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs"
for target in build-fuzz/fuzz/fuzz_*; do
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=fuzz/seeds/${name#fuzz_}
    [ -d "$seeds" ] || seeds=""
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" $seeds 2>build-fuzz/$name.log \
        || { tail -50 build-fuzz/$name.log; echo "fuzz target $name failed"; exit 1; }
    echo "$name: no findings in ${fuzz_seconds}s ($(ls "$corpus" | wc -l) corpus entries)"
done

echo "(${SECONDS}s)"
echo "== Test suite"
configure build
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
