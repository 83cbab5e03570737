#!/usr/bin/env bash
# PostgreSQL's round trips (part of `make bench`): what the disk and the server allow, what a
# run costs in round trips and statements per receipt, and the run against a floor that sends
# one receipt's rows in one pipeline. Starts a private server with fsync on.
#
#   scripts/bench_postgres.sh BUILD_DIR
#
# Environment:
#   BENCH_PG_RECEIPTS=N    receipts of the runs and the floors (default 10000)
#   BENCH_REPEAT=N         rounds, the median is shown (default 3)
#   BENCH_PG_BASELINE=EXE  another ech31 binary to run in the same rounds (before/after)
#   BENCH_PG=0             skips it all
# Receipts per second from the wall clock around each command (db_floor and postgres_floor
# time themselves, leaving out start-up). Output on standard output and in out/bench_postgres.txt.
set -uo pipefail

BUILD=${1:?uso: scripts/bench_postgres.sh CARPETA_DE_COMPILACION}
[ "${BENCH_PG:-1}" = 0 ] && exit 0
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
OUT="$SRC/out"
N=${BENCH_PG_RECEIPTS:-10000}
REPEAT=${BENCH_REPEAT:-3}
BASELINE=${BENCH_PG_BASELINE:-}
for t in ech31 db_floor postgres_floor; do
  if [ ! -x "$BUILD/$t" ]; then
    cmake --build "$BUILD" --target "$t" -j 4 >/dev/null ||
      { echo "bench_postgres: no se pudo compilar $t" >&2; exit 1; }
  fi
