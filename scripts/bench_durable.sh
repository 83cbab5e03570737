#!/usr/bin/env bash
# Durable in groups (`make bench`, after the table of scripts/bench.sh): in the same rounds,
# the disk's syncs per second (write + fdatasync of 8 KiB beside the database), one SQLite
# batch of 10,000 receipts to a PDF file, with the commits made durable in groups (the
# defaults of run --sync-every and --sync-ms) and one by one (--sync-every 1), the
# writes-only floor (bench/sqlite_floor: the same rows, nothing read or drawn, a synced commit
# every 64 receipts) and ReportLab drawing the same vouchers alone (bench/peer_reportlab.py);
# each goal's ratio is the median of the rounds' ratios. Then, in rounds too, the peak RSS of
# a batch of 100,000 receipts against one of 1,000 (to a PDF file, the defaults).
#
#   scripts/bench_durable.sh BUILD_DIR
#
# Environment: BENCH_REPEAT=N rounds (default 3); BENCH_DURABLE_N receipts of the rate's
# batch (default 10000); BENCH_DURABLE_BIG=0 leaves the 100,000 out.
set -uo pipefail
BUILD=$(cd "${1:?uso: scripts/bench_durable.sh CARPETA_DE_COMPILACION}" && pwd)
SRC=$(cd "$(dirname "$0")/.." && pwd)
ECH31="$BUILD/ech31"
REPEAT=${BENCH_REPEAT:-3}
N=${BENCH_DURABLE_N:-10000}
TIME=/usr/bin/time
WORK=$(mktemp -d /tmp/ech31-durable.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) exit; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

# The disk's syncs per second for one second, in the folder of the database.
syncs_per_second() {
  python3 - "$WORK" <<'PY'
import os, sys, time
path = os.path.join(sys.argv[1], "sync.tmp")
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
block = b"\0" * 8192
n, start = 0, time.monotonic()
while time.monotonic() - start < 1.0:
    os.pwrite(fd, block, (n % 64) * 8192)
    os.fdatasync(fd)
    n += 1
print("%.1f" % (n / (time.monotonic() - start)))
os.close(fd)
os.unlink(path)
PY
}

# one_batch DB RECEIPTS ARGS...: a batch over a fresh copy of DB to a PDF file; prints
# "RATE RSS_KB", or "x x" when it failed.
one_batch() {
  local db=$1 n=$2
  shift 2
  rm -f "$WORK/r.db" "$WORK/r.db-wal" "$WORK/r.db-shm" "$WORK/v.pdf"
  cp "$db" "$WORK/r.db"
  local start end
  start=$(now)
  if ! "$TIME" -f %M -o "$WORK/rss" "$ECH31" run --db "$WORK/r.db" --pending --dest Disco \
      --tmpfile "$WORK/v.pdf" --ui none --preview print "$@" >/dev/null 2>"$WORK/err"; then
    echo "bench_durable: falló: $(tail -n 2 "$WORK/err" | tr '\n' ' ')" >&2
    echo "x x"
    return
  fi
  end=$(now)
  awk -v n="$n" -v a="$start" -v b="$end" -v m="$(tail -n 1 "$WORK/rss")" \
    'BEGIN {printf "%.1f %s\n", n / (b - a), m}'
}

# The writes-only floor over a fresh copy of DB: its rate (it times itself), or "x".
writes_floor() {
  rm -f "$WORK/f.db" "$WORK/f.db-wal" "$WORK/f.db-shm"
  cp "$1" "$WORK/f.db"
  "$BUILD/sqlite_floor" "$WORK/f.db" "$WORK/keys" 64 2>"$WORK/err" | awk '{print $3}' | grep . ||
    { echo "bench_durable: sqlite_floor falló: $(tail -n 1 "$WORK/err")" >&2; echo x; }
}
# ReportLab drawing the same number of vouchers alone (it times its own drawing), or "x".
peer_drawing() {
  /usr/bin/python3 "$SRC/bench/peer_reportlab.py" "$1" "$SRC/output/resources/ECH31001.json" \
    "$WORK/peer.pdf" "$SRC/.cache/fonts" 2>"$WORK/err" | awk '{print $3}' | grep . ||
    { echo "bench_durable: peer_reportlab falló: $(tail -n 1 "$WORK/err")" >&2; echo x; }
  rm -f "$WORK/peer.pdf"
}
# User CPU a receipt in µs: the whole run with the preview closed (nothing drawn; its vouchers
# not coming out makes it exit 3) and the writes-only floor, each over a fresh copy of DB;
# prints "RUN FLOOR" ("x" for one that failed).
cpu_per_receipt() {
  local db=$1 n=$2 run=x floor=x rc
  rm -f "$WORK/c.db" "$WORK/c.db-wal" "$WORK/c.db-shm"
  cp "$db" "$WORK/c.db"
  # In the work folder: the reprint advice writes its keys' file where the run is.
  (cd "$WORK" && "$TIME" -f %U -o "$WORK/cpu" "$ECH31" run --db "$WORK/c.db" --pending \
    --dest Pantalla --preview close --ui none >/dev/null 2>"$WORK/err")
  rc=$?
  if { [ "$rc" = 0 ] || [ "$rc" = 3 ]; } && grep -q " 0 con error" "$WORK/err"; then
    run=$(tail -n 1 "$WORK/cpu" | awk -v n="$n" '{printf "%.1f", $1 * 1e6 / n}')
  fi
  rm -f "$WORK/c.db" "$WORK/c.db-wal" "$WORK/c.db-shm"
  cp "$db" "$WORK/c.db"
  if "$TIME" -f %U -o "$WORK/cpu" "$BUILD/sqlite_floor" "$WORK/c.db" "$WORK/keys" 64 >/dev/null 2>&1; then
    floor=$(tail -n 1 "$WORK/cpu" | awk -v n="$n" '{printf "%.1f", $1 * 1e6 / n}')
  fi
  echo "$run $floor"
}
# A over B with three decimals, "x" when either is missing.
over() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "x" || b == "x" || b == 0) print "x"; else printf "%.3f", a / b}'; }

