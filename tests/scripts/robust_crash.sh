#!/usr/bin/env bash
# `ech31 run` killed with SIGKILL at random points of a 1,000-receipt batch, on SQLite and
# on PostgreSQL. After every kill each receipt is either fully generated or untouched and
# SQLite's integrity check passes; a last run over the pending receipts finishes the rest and
# posts nothing twice.
# Usage: bash robust_crash.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS] [KILLS]
# (ECH31_CRASH_SEED fixes the random delays; the seed used is printed.)
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-1000}
KILLS=${4:-20}
SEED=${ECH31_CRASH_SEED:-$$}
RANDOM=$SEED
source "$SRC/tests/faults/robust_checks.sh"
robust_start crash
echo "semilla de los retardos: $SEED"

# One backend: prints what it did, returns the number of faults found.
crash_backend() {
  local backend=$1 url=$2 k delay pid before left rc n rru rate=0 expected
  local points=()
  "$BIN" demo --db "$url" --receipts "$RECEIPTS" >/dev/null 2>"$T/demo.err" ||
    { fail "$backend: demo: $(tail -1 "$T/demo.err")"; return 1; }
  robust_snapshot "$url"
  left=$RECEIPTS
  for k in $(seq 1 "$KILLS"); do
    before=$left
    [ "$before" = 0 ] && break  # nothing left to interrupt
    # Mostly within the batch (0.3 s to 3 s); one kill in four during start-up.
    delay=$((RANDOM % 3)).$((RANDOM % 10))$((RANDOM % 10))
    [ "$delay" \< 0.30 ] && delay=0.3$((RANDOM % 10))
    [ $((k % 4)) -eq 0 ] && delay=0.$((RANDOM % 3))$((RANDOM % 10))
    # A kill after the batch has ended interrupts nothing: once the pace of the runs is known
    # (receipts per second, start-up included), the delay stays within the time the pending
    # receipts take, at a random point of it.
    delay=$(awk -v d="$delay" -v n="$before" -v r="$rate" -v u=$((RANDOM % 100)) 'BEGIN {
      if (r > 0 && d > n / r) d = (n / r) * (0.2 + 0.8 * u / 100); if (d < 0.02) d = 0.02
      printf "%.2f", d }')
    "$BIN" run --db "$url" --pending --dest Pantalla --ui none --preview close \
      >/dev/null 2>"$T/run.err" </dev/null &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    left=$(robust_pending "$url")
    rate=$(awk -v r="$rate" -v p=$((before - left)) -v d="$delay" 'BEGIN {
      if (p / d > r) r = p / d; print r }')
    points+=("${delay}s:$left")
    robust_check "$url" "$backend, muerte $k a los ${delay} s" || failures=$((failures + 1))
  done
  timeout 600 "$BIN" run --db "$url" --pending --dest Disco --tmpfile /dev/null --ui none --preview print \
    >/dev/null 2>"$T/final.err" </dev/null
  rc=$?
  # With nothing pending the run ends with "nothing to do".
  expected=0
  [ "$left" = 0 ] && expected=2
  [ "$rc" -eq "$expected" ] ||
    fail "$backend: la corrida final salió con $rc y no $expected: $(tail -3 "$T/final.err")"
  robust_check "$url" "$backend, tras la corrida final" || failures=$((failures + 1))
  [ "$(robust_pending "$url")" = 0 ] || fail "$backend: quedaron recibos pendientes"
  n=$(robust_sql "$url" "SELECT COUNT(*) FROM MCP")
  [ "$n" = "$RECEIPTS" ] || fail "$backend: $n comprobantes para $RECEIPTS recibos"
  rru=$(robust_sql "$url" "SELECT COUNT(*) FROM RRU")
  [ "$rru" = 0 ] || fail "$backend: $rru líneas en RRU: $(robust_sql "$url" "SELECT MENSAJE FROM RRU" | head -3)"
  echo "$backend: ${#points[@]} muertes (retardo:pendientes) ${points[*]}"
  return $((failures > 0 ? 1 : 0))
}

# The backends run side by side, each in its own folder.
pids=()
backends=()
for backend in $(robust_backends); do
  url=$(robust_new_db "$backend" crash)
  urls+=("$url")
  mkdir -p "$T/$backend"
  (T="$T/$backend" crash_backend "$backend" "$url") >"$T/$backend.log" 2>&1 &
  pids+=($!)
  backends+=("$backend")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failures=$((failures + 1))
  cat "$T/${backends[$i]}.log"
done

[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "muertes con SIGKILL: cada recibo completo o intacto, nada contabilizado dos veces"
