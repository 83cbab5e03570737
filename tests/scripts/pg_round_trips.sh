#!/usr/bin/env bash
# What a batch costs in round trips on PostgreSQL (each a wait for the server): a batch of demo
# receipts, two invoices each, posts every receipt and its layer counts at most three round
# trips a receipt (every read but the rows the company's receipts share; those rows; the writes
# with the commit), plus 400 for the run's own (its statements prepared once, each two round
# trips and a savepoint; its run record; the marking of the vouchers, 256 rows a time).
# Usage: bash pg_round_trips.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-200}
source "$SRC/tests/faults/robust_checks.sh"
robust_start trips

if [ -z "${ECH31_TEST_PG_URL:-}" ]; then
  echo "ECH31_TEST_PG_URL no está definida: se omite la prueba de PostgreSQL"
  exit 0
fi

url=$(robust_new_db postgresql idas)
urls+=("$url")
"$BIN" demo --db "$url" --receipts "$RECEIPTS" >"$T/keys" 2>"$T/demo.err" ||
  { echo "FALLA: demo: $(tail -1 "$T/demo.err")"; exit 1; }
ECH31_PG_ROUND_TRIPS="$T/trips" robust_run_batch "$BIN" "$url" "$T/r" --keys "$T/keys"
rc=$(cat "$T/r.rc")
[ "$rc" = 0 ] || fail "la corrida salió con $rc: $(tail -2 "$T/r.err")"
[ "$(robust_sql "$url" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")" = "$RECEIPTS" ] ||
  fail "no quedaron generados los $RECEIPTS recibos"
trips=$(awk '{t += $2} END {print t + 0}' "$T/trips" 2>/dev/null)
per=$(awk -v t="$trips" -v n="$RECEIPTS" 'BEGIN {printf "%.2f", t / n}')
echo "postgresql: $RECEIPTS recibos, $trips idas y vueltas ($per por recibo)"
awk -v t="$trips" -v n="$RECEIPTS" 'BEGIN {exit !(t > 0 && t <= 3 * n + 400)}' ||
  fail "$trips idas y vueltas para $RECEIPTS recibos (se esperaban a lo más 3 por recibo y 400 de la corrida)"
[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "idas y vueltas a PostgreSQL: a lo más tres por recibo"
