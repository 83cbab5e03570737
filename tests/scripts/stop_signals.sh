#!/usr/bin/env bash
# A run stopped by a signal: SIGTERM mid-batch stops after the receipt under way, the
# vouchers of the committed receipts come out, the summary says so and nothing is left in the
# temporary folder (on both backends); after a SIGKILL the receipts without vouchers are found again by
# --reprint --unprinted and the dead run's folder is removed by the next run.
# Usage: bash stop_signals.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
T=$(mktemp -d /tmp/ech31-stop.XXXXXX)
trap 'rm -rf "$T"' EXIT
cd "$T"
# shellcheck source=../faults/robust_checks.sh
source "$SRC/tests/faults/robust_checks.sh" || exit 1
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
db() { robust_sql "$url" "$1"; }

# Waits until the journal $1 holds at least $2 commits (at most 120 s).
wait_commits() {
  for _ in $(seq 1 1200); do
    [ "$(commits "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# stopped BACKEND: the SIGTERM and SIGKILL cases on a fresh demo database of that backend.
stopped() {
  local b=$1 url pid status summary done_now generated unprinted
  url=$(robust_new_db "$b" stop)
  rm -f "$T/term.jsonl" "$T/kill.jsonl"
  "$BIN" demo --db "$url" --receipts 300 >"$T/keys.txt" 2>"$T/demo.err" || fail "$b: demo"

  # SIGTERM after some receipts.
  "$BIN" run --db "$url" --pending --dest Disco --tmpfile "$T/v.pdf" --preview print \
    --ui none --journal "$T/term.jsonl" >"$T/out" 2>"$T/err" </dev/null &
  pid=$!
  wait_commits "$T/term.jsonl" 5 || fail "$b: la corrida no confirmó recibos"
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 143 ] || fail "$b: salida $status tras SIGTERM, se esperaba 143"
  summary=$(tail -n 1 "$T/err")
  echo "$summary" | grep -q "sin procesar: corrida detenida por SIGTERM$" ||
    fail "$b: el resumen no dice que la corrida se detuvo: $summary"
  done_now=$(commits "$T/term.jsonl")
  generated=$(db "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
  [ "$generated" -eq "$done_now" ] || fail "$b: $generated recibos generados, $done_now confirmados"
  [ "$generated" -lt 300 ] || fail "$b: SIGTERM no detuvo la corrida"
  echo "$summary" | grep -q "^ECH31: $generated recibos generados, 0 con error, $((300 - generated)) sin procesar" ||
    fail "$b: cuentas del resumen: $summary"
  [ "$(numbers "$T/v.pdf")" -eq "$generated" ] ||
    fail "$b: el PDF tiene $(numbers "$T/v.pdf") comprobantes, se confirmaron $generated"
  [ "$(db "SELECT COUNT(*) FROM CIGR WHERE IMPRESO = '1'")" -eq "$generated" ] ||
    fail "$b: CIGR no registra los $generated comprobantes impresos"
  [ -z "$(ls -A "$T/tmp")" ] || fail "$b: quedaron carpetas temporales: $(ls -A "$T/tmp")"

  # SIGKILL: nothing can come out; the run record tells which receipts lack their vouchers.
  "$BIN" run --db "$url" --pending --dest Disco --tmpfile "$T/k.pdf" --preview print \
    --ui none --journal "$T/kill.jsonl" >"$T/out" 2>"$T/err" </dev/null &
  pid=$!
  wait_commits "$T/kill.jsonl" 3 || fail "$b: la segunda corrida no confirmó recibos"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  [ -n "$(ls -A "$T/tmp")" ] || fail "$b: la corrida matada no dejó su carpeta (prueba sin efecto)"
  unprinted=$(db "SELECT COUNT(*) FROM CIGR WHERE IMPRESO <> '1'")
  [ "$unprinted" -eq "$(($(db "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'") - generated))" ] ||
    fail "$b: CIGR no registra los $unprinted recibos sin comprobante"
  [ "$unprinted" -ge 3 ] || fail "$b: solo $unprinted recibos sin comprobante"

  "$BIN" run --db "$url" --reprint --unprinted --dest Disco --tmpfile "$T/r.pdf" \
    --preview print --ui none >"$T/out" 2>"$T/err" </dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "$b: reimpresión de los no impresos: salida $status: $(tail -n 3 "$T/err")"
  [ "$(tail -n 1 "$T/err")" = "ECH31: $unprinted recibos reimpresos, 0 con error" ] ||
    fail "$b: resumen de la reimpresión: $(tail -n 1 "$T/err")"
  [ "$(numbers "$T/r.pdf")" -eq "$unprinted" ] || fail "$b: la reimpresión no tiene $unprinted comprobantes"
  [ "$(db "SELECT COUNT(*) FROM CIGR WHERE IMPRESO <> '1'")" -eq 0 ] ||
    fail "$b: quedan recibos sin comprobante tras la reimpresión"
  [ -z "$(ls -A "$T/tmp")" ] || fail "$b: la carpeta de la corrida muerta sigue: $(ls -A "$T/tmp")"
  "$BIN" run --db "$url" --unprinted --ui none >"$T/out" 2>"$T/err" </dev/null
  [ $? -eq 1 ] || fail "$b: --unprinted sin --reprint no se rechazó"

  # Two signals: the second ends the run at once, with one line that says so and how to print
  # what it posted; pasted, that prints each of them once.
  rm -f "$T/two.jsonl" "$T"/comprobantes-*.pdf
  before=$(db "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
  "$BIN" run --db "$url" --pending --dest Disco --tmpfile "$T/two.pdf" --preview print \
    --ui none --journal "$T/two.jsonl" >"$T/out" 2>"$T/err" </dev/null &
  pid=$!
  wait_commits "$T/two.jsonl" 3 || fail "$b: la corrida de dos señales no confirmó recibos"
  # Two different signals: the same one, still pending, would be delivered once.
  kill -INT "$pid"
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 143 ] || [ "$status" -eq 130 ] ||
    fail "$b: salida $status tras dos señales, se esperaba 143 o 130"
  summary=$(tail -n 1 "$T/err")
  case "$summary" in
    "ECH31: corrida terminada por una segunda señal; "*"imprímalos con: "*) ;;
    *) fail "$b: dos señales sin resumen: $summary" ;;
  esac
  posted=$(($(db "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'") - before))
  out=0
  [ -e "$T/two.pdf" ] && out=$(numbers "$T/two.pdf")
  cmd=${summary#*imprímalos con: }
  # shellcheck disable=SC2086
  (cd "$T" && $cmd </dev/null >"$T/out" 2>"$T/err")
  pasted=$(ls "$T"/comprobantes-*.pdf 2>/dev/null | head -1)
  got=0
  [ -n "$pasted" ] && got=$(numbers "$pasted")
  [ $((out + got)) -eq "$posted" ] ||
    fail "$b: $posted recibos contabilizados, $out comprobantes en la corrida y $got al pegar la orden"
  robust_drop_db "$url"
}

for b in $(robust_backends); do stopped "$b"; done

# A file size limit: the writes past it fail (the process is not ended by SIGXFSZ). The
# database cannot take another receipt: the batch stops at the first one it could not write
# (rolled back, untouched), the rest are not tried ("sin procesar"), one line says why (in
# RRU or, when the log could not take it, in the fallback file), the vouchers of those
# written come out, and the command the summary gives finishes the batch once the limit is
# gone, numbering every voucher once with no gap.
"$BIN" demo --db "$T/f.db" --receipts 400 >/dev/null 2>&1 || fail "demo f.db"
limit=$(($(stat -c %s "$T/f.db") / 1024 + 64))
(
  cd "$T" || exit 1
  ulimit -f "$limit"
  "$BIN" run --db "$T/f.db" --pending --dest Disco --tmpfile "$T/f.pdf" --preview print \
    --ui none >"$T/out" 2>"$T/err" </dev/null
)
status=$?
[ "$status" -eq 3 ] || fail "con el límite de tamaño la salida fue $status, se esperaba 3"
summary=$(tail -n 1 "$T/err")
echo "$summary" | grep -Eq "[0-9]+ sin procesar: lote detenido en el recibo [0-9]+ de 400 " ||
  fail "el resumen no dice que el lote se detuvo: $summary"
finish=${summary##*termine el lote con: }
[ "$finish" = "$BIN run --db $T/f.db --dest Disco --tmpfile $T/f-resto.pdf --pending" ] ||
  fail "el resumen no da la orden que termina el lote: $summary"
made=$(sqlite3 -batch "$T/f.db" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
[ "$made" -gt 0 ] && [ "$made" -lt 400 ] || fail "$made recibos generados con el límite de tamaño"
[ "$(numbers "$T/f.pdf")" -eq "$made" ] || fail "el PDF no tiene los $made comprobantes generados"
stops=$(sqlite3 -batch "$T/f.db" "SELECT COUNT(*) FROM RRU WHERE MENSAJE LIKE 'ERROR LOTE DETENIDO%'")
others=$(sqlite3 -batch "$T/f.db" "SELECT COUNT(*) FROM RRU WHERE MENSAJE NOT LIKE 'ERROR LOTE DETENIDO%'")
kept=$(cat "$T"/ech31-rru-*.txt 2>/dev/null | grep -c "ERROR LOTE DETENIDO")
[ $((stops + kept)) -eq 1 ] && [ "$others" -eq 0 ] ||
  fail "el lote detenido dejó $stops+$kept líneas de la causa y $others otras"
# shellcheck disable=SC2086
${finish} --preview print --ui none >"$T/out" 2>"$T/err" </dev/null ||
  fail "la orden que termina el lote falló: $(tail -n 1 "$T/err")"
[ "$(sqlite3 -batch "$T/f.db" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")" -eq 400 ] ||
  fail "tras terminar el lote no están los 400 recibos generados"
[ "$(numbers "$T/f-resto.pdf")" -eq $((400 - made)) ] || fail "el PDF del resto no tiene sus comprobantes"
gapless=$(sqlite3 -batch "$T/f.db" "SELECT COUNT(*) = 400 AND COUNT(DISTINCT DOCUMENTO) = 400 AND
  MIN(CAST(DOCUMENTO AS INTEGER)) = 1 AND MAX(CAST(DOCUMENTO AS INTEGER)) = 400 AND
  (SELECT CONSECUTIVO FROM CBTN) = 400 FROM MCP")
[ "$gapless" = 1 ] || fail "la numeración no quedó de 1 a 400 sin huecos ni repetidos"

if [ "$failures" -ne 0 ]; then
  echo "$failures fallas"
  exit 1
fi
echo "señales: todo bien"