done
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/ech31-bpg.XXXXXX)
chmod 755 "$WORK"
trap 'declare -F ech31_stop_services >/dev/null && ech31_stop_services; rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
# The median of the numbers given as arguments (empty when none).
median() { printf '%s\n' "$@" | sort -g | awk 'NF {v[++n] = $1} END {if (n) print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)}'; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN {printf "%.1f", (b > a ? n / (b - a) : 0)}'; }
# Runs a command; true when it posted every receipt: exit 0, or 3 with none failed (a closed
# preview prints nothing, which the run tells by its exit status).
posted() {
  "$@"
  local rc=$?
  [ "$rc" = 0 ] || { [ "$rc" = 3 ] && grep -q " 0 con error" "${ERR_FILE:-/dev/null}"; }
}
# Runs a command in $WORK, its standard error to $ERR_FILE.
in_work() { (cd "$WORK" && "$@" >/dev/null 2>"$ERR_FILE"); }

echo "bench_postgres: disco" >&2
FSYNC=$("$BUILD/postgres_floor" fsync "$BUILD" 3 | awk '{print $3}')

# Full durability, as in production: the server syncs every commit.
export ECH31_PG_FSYNC=on
# shellcheck source=/dev/null
source "$SRC/scripts/test_services.sh" 2>"$WORK/pg.err"
if [ -z "${ECH31_TEST_PG_URL:-}" ]; then
  echo "PostgreSQL no disponible: $(tail -n 1 "$WORK/pg.err")" | tee "$OUT/bench_postgres.txt"
  exit 0
fi
BASE=${ECH31_TEST_PG_URL%/*}
PORT=${BASE##*:}
USER_=${BASE#postgresql://}
USER_=${USER_%@*}
pg() { ech31_as_owner "$ech31_pg_bin/$1" -h "$ech31_pg_dir" -p "$PORT" -U "$USER_" "${@:2}"; }
COMMITS=$("$BUILD/postgres_floor" commits "$ECH31_TEST_PG_URL" 3 | awk '{print $3}')

echo "bench_postgres: base de demostración, $N recibos" >&2
pg createdb bench_demo >/dev/null 2>&1
"$BUILD/ech31" demo --db "$BASE/bench_demo" --receipts "$N" >"$WORK/keys" 2>"$WORK/err" ||
  { echo "bench_postgres: ech31 demo falló: $(tail -n 2 "$WORK/err")" >&2; exit 1; }
head -n 1000 "$WORK/keys" >"$WORK/keys1000"
fresh() {
  pg dropdb --if-exists bench_run >/dev/null 2>&1
  pg createdb -T bench_demo bench_run >/dev/null 2>&1
}
run_args() { echo "run --db $BASE/bench_run --ui none --dest Pantalla --preview close --keys"; }

# Statements the server executed for 1,000 receipts (log_statement = all), and the round trips
# and statements the layer counted for the same run.
count_statements() {
  local exe=$1 log="$ech31_pg_dir/server.log" before
  fresh
  pg psql -qd bench_run -c "ALTER DATABASE bench_run SET log_statement = 'all'" >/dev/null
  before=$(wc -l <"$log")
  rm -f "$WORK/trips"
  # shellcheck disable=SC2046
  (cd "$WORK" && ECH31_PG_ROUND_TRIPS="$WORK/trips" "$exe" $(run_args) "$WORK/keys1000" >/dev/null 2>&1)
  tail -n +"$((before + 1))" "$log" | grep -cE 'LOG:  (statement|execute [^ ]*):' |
    awk '{printf "%.1f", $1 / 1000}'
}
declare -A STMTS TRIPS
STMTS[run]=$(count_statements "$BUILD/ech31")
TRIPS[run]=$(awk '{t += $2; s += $4} END {if (t) printf "%.1f %.1f", t / 1000, s / 1000}' "$WORK/trips" 2>/dev/null)
if [ -n "$BASELINE" ]; then STMTS[baseline]=$(count_statements "$BASELINE"); fi

declare -A RUNS
for ((i = 1; i <= REPEAT; i++)); do
  echo "bench_postgres: ronda $i de $REPEAT" >&2
  fresh
  RUNS[pipeline]+="$("$BUILD/postgres_floor" pipeline "$BASE/bench_run" "$WORK/keys" | awk '{print $3}') "
  fresh
  RUNS[dbfloor]+="$("$BUILD/db_floor" "$BASE/bench_run" "$WORK/keys" 2>/dev/null | awk '{print $3}') "
  for who in run baseline; do
    exe="$BUILD/ech31"
    [ "$who" = baseline ] && exe=$BASELINE
    [ -n "$exe" ] || continue
    fresh
    start=$(now)
    # shellcheck disable=SC2046
    if ERR_FILE="$WORK/err" posted in_work "$exe" $(run_args) "$WORK/keys"; then
      RUNS[$who]+="$(rate "$N" "$start" "$(now)") "
    else
      echo "bench_postgres: falló $who: $(tail -n 1 "$WORK/err")" >&2
    fi
  done
done
declare -A RPS
for k in pipeline dbfloor run baseline; do
  # shellcheck disable=SC2086
  RPS[$k]=$(median ${RUNS[$k]:-})
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b}'; }

{
  echo "PostgreSQL (servidor privado, fsync=on): $N recibos, mediana de $REPEAT rondas"
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPU, carga $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-62s %10s\n' "disco: write + fdatasync de 8 KiB (syncs/s)" "$FSYNC"
  printf '%-62s %10s\n' "servidor: INSERT con synchronous_commit on (commits/s)" "$COMMITS"
  printf '%-62s %10s\n' "piso: las filas de cada recibo en un pipeline (recibos/s)" "${RPS[pipeline]:--}"
  printf '%-62s %10s\n' "db_floor: la corrida sin dibujo (recibos/s)" "${RPS[dbfloor]:--}"
  printf '%-62s %10s\n' "ech31 run, Pantalla, vista cerrada (recibos/s)" "${RPS[run]:--}"
  [ -n "$BASELINE" ] && printf '%-62s %10s\n' "ech31 run de $BASELINE (recibos/s)" "${RPS[baseline]:--}"
  printf '%-62s %10s\n' "idas y vueltas por recibo (contadas por la capa)" "${TRIPS[run]%% *}"
  printf '%-62s %10s\n' "sentencias por recibo (contadas por la capa)" "${TRIPS[run]##* }"
  printf '%-62s %10s\n' "sentencias por recibo (log_statement = all)" "${STMTS[run]}"
  [ -n "$BASELINE" ] && printf '%-62s %10s\n' "sentencias por recibo de $BASELINE (log_statement)" "${STMTS[baseline]}"
  printf '%-62s %10s\n' "piso / corrida" "$(ratio "${RPS[pipeline]}" "${RPS[run]}")"
  [ -n "$BASELINE" ] && printf '%-62s %10s\n' "corrida / $BASELINE" "$(ratio "${RPS[run]}" "${RPS[baseline]}")"
} | tee "$OUT/bench_postgres.txt"

# The goals against the server itself, in rounds of their own (scripts/bench_pg_goals.sh).
if [ "${BENCH_PG_GOALS:-1}" != 0 ]; then
  # shellcheck source=scripts/bench_pg_goals.sh
  source "$SRC/scripts/bench_pg_goals.sh"
  pg_goal_rounds
  pg_goal_rows | tee -a "$OUT/bench_postgres.txt"
fi
