#!/usr/bin/env bash
# `--reprint --unprinted` while another run is still alive, on both backends: run A is killed
# (SIGKILL) mid-batch; run B posts its receipts and waits for a paused CUPS queue to take its
# vouchers. Meanwhile `--reprint --unprinted` prints A's receipts and none of B's, saying why
# (and, with only B's left, has nothing to do: exit 2). Once B is killed too (its job
# cancelled: its vouchers never came out), `--unprinted` selects B's receipts. Over the runs
# every generated receipt's voucher came out exactly once.
# Usage: bash live_runs.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
# shellcheck source=../faults/robust_checks.sh
source "$SRC/tests/faults/robust_checks.sh" || exit 1
# shellcheck source=lib/private_cups.sh
source "$SRC/tests/scripts/lib/private_cups.sh"
robust_start live
trap 'private_cups_stop; for u in "${urls[@]}"; do robust_drop_db "$u"; done; rm -rf "$T"' EXIT
mkdir -p "$T/cups"
if ! private_cups_start "$T/cups"; then
  echo "sin CUPS o el servidor CUPS privado no arrancó: se omite la prueba de las corridas en curso"
  exit 0
fi
cupsdisable vpdf
cd "$T"
RECEIPTS=200
LATE=50

commits() {
  local n
  n=$(grep -c '"action":"commit","key":"[^"]*","ok":true' "$1" 2>/dev/null)
  echo "${n:-0}"
}
# Waits until `grep -q PATTERN FILE` holds (at most 120 s).
wait_for() {
  for _ in $(seq 1 1200); do
    grep -q "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# The receipts whose vouchers a PDF holds, one line each (each voucher's bank line names it).
vouchers() { pdftotext -layout "$1" - 2>/dev/null | grep -o 'RECIBO RC-[0-9]*' | sed 's/^RECIBO //'; }

live() {
  local b=$1 url pid_a pid_b status a_done b_run line
  url=$(robust_new_db "$b" live)
  urls+=("$url")
  rm -f "$T"/*.jsonl "$T"/*.pdf
  "$BIN" demo --db "$url" --receipts "$RECEIPTS" >"$T/keys" 2>"$T/demo.err" || fail "$b: demo"
  head -n $((RECEIPTS - LATE)) "$T/keys" >"$T/keys.a"
  tail -n "$LATE" "$T/keys" >"$T/keys.b"

  # A: killed after a few receipts; nothing of it came out.
  "$BIN" run --db "$url" --keys "$T/keys.a" --dest Disco --tmpfile "$T/a.pdf" --preview print \
    --ui none --journal "$T/a.jsonl" >/dev/null 2>"$T/a.err" </dev/null &
  pid_a=$!
  wait_for '"action":"commit","key":"[^"]*","ok":true' "$T/a.jsonl" || fail "$b: A no confirmó recibos"
  kill -KILL "$pid_a"
  wait "$pid_a" 2>/dev/null
  # (from the database: the journal may lack the commit the kill came right after)
  a_done=$(robust_sql "$url" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")
  [ "$a_done" -ge 1 ] && [ "$a_done" -lt $((RECEIPTS - LATE)) ] || fail "$b: A confirmó $a_done recibos"

  # B: every receipt posted, its vouchers waiting for the paused queue.
  "$BIN" run --db "$url" --keys "$T/keys.b" --dest Impresora --printer vpdf --print-wait 300 \
    --preview print --ui none --journal "$T/b.jsonl" >/dev/null 2>"$T/b.err" </dev/null &
  pid_b=$!
  wait_for 'Esperando a la impresora vpdf' "$T/b.jsonl" || fail "$b: B no llegó a esperar a la impresora"
  [ "$(commits "$T/b.jsonl")" -eq "$LATE" ] || fail "$b: B confirmó $(commits "$T/b.jsonl") recibos"
  b_run=$(robust_sql "$url" "SELECT DISTINCT CORRIDA FROM CIGR WHERE CNSCIG = '$(head -n 1 "$T/keys.b")'")

  # While B lives: A's receipts are printed, B's left alone.
  "$BIN" run --db "$url" --reprint --unprinted --dest Disco --tmpfile "$T/c.pdf" --preview print \
    --ui none >/dev/null 2>"$T/c.err" </dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "$b: reimpresión durante B: salida $status: $(tail -n 2 "$T/c.err")"
  line="ECH31: $LATE recibos omitidos: su corrida $b_run sigue en curso (no se reimprimen para no duplicar comprobantes)"
  grep -qxF "$line" "$T/c.err" || fail "$b: no dice qué omitió ni por qué: $(cat "$T/c.err")"
  [ "$(vouchers "$T/c.pdf" | sort -u | wc -l)" -eq "$a_done" ] ||
    fail "$b: la reimpresión durante B tiene $(vouchers "$T/c.pdf" | sort -u | wc -l) comprobantes, A confirmó $a_done"
  [ -z "$(vouchers "$T/c.pdf" | grep -xFf "$T/keys.b")" ] || fail "$b: se reimprimieron recibos de B, que sigue en curso"

  # Only B's are left: nothing to do, and why.
  "$BIN" run --db "$url" --reprint --unprinted --dest Disco --tmpfile "$T/e.pdf" --preview print \
    --ui none >/dev/null 2>"$T/e.err" </dev/null
  status=$?
  [ "$status" -eq 2 ] || fail "$b: con solo recibos de B la salida fue $status, se esperaba 2"
  line="ECH31: no hay comprobantes para reimprimir: los $LATE recibos sin comprobante son de la corrida $b_run, que sigue en curso (no se reimprimen para no duplicar comprobantes)"
  grep -qxF "$line" "$T/e.err" || fail "$b: no dice por qué no hay nada que hacer: $(cat "$T/e.err")"
  [ ! -e "$T/e.pdf" ] || fail "$b: sin nada que hacer se escribió un PDF"

  # B dies; its job is cancelled, so its vouchers never came out: now they are selected.
  kill -0 "$pid_b" 2>/dev/null || fail "$b: B terminó antes de tiempo: $(tail -n 2 "$T/b.err")"
  kill -KILL "$pid_b"
  wait "$pid_b" 2>/dev/null
  cancel -a vpdf 2>/dev/null
  "$BIN" run --db "$url" --reprint --unprinted --dest Disco --tmpfile "$T/d.pdf" --preview print \
    --ui none >/dev/null 2>"$T/d.err" </dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "$b: reimpresión tras B: salida $status: $(tail -n 2 "$T/d.err")"
  [ "$(tail -n 1 "$T/d.err")" = "ECH31: $LATE recibos reimpresos, 0 con error" ] ||
    fail "$b: resumen de la reimpresión tras B: $(tail -n 1 "$T/d.err")"
  ! grep -q "omitido" "$T/d.err" || fail "$b: se omitieron recibos de una corrida muerta: $(cat "$T/d.err")"

  # Every voucher exactly once over the runs: those generated, none twice.
  vouchers "$T/c.pdf" >"$T/out.list"
  vouchers "$T/d.pdf" >>"$T/out.list"
  robust_sql "$url" "SELECT CNSCIG FROM CIG WHERE GENERADO = '1' ORDER BY CNSCIG" >"$T/generated.list"
  [ -z "$(sort "$T/out.list" | uniq -d)" ] || fail "$b: comprobantes impresos dos veces: $(sort "$T/out.list" | uniq -d | head -3)"
  sort -u "$T/out.list" | diff -q - "$T/generated.list" >/dev/null ||
    fail "$b: los comprobantes impresos no son los de los recibos generados"
  [ "$(wc -l <"$T/generated.list")" -eq $((a_done + LATE)) ] ||
    fail "$b: $(wc -l <"$T/generated.list") recibos generados, se confirmaron $((a_done + LATE))"
  [ "$(robust_sql "$url" "SELECT COUNT(*) FROM CIGR WHERE IMPRESO <> '1'")" -eq 0 ] ||
    fail "$b: quedan recibos sin comprobante"
  [ ! -e "$T/cups/out.pdf" ] || fail "$b: la cola detenida imprimió el trabajo de B"
}

for b in $(robust_backends); do live "$b"; done
[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "corridas en curso: bien"
