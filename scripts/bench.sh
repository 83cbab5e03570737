#!/usr/bin/env bash
# The benchmark table (`make bench`): whole runs of `ech31 run` for each destination on a
# demo database, the database and drawing floors, and the ReportLab peer, side by side.
#
#   scripts/bench.sh BUILD_DIR
#
# Environment:
#   BENCH_BIG=1        also measures 100,000 receipts (long: tens of minutes)
#   BENCH_SIZES="..."  the receipt counts to measure instead (default "1000 10000")
#   BENCH_REPEAT=N     runs per measure, the median is shown (default 3)
#   BENCH_PG=0         skips PostgreSQL even when a server can be started
#
# Every whole run gets a fresh copy of the demo database made once per count. The measures of
# one count run in rounds (the floor, then each destination, BENCH_REPEAT times), so that the
# ratios compare runs made under the same load: each ratio is the median of the ratios of the
# rounds. Receipts per second come from the wall clock around the command; peak RSS from
# /usr/bin/time (%M). The table goes to standard output and to out/bench.txt; the inner
# benchmarks to out/inner_bench.txt.
set -uo pipefail

BUILD=${1:?uso: scripts/bench.sh CARPETA_DE_COMPILACION}
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
ECH31="$BUILD/ech31"
OUT="$SRC/out"
REPEAT=${BENCH_REPEAT:-3}
SIZES=${BENCH_SIZES:-"1000 10000"}
[ "${BENCH_BIG:-0}" = 1 ] && SIZES="$SIZES 100000"
PYTHON=/usr/bin/python3
LAYOUT="$SRC/output/resources/ECH31001.json"
FONTS="$SRC/.cache/fonts"
TIME=/usr/bin/time

for t in ech31 db_floor draw_floor inner_bench; do
  if [ ! -x "$BUILD/$t" ]; then
    cmake --build "$BUILD" --target "$t" -j "$(nproc)" >/dev/null || {
      echo "bench: no se pudo compilar $t en $BUILD" >&2
      exit 1
    }
  fi
done
[ -x "$TIME" ] || { echo "bench: falta $TIME (paquete time; scripts/setup.sh lo instala)" >&2; exit 1; }
mkdir -p "$OUT"
# Short paths: the output stem of a run may hold at most 60 characters.
WORK=$(mktemp -d /tmp/ech31-bench.XXXXXX)
cleanup() {
  declare -F ech31_stop_services >/dev/null && ech31_stop_services
  rm -rf "$WORK"
}
trap cleanup EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print ""; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN {printf "%.1f", (s > 0 ? n / s : 0)}'; }

declare -A RPS RSS    # key "backend|measure|N": medians
declare -A RUNS MEMS  # the same keys: the rates and RSS of every round, blank-separated
declare -A RATIO      # key "backend|destination|N": median over the rounds of floor/whole

# One run of a measure: "$@" is the command; prepares with the function $PREPARE first.
# Adds its rate and RSS to RUNS and MEMS for KEY ("x" when the run failed).
measure_once() {
  local key=$1 n=$2
  shift 2
  local start end
  if ! $PREPARE; then
    RUNS[$key]+="x "
    return
  fi
  start=$(now)
  # In the work folder: a run whose vouchers did not come out writes its reprint keys there.
  (cd "$WORK" && "$TIME" -f %M -o "$WORK/rss" "$@" >"$WORK/out" 2>"$WORK/err")
  local rc=$?
  end=$(now)
  # With the preview closed the vouchers do not come out (exit 3): the run counts when it
  # generated every receipt.
  if [ "$rc" != 0 ] && ! { [ "$rc" = 3 ] && grep -q " 0 con error" "$WORK/err"; }; then
    echo "bench: falló ($key): $(tail -n 2 "$WORK/err" | tr '\n' ' ')" >&2
    RUNS[$key]+="x "
    return
  fi
  RUNS[$key]+="$(rate "$n" "$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')") "
  MEMS[$key]+="$(tail -n 1 "$WORK/rss") "
}

# The medians of KEY's rounds (RPS empty when a round failed).
settle_measure() {
  local key=$1
  case " ${RUNS[$key]:-x} " in
    *" x "*) RPS[$key]="" ;;
    *) RPS[$key]=$(printf '%s\n' ${RUNS[$key]} | median | awk '{printf "%.1f", $1}') ;;
  esac
  RSS[$key]=$(printf '%s\n' ${MEMS[$key]:-} | median)
}

# Per destination of BACKEND and N: the median over the rounds of floor rate / whole rate
# (the whole run's time per receipt over the floor's, measured in the same round).
settle_ratios() {
  local backend=$1 n=$2 d
  settle_measure "$backend|dbfloor|$n"
  for d in "${DESTS[@]}"; do
    settle_measure "$backend|$d|$n"
    RATIO[$backend|$d|$n]=$(paste -d' ' <(printf '%s\n' ${RUNS[$backend|dbfloor|$n]:-}) \
      <(printf '%s\n' ${RUNS[$backend|$d|$n]:-}) |
      awk '{if ($1 == "x" || $2 == "x" || $2 == 0) bad = 1; else print $1 / $2} END {exit bad}' |
      median | awk '{printf "%.2f", $1}') || RATIO[$backend|$d|$n]=""
  done
}

