#!/usr/bin/env bash
# The two runs of `make test` beyond the sanitized suite:
#   - ThreadSanitizer over what runs on several threads: two procedures at once on both
#     backends, the report's page thread, runs with their windows;
#   - a short run of every fuzz target (clang's libFuzzer, with ASan and UBSan).
# Sourced by scripts/test.sh after the services are up. FUZZ_SECONDS sets each fuzz run's
# length (default 15); docs/testing.md tells how to fuzz for longer.
set -euo pipefail
JOBS=$(nproc)

echo "== ThreadSanitizer: dos procedimientos a la vez, hilo de páginas"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DECH31_TSAN=ON -DECH31_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target test_faults test_platform test_desktop >/dev/null
# glib's slice allocator is made plain malloc, which the sanitizer sees; tests/tsan.supp names
# the uninstrumented font and drawing libraries.
export G_SLICE=always-malloc
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}
build-tsan/test_faults --gtest_filter='*TwoThreads*' --gtest_brief=1
build-tsan/test_platform --gtest_filter='PagePipeline*:ReportEngine*' --gtest_brief=1
# The desktop: runs on their own threads beside the windows, while the page thread works.
QT_QPA_PLATFORM=offscreen build-tsan/test_desktop \
  --gtest_filter='RunWindows.*:PreviewWindow.*:*LockWait.*:DatabaseDeskTest.*' \
  --gtest_brief=1

echo "== Fuzzing: ${FUZZ_SECONDS:-15} s por objetivo"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DECH31_FUZZ=ON -DECH31_SANITIZE=ON -DECH31_BENCH=OFF >/dev/null
targets=()
for src in fuzz/*_fuzz.cc; do targets+=("$(basename "$src" .cc)"); done
cmake --build build-fuzz -j "$JOBS" --target "${targets[@]}" >/dev/null
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  if ! "build-fuzz/$t" -max_total_time="${FUZZ_SECONDS:-15}" -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" >"build-fuzz/$t.log" 2>&1; then
    echo "FALLA: $t"
    tail -n 30 "build-fuzz/$t.log"
    exit 1
  fi
  echo "  $t: $(grep -oE 'Done [0-9]+ runs' "build-fuzz/$t.log" | tail -n 1 | awk '{print $2}') entradas, sin fallas"
done
