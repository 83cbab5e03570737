# shellcheck shell=bash
# The goals of PostgreSQL set against what the server allows, in paired rounds (sourced by
# scripts/bench_postgres.sh once its private server is up, fsync on):
#
#   one batch                      >= 0.5 of pgbench, one client updating one row
#                                  (UPDATE ... SET n = n + 1, each its own synced commit)
#   8 batches on one company       >= 1.4 of that same one-client rate, all together
#   8 batches on 8 companies       >= 6 times one batch alone (companies 02 to 08 copied from
#                                  01 in the same database: they share tables, not rows)
# pgbench with 8 clients on the same row is shown beside them.
#
# BENCH_PG_GOALS=0 leaves them out.
#
# Uses what bench_postgres.sh defines: BUILD, BASE, WORK, N, REPEAT, pg, fresh,
# now, median, ratio. pg_goal_rounds runs the rounds; pg_goal_rows prints the rows.

# pgbench's transactions per second for CLIENTS clients on one hot row, for 5 seconds.
pg_goal_pgbench() {
  local clients=$1
  pg psql -qd bench_run -c "DROP TABLE IF EXISTS ech31_hot; CREATE TABLE ech31_hot (id integer PRIMARY KEY, n bigint); INSERT INTO ech31_hot VALUES (1, 0)" >/dev/null 2>&1
  echo "UPDATE ech31_hot SET n = n + 1 WHERE id = 1;" >"$WORK/hot.sql"
  chmod 644 "$WORK/hot.sql"
  pg pgbench -n -c "$clients" -j "$clients" -T 5 -f "$WORK/hot.sql" bench_run 2>/dev/null |
    awk '/^tps = / {printf "%.1f\n", $3; exit}'
}

# Runs the parts "$@" (files of keys) at once, each against the database named by the part's
# place in DBS (one name for all when DBS holds one); prints receipts/s of all together.
pg_goal_together() {
  local dbs
  read -r -a dbs <<<"$1"
  shift
  local start pids=() i=0 total=0 part db
  start=$(now)
  for part in "$@"; do
    db=${dbs[0]}
    [ "${#dbs[@]}" -gt 1 ] && db=${dbs[$i]}
    (cd "$WORK" && "$BUILD/ech31" run --db "$BASE/$db" --ui none --dest Pantalla \
      --preview close --keys "$part" >/dev/null 2>"$WORK/err-$i") &
    pids+=($!)
    total=$((total + $(wc -l <"$part")))
    i=$((i + 1))
  done
  # With the preview closed the vouchers do not come out (exit 3): a batch counts when it
  # generated every receipt.
  local failed=0 p rc
  i=0
  for p in "${pids[@]}"; do
    wait "$p"
    rc=$?
    { [ "$rc" = 0 ] || [ "$rc" = 3 ]; } && grep -q " 0 con error" "$WORK/err-$i" || failed=1
    i=$((i + 1))
  done
  [ "$failed" = 0 ] || { echo "bench_postgres: falló una corrida a la vez: $(tail -q -n 1 "$WORK"/err-* | tail -n 1)" >&2; echo x; return; }
  awk -v n="$total" -v a="$start" -v b="$(now)" 'BEGIN {printf "%.1f", n / (b - a)}'
}

# The receipts of part i (i = 1 to 7) moved to company 0(i+1), which gets its own copy of
# what 01 has (company, accounts, banks, voucher type, numbering), in the bench's database.
pg_goal_companies() {
  local i t part sql="BEGIN;"
  for t in EPR CUE BCT CBT CBTN; do
    for ((i = 1; i < 8; i++)); do
      sql+="CREATE TEMP TABLE c AS SELECT * FROM $t WHERE COMPANIA = '01';"
      sql+="UPDATE c SET COMPANIA = '0$((i + 1))'; INSERT INTO $t SELECT * FROM c; DROP TABLE c;"
    done
  done
  pg psql -qd bench_run -c "$sql COMMIT" >/dev/null
  shift
  i=1
  for part in "$@"; do
    sed "s/\$/\t0$((i + 1))/" "$part"
    i=$((i + 1))
  done | pg psql -qd bench_run -c "BEGIN; CREATE TEMP TABLE part (k text, c text);
    COPY part FROM STDIN; UPDATE CIG SET COMPANIA = part.c FROM part WHERE CIG.CNSCIG = part.k;
    UPDATE FCT SET COMPANIA = part.c FROM part, CIGD WHERE CIGD.CNSCIG = part.k
      AND FCT.CNSFCT = CIGD.CNSFCT; COMMIT" >/dev/null
}

