#!/usr/bin/env bash
# The desktop on a real X server (Xvfb): a whole run with its windows, and the window tests
# of the run, the preview and the device dialog drawn through X instead of offscreen.
# Usage: bash desktop_xvfb.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
TESTS=$(dirname "$BIN")/test_desktop
if ! command -v Xvfb >/dev/null; then
  echo "FALLA: falta Xvfb (paquete xvfb; scripts/setup.sh lo instala)"
  exit 1
fi
T=$(mktemp -d /tmp/ech31-xvfb.XXXXXX)
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null; rm -rf "$T"' EXIT
cd "$T"
# A server of its own on a display number it picks itself (free whatever else runs).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>display 2>xvfb.err &
XVFB_PID=$!
for _ in $(seq 100); do [ -s display ] && break; sleep 0.1; done
if [ ! -s display ]; then
  echo "FALLA: Xvfb no arrancó: $(tail -n 2 xvfb.err)"
  exit 1
fi
export DISPLAY=":$(head -n 1 display)"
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
"$BIN" run --db demo.db --dest MetaFile --preview close \
  --tmpfile out/ech31 --journal j.jsonl --keys keys.txt >run.out 2>run.err
status=$?
[ "$status" -eq 0 ] || { fail "run en X: salida $status"; tail -5 run.err; }
grep -q '"event":"window.open"' j.jsonl || fail "run en X: no se abrió la ventana de progreso"
[ "$(grep -c '"event":"window.redraw"' j.jsonl)" -ge 12 ] || fail "run en X: faltan redibujos"
grep -q '"event":"preview.display"' j.jsonl || fail "run en X: no hubo vista previa"

QT_QPA_PLATFORM=xcb "$TESTS" \
  --gtest_filter='RunWindows.*:PreviewWindow.*:DeviceDialogWindow.*' --gtest_brief=1 \
  >tests.out 2>&1 || { fail "pruebas de ventanas en X"; grep -E "Failure|FAILED|ERROR" -A5 tests.out | head -40; }
grep -q "PASSED" tests.out || fail "pruebas de ventanas en X: no corrieron"

# gui refuses what it cannot use, before any window.
gui_refused() {
  local name=$1 want=$2
  shift 2
  "$@" >gui.out 2>gui.err </dev/null
  local got=$?
  [ "$got" -eq 1 ] || fail "gui $name: salida $got, se esperaba 1"
  grep -q "$want" gui.err || fail "gui $name: el mensaje no dice \"$want\": $(cat gui.err)"
}
gui_refused "sin --db" "falta la opción --db" "$BIN" gui --company 01
gui_refused "opción desconocida" "opción desconocida para gui" "$BIN" gui --db demo.db --dest Disco
gui_refused "sin pantalla" "no hay pantalla" env -u DISPLAY -u WAYLAND_DISPLAY "$BIN" gui --db demo.db
gui_refused "pantalla que no responde" "no se puede abrir la pantalla" env DISPLAY=:9876 "$BIN" gui --db demo.db
gui_refused "base que no existe" "no.db" env QT_QPA_PLATFORM=offscreen "$BIN" gui --db no.db

[ "$failures" -eq 0 ] && echo "ventanas en X: todo bien"
exit "$failures"
