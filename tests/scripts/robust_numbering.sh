#!/usr/bin/env bash
# Three `ech31 run` processes post on one database at once, on SQLite and on PostgreSQL, each
# with its own list of receipts (a third each, and the last ones in all three, backwards),
# while some receipts fail after their posting took a voucher number (their bank movement
# cannot be written): those receipts are rolled back and give their number back, so the
# vouchers that stay are numbered 1..n with no gap and no repeat, and CBTN holds n.
# Usage: bash robust_numbering.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-90}
source "$SRC/tests/faults/robust_checks.sh"
robust_start num

for backend in $(robust_backends); do
  url=$(robust_new_db "$backend" numeracion)
  urls+=("$url")
  "$BIN" demo --db "$url" --receipts "$RECEIPTS" >"$T/keys" 2>"$T/demo.err" ||
    { fail "$backend: demo: $(tail -1 "$T/demo.err")"; continue; }
  robust_snapshot "$url"
  # Every fifth receipt finds its bank movement's key taken by a movement of no receipt.
  awk 'NR % 5 == 3' "$T/keys" >"$T/doomed"
  while read -r k; do
    robust_sql "$url" "INSERT INTO MBC (COMPANIA, CNSMBC, CNSCIG, VALOR) VALUES ('01', 'CI-$k', 'AJENO-$k', 0)" >/dev/null
  done <"$T/doomed"
  for i in 0 1 2; do
    { awk -v i="$i" 'NR % 3 == i' "$T/keys"; tail -n 9 "$T/keys" | tac; } >"$T/keys$i"
  done
  for i in 0 1 2; do robust_run_batch "$BIN" "$url" "$T/r$i" --keys "$T/keys$i" & done
  wait
  for i in 0 1 2; do
    rc=$(cat "$T/r$i.rc")
    case "$rc" in
      3) ;;
      124) fail "$backend: la corrida $i no terminó en 300 s" ;;
      *) fail "$backend: la corrida $i salió con $rc (se esperaba 3): $(tail -3 "$T/r$i.err")" ;;
    esac
  done
  # Whatever could not get its transaction in time is finished by a later run.
  for again in 1 2 3; do
    [ "$(robust_pending "$url")" = "$(wc -l <"$T/doomed")" ] && break
    robust_run_batch "$BIN" "$url" "$T/c" --pending
  done
  others=$(robust_sql "$url" "SELECT MENSAJE FROM RRU WHERE MENSAJE NOT LIKE 'ERROR NO SE PUDO INICIAR LA TRANSACCIÓN%'
      AND MENSAJE NOT LIKE 'ERROR LEYENDO EL RECIBO % BASE DE DATOS OCUPADA EN CIG%'
      AND MENSAJE NOT LIKE 'ERROR CREANDO MOVIMIENTO BANCARIO DEL RECIBO % ERROR GRABANDO EL MOVIMIENTO BANCARIO %'")
  [ -z "$others" ] || fail "$backend: errores inesperados en RRU: $(echo "$others" | head -3)"
  pending=$(robust_sql "$url" "SELECT CNSCIG FROM CIG WHERE GENERADO <> '1' ORDER BY CNSCIG")
  [ "$pending" = "$(LC_ALL=C sort "$T/doomed")" ] ||
    fail "$backend: quedaron pendientes otros recibos que los condenados: $(echo $pending | head -c 300)"
  # robust_check: numbers 1..n without repeats, CBTN = n, nothing of a failed receipt stays.
  robust_check "$url" "$backend, tres corridas con recibos que fallan" || failures=$((failures + 1))
  n=$(robust_sql "$url" "SELECT COUNT(*) FROM MCP")
  expected=$((RECEIPTS - $(wc -l <"$T/doomed")))
  [ "$n" = "$expected" ] || fail "$backend: $n comprobantes para $expected recibos generados"
  echo "$backend: $RECEIPTS recibos en tres corridas a la vez, $n comprobantes numerados sin huecos"
done

[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "numeración en corridas simultáneas: consecutiva, sin huecos ni repetidos"
