#!/usr/bin/env bash
# Printing through a private CUPS scheduler started here (a printer writing into a file):
# a paused queue's job is cancelled when not confirmed in time, the summary gives the reprint
# advice, and the cancelled job never prints afterwards, so following the advice prints the
# vouchers once.
# Usage: bash cli_printer.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
SRC=$(readlink -f "$2")
# shellcheck source=lib/private_cups.sh
source "$SRC/tests/scripts/lib/private_cups.sh"
T=$(mktemp -d /tmp/ech31-printer.XXXXXX)
trap 'private_cups_stop; rm -rf "$T"' EXIT
if ! private_cups_start "$T"; then
  echo "sin CUPS o el servidor CUPS privado no arrancó: se omite la prueba de la impresora"
  exit 0
fi
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }
cd "$T"

# job_settled JOURNAL: once the queue goes on, asks the scheduler until the job the run waited
# for (its number in JOURNAL) is among the finished ones and the queue holds nothing left to
# print; fails when that does not come within 5 seconds.
job_settled() {
  local job
  job=$(grep -o 'Esperando a la impresora vpdf (trabajo [0-9]*)' "$1" | head -1 | tr -dc '0-9')
  [ -n "$job" ] || return 1
  for _ in $(seq 100); do
    if [ -z "$(lpstat -o vpdf 2>/dev/null)" ] &&
      lpstat -W completed -o vpdf 2>/dev/null | grep -q "^vpdf-$job "; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

"$BIN" demo --db "$T/d.db" --receipts 3 >"$T/keys.txt" 2>/dev/null || fail "demo"

# The queue prints: the default printer takes the job, exit 0.
"$BIN" run --db "$T/d.db" --dest Impresora RC-000001 </dev/null >/dev/null 2>"$T/err"
st=$?
[ "$st" -eq 0 ] || fail "impresora activa: salida $st: $(tail -1 "$T/err")"
for _ in $(seq 50); do [ -s "$T/out.pdf" ] && break; sleep 0.1; done
[ -s "$T/out.pdf" ] || fail "impresora activa: no imprimió"
rm -f "$T/out.pdf"

# Paused: the job waits, is cancelled at the limit; the advice is given, nothing prints.
cupsdisable vpdf
"$BIN" run --db "$T/d.db" --dest Impresora --printer vpdf --print-wait 3 --journal "$T/j.jsonl" \
  RC-000002 </dev/null >/dev/null 2>"$T/err"
st=$?
[ "$st" -eq 3 ] || fail "impresora detenida: salida $st, se esperaba 3"
grep -q "no confirmó el trabajo .* se canceló" "$T/err" || fail "impresora detenida: no dice que se canceló: $(cat "$T/err")"
last=$(tail -1 "$T/err")
case "$last" in
  *"el recibo RC-000002; imprímalos con: $BIN run --db $T/d.db --reprint --dest Disco --tmpfile $T/comprobantes-"*".pdf --preview print -- RC-000002") ;;
  *) fail "impresora detenida: el resumen no aconseja la reimpresión: $last" ;;
esac
grep -q '"text":"Esperando a la impresora vpdf (trabajo [0-9]*) \.\.\.' "$T/j.jsonl" ||
  fail "la espera no se mostró en la ventana de progreso"
[ "$(lpstat -o vpdf 2>/dev/null | wc -l)" -eq 0 ] || fail "el trabajo sigue en la cola: $(lpstat -o vpdf)"
cupsenable vpdf
job_settled "$T/j.jsonl" || fail "impresora detenida: el trabajo no terminó cancelado: $(lpstat -W all -o vpdf)"
[ ! -e "$T/out.pdf" ] || fail "el trabajo cancelado se imprimió después: la reimpresión lo duplicaría"

