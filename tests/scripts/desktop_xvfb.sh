#!/usr/bin/env bash
# The desktop on a real X server (xvfb): a whole run with its windows, and the window tests
# of the run and the preview drawn through X instead of offscreen.
# Usage: bash desktop_xvfb.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
TESTS=$(dirname "$BIN")/test_desktop
if ! command -v xvfb-run >/dev/null; then
  echo "FALLA: falta xvfb-run (paquete xvfb; scripts/setup.sh lo instala)"
  exit 1
fi
T=$(mktemp -d /tmp/ech31-xvfb.XXXXXX)
trap 'rm -rf "$T"' EXIT
cd "$T"
mkdir -m 700 xdg
export XDG_RUNTIME_DIR=$T/xdg
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$SRC/tests/lsan.supp}
unset QT_QPA_PLATFORM
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }

"$BIN" demo --db demo.db --receipts 12 >keys.txt 2>demo.err || fail "demo: $(tail -1 demo.err)"
mkdir out
# The display is found by the program itself: no --ui.
xvfb-run -a -s "-screen 0 1280x1024x24" "$BIN" run --db demo.db --dest Pantalla --preview close \
  --tmpfile out/ech31 --journal j.jsonl --keys keys.txt >run.out 2>run.err
status=$?
[ "$status" -eq 0 ] || { fail "run en X: salida $status"; tail -5 run.err; }
grep -q '"event":"window.open"' j.jsonl || fail "run en X: no se abrió la ventana de progreso"
[ "$(grep -c '"event":"window.redraw"' j.jsonl)" -ge 12 ] || fail "run en X: faltan redibujos"
grep -q '"event":"preview.display"' j.jsonl || fail "run en X: no hubo vista previa"

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$TESTS" \
  --gtest_filter='RunWindows.*:PreviewWindow.*:DeviceDialogWindow.*' --gtest_brief=1 \
  >tests.out 2>&1 || { fail "pruebas de ventanas en X"; grep -E "Failure|FAILED|ERROR" -A5 tests.out | head -40; }
grep -q "PASSED" tests.out || fail "pruebas de ventanas en X: no corrieron"

[ "$failures" -eq 0 ] && echo "ventanas en X: todo bien"
exit "$failures"
