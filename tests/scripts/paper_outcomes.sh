#!/usr/bin/env bash
# What came out, told the same everywhere: for each destination and each way its vouchers
# can fare (printed, preview closed, printer that fails, folder removed during the run,
# signals), the exit status, the summary line, the run record (CIGR.IMPRESO) and
# `--reprint --unprinted` agree; pasting the summary's advice prints every voucher exactly
# once, posts nothing, and leaves nothing for --unprinted. Both backends; printing through a
# private CUPS scheduler (the printer cases are skipped without CUPS).
# Usage: bash paper_outcomes.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
# shellcheck source=../faults/robust_checks.sh
source "$SRC/tests/faults/robust_checks.sh" || exit 1
# shellcheck source=lib/private_cups.sh
source "$SRC/tests/scripts/lib/private_cups.sh"
robust_start paper
trap 'private_cups_stop; for u in "${urls[@]}"; do robust_drop_db "$u"; done; rm -rf "$T"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
mkdir -p "$T/cups"
cups=0
if private_cups_start "$T/cups"; then cups=1; else echo "sin CUPS: se omiten los casos de impresora"; fi
failures=0
fail() { echo "FALLA [$case_name]: $*"; failures=$((failures + 1)); }
case_name=""

# The vouchers an output holds, one line per voucher ("RECIBO RC-000001"), from a PDF or the
# page images of a stem.
vouchers_in() {
  local f
  for f in "$@"; do
    case "$f" in
      *.pdf) pdftotext -layout "$f" - 2>/dev/null ;;
      *.wmf) strings -a "$f" ;;
    esac
  done | grep -o 'RECIBO RC-[0-9]*'
}