# A goal's row: its ratio, the goal, and whether it was met.
pg_goal_row() {
  local said=alcanzada
  awk -v r="$2" -v g="$3" 'BEGIN {exit !(r != "" && r + 0 >= g + 0)}' || said="no alcanzada"
  printf '%-62s %10s  (meta >= %s: %s)\n' "$1" "${2:--}" "$3" "$said"
}

declare -A PG_GOAL  # key: measure; every round's figure, blank-separated
pg_goal_rounds() {
  local i k
  split -n "l/8" -d "$WORK/keys" "$WORK/goalpart-"
  local parts=("$WORK"/goalpart-0*)
  for ((i = 1; i <= REPEAT; i++)); do
    echo "bench_postgres: metas, ronda $i de $REPEAT" >&2
    fresh
    local one pg1 eight pg8 alone apart
    one=$(pg_goal_together bench_run "$WORK/keys")
    pg1=$(pg_goal_pgbench 1)
    fresh
    eight=$(pg_goal_together bench_run "${parts[@]}")
    pg8=$(pg_goal_pgbench 8)
    fresh
    alone=$(pg_goal_together bench_run "${parts[0]}")
    fresh
    pg_goal_companies "${parts[@]}"
    apart=$(pg_goal_together bench_run "${parts[@]}")
    PG_GOAL[one]+="$one " PG_GOAL[pg1]+="$pg1 " PG_GOAL[eight]+="$eight " PG_GOAL[pg8]+="$pg8 "
    PG_GOAL[alone]+="$alone " PG_GOAL[apart]+="$apart "
    PG_GOAL[r_one]+="$(ratio "$one" "$pg1") "
    PG_GOAL[r_eight]+="$(ratio "$eight" "$pg1") "
    PG_GOAL[r_apart]+="$(ratio "$apart" "$alone") "
  done
}

pg_goal_rows() {
  local k
  declare -A M
  for k in "${!PG_GOAL[@]}"; do
    # shellcheck disable=SC2046,SC2086
    M[$k]=$(median $(printf '%s\n' ${PG_GOAL[$k]} | grep -vx 'x\|-'))
  done
  echo
  echo "PostgreSQL frente al servidor (fsync=on), mediana de $REPEAT rondas, cada proporción en su ronda"
  printf '%-62s %10s\n' "pgbench, 1 cliente, UPDATE n = n + 1 de una fila (tps)" "${M[pg1]:--}"
  printf '%-62s %10s\n' "pgbench, 8 clientes, la misma fila (tps)" "${M[pg8]:--}"
  printf '%-62s %10s\n' "ech31 run, un lote de $N recibos (recibos/s)" "${M[one]:--}"
  pg_goal_row "un lote / pgbench 1 cliente" "${M[r_one]:-}" 0.5
  printf '%-62s %10s\n' "8 lotes a la vez, una compañía (recibos/s juntos)" "${M[eight]:--}"
  pg_goal_row "8 lotes de una compañía / pgbench 1 cliente" "${M[r_eight]:-}" 1.4
  printf '%-62s %10s\n' "un lote solo, $(wc -l <"$WORK/goalpart-00") recibos (recibos/s)" "${M[alone]:--}"
  printf '%-62s %10s\n' "8 lotes a la vez, 8 compañías (recibos/s juntos)" "${M[apart]:--}"
  pg_goal_row "8 lotes en 8 compañías / un lote solo" "${M[r_apart]:-}" 6
}