# REPEAT rounds of the floor and every destination on one database.
rounds() {
  local backend=$1 n=$2 url=$3 i d
  for ((i = 1; i <= REPEAT; i++)); do
    measure_once "$backend|dbfloor|$n" "$n" "$BUILD/db_floor" "$url" "$WORK/keys-$n"
    for d in "${DESTS[@]}"; do
      # shellcheck disable=SC2046
      measure_once "$backend|$d|$n" "$n" "$ECH31" run --db "$url" --keys "$WORK/keys-$n" \
        --ui none $(dest_args "$d")
    done
  done
  settle_ratios "$backend" "$n"
}

# A program that reports its own seconds: "NAME SECONDS RATE" lines; the median rate of each
# name goes to RPS["draw|NAME|N"] (the start-up and font loading are left out).
measure_lines() {
  local prefix=$1 n=$2
  shift 2
  local i
  : >"$WORK/lines"
  for ((i = 1; i <= REPEAT; i++)); do
    "$@" >>"$WORK/lines" 2>"$WORK/err" || { echo "bench: falló $prefix: $(tail -n 2 "$WORK/err")" >&2; return; }
  done
  local name
  for name in $(awk '{print $1}' "$WORK/lines" | sort -u); do
    RPS[$prefix|$name|$n]=$(awk -v k="$name" '$1 == k {print $3}' "$WORK/lines" | median |
      awk '{printf "%.1f", $1}')
  done
}

DESTS=(preview pdf metafile)
declare -A DEST_LABEL=([preview]="Pantalla, vista cerrada" [pdf]="Disco (PDF)" [metafile]="MetaFile")

# --- SQLite -----------------------------------------------------------------------------------
sqlite_prepare() { rm -rf "$WORK/run" && mkdir -p "$WORK/run" && cp "$WORK/demo-$N.db" "$WORK/run/r.db"; }
# shellcheck source=scripts/bench_dests.sh
source "$SRC/scripts/bench_dests.sh"

for N in $SIZES; do
  echo "bench: SQLite, $N recibos" >&2
  if ! "$ECH31" demo --db "$WORK/demo-$N.db" --receipts "$N" >"$WORK/keys-$N" 2>"$WORK/err"; then
    echo "bench: ech31 demo falló: $(tail -n 2 "$WORK/err")" >&2
    continue
  fi
  PREPARE=sqlite_prepare
  rounds sqlite "$N" "$WORK/run/r.db"
  rm -f "$WORK/demo-$N.db"

  echo "bench: dibujo y par, $N comprobantes" >&2
  mkdir -p "$WORK/draw"
  measure_lines draw "$N" "$BUILD/draw_floor" "$N" "$WORK/draw"
  # The peer times its own drawing, leaving out the interpreter's start-up, as draw_floor does.
  measure_lines draw "$N" "$PYTHON" "$SRC/bench/peer_reportlab.py" "$N" "$LAYOUT" \
    "$WORK/draw/peer.pdf" "$FONTS"
  rm -rf "$WORK/draw"
done

