#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, and runs every test: once in an optimised
# build and once built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh --with-test-tools

echo "== formatting"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror >/tmp/vantrel-format.log 2>&1; then
    grep -m 20 'warning\|error' /tmp/vantrel-format.log || true
    echo "clang-format: some files are not formatted (run: clang-format -i \$(git ls-files '*.cpp' '*.h'))"
    exit 1
fi

export QT_QPA_PLATFORM=offscreen

echo "== tests"
scripts/build.sh build/release -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON
ctest --test-dir build/release --output-on-failure -j "$(nproc)"

echo "== tests with sanitizers"
scripts/build.sh build/sanitize -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

echo "== fuzzing, a minute per target"
scripts/fuzz.sh 60
