#!/usr/bin/env bash
# The PostgreSQL server stopped at once (pg_ctl stop -m immediate: its log buffers not yet
# written are lost, as in a power cut) during batches whose receipts are made durable in
# groups (--sync-every above 1), on a private server started for the test. Each stop comes
# after the K-th barrier of a run (K = 1, 2, ...). After each, the server started again:
# every receipt a barrier reported durable is in the books and the books are whole (no
# voucher number missing or used twice, vouchers balanced, balances equal to what was
# generated); at the end a run over the pending receipts finishes the rest and posts nothing
# twice.
# Usage: bash robust_power_cut_pg.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS] [STOPS] [EVERY]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-1500}
STOPS=${4:-6}
EVERY=${5:-16}
source "$SRC/tests/faults/robust_checks.sh"
robust_start power-cut-pg

# A server of this test's own (the suite's is left alone); the log writer waits long, so that
# what the barriers did not flush stays in the server's buffers until the stop.
unset ECH31_TEST_PG_URL
source "$SRC/scripts/test_services.sh" >/dev/null 2>&1
trap 'ech31_stop_services; rm -rf "$T"' EXIT
if [ -z "${ECH31_TEST_PG_URL:-}" ]; then
  echo "no se pudo arrancar un servidor PostgreSQL propio: se omite la prueba"
  exit 0
fi
PORT=${ECH31_TEST_PG_URL##*:}
PORT=${PORT%%/*}
server() { ech31_as_owner "$ech31_pg_bin/pg_ctl" -D "$ech31_pg_dir/data" "$@"; }
server -m fast -w stop >/dev/null
start_server() {
  server -w -t 60 -l "$ech31_pg_dir/server.log" \
    -o "-k $ech31_pg_dir -p $PORT -c listen_addresses=127.0.0.1 -c fsync=off -c wal_writer_delay=10000" \
    start >/dev/null
}
start_server || { fail "el servidor no arrancó"; exit 1; }

url="$ECH31_TEST_PG_URL"
"$BIN" demo --db "$url" --receipts "$RECEIPTS" >/dev/null 2>"$T/demo.err" ||
  { fail "demo: $(tail -1 "$T/demo.err")"; exit 1; }
robust_snapshot "$url"
keys() { python3 "$SRC/tests/faults/durable_keys.py" "$@"; }

lost_total=0
for k in $(seq 1 "$STOPS"); do
  [ "$(robust_pending "$url")" -gt $((EVERY * (k + 2))) ] || break
  rm -f "$T/j"
  "$BIN" run --db "$url" --pending --dest Pantalla --ui none --preview close --journal "$T/j" \
    --sync-every "$EVERY" --sync-ms 60000 >"$T/run.out" 2>"$T/run.err" </dev/null &
  pid=$!
  for _ in $(seq 1 3000); do
    n=$(grep -c '"action":"barrier","ok":true' "$T/j" 2>/dev/null)
    [ "${n:-0}" -ge "$k" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  server -m immediate -w stop >/dev/null
  wait "$pid"
  start_server || { fail "el servidor no volvió a arrancar"; break; }
  generated=$(robust_sql "$url" "SELECT CNSCIG FROM CIG WHERE GENERADO = '1'" | sort)
  durable=$(keys "$T/j" durable | sort -u)
  [ -n "$durable" ] || fail "[parada $k] ninguna barrera antes de la parada"
  missing=$(comm -23 <(echo "$durable") <(echo "$generated"))
  [ -z "$missing" ] || fail "[parada $k] recibos asegurados que la parada perdió: $(echo $missing | head -c 300)"
  lost=$(comm -23 <(keys "$T/j" committed | sort -u) <(echo "$generated") | wc -l)
  lost_total=$((lost_total + lost))
  robust_check "$url" "parada $k" || failures=$((failures + 1))
  echo "parada $k tras la barrera $k: $(echo "$durable" | wc -l) asegurados, $lost confirmaciones deshechas (nunca informadas)"
done

timeout 600 "$BIN" run --db "$url" --pending --dest Disco --tmpfile /dev/null --ui none \
  --preview print >/dev/null 2>"$T/final.err" </dev/null
rc=$?
[ "$rc" = 0 ] || fail "la corrida final salió con $rc: $(tail -3 "$T/final.err")"
[ "$(robust_pending "$url")" = 0 ] || fail "quedaron recibos pendientes"
robust_check "$url" "tras la corrida final" || failures=$((failures + 1))
n=$(robust_sql "$url" "SELECT COUNT(*) FROM MCP")
[ "$n" = "$RECEIPTS" ] || fail "$n comprobantes para $RECEIPTS recibos"
echo "confirmaciones deshechas por las paradas (nunca informadas): $lost_total"
[ "$failures" = 0 ] && echo "bien: nada informado se perdió"
exit $((failures > 0))
