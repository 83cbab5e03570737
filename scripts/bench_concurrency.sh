#!/usr/bin/env bash
# Batches at once on one database, and the bytes a run writes to the disk.
#
#   scripts/bench_concurrency.sh BUILD_DIR
#
# 1, 2, 4 and 8 `ech31 run` batches at once over distinct receipts of one demo database (one
# company; its keys split in as many consecutive parts), to PDF files, on one SQLite file and
# on a private PostgreSQL server that syncs every commit. Each round runs every count of
# batches on a fresh copy; the table shows per count the median over the rounds of the
# receipts per second of all the batches together (all the receipts over the wall clock from
# the first start to the last end) and of its ratio to one batch alone in the same round,
# the receipts whose transaction did not begin within its wait (the error log's lines and the
# exit statuses of the batches), and whether the database was left whole: every receipt
# generated once, the voucher numbers consecutive without gap or repeat, one bank movement a
# receipt, balances exact (tests/faults/robust_checks.sh).
#
# Then one batch on SQLite per destination, Disco (PDF) and Pantalla with the preview closed:
# the bytes the run wrote to the disk per receipt (write_bytes of /proc/PID/io, and of them
# cancelled_write_bytes: written to files removed before they reached the disk) beside the
# output's own size.
#
# Environment:
#   BENCH_CONC_RECEIPTS=N   receipts of the database, shared by the batches (default 4000)
#   BENCH_CONC_LEVELS="..." batches at once (default "1 2 4 8")
#   BENCH_REPEAT=N          rounds (default 3)
#   BENCH_PG=0              skips PostgreSQL
#   BENCH_ECH31=PATH        measures another build of the program
#   BENCH_DOCS=1            copies the plot to docs/scaling.png
#
# Writes out/concurrency.txt (the tables), out/scaling.dat and out/scaling.png (receipts per
# second against batches at once, one line per backend; gnuplot).
set -uo pipefail

BUILD=${1:?uso: scripts/bench_concurrency.sh CARPETA_DE_COMPILACION}
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
ECH31=${BENCH_ECH31:-$BUILD/ech31}
OUT="$SRC/out"
RECEIPTS=${BENCH_CONC_RECEIPTS:-4000}
LEVELS=${BENCH_CONC_LEVELS:-"1 2 4 8"}
REPEAT=${BENCH_REPEAT:-3}
BUSY_TEXT="ERROR NO SE PUDO INICIAR LA TRANSACCIÓN"

if [ ! -x "$ECH31" ]; then
  cmake --build "$BUILD" --target ech31 -j 4 >/dev/null || {
    echo "bench: no se pudo compilar ech31 en $BUILD" >&2
    exit 1
  }
fi
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/ech31-conc-bench.XXXXXX)
chmod 755 "$WORK"
cleanup() {
  declare -F ech31_stop_services >/dev/null && ech31_stop_services
  rm -rf "$WORK"
}
trap cleanup EXIT
T=$WORK
# shellcheck source=/dev/null
source "$SRC/tests/faults/robust_checks.sh"

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) print ""; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

declare -A RATE RATIO BUSY WHOLE  # key "backend|batches": every round's figure, blank-separated

# The keys in BATCHES consecutive parts: $WORK/part-BATCHES-I.
split_keys() {
  local batches=$1
  rm -f "$WORK"/part-"$batches"-*
  awk -v b="$batches" -v n="$RECEIPTS" -v dir="$WORK" \
    '{print > (dir "/part-" b "-" int((NR - 1) * b / n))}' "$WORK/keys"
}

# One round of BATCHES batches at once on URL, made fresh by $PREPARE.
batches_once() {
  local backend=$1 batches=$2 url=$3 i start end rc timed=0 whole=si
  $PREPARE || { echo "bench: no se pudo preparar la base ($backend)" >&2; return 1; }
  local pids=()
  start=$(now)
  for ((i = 0; i < batches; i++)); do
    "$ECH31" run --db "$url" --keys "$WORK/part-$batches-$i" --ui none --dest Disco \
      --tmpfile "$WORK/run/b$i.pdf" --preview print >/dev/null 2>"$WORK/run/b$i.err" </dev/null &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    rc=$?
    case $rc in
      0) ;;
      3) ;;  # some receipts failed: counted below from the error log
      *) echo "bench: una corrida salió con $rc: $(tail -n 2 "$WORK/run/b$i.err" | tr '\n' ' ')" >&2
         whole=no ;;
    esac
  done
  end=$(now)
  timed=$(robust_sql "$url" "SELECT COUNT(*) FROM RRU WHERE MENSAJE LIKE '$BUSY_TEXT%'")
  local others
  others=$(robust_sql "$url" "SELECT COUNT(*) FROM RRU WHERE MENSAJE NOT LIKE '$BUSY_TEXT%'")
  [ "$others" = 0 ] || { echo "bench: $others errores inesperados en RRU ($backend, $batches)" >&2; whole=no; }
  [ "$(robust_pending "$url")" = "$timed" ] || whole=no
  robust_check "$url" "$backend, $batches corridas a la vez" >&2 || whole=no
  RATE[$backend|$batches]+="$(awk -v n="$RECEIPTS" -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", n / (b - a)}') "
  BUSY[$backend|$batches]+="$timed "
  WHOLE[$backend|$batches]+="$whole "
}