# Moves what a printing or a run left into $T/kept/ so that the next one starts clean.
kept=0
keep_outputs() {
  local f
  mkdir -p "$T/kept"
  for f in "$T/cups/out.pdf" "$T"/w/*.pdf "$T"/w/*.wmf "$T"/w/sub/*.pdf "$T"/w/sub/*.wmf; do
    [ -e "$f" ] || continue
    kept=$((kept + 1))
    mv "$f" "$T/kept/$kept-$(basename "$f")"
  done
}

# check_case URL EXPECTED-STATUS SUMMARY-PATTERN IMPRESO N
#   The run just made ($T/err, $st) against what its summary, CIGR and --unprinted say, then
#   pastes the advice when there is one; at the end every one of the N vouchers came out once.
check_case() {
  local url=$1 want=$2 pattern=$3 impreso=$4 n=$5 last cmd unprinted once
  [ "$st" -eq "$want" ] || fail "salida $st, se esperaba $want: $(tail -2 "$T/err")"
  last=$(tail -1 "$T/err")
  [[ "$last" =~ $pattern ]] || fail "resumen: $last"
  unprinted=$(robust_sql "$url" "SELECT COUNT(*) FROM CIGR WHERE IMPRESO NOT IN ('1', 'C')")
  if [ "$impreso" = 1 ]; then
    [ "$unprinted" -eq 0 ] || fail "CIGR: $unprinted recibos sin comprobante, y salieron"
  else
    [ "$unprinted" -eq "$n" ] || fail "CIGR: $unprinted recibos sin comprobante, se esperaban $n"
  fi
  private_cups_wait_file "$T/cups/out.pdf" 20
  keep_outputs
  case "$last" in
    *"imprímalos con: "*)
      [ "$impreso" = 1 ] && fail "aconseja reimprimir lo que salió"
      cmd=${last#*imprímalos con: }
      # shellcheck disable=SC2086
      (cd "$T/w" && $cmd </dev/null >"$T/paste.out" 2>"$T/paste.err")
      [ $? -eq 0 ] || fail "la orden aconsejada falló: $(tail -1 "$T/paste.err") ($cmd)"
      private_cups_wait_file "$T/cups/out.pdf" 30
      keep_outputs
      ;;
    *) [ "$impreso" = 1 ] || fail "no aconseja cómo imprimirlos: $last" ;;
  esac
  # --unprinted now finds nothing: everything came out.
  (cd "$T/w" && "$BIN" run --db "$url" --reprint --unprinted --dest Disco --tmpfile u.pdf \
    --preview print </dev/null >/dev/null 2>"$T/u.err")
  [ $? -eq 2 ] || fail "--unprinted aún encuentra comprobantes: $(tail -1 "$T/u.err")"
  once=$(vouchers_in "$T"/kept/* | sort | uniq -c | awk '$1 != 1' | wc -l)
  [ "$(vouchers_in "$T"/kept/* | sort -u | wc -l)" -eq "$n" ] ||
    fail "salieron $(vouchers_in "$T"/kept/* | sort -u | wc -l) comprobantes distintos de $n"
  [ "$once" -eq 0 ] || fail "comprobantes repetidos: $(vouchers_in "$T"/kept/* | sort | uniq -d | head -3)"
  [ "$(robust_sql "$url" "SELECT COUNT(*) FROM MBC")" -eq "$n" ] || fail "la reimpresión contabilizó"
  rm -rf "$T/kept"
}

# new_case NAME BACKEND RECEIPTS: a fresh demo database and working folder.
new_case() {
  case_name="$2 $1"
  url=$(robust_new_db "$2" "p$RANDOM")
  urls+=("$url")
  rm -rf "$T/w" "$T/kept"
  mkdir -p "$T/w/sub"
  "$BIN" demo --db "$url" --receipts "$3" >"$T/keys.txt" 2>"$T/demo.err" || fail "demo"
}

run_batch() {
  (cd "$T/w" && "$BIN" run --db "$url" --pending --ui none "$@" </dev/null >"$T/out" 2>"$T/err")
  st=$?
}

for b in $(robust_backends); do
  # Printed: every destination's vouchers came out; nothing to advise.
  new_case "Disco impreso" "$b" 3
  run_batch --dest Disco --tmpfile v.pdf --preview print
  check_case "$url" 0 '^ECH31: 3 recibos generados, 0 con error$' 1 3
  new_case "MetaFile, vista previa cerrada" "$b" 3
  run_batch --dest MetaFile --tmpfile p --preview close
  check_case "$url" 0 '^ECH31: 3 recibos generados, 0 con error$' 1 3
  if [ "$cups" = 1 ]; then
    for d in Impresora Pantalla Archivo; do
      new_case "$d impreso" "$b" 3
      run_batch --dest "$d" --tmpfile a --printer vpdf --preview print
      check_case "$url" 0 '^ECH31: 3 recibos generados, 0 con error$' 1 3
    done
  fi

  # The preview closed: not printed, exit 3, the advice prints them to the same output.
  for d in Disco Pantalla Archivo Impresora; do
    [ "$cups" = 1 ] || [ "$d" = Disco ] || continue
    new_case "$d, vista previa cerrada" "$b" 3
    run_batch --dest "$d" --tmpfile v.pdf --printer vpdf --preview close
    check_case "$url" 3 'no se imprimieron \(vista previa cerrada\): los 3 recibos del lote; imprímalos con: .* --reprint --dest '"$d"' ' 0 3
  done

  # The printer fails (a paused queue that never confirms): the advice goes to a PDF.
  if [ "$cups" = 1 ]; then
    new_case "Impresora que falla" "$b" 2
    cupsdisable vpdf
    run_batch --dest Impresora --printer vpdf --preview print --print-wait 2
    cupsenable vpdf
    check_case "$url" 3 'los comprobantes no salieron para los 2 recibos del lote; imprímalos con: .* --dest Disco --tmpfile /.*/comprobantes-[0-9-]*\.pdf ' 0 2
  fi

  # The printer is removed while the job waits: the advice goes to a PDF.
  if [ "$cups" = 1 ]; then
    new_case "impresora borrada" "$b" 2
    lpadmin -p vgone -E -v "file://$T/cups/gone.pdf" -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd \
      >/dev/null 2>&1 || fail "no se pudo crear la impresora vgone"
    cupsdisable vgone
    (cd "$T/w" && "$BIN" run --db "$url" --pending --ui none --dest Pantalla --printer vgone \
      --preview print --print-wait 60 --journal "$T/j.jsonl" </dev/null >"$T/out" 2>"$T/err") &
    pid=$!
    for _ in $(seq 600); do grep -q 'Esperando a la impresora' "$T/j.jsonl" 2>/dev/null && break; sleep 0.05; done
    lpadmin -x vgone
    wait "$pid"
    st=$?
    rm -f "$T/j.jsonl"
    [ ! -e "$T/cups/gone.pdf" ] || fail "la impresora borrada imprimió"
    check_case "$url" 3 'los comprobantes no salieron para los 2 recibos del lote; imprímalos con: .* --dest Disco --tmpfile /.*/comprobantes-[0-9-]*\.pdf ' 0 2
  fi

  # The output's folder is removed during the batch: the advice names a file that can be made.
  for d in Disco MetaFile; do
    new_case "$d, carpeta borrada" "$b" 200
    stem=sub/v answer=close
    [ "$d" = Disco ] && stem=sub/v.pdf answer=print
    (cd "$T/w" && "$BIN" run --db "$url" --pending --ui none --dest "$d" --tmpfile "$stem" \
      --preview "$answer" --journal "$T/j.jsonl" </dev/null >"$T/out" 2>"$T/err") &
    pid=$!
    for _ in $(seq 3000); do grep -q '"action":"commit"' "$T/j.jsonl" 2>/dev/null && break; sleep 0.01; done
    # Held still while its folder goes, so the batch cannot end first.
    pkill -STOP -P "$pid" 2>/dev/null
    rm -rf "$T/w/sub"
    pkill -CONT -P "$pid" 2>/dev/null
    wait "$pid"
    st=$?
    rm -f "$T/j.jsonl"
    check_case "$url" 3 'los comprobantes no salieron para los 200 recibos del lote \(claves en [^)]*\); imprímalos con: .* --tmpfile /[^ ]*/comprobantes-' 0 200
    rm -f "$T"/w/ech31-reimprimir-*.txt
  done
done

[ "$failures" -eq 0 ] && echo "lo que salió: bien" || echo "lo que salió: $failures fallas"
exit $((failures > 0))
