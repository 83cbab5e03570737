#!/usr/bin/env bash
# Batches at once on one PostgreSQL database: a private cluster that syncs every commit
# (scripts/test_services.sh with ECH31_PG_FSYNC=on), one demo database of RECEIPTS receipts,
# and for 1, 2, 4 and 8 batches at once a fresh copy of it whose receipts are split among
# that many `ech31 run` processes (distinct receipts each, destination Archivo). Prints the
# receipts per second of each and its ratio to one batch alone; each figure is the median of
# BENCH_REPEAT measures (default 1).
#
#   scripts/bench_concurrency_pg.sh BUILD_DIR [RECEIPTS]      (a Release build; 10000 by default)
#
# Every measure is checked afterwards: every receipt generated, nothing in the error log.
set -uo pipefail

BUILD=$(cd "${1:?uso: scripts/bench_concurrency_pg.sh CARPETA_DE_COMPILACION [RECIBOS]}" && pwd)
RECEIPTS=${2:-10000}
REPEAT=${BENCH_REPEAT:-1}
BATCHES=${BENCH_BATCHES:-"1 2 4 8"}
SRC=$(cd "$(dirname "$0")/.." && pwd)
ECH31="$BUILD/ech31"
WORK=$(mktemp -d /tmp/ech31-bench-pg.XXXXXX)
chmod 755 "$WORK"
cleanup() {
  declare -F ech31_stop_services >/dev/null && ech31_stop_services
  [ -n "${BENCH_KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

[ -x "$ECH31" ] || { echo "bench_concurrency_pg: falta $ECH31" >&2; exit 1; }
export ECH31_PG_FSYNC=on
source "$SRC/scripts/test_services.sh"
[ -n "${ECH31_TEST_PG_URL:-}" ] || { echo "bench_concurrency_pg: no se pudo arrancar PostgreSQL" >&2; exit 1; }
[ -n "${ECH31_FONT_DIR:-}" ] || export ECH31_FONT_DIR="$SRC/.cache/fonts"
base=${ECH31_TEST_PG_URL%/*}
sql() { psql "$ECH31_TEST_PG_URL" -qAtX -v ON_ERROR_STOP=1 -c "$1"; }

sql "CREATE DATABASE bench_demo" >/dev/null
"$ECH31" demo --db "$base/bench_demo" --receipts "$RECEIPTS" >"$WORK/keys" 2>"$WORK/demo.err" ||
  { echo "bench_concurrency_pg: demo: $(tail -1 "$WORK/demo.err")" >&2; exit 1; }

# measure K: prints the receipts per second of K batches at once over a fresh copy.
measure() {
  local k=$1 i db=bench_run
  sql "DROP DATABASE IF EXISTS $db" >/dev/null
  sql "CREATE DATABASE $db TEMPLATE bench_demo" >/dev/null
  for ((i = 0; i < k; i++)); do awk -v k="$k" -v i="$i" 'NR % k == i' "$WORK/keys" >"$WORK/keys$i"; done
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < k; i++)); do
    "$ECH31" run --db "$base/$db" --keys "$WORK/keys$i" --dest Archivo --tmpfile "$WORK/out$i" \
      --ui none --preview close >"$WORK/run$i.out" 2>"$WORK/run$i.err" </dev/null &
  done
  wait
  end=$(date +%s.%N)
  local generated logged
  generated=$(psql "$base/$db" -qAtX -c "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
  logged=$(psql "$base/$db" -qAtX -c "SELECT COUNT(*) FROM RRU")
  if [ "$generated" != "$RECEIPTS" ] || [ "$logged" != 0 ]; then
    echo "bench_concurrency_pg: $k corridas: $generated de $RECEIPTS generados, $logged errores: $(psql "$base/$db" -qAtX -c "SELECT MENSAJE FROM RRU LIMIT 1")" >&2
  fi
  python3 -c "print(f'{$RECEIPTS / ($end - $start):.1f}')"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "PostgreSQL (fsync on), $RECEIPTS receipts in all, distinct receipts per batch"
printf '%-10s %12s %10s\n' batches receipts/s ratio
one=""
for k in $BATCHES; do
  rate=$(for ((r = 0; r < REPEAT; r++)); do measure "$k"; done | median)
  [ -z "$one" ] && one=$rate
  printf '%-10s %12s %10s\n' "$k" "$rate" "$(python3 -c "print(f'{$rate / $one:.2f}')")"
done
