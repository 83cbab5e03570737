#!/usr/bin/env bash
# Power cuts, simulated, during and after a batch with its receipts made durable in groups
# (--sync-every above 1), on SQLite: the program built over a VFS that keeps only what was
# synced (ech31_power_cut, tests/faults/power/). For every sync of the run, a cut just before
# it and one just after it. After each cut: every receipt a barrier reported durable (the
# receipts counted and printed are among them) is in the books, the books are whole (no
# voucher number missing or used twice, vouchers balanced, balances equal to what was
# generated), and a run over the pending receipts finishes the rest and posts nothing twice.
# The cuts must also have undone commits never reported: otherwise nothing was at stake.
# Usage: bash robust_power_cut.sh PATH-TO-ECH31 SOURCE-DIR [RECEIPTS] [EVERY]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
RECEIPTS=${3:-40}
EVERY=${4:-8}
CUT=$(dirname "$BIN")/ech31_power_cut
source "$SRC/tests/faults/robust_checks.sh"
[ -x "$CUT" ] || { echo "FALLA: no está $CUT"; exit 1; }
robust_start power-cut

keys() { python3 "$SRC/tests/faults/durable_keys.py" "$@"; }

# cut_run DB JOURNAL [WHEN]: one batch over the pending receipts to a PDF file, through the
# VFS, cut at WHEN (before:K, after:K; none without it); its exit status in $T/cut.rc.
cut_run() {
  local db=$1 journal=$2
  rm -f "$journal" "$T/v.pdf"
  ECH31_POWER_CUT=${3:-} ECH31_POWER_CUT_SYNCS=$T/syncs ASAN_OPTIONS=detect_leaks=0 \
    timeout 300 "$CUT" run --db "$db" --pending --dest Disco --tmpfile "$T/v.pdf" --ui none \
    --preview print --journal "$journal" --sync-every "$EVERY" --sync-ms 60000 \
    >"$T/cut.out" 2>"$T/cut.err" </dev/null
  echo $? >"$T/cut.rc"
}

"$BIN" demo --db "$T/base.db" --receipts "$RECEIPTS" >/dev/null 2>"$T/demo.err" ||
  { fail "demo: $(tail -1 "$T/demo.err")"; exit 1; }
robust_snapshot "$T/base.db"

# The run without a cut: how many syncs it makes.
cp "$T/base.db" "$T/dry.db"
cut_run "$T/dry.db" "$T/dry.journal"
[ "$(cat "$T/cut.rc")" = 0 ] || fail "la corrida sin corte salió con $(cat "$T/cut.rc"): $(tail -3 "$T/cut.err")"
SYNCS=$(cat "$T/syncs" 2>/dev/null || echo 0)
BARRIERS=$(grep -c '"action":"barrier"' "$T/dry.journal")
echo "corrida sin corte: $SYNCS sincronizaciones, $BARRIERS barreras para $RECEIPTS recibos"
[ "$BARRIERS" -ge $((RECEIPTS / EVERY)) ] || fail "se esperaban al menos $((RECEIPTS / EVERY)) barreras y hubo $BARRIERS"
robust_check "$T/dry.db" "sin corte" || failures=$((failures + 1))

lost_total=0
cuts=0
for k in $(seq 1 "$SYNCS"); do
  for when in before after; do
    label="$when:$k"
    db="$T/cut.db"
    rm -f "$db" "$db-wal" "$db-shm"
    cp "$T/base.db" "$db"
    cut_run "$db" "$T/cut.journal" "$label"
    rc=$(cat "$T/cut.rc")
    if [ "$rc" != 75 ]; then
      # The cut after the last sync: the run ended before it.
      [ "$when:$k" = "after:$SYNCS" ] && [ "$rc" = 0 ] && continue
      fail "[$label] la corrida salió con $rc y no por el corte: $(tail -2 "$T/cut.err")"
      continue
    fi
    cuts=$((cuts + 1))
    robust_check "$db" "$label" || failures=$((failures + 1))
    generated=$(robust_sql "$db" "SELECT CNSCIG FROM CIG WHERE GENERADO = '1'" | sort)
    missing=$(comm -23 <(keys "$T/cut.journal" durable | sort -u) <(echo "$generated"))
    [ -z "$missing" ] || fail "[$label] recibos asegurados que el corte perdió: $(echo $missing)"
    lost=$(comm -23 <(keys "$T/cut.journal" committed | sort -u) <(echo "$generated") | wc -l)
    lost_total=$((lost_total + lost))
    pending=$(robust_pending "$db")
    timeout 300 "$BIN" run --db "$db" --pending --dest Disco --tmpfile /dev/null --ui none \
      --preview print >"$T/rerun.out" 2>"$T/rerun.err" </dev/null
    rc=$?
    expected=0
    [ "$pending" = 0 ] && expected=2
    [ "$rc" = "$expected" ] || fail "[$label] la corrida de lo pendiente salió con $rc: $(tail -2 "$T/rerun.err")"
    [ "$(robust_pending "$db")" = 0 ] || fail "[$label] quedaron recibos pendientes"
    robust_check "$db" "$label, tras lo pendiente" || failures=$((failures + 1))
    n=$(robust_sql "$db" "SELECT COUNT(*) FROM MCP")
    [ "$n" = "$RECEIPTS" ] || fail "[$label] $n comprobantes para $RECEIPTS recibos"
  done
done
echo "$cuts cortes; confirmaciones deshechas por los cortes (nunca informadas): $lost_total"
[ "$cuts" -gt 0 ] || fail "ningún corte"
[ "$lost_total" -gt 0 ] || fail "ningún corte deshizo una confirmación: la prueba no prueba nada"
[ "$failures" = 0 ] && echo "bien: nada informado se perdió"
exit $((failures > 0))