# --- PostgreSQL -------------------------------------------------------------------------------
PG_STATE="no disponible"
if [ "${BENCH_PG:-1}" != 0 ] && [ -f "$SRC/scripts/test_services.sh" ]; then
  # Sourcing starts the server. Full durability, as in production: it syncs every commit.
  # shellcheck source=/dev/null
  ECH31_PG_FSYNC=on source "$SRC/scripts/test_services.sh" 2>"$WORK/pg.err" || true
  if [ -n "${ECH31_TEST_PG_URL:-}" ]; then
    PG_STATE="servidor privado (fsync=on)"
    PG_BASE=${ECH31_TEST_PG_URL%/*}
    PG_PORT=${PG_BASE##*:}
    PG_USER=${PG_BASE#postgresql://}
    PG_USER=${PG_USER%@*}
    pg() { ech31_as_owner "$ech31_pg_bin/$1" -h "$ech31_pg_dir" -p "$PG_PORT" -U "$PG_USER" "${@:2}"; }
    pg_prepare() {
      pg dropdb --if-exists bench_run >/dev/null 2>&1
      pg createdb -T "bench_demo_$N" bench_run >/dev/null 2>&1 || return 1
      rm -rf "$WORK/run" && mkdir -p "$WORK/run" && chmod 777 "$WORK/run"
    }
    for N in $SIZES; do
      echo "bench: PostgreSQL, $N recibos" >&2
      pg createdb "bench_demo_$N" >/dev/null 2>&1
      if ! "$ECH31" demo --db "$PG_BASE/bench_demo_$N" --receipts "$N" >"$WORK/keys-$N" 2>"$WORK/err"; then
        echo "bench: ech31 demo en PostgreSQL falló: $(tail -n 2 "$WORK/err")" >&2
        PG_STATE="no disponible (ech31 demo falló)"
        break
      fi
      PREPARE=pg_prepare
      rounds pg "$N" "$PG_BASE/bench_run"
      pg dropdb --if-exists bench_run >/dev/null 2>&1
      pg dropdb --if-exists "bench_demo_$N" >/dev/null 2>&1
    done
  else
    PG_STATE="no disponible ($(tail -n 1 "$WORK/pg.err"))"
  fi
fi

# --- The table --------------------------------------------------------------------------------
cell() {  # rate and RSS of KEY, or dashes
  local r=${RPS[$1]:-} m=${RSS[$1]:-}
  if [ -z "$r" ]; then
    printf ' %10s %8s' "-" "-"
  elif [ -z "$m" ]; then
    printf ' %10s %8s' "$r" ""
  else
    printf ' %10s %8s' "$r" "$(awk -v k="$m" 'BEGIN {printf "%.1f", k / 1024}')"
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b}'; }

table() {
  echo "Comprobantes de ingreso: recibos por segundo (mediana de $REPEAT) y RSS máximo en MB"
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPU, carga $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-50s' "medida"
  for N in $SIZES; do printf ' %10s %8s' "N=$N" "RSS MB"; done
  echo
  local backend d label
  for backend in sqlite pg; do
    if [ "$backend" = pg ] && [[ $PG_STATE == "no disponible"* ]]; then
      printf '%-50s %s\n' "PostgreSQL: $PG_STATE" ""
      continue
    fi
    label=SQLite
    [ "$backend" = pg ] && label="PostgreSQL"
    for d in "${DESTS[@]}"; do
      printf '%-50s' "$label: ech31 run, ${DEST_LABEL[$d]}"
      for N in $SIZES; do cell "$backend|$d|$N"; done
      echo
    done
    printf '%-50s' "$label: piso de base de datos (db_floor)"
    for N in $SIZES; do cell "$backend|dbfloor|$N"; done
    echo
  done
  local name
  for name in engine_pdf engine_metafile layout_only render_pdf render_wmf; do
    printf '%-50s' "dibujo sin base: $name"
    for N in $SIZES; do cell "draw|$name|$N"; done
    echo
  done
  printf '%-50s' "par ReportLab (solo el dibujo, a PDF)"
  for N in $SIZES; do cell "draw|peer_reportlab|$N"; done
  echo
  echo
  echo "Proporciones (SQLite):"
  for N in $SIZES; do
    printf '  N=%-7s PDF/ReportLab %s (meta >= 3)' "$N" \
      "$(ratio "${RPS[sqlite|pdf|$N]:-}" "${RPS[draw|peer_reportlab|$N]:-}")"
    printf ' | entero/piso: vista %s (<= 1.1), PDF %s (<= 1.25), MetaFile %s (<= 1.1)\n' \
      "${RATIO[sqlite|preview|$N]:--}" "${RATIO[sqlite|pdf|$N]:--}" \
      "${RATIO[sqlite|metafile|$N]:--}"
  done
  if [[ $PG_STATE != "no disponible"* ]]; then
    echo "Proporciones (PostgreSQL):"
    for N in $SIZES; do
      printf '  N=%-7s entero/piso: vista %s, PDF %s, MetaFile %s\n' "$N" \
        "${RATIO[pg|preview|$N]:--}" "${RATIO[pg|pdf|$N]:--}" "${RATIO[pg|metafile|$N]:--}"
    done
  fi
  local first last
  first=$(echo "$SIZES" | awk '{print $1}')
  for N in $SIZES; do
    [ "$N" = "$first" ] && continue
    printf '  costo por recibo %s / %s (plano: <= 1.15):' "$N" "$first"
    for d in "${DESTS[@]}"; do
      printf ' %s %s' "$d" "$(ratio "${RPS[sqlite|$d|$first]:-}" "${RPS[sqlite|$d|$N]:-}")"
    done
    echo
  done
  last=$(echo "$SIZES" | awk '{print $NF}')
  if [ "$last" = 100000 ]; then
    printf '  RSS 100000 / %s (<= 1.2):' "$first"
    for d in "${DESTS[@]}"; do
      printf ' %s %s' "$d" "$(ratio "${RSS[sqlite|$d|100000]:-}" "${RSS[sqlite|$d|$first]:-}")"
    done
    echo
  fi
  echo "  (entero/piso = tiempo por recibo de la corrida entera / el del piso de base de datos,"
  echo "   en la misma ronda; mediana de las $REPEAT rondas)"
}

table | tee "$OUT/bench.txt"
"$SRC/scripts/bench_durable.sh" "$BUILD" | tee -a "$OUT/bench.txt" || echo "bench: bench_durable falló" >&2

"$SRC/scripts/bench_postgres.sh" "$BUILD" || echo "bench: scripts/bench_postgres.sh falló" >&2
"$SRC/scripts/bench_concurrency.sh" "$BUILD" || echo "bench: bench_concurrency falló" >&2
echo "bench: partes internas -> out/inner_bench.txt" >&2
"$BUILD/inner_bench" --benchmark_min_time=0.2 >"$OUT/inner_bench.txt" 2>&1 || echo "bench: inner_bench falló" >&2
