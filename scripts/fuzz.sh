#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a while on its corpus:
#
#     scripts/fuzz.sh [-j JOBS] [SECONDS] [TARGET...]
#
# SECONDS is per target (default 60); JOBS targets run at a time (default 1), at the lowest
# priority. The corpus committed in tests/fuzz/corpus/<target> seeds each run and is only read;
# what a run learns goes to build/fuzz/corpus/<target>, and an input that fails a target to
# build/fuzz/findings/<target>, with the log in build/fuzz/logs/<target>.log. Exits non-zero when
# a target found something. VANTREL_FUZZ_BUILD names another build folder, so that a long run
# can go on while the code changes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_FUZZ_BUILD:-$top/build/fuzz}

jobs=1
if [ "${1:-}" = "-j" ]; then
    jobs=$2
    shift 2
fi
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(file_list pass matcher batch_options)
fi

compiler=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$compiler" ]; then
    echo "fuzz.sh: clang++ is missing (scripts/setup.sh --with-test-tools installs it)" >&2
    exit 2
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$compiler" -DVANTREL_FUZZ=ON -DVANTREL_SANITIZE=ON -DVANTREL_WERROR=ON \
    -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF -DVANTREL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
    local target=$1
    local seeds="$top/tests/fuzz/corpus/$target"
    local corpus="$build/corpus/$target"
    local findings="$build/findings/$target"
    local log="$build/logs/$target.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    local extra=()
    if [ -f "$top/tests/fuzz/$target.dict" ]; then
        extra+=("-dict=$top/tests/fuzz/$target.dict")
    fi
    # Paths are absolute: a target may change its working directory.
    if nice -n 19 "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -print_final_stats=1 -rss_limit_mb=2048 -timeout=30 -artifact_prefix="$findings/" \
        "${extra[@]}" "$corpus" "$seeds" >"$log" 2>&1; then
        local status=ok
    else
        local status=FAILED
    fi
    local executions coverage
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "fuzz_$target: $status, ${executions:-?} executions in ${seconds} s, ${coverage:-no coverage figures}"
    if [ "$status" != ok ]; then
        grep -E 'ERROR|SUMMARY|pass:|list reader:|batch options:|Test unit written' "$log" | head -20
        return 1
    fi
}

failed=0
running=0
for target in "${targets[@]}"; do
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
