#!/usr/bin/env bash
# Durable in groups (`make bench`, after the table of scripts/bench.sh): in the same rounds,
# the disk's syncs per second (write + fdatasync of 8 KiB beside the database) and one SQLite
# batch of 10,000 receipts to a PDF file, with the commits made durable in groups (the
# defaults of run --sync-every and --sync-ms) and one by one (--sync-every 1); then the peak
# RSS of a batch of 100,000 receipts against one of 1,000 (to a PDF file, the defaults).
#
#   scripts/bench_durable.sh BUILD_DIR
#
# Environment: BENCH_REPEAT=N rounds (default 3); BENCH_DURABLE_N receipts of the rate's
# batch (default 10000); BENCH_DURABLE_BIG=0 leaves the 100,000 out.
set -uo pipefail
BUILD=$(cd "${1:?uso: scripts/bench_durable.sh CARPETA_DE_COMPILACION}" && pwd)
ECH31="$BUILD/ech31"
REPEAT=${BENCH_REPEAT:-3}
N=${BENCH_DURABLE_N:-10000}
TIME=/usr/bin/time
WORK=$(mktemp -d /tmp/ech31-durable.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print ""; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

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

"$ECH31" demo --db "$WORK/demo.db" --receipts "$N" >/dev/null 2>"$WORK/err" ||
  { echo "bench_durable: ech31 demo falló: $(tail -n 1 "$WORK/err")" >&2; exit 1; }
syncs=() grouped=() single=() ratios=()
declare -A RSS
for ((i = 1; i <= REPEAT; i++)); do
  s=$(syncs_per_second)
  read -r g _ < <(one_batch "$WORK/demo.db" "$N")
  read -r o _ < <(one_batch "$WORK/demo.db" "$N" --sync-every 1)
  syncs+=("$s") grouped+=("$g") single+=("$o")
  ratios+=("$(awk -v g="$g" -v s="$s" 'BEGIN {if (g == "x" || s == 0) print "x"; else printf "%.3f", g / s}')")
done
rm -f "$WORK/demo.db"

row() { printf '%-66s %10s\n' "$1" "$2"; }
echo
echo "Durable en grupos (SQLite, $N recibos a un PDF, mediana de $REPEAT rondas)"
row "disco: write + fdatasync de 8 KiB (syncs/s)" "$(printf '%s\n' "${syncs[@]}" | median)"
row "ech31 run, confirmaciones aseguradas en grupo (recibos/s)" "$(printf '%s\n' "${grouped[@]}" | grep -v x | median)"
row "ech31 run, --sync-every 1 (recibos/s)" "$(printf '%s\n' "${single[@]}" | grep -v x | median)"
row "en grupo / syncs del disco, en la misma ronda (meta >= 0.5)" "$(printf '%s\n' "${ratios[@]}" | grep -v x | median | awk '{printf "%.2f", $1}')"

if [ "${BENCH_DURABLE_BIG:-1}" = 1 ]; then
  for n in 1000 100000; do
    "$ECH31" demo --db "$WORK/m$n.db" --receipts "$n" >/dev/null 2>"$WORK/err" ||
      { echo "bench_durable: ech31 demo falló: $(tail -n 1 "$WORK/err")" >&2; exit 1; }
    read -r _ rss < <(one_batch "$WORK/m$n.db" "$n")
    rm -f "$WORK/m$n.db"
    RSS[$n]=$rss
  done
  row "RSS máximo, 1000 recibos a un PDF (MB)" "$(awk -v k="${RSS[1000]}" 'BEGIN {printf "%.1f", k / 1024}')"
  row "RSS máximo, 100000 recibos a un PDF (MB)" "$(awk -v k="${RSS[100000]}" 'BEGIN {printf "%.1f", k / 1024}')"
  row "RSS 100000 / 1000 (meta <= 1.2)" "$(awk -v a="${RSS[100000]}" -v b="${RSS[1000]}" 'BEGIN {if (b > 0 && a != "x") printf "%.2f", a / b; else print "-"}')"
fi
