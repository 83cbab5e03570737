#!/usr/bin/env bash
# Printing through a private CUPS scheduler started here (a printer writing into a file):
# a paused queue's job is cancelled when not confirmed in time, the summary gives the reprint
# advice, and the cancelled job never prints afterwards, so following the advice prints the
# vouchers once.
# Usage: bash cli_printer.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
if [ ! -x /usr/sbin/cupsd ] || ! command -v lpadmin >/dev/null || ! command -v cupsdisable >/dev/null; then
  echo "sin CUPS: se omite la prueba de la impresora"
  exit 0
fi
T=$(mktemp -d /tmp/ech31-printer.XXXXXX)
chmod 755 "$T"
mkdir -p "$T/spool" "$T/tmp" "$T/cache" "$T/state" "$T/log"
cat >"$T/cups-files.conf" <<CONF
ServerRoot $T
RequestRoot $T/spool
TempDir $T/tmp
CacheDir $T/cache
StateDir $T/state
AccessLog $T/log/access_log
ErrorLog $T/log/error_log
PageLog $T/log/page_log
FileDevice Yes
CONF
cat >"$T/cupsd.conf" <<CONF
Listen $T/cups.sock
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
/usr/sbin/cupsd -f -c "$T/cupsd.conf" -s "$T/cups-files.conf" &
cupsd_pid=$!
trap 'kill $cupsd_pid 2>/dev/null; wait $cupsd_pid 2>/dev/null; rm -rf "$T"' EXIT
export CUPS_SERVER=$T/cups.sock
for _ in $(seq 100); do [ -S "$T/cups.sock" ] && break; sleep 0.05; done
if ! lpadmin -p vpdf -E -v "file://$T/out.pdf" -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd \
  >/dev/null 2>&1 || ! lpadmin -d vpdf >/dev/null 2>&1; then
  echo "el servidor CUPS privado no arrancó: se omite la prueba de la impresora"
  exit 0
fi
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }
cd "$T"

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
  *"el recibo RC-000002; imprímalos con: ech31 run --db $T/d.db --reprint --dest Impresora --printer vpdf --preview print -- RC-000002"*) ;;
  *) fail "impresora detenida: el resumen no aconseja la reimpresión: $last" ;;
esac
grep -q '"text":"Esperando a la impresora vpdf (trabajo [0-9]*) \.\.\.' "$T/j.jsonl" ||
  fail "la espera no se mostró en la ventana de progreso"
[ "$(lpstat -o vpdf 2>/dev/null | wc -l)" -eq 0 ] || fail "el trabajo sigue en la cola: $(lpstat -o vpdf)"
cupsenable vpdf
sleep 3
[ ! -e "$T/out.pdf" ] || fail "el trabajo cancelado se imprimió después: la reimpresión lo duplicaría"

# Following the advice prints the vouchers, once.
cmd=${last#*imprímalos con: ech31 }
# shellcheck disable=SC2086
"$BIN" $cmd </dev/null >/dev/null 2>"$T/err" || fail "la orden aconsejada falló: $(tail -1 "$T/err")"
for _ in $(seq 50); do [ -s "$T/out.pdf" ] && break; sleep 0.1; done
[ -s "$T/out.pdf" ] || fail "la orden aconsejada no imprimió"
[ "$(sqlite3 "$T/d.db" "SELECT COUNT(*) FROM MBC")" = 2 ] || fail "la reimpresión contabilizó otra vez"

[ "$failures" -eq 0 ] && echo "impresora: bien" || echo "impresora: $failures fallas"
exit $((failures > 0))
