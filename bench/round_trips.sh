#!/usr/bin/env bash
# What one receipt costs the PostgreSQL server: a private cluster (scripts/test_services.sh)
# logs every statement of one batch over a demo database, and the receipts' transactions are
# counted: statements, "trips" (statements less savepoints and releases: more than the real
# round trips, since the begin and the reads named ahead go several to a pipeline; the layer's
# own count is in scripts/bench_postgres.sh) and the keyed reads and writes of each table, per
# receipt.
#
#   bench/round_trips.sh BUILD_DIR [RECEIPTS]
#
# Only the receipts' transactions count (BEGIN to COMMIT or ROLLBACK on the main connection,
# those that read the receipt); the error log's connection, the set-up before the
# batch and the run's own record do not.
set -uo pipefail

BUILD=$(cd "${1:?uso: bench/round_trips.sh CARPETA_DE_COMPILACION [RECIBOS]}" && pwd)
RECEIPTS=${2:-20}
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d /tmp/ech31-trips.XXXXXX)
chmod 755 "$WORK"
cleanup() {
  declare -F ech31_stop_services >/dev/null && ech31_stop_services
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$SRC/scripts/test_services.sh"
[ -n "${ECH31_TEST_PG_URL:-}" ] || { echo "round_trips: no se pudo arrancar PostgreSQL" >&2; exit 1; }
[ -n "${ECH31_FONT_DIR:-}" ] || export ECH31_FONT_DIR="$SRC/.cache/fonts"

log="$ech31_pg_dir/server.log"
(cd "$WORK" && "$BUILD/ech31" demo --db "$ECH31_TEST_PG_URL" --receipts "$RECEIPTS" >keys 2>demo.err) ||
  { echo "round_trips: demo: $(tail -1 "$WORK/demo.err")" >&2; exit 1; }
start=$(ech31_as_owner wc -l <"$log")
(cd "$WORK" && PGOPTIONS="-c log_statement=all" "$BUILD/ech31" run --db "$ECH31_TEST_PG_URL" \
  --pending --dest Archivo --tmpfile "$WORK/x" --ui none --preview close >"$WORK/run.out" 2>"$WORK/run.err")
rc=$?
[ "$rc" = 0 ] || [ "$rc" = 3 ] || { echo "round_trips: run: $(tail -2 "$WORK/run.err")" >&2; exit 1; }
ech31_as_owner tail -n +"$((start + 1))" "$log" >"$WORK/run.log"

python3 - "$WORK/run.log" "$RECEIPTS" <<'PY'
import re, sys
from collections import Counter

path, expected = sys.argv[1], int(sys.argv[2])
line_re = re.compile(r"\[(\d+)\] LOG:  (?:statement|execute [^:]+): (.*)")
table_re = re.compile(r"^(SELECT .*? FROM|INSERT INTO|UPDATE|DELETE FROM) (\w+)", re.S)
receipts, current, main_pid = [], None, None
for raw in open(path, encoding="utf-8", errors="replace"):
    m = line_re.search(raw)
    if not m:
        continue
    pid, sql = m.group(1), m.group(2)
    if sql == "BEGIN" or sql.startswith("BEGIN;"):
        main_pid, current = pid, Counter()
    if pid != main_pid or current is None:
        continue
    current["statements"] += 1
    if sql in ("SAVEPOINT ech31_paso", "RELEASE SAVEPOINT ech31_paso"):
        current["savepoints"] += 1
    else:
        t = table_re.match(sql)
        if t:
            verb = {"SELECT": "read", "INSERT": "add", "UPDATE": "update", "DELETE": "delete"}
            current[f"{verb[t.group(1).split()[0]]} {t.group(2).upper()}"] += 1
    if sql in ("COMMIT", "ROLLBACK"):
        current["trips"] = current["statements"] - current["savepoints"]
        if current["read CIG"]:  # a receipt's, not the run record's marking
            receipts.append(current)
        current = None
n = len(receipts)
if n != expected:
    print(f"round_trips: {n} transacciones para {expected} recibos", file=sys.stderr)
    sys.exit(1)
total = sum(receipts, Counter())
print(f"PostgreSQL, {n} receipts, per receipt:")
for k in ("statements", "trips"):
    print(f"  {k:<12} {total[k] / n:6.2f}")
for k in sorted(x for x in total if x not in ("statements", "trips", "savepoints")):
    print(f"  {k:<12} {total[k] / n:6.2f}")
PY