# Following the advice prints the vouchers, once: the printer failed, so into a PDF.
cmd=${last#*imprímalos con: }
# shellcheck disable=SC2086
$cmd </dev/null >/dev/null 2>"$T/err" || fail "la orden aconsejada falló: $(tail -1 "$T/err")"
advised=$(ls "$T"/comprobantes-*.pdf 2>/dev/null | head -1)
[ -s "$advised" ] || fail "la orden aconsejada no imprimió"
[ "$(sqlite3 "$T/d.db" "SELECT COUNT(*) FROM MBC")" = 2 ] || fail "la reimpresión contabilizó otra vez"
[ ! -e "$T/out.pdf" ] || fail "la orden aconsejada imprimió en la impresora que falló"
[ "$(sqlite3 "$T/d.db" "SELECT IMPRESO FROM CIGR WHERE CNSCIG = 'RC-000002'")" = 1 ] ||
  fail "la reimpresión no quedó registrada"
rm -f "$advised"

# A signal while the printer keeps the job waiting cancels the job at once, as the time
# limit does; a second signal waits for the cancel. Exactly one job ever prints: the one the
# advice sends afterwards.
signal_during_wait() {
  local signals=$1 key=$2 db=$3 pid st last
  rm -f "$T/out.pdf" "$T/j.jsonl"
  cupsdisable vpdf
  "$BIN" run --db "$db" --dest Impresora --printer vpdf --print-wait 60 --preview print \
    --journal "$T/j.jsonl" "$key" </dev/null >/dev/null 2>"$T/err" &
  pid=$!
  for _ in $(seq 200); do grep -q 'Esperando a la impresora' "$T/j.jsonl" 2>/dev/null && break; sleep 0.05; done
  kill -TERM "$pid"
  [ "$signals" -eq 2 ] && { sleep 0.02; kill -TERM "$pid" 2>/dev/null; }
  wait "$pid"
  st=$?
  [ "$st" -eq 143 ] || fail "$signals señales en la espera: salida $st, se esperaba 143: $(tail -2 "$T/err")"
  last=$(tail -1 "$T/err")
  case "$last" in
    *"SIGTERM recibida durante la salida de los comprobantes; los comprobantes no salieron para el recibo $key; imprímalos con: "*) ;;
    *) fail "$signals señales en la espera: el resumen no lo dice: $last" ;;
  esac
  grep -q "se canceló, no se imprimió nada" "$T/err" || fail "$signals señales: el trabajo no se canceló: $(cat "$T/err")"
  [ "$(lpstat -o vpdf 2>/dev/null | wc -l)" -eq 0 ] || fail "$signals señales: el trabajo sigue en la cola"
  [ "$(sqlite3 "$db" "SELECT IMPRESO FROM CIGR WHERE CNSCIG = '$key'")" = "" ] ||
    fail "$signals señales: el recibo quedó registrado como impreso"
  cupsenable vpdf
  job_settled "$T/j.jsonl" || fail "$signals señales: el trabajo no terminó cancelado: $(lpstat -W all -o vpdf)"
  [ ! -e "$T/out.pdf" ] || fail "$signals señales: el trabajo cancelado se imprimió después"
  cmd=${last#*imprímalos con: }
  # shellcheck disable=SC2086
  $cmd </dev/null >/dev/null 2>"$T/err" || fail "$signals señales: la orden aconsejada falló: $(tail -1 "$T/err")"
  "$BIN" run --db "$db" --reprint --unprinted --dest Disco --tmpfile "$T/u.pdf" --preview print \
    </dev/null >/dev/null 2>"$T/err"
  [ $? -eq 2 ] || fail "$signals señales: --unprinted aún encuentra comprobantes: $(tail -1 "$T/err")"
  [ ! -e "$T/out.pdf" ] || fail "$signals señales: se imprimió dos veces"
  rm -f "$T"/comprobantes-*.pdf
}
signal_during_wait 1 RC-000003 "$T/d.db"
"$BIN" demo --db "$T/d2.db" --receipts 1 >/dev/null 2>&1 || fail "demo 2"
signal_during_wait 2 RC-000001 "$T/d2.db"

[ "$failures" -eq 0 ] && echo "impresora: bien" || echo "impresora: $failures fallas"
exit $((failures > 0))
