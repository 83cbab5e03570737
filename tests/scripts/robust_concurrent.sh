#!/usr/bin/env bash
# Two `ech31 run` processes over the same receipts at once, on SQLite and on PostgreSQL:
# every receipt is posted once, the numbering has no gaps, vouchers balance, nobody hangs.
# A receipt that could not get its transaction is logged and left; a later run finishes it.
# Usage: bash robust_concurrent.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS] [ROUNDS]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-80}
ROUNDS=${4:-2}
source "$SRC/tests/faults/robust_checks.sh"
robust_start conc

# A run may give 0 (all generated) or 3 (some left: lock not obtained in time); any other
# exit, or a run that outlives its limit, is a fault.

for backend in $(robust_backends); do
  for round in $(seq 1 "$ROUNDS"); do
    url=$(robust_new_db "$backend" "conc$round")
    urls+=("$url")
    "$BIN" demo --db "$url" --receipts "$RECEIPTS" >"$T/keys" 2>"$T/demo.err" ||
      { fail "$backend: demo: $(tail -1 "$T/demo.err")"; continue; }
    robust_snapshot "$url"
    tac "$T/keys" >"$T/keys.rev"
    # Round 1: both in key order; later rounds: one of them backwards, so they meet.
    second=(--pending)
    [ "$round" -gt 1 ] && second=(--keys "$T/keys.rev")
    robust_run_batch "$BIN" "$url" "$T/a" --pending &
    robust_run_batch "$BIN" "$url" "$T/b" "${second[@]}" &
    wait
    for r in a b; do
      rc=$(cat "$T/$r.rc")
      case "$rc" in
        0 | 3) ;;
        124) fail "$backend ronda $round: la corrida $r no terminó en 300 s" ;;
        *) fail "$backend ronda $round: la corrida $r salió con $rc: $(tail -3 "$T/$r.err")" ;;
      esac
    done
    # The only lines in the log may be receipts that did not get their transaction, or (in
    # PostgreSQL) whose row the other run held beyond the wait.
    others=$(robust_sql "$url" "SELECT MENSAJE FROM RRU WHERE MENSAJE NOT LIKE 'ERROR NO SE PUDO INICIAR LA TRANSACCIÓN%'
        AND MENSAJE NOT LIKE 'ERROR LEYENDO EL RECIBO % BASE DE DATOS OCUPADA EN CIG%'")
    [ -z "$others" ] || fail "$backend ronda $round: errores inesperados en RRU: $(echo "$others" | head -3)"
    busy=$(robust_sql "$url" "SELECT COUNT(*) FROM RRU")
    robust_check "$url" "$backend ronda $round, corridas simultáneas" || failures=$((failures + 1))
    # Whatever was left is finished by a later run.
    for again in 1 2 3; do
      [ "$(robust_pending "$url")" = 0 ] && break
      robust_run_batch "$BIN" "$url" "$T/c" --pending
    done
    [ "$(robust_pending "$url")" = 0 ] || fail "$backend ronda $round: quedaron recibos sin generar"
    robust_check "$url" "$backend ronda $round, tras completar" || failures=$((failures + 1))
    n=$(robust_sql "$url" "SELECT COUNT(*) FROM MCP")
    [ "$n" = "$RECEIPTS" ] || fail "$backend ronda $round: $n comprobantes para $RECEIPTS recibos"
    echo "$backend ronda $round: $RECEIPTS recibos, dos corridas a la vez, $busy esperas agotadas"
  done
done

[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "corridas simultáneas: sin pérdidas ni duplicados"
