#!/usr/bin/env bash
# A run stopped by a signal: SIGTERM mid-batch stops after the receipt under way, the
# vouchers of the committed receipts come out, the summary says so and nothing is left in the
# temporary folder; after a SIGKILL the receipts without vouchers are found again by
# --reprint --unprinted and the dead run's folder is removed by the next run.
# Usage: bash stop_signals.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
T=$(mktemp -d /tmp/ech31-stop.XXXXXX)
trap 'rm -rf "$T"' EXIT
cd "$T"
mkdir -p "$T/tmp"
export TMPDIR="$T/tmp"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }
commits() {
  local n
  n=$(grep -c '"action":"commit","key":"[^"]*","ok":true' "$1" 2>/dev/null)
  echo "${n:-0}"
}
# The receipts whose vouchers a PDF holds (each voucher's bank line names its receipt).
numbers() { pdftotext -layout "$1" - 2>/dev/null | grep -o 'RECIBO RC-[0-9]*' | sort -u | wc -l; }
db() { sqlite3 -batch "$T/d.db" "$1"; }

# Waits until the journal $1 holds at least $2 commits (at most 120 s).
wait_commits() {
  for _ in $(seq 1 1200); do
    [ "$(commits "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

"$BIN" demo --db "$T/d.db" --receipts 300 >"$T/keys.txt" 2>"$T/demo.err" || fail "demo"

# SIGTERM after some receipts.
"$BIN" run --db "$T/d.db" --pending --dest Disco --tmpfile "$T/v.pdf" --preview print \
  --ui none --journal "$T/term.jsonl" >"$T/out" 2>"$T/err" </dev/null &
pid=$!
wait_commits "$T/term.jsonl" 5 || fail "la corrida no confirmó recibos"
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 143 ] || fail "salida $status tras SIGTERM, se esperaba 143"
summary=$(tail -n 1 "$T/err")
echo "$summary" | grep -q "sin procesar: corrida detenida por SIGTERM$" ||
  fail "el resumen no dice que la corrida se detuvo: $summary"
done_now=$(commits "$T/term.jsonl")
generated=$(db "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
[ "$generated" -eq "$done_now" ] || fail "$generated recibos generados, $done_now confirmados"
[ "$generated" -lt 300 ] || fail "SIGTERM no detuvo la corrida"
echo "$summary" | grep -q "^ECH31: $generated recibos generados, 0 con error, $((300 - generated)) sin procesar" ||
  fail "cuentas del resumen: $summary"
[ "$(numbers "$T/v.pdf")" -eq "$generated" ] ||
  fail "el PDF tiene $(numbers "$T/v.pdf") comprobantes, se confirmaron $generated"
[ "$(db "SELECT COUNT(*) FROM CIGR WHERE IMPRESO = '1'")" -eq "$generated" ] ||
  fail "CIGR no registra los $generated comprobantes impresos"
[ -z "$(ls -A "$T/tmp")" ] || fail "quedaron carpetas temporales: $(ls -A "$T/tmp")"

# SIGKILL: nothing can come out; the run record tells which receipts lack their vouchers.
"$BIN" run --db "$T/d.db" --pending --dest Disco --tmpfile "$T/k.pdf" --preview print \
  --ui none --journal "$T/kill.jsonl" >"$T/out" 2>"$T/err" </dev/null &
pid=$!
wait_commits "$T/kill.jsonl" 3 || fail "la segunda corrida no confirmó recibos"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
[ -n "$(ls -A "$T/tmp")" ] || fail "la corrida matada no dejó su carpeta (prueba sin efecto)"
unprinted=$(db "SELECT COUNT(*) FROM CIGR WHERE IMPRESO <> '1'")
[ "$unprinted" -eq "$(($(db "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'") - generated))" ] ||
  fail "CIGR no registra los $unprinted recibos sin comprobante"
[ "$unprinted" -ge 3 ] || fail "solo $unprinted recibos sin comprobante"

"$BIN" run --db "$T/d.db" --reprint --unprinted --dest Disco --tmpfile "$T/r.pdf" \
  --preview print --ui none >"$T/out" 2>"$T/err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "reimpresión de los no impresos: salida $status: $(tail -n 3 "$T/err")"
[ "$(tail -n 1 "$T/err")" = "ECH31: 0 recibos generados, $unprinted ya generados antes (comprobantes impresos de nuevo), 0 con error" ] ||
  fail "resumen de la reimpresión: $(tail -n 1 "$T/err")"
[ "$(numbers "$T/r.pdf")" -eq "$unprinted" ] || fail "la reimpresión no tiene $unprinted comprobantes"
[ "$(db "SELECT COUNT(*) FROM CIGR WHERE IMPRESO <> '1'")" -eq 0 ] ||
  fail "quedan recibos sin comprobante tras la reimpresión"
[ -z "$(ls -A "$T/tmp")" ] || fail "la carpeta de la corrida muerta sigue: $(ls -A "$T/tmp")"
"$BIN" run --db "$T/d.db" --unprinted --ui none >"$T/out" 2>"$T/err" </dev/null
[ $? -eq 1 ] || fail "--unprinted sin --reprint no se rechazó"

# A file size limit: the writes past it fail (the process is not ended by SIGXFSZ), the
# receipts that could not be written fail, the reasons the log could not take are kept in a
# file the summary names, and the vouchers of those written come out.
"$BIN" demo --db "$T/f.db" --receipts 400 >/dev/null 2>&1 || fail "demo f.db"
limit=$(($(stat -c %s "$T/f.db") / 1024 + 64))
(
  ulimit -f "$limit"
  "$BIN" run --db "$T/f.db" --pending --dest Disco --tmpfile "$T/f.pdf" --preview print \
    --ui none >"$T/out" 2>"$T/err" </dev/null
)
status=$?
[ "$status" -eq 3 ] || fail "con el límite de tamaño la salida fue $status, se esperaba 3"
summary=$(tail -n 1 "$T/err")
echo "$summary" | grep -Eq "con error \(ver (RRU y )?$T/ech31-rru-[0-9-]+\.txt\)$" ||
  fail "el resumen no nombra el archivo de respaldo: $summary"
made=$(sqlite3 -batch "$T/f.db" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
[ "$made" -gt 0 ] && [ "$made" -lt 400 ] || fail "$made recibos generados con el límite de tamaño"
[ "$(numbers "$T/f.pdf")" -eq "$made" ] || fail "el PDF no tiene los $made comprobantes generados"

if [ "$failures" -ne 0 ]; then
  echo "$failures fallas"
  exit 1
fi
echo "señales: todo bien"
