#!/usr/bin/env bash
# Whole runs against expected files: each folder tests/golden/CASE holds
#   demo      the options of `ech31 demo` (optional; six receipts without it),
#   edit.sql  statements run on the demo database before the run (optional; {CRLF} stands for
#             a CR LF pair, written for each backend),
#   args      the options of `ech31 run` after --db (the vouchers go to v.pdf, by Disco),
# and what the run must give:
#   expected.txt      `pdftotext -layout` of v.pdf,
#   expected.journal  the journal, normalized (below),
#   expected.summary  the exit status and the last line of standard error,
#   expected.log      the error log after the run (`ech31 log`), its dates and times masked.
# Every case runs in a folder of its own as the user demo (granted to the account that runs
# the test), on SQLite twice (two fresh databases: the two PDFs must be the same bytes) and on
# PostgreSQL when ECH31_TEST_PG_URL is set (the same bytes again).
# Journal normalized: the database's URL is DB; a file of the run's own temporary folder is
# RUN/NAME; report.page events, written when the page thread has finished a page, are put in
# page order where the last page must be done (before the preview, the printing or the
# report's close). The events keep their order and fields.
# ECH31_GOLDEN_UPDATE=1 writes the expected files from the first SQLite run; the other runs
# are compared with them.
# Usage: bash golden.sh PATH-TO-ECH31 SOURCE-DIR [CASE...]
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
shift 2
source "$SRC/tests/faults/robust_checks.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }
T=$(mktemp -d /tmp/ech31-golden.XXXXXX)
chmod 755 "$T"
# The databases the cases made are dropped at the end.
trap 'for u in $(cat "$T/urls" 2>/dev/null); do robust_drop_db "$u"; done; rm -rf "$T"' EXIT
command -v pdftotext >/dev/null && command -v pdffonts >/dev/null ||
  { echo "FALLA: faltan pdftotext y pdffonts (poppler-utils)"; exit 1; }
UPDATE=${ECH31_GOLDEN_UPDATE:-0}
ME=$(id -un)

# normalize_journal FILE DB-URL: the journal as compared.
normalize_journal() {
  python3 - "$1" "$2" <<'PY'
import json, os, re, sys
path, url = sys.argv[1], sys.argv[2]
temp = re.compile(r"^" + re.escape(os.environ.get("TMPDIR", "/tmp").rstrip("/")) +
                  r"/ech31-[^/]+/(?:.*/)?([^/]+)$")
def mask(v):
    if isinstance(v, str):
        v = v.replace(url, "DB")
        m = temp.match(v)
        return "RUN/" + m.group(1) if m else v
    if isinstance(v, list):
        return [mask(x) for x in v]
    if isinstance(v, dict):
        return {k: mask(x) for k, x in v.items()}
    return v
events = [mask(json.loads(line)) for line in open(path, encoding="utf-8") if line.strip()]
pages = sorted((e for e in events if e.get("event") == "report.page"), key=lambda e: e.get("page", 0))
rest = [e for e in events if e.get("event") != "report.page"]
at = next((i for i, e in enumerate(rest)
           if e.get("event") in ("preview.display", "report.printPages", "report.close")), len(rest))
for e in rest[:at] + pages + rest[at:]:
    print(json.dumps(e, ensure_ascii=False, separators=(",", ":")))
PY
}

# run_case CASE BACKEND LABEL: makes the database, runs the case in $T/LABEL; the outputs
# there are voucher.txt, journal, summary and v.pdf. Returns 1 when the case could not run.
run_case() {
  local dir="$SRC/tests/golden/$1" backend=$2 work="$T/$3" url crlf sql demo=() args=()
  mkdir -p "$work"
  url=$(robust_new_db "$backend" "g$3") || return 1
  echo "$url" >>"$T/urls"
  [ -f "$dir/demo" ] && read -r -a demo <"$dir/demo"
  read -r -a args <"$dir/args"
  (cd "$work" && "$BIN" demo --db "$url" "${demo[@]}" >keys.txt 2>demo.err) ||
    { fail "$1 [$backend]: demo: $(tail -1 "$work/demo.err")"; return 1; }
  "$BIN" grant --db "$url" --user demo --os-user "$ME" >/dev/null 2>&1 ||
    { fail "$1 [$backend]: grant"; return 1; }
  if [ -f "$dir/edit.sql" ]; then
    crlf="char(13, 10)"
    [ "$backend" = postgresql ] && crlf="(chr(13) || chr(10))"
    sql=$(sed -e "/^--/d" -e "s/{CRLF}/$crlf/g" "$dir/edit.sql")
    robust_sql "$url" "$sql" >/dev/null || { fail "$1 [$backend]: edit.sql"; return 1; }
  fi
  # Barriers come from the receipts' count and the batch's end, never from the clock (a
  # loaded machine would move them in the journal).
  (cd "$work" && timeout 300 "$BIN" run --db "$url" --user demo "${args[@]}" --sync-ms 60000 \
    --journal journal.raw >out 2>err </dev/null)
  local rc=$?
  { echo "exit $rc"; tail -n 1 "$work/err" | sed -e "s|$BIN |ech31 |g" -e "s|$url|DB|g"; } >"$work/summary"
  if grep -qE "AddressSanitizer|LeakSanitizer|runtime error:" "$work/err"; then
    fail "$1 [$backend]: informe del sanitizador: $(grep -m1 -E "SUMMARY|runtime error" "$work/err")"
  fi
  "$BIN" log --db "$url" 2>&1 | sed -E -e "s|$url|DB|g" \
    -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/AAAA-MM-DD HH:MM:SS/' >"$work/log"
  normalize_journal "$work/journal.raw" "$url" >"$work/journal" 2>/dev/null ||
    : >"$work/journal"
  if [ -f "$work/v.pdf" ]; then
    pdftotext -layout "$work/v.pdf" "$work/voucher.txt"
  else
    : >"$work/voucher.txt"
  fi
}

