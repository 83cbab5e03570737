# Sourced by tests/scripts/robust_*.sh: fresh databases on both backends and the checks of
# what a batch left behind. Every check prints one line per fault found and returns 1 then.
#
# Backends: "sqlite" (a file under $T) and "postgresql" (a database of its own in the cluster
# named by ECH31_TEST_PG_URL; robust_backends lists it only when that variable is set).

# What sourcing gives every script: leak checks on, and `fail TEXT`, which prints a fault
# and counts it in $failures.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
failures=0
fail() {
  echo "FALLA: $*"
  failures=$((failures + 1))
}

# robust_start NAME: $T, a fresh folder /tmp/ech31-NAME.XXXXXX, removed at exit together with
# the databases whose URLs the script adds to $urls.
robust_start() {
  T=$(mktemp -d "/tmp/ech31-$1.XXXXXX")
  chmod 755 "$T"
  urls=()
  trap 'for u in "${urls[@]}"; do robust_drop_db "$u"; done; rm -rf "$T"' EXIT
}

# robust_run_batch BIN URL OUT [ARGS...]: one `ech31 run` with no window and the preview
# closed, its output stem OUT; standard output, error and exit status in OUT.out, OUT.err
# and OUT.rc (124: it outlived its 300 s).
robust_run_batch() {
  local bin=$1 url=$2 out=$3
  shift 3
  timeout 300 "$bin" run --db "$url" --dest MetaFile --tmpfile "$out" --ui none --preview close \
    "$@" >"$out.out" 2>"$out.err" </dev/null
  echo $? >"$out.rc"
}

robust_backends() {
  echo sqlite
  if [ -n "${ECH31_TEST_PG_URL:-}" ]; then
    echo postgresql
  else
    echo "ECH31_TEST_PG_URL no está definida: se omiten los casos de PostgreSQL" >&2
  fi
}

# robust_new_db BACKEND NAME: prints the URL of a new, empty database.
robust_new_db() {
  local backend=$1 name=$2
  if [ "$backend" = sqlite ]; then
    rm -f "$T/$name.db" "$T/$name.db-wal" "$T/$name.db-shm"
    echo "$T/$name.db"
  else
    local db="robust_${name}_$$"
    PGOPTIONS="-c client_min_messages=warning" psql "$ECH31_TEST_PG_URL" -qAt -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null
    echo "${ECH31_TEST_PG_URL%/*}/$db"
  fi
}

robust_drop_db() {
  case "$1" in
    postgresql://*) psql "$ECH31_TEST_PG_URL" -qAt -c "DROP DATABASE IF EXISTS ${1##*/} WITH (FORCE)" >/dev/null ;;
    *) rm -f "$1" "$1-wal" "$1-shm" ;;
  esac
}

# robust_sql URL SQL: runs one statement, rows as a|b|c.
robust_sql() {
  case "$1" in
    postgresql://*) psql "$1" -qAtX -v ON_ERROR_STOP=1 -c "$2" ;;
    *) sqlite3 -batch "$1" "$2" ;;
  esac
}

# Keeps the invoices' payments before any run, for the check of ACUM_PAG.
robust_snapshot() {
  robust_sql "$1" "CREATE TABLE FCT0 AS SELECT CNSFCT, ACUM_PAG FROM FCT" >/dev/null
}

CENTS() { echo "CAST(ROUND($1 * 100) AS BIGINT)"; }

