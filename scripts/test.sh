#!/usr/bin/env bash
# Sets up what is missing, checks the formatting, and runs every test: in an optimised build, then
# the tests without windows in a clang build with ThreadSanitizer, then every test built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then a minute of fuzzing per target. Warnings
# are errors in each of these builds.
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

echo "== layers"
scripts/check_layers.sh

export QT_QPA_PLATFORM=offscreen

echo "== tests"
scripts/build.sh build/release -DVANTREL_WERROR=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=ON
ctest --test-dir build/release --output-on-failure -j "$(nproc)"

echo "== tests with ThreadSanitizer, built by clang"
# The whole tree is built, so that clang sees every file; the window tests stay out, since the
# toolkit's own libraries are not built for this sanitizer.
scripts/build.sh build/tsan -DCMAKE_CXX_COMPILER=clang++-14 -DVANTREL_TSAN=ON -DVANTREL_WERROR=ON \
    -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$(nproc)" -LE window

echo "== tests with sanitizers"
# The sanitizer tree builds at -O1 -g1 rather than RelWithDebInfo's -O2 -g: about 40% less build
# time, and reports still name the line. NDEBUG stays, as in the program shipped.
scripts/build.sh build/sanitize -DVANTREL_SANITIZE=ON -DVANTREL_WERROR=ON -DVANTREL_BUILD_TESTS=ON -DVANTREL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

echo "== fuzzing, a minute per target, two targets at a time"
scripts/fuzz.sh -j 2 60
