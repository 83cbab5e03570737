#!/usr/bin/env bash
# Runs the whole suite from the test build folder given as $1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
trap 'if declare -F ech31_stop_services >/dev/null; then ech31_stop_services; fi' EXIT
[ -x scripts/test_services.sh ] && source scripts/test_services.sh
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
# `make test` adds the ThreadSanitizer and fuzzing runs (ECH31_TEST_EXTRA=1).
if [ "${ECH31_TEST_EXTRA:-0}" = 1 ]; then source scripts/test_extra.sh; fi