# robust_check URL LABEL: every receipt fully generated or untouched, nothing posted twice,
# numbering without gaps, vouchers balanced, bank movements and payments exact.
robust_check() {
  local url=$1 label=$2 bad=0 row
  report() {
    echo "FALLA [$label]: $*"
    bad=1
  }
  row=$(robust_sql "$url" "SELECT COUNT(*), COUNT(DISTINCT MCPCNS), COUNT(DISTINCT DOCUMENTO),
      COALESCE(MIN(CAST(DOCUMENTO AS INTEGER)), 0), COALESCE(MAX(CAST(DOCUMENTO AS INTEGER)), 0),
      (SELECT COALESCE(MAX(CONSECUTIVO), 0) FROM CBTN WHERE COMPROBANTE = 'CI') FROM MCP")
  local n distinct_keys distinct_numbers low high consecutive
  IFS='|' read -r n distinct_keys distinct_numbers low high consecutive <<<"$row"
  [ "$n" = "$distinct_keys" ] || report "MCP con recibos repetidos ($row)"
  [ "$n" = "$distinct_numbers" ] || report "números de comprobante repetidos ($row)"
  if [ "$n" -gt 0 ]; then
    [ "$low" = 1 ] && [ "$high" = "$n" ] || report "numeración con huecos ($row)"
  fi
  [ "$consecutive" = "$n" ] || report "el consecutivo CBTN ($consecutive) no es el número de MCP ($n)"

  row=$(robust_sql "$url" "SELECT c.CNSCIG FROM CIG c WHERE
      (CASE WHEN c.GENERADO = '1' THEN 1 ELSE 0 END) <> (SELECT COUNT(*) FROM MCP p WHERE p.MCPCNS = c.CNSCIG)
      OR (SELECT COUNT(*) FROM MCP p WHERE p.MCPCNS = c.CNSCIG) <> (SELECT COUNT(*) FROM MBC b WHERE b.CNSCIG = c.CNSCIG)
      OR (c.GENERADO <> '1' AND (SELECT COUNT(*) FROM MCH m WHERE m.MCPCNS = c.CNSCIG) > 0)
      ORDER BY 1")
  [ -z "$row" ] || report "recibos a medias: $(echo $row | head -c 300)"

  row=$(robust_sql "$url" "SELECT c.CNSCIG FROM CIG c WHERE c.GENERADO = '1' AND (
      (SELECT COALESCE(SUM($(CENTS m.VALOR)), 0) FROM MCH m WHERE m.MCPCNS = c.CNSCIG AND m.TIPO = 'DB') <> $(CENTS c.VALOR)
      OR (SELECT COALESCE(SUM($(CENTS m.VALOR)), 0) FROM MCH m WHERE m.MCPCNS = c.CNSCIG AND m.TIPO = 'CR') <> $(CENTS c.VALOR)
      OR (SELECT COUNT(*) FROM MBCD d JOIN MBC b ON b.CNSMBC = d.CNSMBC WHERE b.CNSCIG = c.CNSCIG)
         <> (SELECT COUNT(*) FROM CIGD g WHERE g.CNSCIG = c.CNSCIG)
      OR (SELECT COALESCE(SUM($(CENTS b.VALOR)), 0) FROM MBC b WHERE b.CNSCIG = c.CNSCIG) <> $(CENTS c.VALOR))
      ORDER BY 1")
  [ -z "$row" ] || report "comprobantes descuadrados o movimiento bancario incompleto: $(echo $row | head -c 300)"

  row=$(robust_sql "$url" "SELECT f.CNSFCT FROM FCT f JOIN FCT0 o ON o.CNSFCT = f.CNSFCT WHERE
      $(CENTS f.ACUM_PAG) <> $(CENTS o.ACUM_PAG) + (SELECT COALESCE(SUM($(CENTS d.VALOR)), 0)
        FROM CIGD d JOIN CIG c ON c.CNSCIG = d.CNSCIG WHERE d.CNSFCT = f.CNSFCT AND c.GENERADO = '1')
      ORDER BY 1")
  [ -z "$row" ] || report "pagos de facturas (ACUM_PAG) inexactos: $(echo $row | head -c 300)"

  row=$(robust_sql "$url" "SELECT (SELECT COALESCE(SUM($(CENTS VALOR)), 0) FROM CIG WHERE GENERADO = '1'),
      (SELECT COALESCE(SUM($(CENTS DEBITOS)), 0) FROM SAC), (SELECT COALESCE(SUM($(CENTS CREDITOS)), 0) FROM SAC),
      (SELECT COALESCE(SUM($(CENTS DEBITOS)), 0) FROM SBC)")
  local total sac_db sac_cr sbc_db
  IFS='|' read -r total sac_db sac_cr sbc_db <<<"$row"
  [ "$sac_db" = "$total" ] && [ "$sac_cr" = "$total" ] && [ "$sbc_db" = "$total" ] ||
    report "saldos SAC/SBC no cuadran con lo generado (generado|SAC db|SAC cr|SBC db = $row)"

  case "$url" in
    postgresql://*) ;;
    *)
      row=$(robust_sql "$url" "PRAGMA integrity_check")
      [ "$row" = ok ] || report "PRAGMA integrity_check: $(echo $row | head -c 300)"
      ;;
  esac
  return $bad
}

# Receipts still to generate.
robust_pending() {
  robust_sql "$1" "SELECT COUNT(*) FROM CIG WHERE GENERADO <> '1'"
}