# REPEAT rounds of every count of batches on one backend.
rounds() {
  local backend=$1 url=$2 r b one this
  for b in $LEVELS; do split_keys "$b"; done
  for ((r = 1; r <= REPEAT; r++)); do
    for b in $LEVELS; do
      echo "bench: $backend, ronda $r, $b corridas a la vez" >&2
      batches_once "$backend" "$b" "$url"
    done
    one=$(echo "${RATE[$backend|1]:-}" | awk -v r="$r" '{print $r}')
    for b in $LEVELS; do
      this=$(echo "${RATE[$backend|$b]:-}" | awk -v r="$r" '{print $r}')
      RATIO[$backend|$b]+="$(awk -v a="$this" -v o="$one" 'BEGIN {if (o > 0) printf "%.2f", a / o}') "
    done
  done
}

per_receipt() { printf '%s\n' $1 | median | awk -v n="$RECEIPTS" '{if ($1 != "") printf "%.0f", $1 / n}'; }
med() { printf '%s\n' $1 | median | awk '{printf "%.'"${2:-1}"'f", $1}'; }

# --- SQLite -----------------------------------------------------------------------------------
echo "bench: SQLite, base de $RECEIPTS recibos" >&2
"$ECH31" demo --db "$WORK/demo.db" --receipts "$RECEIPTS" >"$WORK/keys" 2>"$WORK/err" || {
  echo "bench: ech31 demo falló: $(tail -n 2 "$WORK/err")" >&2
  exit 1
}
robust_snapshot "$WORK/demo.db"
sqlite_prepare() {
  rm -rf "$WORK/run" && mkdir -p "$WORK/run" && chmod 777 "$WORK/run" &&
    cp "$WORK/demo.db" "$WORK/run/r.db"
}
PREPARE=sqlite_prepare
rounds sqlite "$WORK/run/r.db"

# Bytes written by one batch per destination.
declare -A WRITTEN CANCELLED OUTSIZE
for dest in pdf preview; do
  for ((r = 1; r <= REPEAT; r++)); do
    sqlite_prepare
    case $dest in
      pdf) args=(--dest Disco --tmpfile "$WORK/run/F.pdf" --preview print) ;;
      preview) args=(--dest Pantalla --preview close) ;;
    esac
    # In the work folder: with the preview closed the vouchers do not come out (exit 3) and
    # the reprint keys' file goes where the run is; the run counts when every receipt was
    # generated.
    (cd "$WORK" && python3 "$SRC/bench/write_bytes.py" "$WORK/io" "$ECH31" run \
      --db "$WORK/run/r.db" --keys "$WORK/keys" --ui none "${args[@]}" >/dev/null \
      2>"$WORK/err" </dev/null)
    rc=$?
    if [ "$rc" != 0 ] && ! { [ "$rc" = 3 ] && grep -q " 0 con error" "$WORK/err"; }; then
      echo "bench: falló la corrida de bytes ($dest): $(tail -n 2 "$WORK/err")" >&2
      continue
    fi
    WRITTEN[$dest]+="$(awk '{print $1}' "$WORK/io") "
    CANCELLED[$dest]+="$(awk '{print $2}' "$WORK/io") "
    size=0
    [ "$dest" = pdf ] && size=$(stat -c %s "$WORK/run/F.pdf")
    OUTSIZE[$dest]+="$size "
  done
done
rm -f "$WORK/demo.db"