[ -x "$BUILD/sqlite_floor" ] || cmake --build "$BUILD" --target sqlite_floor -j 4 >/dev/null
"$ECH31" demo --db "$WORK/demo.db" --receipts "$N" >"$WORK/keys" 2>"$WORK/err" ||
  { echo "bench_durable: ech31 demo falló: $(tail -n 1 "$WORK/err")" >&2; exit 1; }
syncs=() grouped=() single=() ratios=() floors=() floor_ratios=() peers=() peer_ratios=()
cpu_run=() cpu_floor=() cpu_ratios=()
declare -A RSS
for ((i = 1; i <= REPEAT; i++)); do
  s=$(syncs_per_second)
  read -r g _ < <(one_batch "$WORK/demo.db" "$N")
  read -r o _ < <(one_batch "$WORK/demo.db" "$N" --sync-every 1)
  f=$(writes_floor "$WORK/demo.db")
  p=$(peer_drawing "$N")
  read -r cr cf < <(cpu_per_receipt "$WORK/demo.db" "$N")
  cpu_run+=("$cr") cpu_floor+=("$cf") cpu_ratios+=("$(over "$cr" "$cf")")
  syncs+=("$s") grouped+=("$g") single+=("$o") floors+=("$f") peers+=("$p")
  ratios+=("$(over "$g" "$s")") floor_ratios+=("$(over "$g" "$f")") peer_ratios+=("$(over "$g" "$p")")
done
rm -f "$WORK/demo.db"

row() { printf '%-66s %10s\n' "$1" "${2:--}"; }  # "-": no round measured it
echo
echo "Durable en grupos (SQLite, $N recibos a un PDF, mediana de $REPEAT rondas)"
row "disco: write + fdatasync de 8 KiB (syncs/s)" "$(printf '%s\n' "${syncs[@]}" | median)"
row "ech31 run, confirmaciones aseguradas en grupo (recibos/s)" "$(printf '%s\n' "${grouped[@]}" | grep -v x | median)"
row "ech31 run, --sync-every 1 (recibos/s)" "$(printf '%s\n' "${single[@]}" | grep -v x | median)"
row "en grupo / syncs del disco, en la misma ronda (meta >= 0.5)" "$(printf '%s\n' "${ratios[@]}" | grep -v x | median | awk '{printf "%.2f", $1}')"
row "piso de solo escrituras, un sync cada 64 (recibos/s)" "$(printf '%s\n' "${floors[@]}" | grep -v x | median)"
row "en grupo / piso de solo escrituras, misma ronda (meta >= 0.9)" "$(printf '%s\n' "${floor_ratios[@]}" | grep -v x | median | awk '{printf "%.2f", $1}')"
row "CPU de usuario por recibo, ech31 run con la vista cerrada (µs)" "$(printf '%s\n' "${cpu_run[@]}" | grep -v x | median)"
row "CPU de usuario por recibo, piso de solo escrituras (µs)" "$(printf '%s\n' "${cpu_floor[@]}" | grep -v x | median)"
row "CPU por recibo, corrida / piso, misma ronda" "$(printf '%s\n' "${cpu_ratios[@]}" | grep -v x | median | awk '{printf "%.2f", $1}')"
row "ReportLab, solo el dibujo de los mismos comprobantes (por s)" "$(printf '%s\n' "${peers[@]}" | grep -v x | median)"
row "PDF, proceso entero / ReportLab solo el dibujo (meta >= 3)" "$(printf '%s\n' "${peer_ratios[@]}" | grep -v x | median | awk '{printf "%.2f", $1}')"

if [ "${BENCH_DURABLE_BIG:-1}" = 1 ]; then
  for n in 1000 100000; do
    "$ECH31" demo --db "$WORK/m$n.db" --receipts "$n" >/dev/null 2>"$WORK/err" ||
      { echo "bench_durable: ech31 demo falló: $(tail -n 1 "$WORK/err")" >&2; exit 1; }
  done
  mem_ratios=()
  for ((i = 1; i <= REPEAT; i++)); do
    for n in 1000 100000; do
      read -r _ rss < <(one_batch "$WORK/m$n.db" "$n")
      RSS[$n]+="$rss "
    done
    mem_ratios+=("$(over "${rss}" "$(echo "${RSS[1000]}" | awk '{print $NF}')")")
  done
  rm -f "$WORK"/m*.db
  # shellcheck disable=SC2086
  mb() { printf '%s\n' $1 | grep -v x | median | awk '{printf "%.1f", $1 / 1024}'; }
  row "RSS máximo, 1000 recibos a un PDF (MB)" "$(mb "${RSS[1000]}")"
  row "RSS máximo, 100000 recibos a un PDF (MB)" "$(mb "${RSS[100000]}")"
  row "RSS 100000 / 1000, misma ronda (meta <= 1.2)" "$(printf '%s\n' "${mem_ratios[@]}" | grep -v x | median | awk '{printf "%.2f", $1}')"
fi
