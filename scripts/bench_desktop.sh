#!/usr/bin/env bash
# The desktop's cost (`make bench`): whole runs of `ech31 run` with the windows (progress
# window live, preview closed) against the same run with nothing shown, on a demo database.
#
#   scripts/bench_desktop.sh BUILD_DIR
#
# Environment: BENCH_DESKTOP_SIZES (default "1000 5000"), BENCH_REPEAT (default 3). The runs
# alternate (silent, offscreen windows, and windows on one Xvfb server when it is there) in rounds; each
# ratio is the median of the rounds' ratios of seconds. The table goes to standard output and
# to out/bench_desktop.txt.
set -uo pipefail
BUILD=$(cd "${1:?uso: scripts/bench_desktop.sh CARPETA_DE_COMPILACION}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
ECH31="$BUILD/ech31"
REPEAT=${BENCH_REPEAT:-3}
SIZES=${BENCH_DESKTOP_SIZES:-"1000 5000"}
OUT="$SRC/out"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/ech31-bench-desktop.XXXXXX)
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -m 700 "$WORK/xdg"
export XDG_RUNTIME_DIR=$WORK/xdg
[ -x "$ECH31" ] || cmake --build "$BUILD" --target ech31 -j "$(nproc)" >/dev/null

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print ""; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

# seconds of one run: MODE (silent, offscreen, x) N
run_once() {
  local mode=$1 n=$2 start end
  rm -rf "$WORK/run" && mkdir -p "$WORK/run" && cp "$WORK/demo-$n.db" "$WORK/run/r.db"
  local args=(run --db "$WORK/run/r.db" --keys "$WORK/keys-$n" --dest Pantalla --preview close
    --tmpfile "$WORK/run/ech31")
  start=$(now)
  case $mode in
    silent) env -u DISPLAY -u WAYLAND_DISPLAY "$ECH31" "${args[@]}" --ui none ;;
    offscreen) QT_QPA_PLATFORM=offscreen "$ECH31" "${args[@]}" --ui qt ;;
    x) DISPLAY=$XDISPLAY "$ECH31" "${args[@]}" --ui qt ;;
  esac >"$WORK/out" 2>"$WORK/err" || { echo "bench: falló $mode $n: $(tail -n 1 "$WORK/err")" >&2; echo x; return; }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}

MODES=(silent offscreen)
# One X server for the whole bench, so that its start is not counted in a run.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  if [ -s "$WORK/display" ]; then
    XDISPLAY=":$(head -n 1 "$WORK/display")"
    MODES+=(x)
  fi
fi
{
  echo "Escritorio: ech31 run, Pantalla con la vista previa cerrada ($REPEAT rondas, medianas)"
  printf '%-8s %-10s %10s %14s\n' recibos ventanas segundos "veces la silenciosa"
} | tee "$OUT/bench_desktop.txt"
for n in $SIZES; do
  "$ECH31" demo --db "$WORK/demo-$n.db" --receipts "$n" >"$WORK/keys-$n" 2>/dev/null ||
    { echo "bench: no se pudo crear la base de $n recibos" >&2; continue; }
  declare -A secs=()
  for ((i = 1; i <= REPEAT; i++)); do
    for m in "${MODES[@]}"; do secs[$m]+="$(run_once "$m" "$n") "; done
  done
  for m in "${MODES[@]}"; do
    med=$(printf '%s\n' ${secs[$m]} | grep -v x | median)
    ratio=$(paste -d' ' <(printf '%s\n' ${secs[silent]}) <(printf '%s\n' ${secs[$m]}) |
      awk '$1 != "x" && $2 != "x" && $1 > 0 {print $2 / $1}' | median)
    printf '%-8s %-10s %10.2f %14.3f\n' "$n" "$m" "${med:-0}" "${ratio:-0}"
  done | tee -a "$OUT/bench_desktop.txt"
  unset secs
done
