#!/usr/bin/env bash
# Eight `ech31 run` processes at once on one PostgreSQL database, each over its own eighth of
# the receipts, on a database where the company has no voucher type, numbering or balances
# yet (CBT, CBTN, SAC, SBC: the first receipts of the runs all find them missing): every run
# posts all
# its receipts (exit 0, nothing in the error log: no receipt waited too long for a row or was
# ended by a deadlock, none refused because another run added a row first), the balances
# equal what was posted (no update lost), the vouchers are numbered 1..n without a gap or a repeat, and every receipt
# has its voucher, its movements and one bank movement.
# Usage: bash robust_parallel_pg.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS] [RUNS]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-400}
RUNS=${4:-8}
source "$SRC/tests/faults/robust_checks.sh"
robust_start parallel

if [ -z "${ECH31_TEST_PG_URL:-}" ]; then
  echo "ECH31_TEST_PG_URL no está definida: se omite la prueba de PostgreSQL"
  exit 0
fi

url=$(robust_new_db postgresql paralelo)
urls+=("$url")
"$BIN" demo --db "$url" --receipts "$RECEIPTS" >"$T/keys" 2>"$T/demo.err" ||
  { echo "FALLA: demo: $(tail -1 "$T/demo.err")"; exit 1; }
robust_snapshot "$url"
robust_sql "$url" "DELETE FROM CBT" >/dev/null
robust_sql "$url" "DELETE FROM CBTN" >/dev/null
[ "$(robust_sql "$url" "SELECT (SELECT COUNT(*) FROM SAC) + (SELECT COUNT(*) FROM SBC)")" = 0 ] ||
  fail "la base de demostración ya tiene saldos"
for ((i = 0; i < RUNS; i++)); do
  awk -v n="$RUNS" -v i="$i" 'NR % n == i' "$T/keys" >"$T/keys$i"
done
for ((i = 0; i < RUNS; i++)); do robust_run_batch "$BIN" "$url" "$T/r$i" --keys "$T/keys$i" & done
wait
for ((i = 0; i < RUNS; i++)); do
  rc=$(cat "$T/r$i.rc")
  [ "$rc" = 0 ] || fail "la corrida $i salió con $rc: $(tail -2 "$T/r$i.err")"
done
logged=$(robust_sql "$url" "SELECT MENSAJE FROM RRU ORDER BY ID")
[ -z "$logged" ] || fail "errores en RRU: $(echo "$logged" | head -3)"
[ "$(robust_pending "$url")" = 0 ] || fail "$(robust_pending "$url") recibos sin generar"
# Numbers 1..n, CBTN = n, SAC and SBC equal to the receipts generated, nothing half done.
robust_check "$url" "$RUNS corridas a la vez" || failures=$((failures + 1))
[ "$(robust_sql "$url" "SELECT COUNT(*) FROM CBT WHERE COMPROBANTE = 'CI'")" = 1 ] ||
  fail "el tipo de comprobante CI no quedó una vez"
n=$(robust_sql "$url" "SELECT COUNT(*) FROM MCP")
[ "$n" = "$RECEIPTS" ] || fail "$n comprobantes para $RECEIPTS recibos"

[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "postgresql: $RECEIPTS recibos en $RUNS corridas a la vez, sin esperas agotadas ni saldos perdidos"