# --- PostgreSQL -------------------------------------------------------------------------------
PG_STATE="no disponible"
if [ "${BENCH_PG:-1}" != 0 ] && [ -f "$SRC/scripts/test_services.sh" ]; then
  # Full durability, as in production: the server syncs every commit.
  # shellcheck source=/dev/null
  ECH31_PG_FSYNC=on source "$SRC/scripts/test_services.sh" 2>"$WORK/pg.err"
  if [ -n "${ECH31_TEST_PG_URL:-}" ]; then
    PG_STATE="servidor privado (fsync=on)"
    PG_BASE=${ECH31_TEST_PG_URL%/*}
    echo "bench: PostgreSQL, base de $RECEIPTS recibos" >&2
    robust_sql "$ECH31_TEST_PG_URL" "CREATE DATABASE bench_conc_demo" >/dev/null
    if "$ECH31" demo --db "$PG_BASE/bench_conc_demo" --receipts "$RECEIPTS" >"$WORK/keys" \
      2>"$WORK/err"; then
      robust_snapshot "$PG_BASE/bench_conc_demo"
      pg_prepare() {
        PGOPTIONS="-c client_min_messages=warning" robust_sql "$ECH31_TEST_PG_URL" \
          "DROP DATABASE IF EXISTS bench_conc_run" >/dev/null &&
          robust_sql "$ECH31_TEST_PG_URL" \
            "CREATE DATABASE bench_conc_run TEMPLATE bench_conc_demo" >/dev/null &&
          rm -rf "$WORK/run" && mkdir -p "$WORK/run" && chmod 777 "$WORK/run"
      }
      PREPARE=pg_prepare
      rounds pg "$PG_BASE/bench_conc_run"
    else
      PG_STATE="no disponible (ech31 demo falló: $(tail -n 1 "$WORK/err"))"
    fi
  else
    PG_STATE="no disponible ($(tail -n 1 "$WORK/pg.err"))"
  fi
fi

# --- The tables and the plot ------------------------------------------------------------------
table() {
  echo "Corridas a la vez sobre una base de $RECEIPTS recibos (una compañía), a PDF; mediana de $REPEAT rondas"
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPU, carga $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-12s %8s %12s %14s %16s %10s\n' "base" "corridas" "recibos/s" "frente a una" \
    "esperas agotadas" "base sana"
  local backend b label
  for backend in sqlite pg; do
    label=SQLite
    if [ "$backend" = pg ]; then
      label=PostgreSQL
      [[ $PG_STATE == "no disponible"* ]] && { echo "PostgreSQL: $PG_STATE"; continue; }
    fi
    for b in $LEVELS; do
      local whole=si
      [[ " ${WHOLE[$backend|$b]:-no} " == *" no "* ]] && whole=no
      printf '%-12s %8s %12s %14s %16s %10s\n' "$label" "$b" "$(med "${RATE[$backend|$b]:-}")" \
        "$(med "${RATIO[$backend|$b]:-}" 2)" \
        "$(printf '%s\n' ${BUSY[$backend|$b]:-} | awk '{s += $1} END {print s + 0}')" "$whole"
    done
  done
  echo "  (metas: PostgreSQL 8 a la vez >= 5 veces una sola; SQLite 4 a la vez >= 0.9 de una"
  echo "   sola, sin esperas agotadas; esperas agotadas = recibos de todas las rondas cuya"
  echo "   transacción no empezó en su espera de 1 s)"
  echo
  echo "Bytes escritos al disco por recibo, una corrida de $RECEIPTS recibos en SQLite (mediana de $REPEAT)"
  printf '%-28s %14s %16s %20s\n' "destino" "bytes/recibo" "de ellos anulados" "salida bytes/recibo"
  local dest
  for dest in pdf preview; do
    label="Disco (PDF)"
    [ "$dest" = preview ] && label="Pantalla, vista cerrada"
    printf '%-28s %14s %16s %20s\n' "$label" "$(per_receipt "${WRITTEN[$dest]:-}")" \
      "$(per_receipt "${CANCELLED[$dest]:-}")" "$(per_receipt "${OUTSIZE[$dest]:-}")"
  done
  echo "  (write_bytes de /proc/PID/io de la corrida: la base, su WAL, la salida y los archivos de"
  echo "   la corrida; anulados = cancelled_write_bytes, escritos a archivos borrados antes de"
  echo "   llegar al disco; la salida es el PDF entregado, ninguna con la vista cerrada)"
}
table | tee "$OUT/concurrency.txt"

{
  echo "# corridas sqlite_recibos_por_s postgresql_recibos_por_s"
  for b in $LEVELS; do
    pg_rate="?"
    [[ $PG_STATE != "no disponible"* ]] && pg_rate=$(med "${RATE[pg|$b]:-}")
    echo "$b $(med "${RATE[sqlite|$b]:-}") ${pg_rate:-?}"
  done
} >"$OUT/scaling.dat"
PLOT_PG=""
if [[ $PG_STATE != "no disponible"* ]]; then
  PLOT_PG=", \"$OUT/scaling.dat\" using 1:3 with linespoints lw 2 pt 5 title \"PostgreSQL (fsync=on)\""
fi
if command -v gnuplot >/dev/null; then
  gnuplot <<EOF || echo "bench: gnuplot falló" >&2
set terminal pngcairo size 800,500 font "DejaVu Sans,11"
set output "$OUT/scaling.png"
set title "Corridas a la vez sobre una base ($RECEIPTS recibos, a PDF)"
set xlabel "corridas a la vez"
set ylabel "recibos por segundo, todas juntas"
set logscale x 2
set xrange [0.8:10]
set xtics ($(echo "$LEVELS" | awk '{for (i = 1; i <= NF; i++) printf "%s\"%s\" %s", (i > 1 ? ", " : ""), $i, $i}'))
set yrange [0:*]
set key below
set grid
set datafile missing "?"
plot "$OUT/scaling.dat" using 1:2 with linespoints lw 2 pt 7 title "SQLite (un archivo, WAL, synchronous=FULL)"$PLOT_PG
EOF
  if [ "${BENCH_DOCS:-0}" = 1 ] && [ -f "$OUT/scaling.png" ]; then
    cp "$OUT/scaling.png" "$SRC/docs/scaling.png"
  fi
else
  echo "bench: falta gnuplot (paquete gnuplot-nox; scripts/setup.sh lo instala): sin gráfico" >&2
fi