# The expected texts are laid out with the program's serif face EB Garamond; where
# scripts/fonts.sh had to take Linux Libertine instead, the columns of the text move, so
# only the text is left uncompared there (said once).
texts="txt:voucher.txt"
# compare CASE LABEL BACKEND: the outputs of LABEL against the expected files.
compare() {
  local dir="$SRC/tests/golden/$1" work="$T/$2" what file
  if [ -n "$texts" ] && [ -f "$work/v.pdf" ] && ! pdffonts "$work/v.pdf" | grep -q EBGaramond; then
    echo "AVISO: los comprobantes no usan EB Garamond (scripts/fonts.sh): no se compara su texto"
    texts=""
  fi
  for what in $texts journal:journal summary:summary log:log; do
    file=${what#*:}
    if [ ! -f "$dir/expected.${what%%:*}" ]; then
      fail "$1: falta expected.${what%%:*} (ECH31_GOLDEN_UPDATE=1 lo escribe)"
    elif ! diff -u "$dir/expected.${what%%:*}" "$work/$file" >"$work/diff"; then
      fail "$1 [$3]: $file no es el esperado:"
      head -40 "$work/diff"
    fi
  done
}

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  for d in "$SRC"/tests/golden/*/; do cases+=("$(basename "$d")"); done
fi
ran=0
for c in "${cases[@]}"; do
  [ -f "$SRC/tests/golden/$c/args" ] || { fail "$c: no es un caso (falta args)"; continue; }
  run_case "$c" sqlite "${c}_1" || continue
  run_case "$c" sqlite "${c}_2" || continue
  ran=$((ran + 1))
  if [ "$UPDATE" = 1 ]; then
    if [ -f "$T/${c}_1/v.pdf" ] && ! pdffonts "$T/${c}_1/v.pdf" | grep -q EBGaramond; then
      fail "$c: sin EB Garamond no se escriben los textos esperados"
      continue
    fi
    cp "$T/${c}_1/voucher.txt" "$SRC/tests/golden/$c/expected.txt"
    cp "$T/${c}_1/journal" "$SRC/tests/golden/$c/expected.journal"
    cp "$T/${c}_1/summary" "$SRC/tests/golden/$c/expected.summary"
    cp "$T/${c}_1/log" "$SRC/tests/golden/$c/expected.log"
    echo "$c: archivos esperados escritos"
  fi
  compare "$c" "${c}_1" sqlite
  [ -f "$T/${c}_1/v.pdf" ] || fail "$c: la corrida no dejó v.pdf"
  cmp -s "$T/${c}_1/v.pdf" "$T/${c}_2/v.pdf" ||
    fail "$c: dos corridas de los mismos datos no dan el mismo PDF"
  if [ -n "${ECH31_TEST_PG_URL:-}" ]; then
    run_case "$c" postgresql "${c}_pg" || continue
    compare "$c" "${c}_pg" postgresql
    cmp -s "$T/${c}_1/v.pdf" "$T/${c}_pg/v.pdf" ||
      fail "$c: PostgreSQL no da el mismo PDF que SQLite"
  fi
done
[ "$ran" -gt 0 ] || fail "ningún caso corrió"
if [ "$failures" -gt 0 ]; then
  echo "$failures fallas"
  exit 1
fi
echo "casos de corrida completa: $ran iguales a lo esperado"
