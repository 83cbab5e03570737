#!/usr/bin/env bash
# Hostile input through `ech31 run` on demo databases, on SQLite and on PostgreSQL (when
# ECH31_TEST_PG_URL is set): receipt keys with quotes, backslashes, `;`, `--`, `%`, a NUL,
# bytes that are not UTF-8 and 10,000 characters, asked for and as keys of real receipts;
# observations of megabytes; amounts and dates out of range; broken logos; print files and
# page images in missing, read-only and full folders; --db files that are no database; an
# unreachable server. Every run ends (no crash, hang or sanitizer report), says what went
# wrong in Spanish, and leaves each receipt fully generated or untouched; what can succeed
# does.
# Usage: bash robust_bad_input.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
T=$(mktemp -d /tmp/ech31-bad.XXXXXX)
TOP=$T
chmod 755 "$T"
# The folders mounted and the databases made, also by the backends' subshells.
cleanup() {
  local m u
  for m in $(cat "$TOP/mounts" 2>/dev/null); do umount "$m" 2>/dev/null; done
  for u in $(cat "$TOP/urls" 2>/dev/null); do robust_drop_db "$u"; done
  rm -rf "$TOP"
}
trap cleanup EXIT
source "$SRC/tests/faults/robust_checks.sh"
tried=0
tried() { tried=$((tried + $1)); }

# SQL text literal of $1 (quotes doubled), for statements of the checks.
lit() { printf "'%s'" "${1//\'/\'\'}"; }

# run_ech31 LABEL WANT ARGS...: `ech31 ARGS` with no terminal; out/err in $T/out, $T/err.
# A hang, a sanitizer report or an exit status not in WANT ("0" or "0,3") is a fault.
run_ech31() {
  local label=$1 want=$2
  shift 2
  timeout 120 "$BIN" "$@" >"$T/out" 2>"$T/err" </dev/null
  local rc=$?
  if [ "$rc" -eq 124 ]; then
    fail "$label: no terminó en 120 s"
  elif grep -qE "AddressSanitizer|LeakSanitizer|runtime error:" "$T/err"; then
    fail "$label: informe del sanitizador: $(grep -m1 -E "SUMMARY|runtime error" "$T/err")"
  elif [[ ",$want," != *",$rc,"* ]]; then
    fail "$label: salida $rc, se esperaba $want: $(tail -2 "$T/err" | tr '\n' ' ')"
  fi
  return 0
}
err_has() { grep -qF -- "$2" "$T/err" || fail "$1: falta el mensaje «$2»; se dio: $(tail -2 "$T/err" | tr '\n' ' ')"; }
# The counts of the summary: what comes before its advice ("; ...") and its " (ver RRU...".
summary_counts() {
  local s=$1
  s=${s%%;*}
  echo "${s%% (ver RRU*}"
}
summary_is() {
  [ "$(summary_counts "$(tail -n 1 "$T/err")")" = "$(summary_counts "$2")" ] ||
    fail "$1: resumen «$(tail -n 1 "$T/err")», se esperaba «$2»"
}

# What a run may change; equal before and after a run that must change nothing.
fingerprint() {
  robust_sql "$1" "SELECT (SELECT COUNT(*) FROM MCP), (SELECT COUNT(*) FROM MCH),
    (SELECT COUNT(*) FROM MBC), (SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'),
    (SELECT COUNT(*) FROM RRU), (SELECT COALESCE(MAX(CONSECUTIVO), 0) FROM CBTN),
    (SELECT COUNT(*) FROM CIG)"
}
unchanged() {
  local now
  now=$(fingerprint "$2")
  [ "$now" = "$3" ] || fail "$1: la base cambió ($3 -> $now)"
}
generated() { robust_sql "$1" "SELECT COUNT(*) FROM CIG WHERE CNSCIG = $(lit "$2") AND GENERADO = '1'"; }
# rru_like URL PATTERN: lines of RRU whose message is LIKE the pattern.
rru_like() { robust_sql "$1" "SELECT COUNT(*) FROM RRU WHERE MENSAJE LIKE $(lit "$2")"; }

# rename_receipt URL OLD NEW-SQL: the receipt OLD and its detail rows take the key given as
# an SQL expression (so a key with a NUL can be written).
rename_receipt() {
  robust_sql "$1" "UPDATE CIG SET CNSCIG = $3 WHERE CNSCIG = $(lit "$2");
    UPDATE CIGD SET CNSCIG = $3 WHERE CNSCIG = $(lit "$2")" >/dev/null
}

# journal_receipts FILE: the receipts of report.detail, one a line, as JSON strings.
journal_receipts() {
  python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    e = json.loads(line)
    if e.get("event") == "report.detail":
        print(json.dumps(e["receipt"], ensure_ascii=False))' "$1"
}
first10() { python3 -c 'import sys; print(sys.argv[1][:10])' "$1"; }
pdf_images() { pdfimages -list "$1" 2>/dev/null | tail -n +3 | wc -l; }

# new_demo BACKEND NAME N: prints the URL of a new demo database of N receipts, made in the
# backend's folder (where the PostgreSQL demo leaves its logo).
new_demo() {
  local backend=$1 name=$2 n=$3 url
  url=$(robust_new_db "$backend" "$name")
  echo "$url" >>"$TOP/urls"
  (cd "$T" && "$BIN" demo --db "$url" --receipts "$n" >/dev/null 2>"$T/demo.err") ||
    { echo "demo $name: $(tail -1 "$T/demo.err")" >&2; return 1; }
  robust_snapshot "$url"
  echo "$url"
}

X10K=$(head -c 9960 /dev/zero | tr '\0' Z)
# 40 characters, the longest key: quotes, a backslash, ; -- % and two-byte letters.
K40="ñ'\"\\;--%ñ'\"\\;--%ñ'\"\\;--%ñ'\"\\;--%ñ'\"\\;--%"

# 1. Receipt keys.
case_keys() {
  local b=$1 url fp k i
  url=$(new_demo "$b" keys 20) || { fail "$b: no se pudo crear la demo"; return; }
  # Keys asked for that do not exist: each fails alone, logged with the key as given.
  local missing=("a'b" 'a"b' 'a\b' 'a;b' 'a--b' '%' 'RC-%' 'RC-00000_' "' OR '1'='1"
    "x'; DELETE FROM CIG; --")
  { echo RC-000001; printf '%s\n' "${missing[@]}"; echo RC-000002; } >"$T/missing.txt"
  run_ech31 "$b: claves inexistentes" 3 run --db "$url" --ui none --keys "$T/missing.txt"
  summary_is "$b: claves inexistentes" "ECH31: 2 recibos generados, ${#missing[@]} con error (ver RRU)"
  for k in "${missing[@]}"; do
    [ "$(robust_sql "$url" "SELECT COUNT(*) FROM RRU WHERE MENSAJE = $(lit "ERROR REGISTRO NO ENCONTRADO CNSCIG $k")")" = 1 ] ||
      fail "$b: la clave inexistente «$k» no está en RRU"
  done
  [ "$(robust_pending "$url")" = 18 ] || fail "$b: una clave inexistente generó otro recibo"
  robust_check "$url" "$b, claves inexistentes" || failures=$((failures + 1))
  tried ${#missing[@]}

  # A NUL through --keys FILE, bytes that are not UTF-8: refused before the call.
  fp=$(fingerprint "$url")
  printf 'RC-000003\nRC\0-000004\n' >"$T/nul.txt"
  run_ech31 "$b: clave con NUL" 1 run --db "$url" --ui none --keys "$T/nul.txt"
  err_has "$b: clave con NUL" "la clave 2 (línea 2 de $T/nul.txt) contiene un carácter de control en el byte 3"
  run_ech31 "$b: argumento no UTF-8" 1 run --db "$url" --ui none RC-000003 $'RC-\xff'
  err_has "$b: argumento no UTF-8" "la clave 2 (argumento 2) no es UTF-8 válido en el byte 4"
  printf 'RC-\xc3(\n' >"$T/utf8.txt"
  run_ech31 "$b: línea no UTF-8" 1 run --db "$url" --ui none --keys "$T/utf8.txt"
  err_has "$b: línea no UTF-8" "la clave 1 (línea 1 de $T/utf8.txt) no es UTF-8 válido en el byte 4"
  unchanged "$b: claves rechazadas" "$url" "$fp"
  tried 3

  # Real receipts under hostile keys post like any other, by --keys and by --pending.
  local hostile=("Q'UOTE" 'D"Q' 'B\S' 'S;C' 'C--M' 'P%' '_' "' OR '1'='1"
    "x'; DELETE FROM CIG; --" "$K40")
  i=5
  for k in "${hostile[@]}"; do
    rename_receipt "$url" "$(printf 'RC-%06d' $i)" "$(lit "$k")"
    i=$((i + 1))
  done
  # 10,000 characters whose first 40 are a real key: refused, never cut to that receipt.
  fp=$(fingerprint "$url")
  run_ech31 "$b: clave de 10.000 caracteres" 1 run --db "$url" --ui none "$K40$X10K"
  err_has "$b: clave de 10.000 caracteres" "la clave 1 (argumento 1) tiene 10000 caracteres; una clave tiene a lo sumo 40"
  unchanged "$b: clave de 10.000 caracteres" "$url" "$fp"
  tried 1

  printf '%s\n' "${hostile[@]}" >"$T/hostile.txt"
  run_ech31 "$b: recibos con claves hostiles" 0 run --db "$url" --ui none --keys "$T/hostile.txt" \
    --dest Disco --tmpfile "$T/keys.pdf" --preview print --journal "$T/keys.jsonl"
  summary_is "$b: recibos con claves hostiles" "ECH31: ${#hostile[@]} recibos generados, 0 con error"
  journal_receipts "$T/keys.jsonl" >"$T/printed"
  pdftotext -layout "$T/keys.pdf" "$T/keys.txt" 2>/dev/null
  for k in "${hostile[@]}"; do
    [ "$(generated "$url" "$k")" = 1 ] || fail "$b: el recibo «$k» no quedó generado"
    [ "$(robust_sql "$url" "SELECT COUNT(*) FROM MCP WHERE MCPCNS = $(lit "$k")")" = 1 ] ||
      fail "$b: el recibo «$k» no tiene un comprobante contable"
    grep -qxF -- "$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1], ensure_ascii=False))' "$k")" "$T/printed" ||
      fail "$b: el comprobante de «$k» no se imprimió"
    # The voucher shows the key in the bank line, cut by its box.
    grep -qF -- "CONSIGNACION RECIBO $(first10 "$k")" "$T/keys.txt" ||
      fail "$b: la clave «$k» no aparece en el PDF"
  done
  robust_check "$url" "$b, claves hostiles" || failures=$((failures + 1))
  tried ${#hostile[@]}
  # Reprinted: nothing posted again.
  fp=$(fingerprint "$url")
  run_ech31 "$b: reimpresión de claves hostiles" 0 run --db "$url" --ui none --keys "$T/hostile.txt" --reprint --dest Disco --tmpfile /dev/null --preview print
  unchanged "$b: reimpresión de claves hostiles" "$url" "$fp"

  # Keys the selection cannot take, stored by another program: --pending names the receipt
  # and refuses the run before anything is posted (PostgreSQL stores neither).
  if [ "$b" = sqlite ]; then
    fp=$(fingerprint "$url")
    rename_receipt "$url" RC-000015 "CAST(X'52432DFF31' AS TEXT)"
    run_ech31 "$b: pendiente no UTF-8" 1 run --db "$url" --ui none --pending
    err_has "$b: pendiente no UTF-8" '(recibo pendiente "RC-\xFF1" de la base de datos) no es UTF-8 válido en el byte 4'
    robust_sql "$url" "UPDATE CIG SET CNSCIG = CAST(X'5243002D31' AS TEXT) WHERE CNSCIG = CAST(X'52432DFF31' AS TEXT)" >/dev/null
    run_ech31 "$b: pendiente con NUL" 1 run --db "$url" --ui none --pending
    err_has "$b: pendiente con NUL" '(recibo pendiente "RC\x00-1" de la base de datos) contiene un carácter de control en el byte 3'
    unchanged "$b: pendientes rechazados" "$url" "$fp"
    robust_sql "$url" "UPDATE CIG SET CNSCIG = 'RC-000015' WHERE CNSCIG = CAST(X'5243002D31' AS TEXT);
      UPDATE CIGD SET CNSCIG = 'RC-000015' WHERE CNSCIG = CAST(X'52432DFF31' AS TEXT)" >/dev/null
    tried 2
  fi
  # A receipt whose stored key is longer than a key can be, its first 40 characters another
  # receipt's key: --pending names it and refuses the run rather than cut it to that one.
  rename_receipt "$url" RC-000016 "$(lit "$K40$X10K")" 2>/dev/null
  if [ "$(robust_sql "$url" "SELECT COUNT(*) FROM CIG WHERE CNSCIG = $(lit "$K40$X10K")")" = 1 ]; then
    fp=$(fingerprint "$url")
    run_ech31 "$b: pendiente de clave larga" 1 run --db "$url" --ui none --pending
    err_has "$b: pendiente de clave larga" "(recibo pendiente \"$K40...\" de la base de datos) tiene más de 40 caracteres"
    unchanged "$b: pendiente de clave larga" "$url" "$fp"
    rename_receipt "$url" "$K40$X10K" "'RC-000016'"
    tried 1
  else
    echo "$b: no guarda una clave de 10.000 caracteres: se omite ese recibo"
  fi

  # --reprint of a receipt never generated: it must stay pending, untouched, and be told.
  run_ech31 "$b: reimpresión de un recibo sin generar" 0,3 run --db "$url" --ui none --reprint RC-000018
  if [ "$(generated "$url" RC-000018)" = 1 ]; then
    fail "$b: --reprint de RC-000018, nunca generado, lo marcó GENERADO sin contabilizarlo y" \
      "dijo «$(tail -1 "$T/err")»: ya no sale en --pending. Falla de voucher/receipt.cc," \
      "processReceipt, paso 15: en reimpresión un recibo con GENERADO distinto de \"1\" no" \
      "se marca (se registra en RRU y el recibo cuenta como fallido)"
    robust_sql "$url" "UPDATE CIG SET GENERADO = '' WHERE CNSCIG = 'RC-000018'" >/dev/null
  fi
  tried 1

  # The rest is pending, a hostile key among them: all post.
  rename_receipt "$url" RC-000017 "$(lit "pend'\"\\;--%")"
  local pending
  pending=$(robust_pending "$url")
  run_ech31 "$b: pendientes" 0 run --db "$url" --ui none --pending --dest Disco --tmpfile /dev/null --preview print
  summary_is "$b: pendientes" "ECH31: $pending recibos generados, 0 con error"
  [ "$(generated "$url" "pend'\"\\;--%")" = 1 ] || fail "$b: el pendiente de clave hostil no quedó generado"
  [ "$(robust_pending "$url")" = 0 ] || fail "$b: quedaron recibos pendientes"
  robust_check "$url" "$b, pendientes" || failures=$((failures + 1))
}

# 2, 3, 4. Observations, amounts and dates of the receipt.
case_values() {
  local b=$1 url r
  url=$(new_demo "$b" values 14) || { fail "$b: no se pudo crear la demo"; return; }
  python3 - "$b" "$url" "$T/obs.sql" <<'EOF'
import sys
backend, url, out = sys.argv[1:]
crlf = ("Observación de varias líneas ñ á é í ó ú, repetida para que pese megas.\r\n") * 70000
flat = "Observación sin saltos de línea: un solo renglón muy largo. " * 55000
bare = ("Línea que termina en CR solo\r") * 100000
def lit(s): return "'" + s.replace("'", "''") + "'"
with open(out, "w", encoding="utf-8") as f:
    for key, text in (("RC-000001", crlf), ("RC-000002", flat), ("RC-000003", bare)):
        f.write("UPDATE CIG SET OBSERVACIONES = %s WHERE CNSCIG = '%s';\n" % (lit(text), key))
EOF
  case $b in
    postgresql) psql "$url" -qAtX -v ON_ERROR_STOP=1 -f "$T/obs.sql" >/dev/null ;;
    *) sqlite3 -batch "$url" <"$T/obs.sql" ;;
  esac
  robust_sql "$url" "CREATE TABLE OBS0 AS SELECT CNSCIG, OBSERVACIONES FROM CIG" >/dev/null
  # Amounts: 0, negative, 1e15, and what each backend can store beyond them.
  # (SQLite keeps no NaN: it stores NULL, which VALOR refuses; it gets infinity instead.)
  local nan="'NaN'" ninf="'-Infinity'"
  if [ "$b" = sqlite ]; then nan=9e999 ninf=-9e999; fi
  robust_sql "$url" "UPDATE CIG SET VALOR = 0 WHERE CNSCIG = 'RC-000004';
    UPDATE CIG SET VALOR = -5 WHERE CNSCIG = 'RC-000005';
    UPDATE CIG SET VALOR = 1e15 WHERE CNSCIG = 'RC-000006';
    UPDATE CIG SET VALOR = $nan WHERE CNSCIG = 'RC-000007';
    UPDATE CIG SET VALOR = $ninf WHERE CNSCIG = 'RC-000008'" >/dev/null
  # Dates: before the first day (a negative day number), day 0, past the last day.
  local before="'1700-01-01'" zero="NULL" huge="'5874897-12-31'" bc="'4713-01-01 BC'"
  if [ "$b" = sqlite ]; then before="'1700-01-01'" zero="'0000-00-00'" huge="'99999-12-31'" bc="-5"; fi
  robust_sql "$url" "UPDATE CIG SET FECHA = $before WHERE CNSCIG = 'RC-000009';
    UPDATE CIG SET FECHA = $zero WHERE CNSCIG = 'RC-000010';
    UPDATE CIG SET FECHA = $huge WHERE CNSCIG = 'RC-000011';
    UPDATE CIG SET FECHA = $bc WHERE CNSCIG = 'RC-000012';
    UPDATE CIG SET FECHA = '9999-12-31' WHERE CNSCIG = 'RC-000013';
    UPDATE CIG SET FCHCONSIGNA = $before WHERE CNSCIG = 'RC-000014'" >/dev/null

  run_ech31 "$b: valores hostiles" 3 run --db "$url" --ui none --pending --dest Disco \
    --tmpfile "$T/values.pdf" --preview print --journal "$T/values.jsonl"
  if [ "$b" = postgresql ] && [ "$(generated "$url" RC-000012)" = 1 ]; then
    # The fix belongs in the PostgreSQL file layer: a date that is not exactly YYYY-MM-DD
    # ("4713-01-01 BC", a year of five digits) is out of range, day 0.
    fail "postgresql: la fecha 4713-01-01 BC se leyó como el año 4713 después de Cristo: el recibo" \
      "RC-000012 se contabilizó en 4713 y su FECHA quedó cambiada" \
      "($(robust_sql "$url" "SELECT FECHA FROM CIG WHERE CNSCIG = 'RC-000012'")); falla de" \
      "host/dictionary/postgres/postgres_file_layer.cc, readField: lee solo los 10 primeros" \
      "caracteres de la fecha y pierde el ' BC'"
  else
    summary_is "$b: valores hostiles" "ECH31: 4 recibos generados, 10 con error (ver RRU)"
  fi
  # Observations of megabytes post and print (their first 10,000 characters); the stored
  # observations stay whole.
  journal_receipts "$T/values.jsonl" >"$T/printed"
  for r in RC-000001 RC-000002 RC-000003 RC-000013; do
    [ "$(generated "$url" "$r")" = 1 ] || fail "$b: el recibo $r no quedó generado"
    grep -qxF "\"$r\"" "$T/printed" || fail "$b: el comprobante de $r no se imprimió"
  done
  pdftotext -layout "$T/values.pdf" "$T/values.txt" 2>/dev/null
  grep -qF "Observación de varias líneas" "$T/values.txt" || fail "$b: las observaciones de megas no se imprimieron"
  grep -qF "Observación sin saltos de línea" "$T/values.txt" || fail "$b: la observación sin saltos no se imprimió"
  r=$(robust_sql "$url" "SELECT c.CNSCIG FROM CIG c JOIN OBS0 o ON o.CNSCIG = c.CNSCIG
      WHERE c.OBSERVACIONES <> o.OBSERVACIONES ORDER BY 1")
  [ -z "$r" ] || fail "$b: observaciones cambiadas al escribir el recibo: $r"
  tried 3
  # Each refused receipt is untouched and its reason logged.
  local expect=(
    "RC-000004|%RECIBO RC-000004: VALOR DEL RECIBO INVÁLIDO (0.00)"
    "RC-000005|ERROR VALOR NEGATIVO EN RECIBO RC-000005"
    "RC-000006|ERROR VALOR DEMASIADO GRANDE PARA EL COMPROBANTE EN RECIBO RC-000006"
    "RC-000007|%RECIBO RC-000007: VALOR DEL RECIBO INVÁLIDO (%INFINITO)"
    "RC-000008|%RECIBO RC-000008: VALOR DEL RECIBO INVÁLIDO (-INFINITO)"
    "RC-000009|ERROR VALOR QUE NO ES UNA FECHA EN CIG.FECHA: %RC-000009%"
    "RC-000010|ERROR VALOR QUE NO ES UNA FECHA EN CIG.FECHA: %RC-000010%"
    "RC-000011|ERROR VALOR QUE NO ES UNA FECHA EN CIG.FECHA: %RC-000011%"
    "RC-000012|ERROR VALOR QUE NO ES UNA FECHA EN CIG.FECHA: %RC-000012%"
    "RC-000014|ERROR VALOR QUE NO ES UNA FECHA EN CIG.FCHCONSIGNA: %RC-000014%")
  [ "$b" = postgresql ] && expect[3]="RC-000007|ERROR VALOR NO NUMÉRICO EN RECIBO RC-000007"
  # NULL is no date, not a stored value that cannot be one.
  [ "$b" = postgresql ] && expect[6]="RC-000010|%RECIBO RC-000010: RECIBO SIN FECHA CONTABLE"
  local e
  for e in "${expect[@]}"; do
    r=${e%%|*}
    [ "$b/$r" = postgresql/RC-000012 ] && [ "$(generated "$url" "$r")" = 1 ] && continue  # above
    [ "$(generated "$url" "$r")" = 0 ] || fail "$b: el recibo $r (${e#*|}) quedó generado"
    [ "$(rru_like "$url" "${e#*|}")" -ge 1 ] || fail "$b: RRU no dice «${e#*|}»"
  done
  tried 10
  robust_check "$url" "$b, valores hostiles" || failures=$((failures + 1))
}

# 5. The logo named by the system variable RPT:LOGO.
case_logo() {
  local b=$1 url d=$T/logo i=0 logo what n logo_lines=0
  url=$(new_demo "$b" logo 12) || { fail "$b: no se pudo crear la demo"; return; }
  mkdir -p "$d/folder.png"
  local good
  good=$(robust_sql "$url" "SELECT VALOR FROM VSV WHERE CLAVE = 'RPT:LOGO'")
  : >"$d/empty.png"
  head -c 300 "$good" >"$d/truncated.png"
  echo "esto no es una imagen" >"$d/text.png"
  mkfifo "$d/fifo.png"
  # A PNG whose header says 20000 x 20000 pixels.
  python3 -c '
import struct, sys, zlib
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
ihdr = struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
    chunk(b"IDAT", zlib.compress(b"\0" * 60001)) + chunk(b"IEND", b""))' "$d/huge.png"
  for what in "falta:$d/missing.png" "vacía:" "archivo vacío:$d/empty.png" \
    "truncado:$d/truncated.png" "20000x20000:$d/huge.png" "texto:$d/text.png" \
    "tubería:$d/fifo.png" "carpeta:$d/folder.png" "variable borrada:" "bueno:$good"; do
    i=$((i + 1))
    logo=${what#*:}
    if [ "${what%%:*}" = "variable borrada" ]; then
      robust_sql "$url" "DELETE FROM VSV WHERE CLAVE = 'RPT:LOGO'" >/dev/null
    else
      robust_sql "$url" "DELETE FROM VSV WHERE CLAVE = 'RPT:LOGO';
        INSERT INTO VSV (CLAVE, VALOR) VALUES ('RPT:LOGO', $(lit "$logo"))" >/dev/null
    fi
    run_ech31 "$b: logo ${what%%:*}" 0 run --db "$url" --ui none "$(printf 'RC-%06d' $i)" \
      --dest Disco --tmpfile "$d/v$i.pdf" --preview print
    [ "$(generated "$url" "$(printf 'RC-%06d' $i)")" = 1 ] || fail "$b: logo ${what%%:*}: el recibo no quedó generado"
    n=$(pdf_images "$d/v$i.pdf")
    if [ "${what%%:*}" = bueno ]; then
      [ "$n" = 1 ] || fail "$b: el logo bueno no está en el PDF ($n imágenes)"
      continue
    fi
    [ "$n" = 0 ] || fail "$b: logo ${what%%:*}: el PDF tiene $n imágenes"
    tried 1
    # A file that is there but is no readable picture is said: a warning and one RRU line.
    case ${what%%:*} in
      "archivo vacío" | truncado | 20000x20000 | texto)
        err_has "$b: logo ${what%%:*}" "ECH31: aviso:"
        logo_lines=$((logo_lines + 1))
        [ "$(robust_sql "$url" "SELECT COUNT(*) FROM RRU WHERE MENSAJE LIKE 'ERROR EN EL LOGO DEL COMPROBANTE:%'")" = "$logo_lines" ] ||
          fail "$b: logo ${what%%:*}: RRU no tiene una línea del logo"
        ;;
    esac
  done
  robust_check "$url" "$b, logos" || failures=$((failures + 1))
}

# 6. Print files and page images that cannot be written. A folder that is missing or read
# only is found before posting: the run is refused and the receipt stays pending. A failure
# met after the commit (a full disk, a full device): the receipt stays generated, the failure
# is told, and a reprint brings the vouchers.
case_output() {
  local b=$1 url d=$T/output i=0 what dest stem label fp
  url=$(new_demo "$b" out 10) || { fail "$b: no se pudo crear la demo"; return; }
  mkdir -p "$d/ro" "$d/full"
  local ro="" full=""
  if mount -t tmpfs -o ro,size=64k none "$d/ro" 2>/dev/null; then
    echo "$d/ro" >>"$TOP/mounts"
    ro=$d/ro
  elif [ "$(id -u)" -ne 0 ]; then
    chmod 555 "$d/ro"
    ro=$d/ro
  fi
  if mount -t tmpfs -o size=16k none "$d/full" 2>/dev/null; then
    echo "$d/full" >>"$TOP/mounts"
    head -c 12288 /dev/zero >"$d/full/relleno" 2>/dev/null
    full=$d/full
  fi
  local cases=("Disco:carpeta ausente:$d/missing/v.pdf" "MetaFile:carpeta ausente:$d/missing/p")
  if [ -n "$ro" ]; then
    cases+=("Disco:carpeta de solo lectura:$ro/v.pdf" "MetaFile:carpeta de solo lectura:$ro/p")
  else
    echo "$b: omitido: no hay carpeta de solo lectura para root sin mount"
  fi
  [ -c /dev/full ] && cases+=("Disco:/dev/full:/dev/full")
  if [ -n "$full" ]; then
    cases+=("Disco:disco lleno:$full/v.pdf" "MetaFile:disco lleno:$full/p")
  else
    echo "$b: omitido: sin mount no hay un disco lleno pequeño"
  fi
  for what in "${cases[@]}"; do
    i=$((i + 1))
    dest=${what%%:*}
    label=${what#*:}
    label=${label%%:*}
    stem=${what##*:}
    local key preview=print
    key=$(printf 'RC-%06d' $i)
    # The page images are exported whatever the preview answers; printing them would go to
    # a printer.
    [ "$dest" = MetaFile ] && preview=close
    timeout 120 "$BIN" run --db "$url" --ui none "$key" --dest "$dest" --tmpfile "$stem" \
      --preview $preview >"$T/out" 2>"$T/err" </dev/null
    local rc=$?
    if [ "$rc" -eq 124 ] || grep -qE "AddressSanitizer|LeakSanitizer|runtime error:" "$T/err"; then
      fail "$b: $dest en $label: terminó mal ($rc): $(grep -m1 -E "SUMMARY|runtime error" "$T/err")"
    elif [ "$rc" -eq 0 ]; then
      fail "$b: $dest en $label: la salida falló y la corrida dijo que todo salió bien: $(tail -1 "$T/err")"
    else
      local said
      said=$(cat "$T/err"; robust_sql "$url" "SELECT MENSAJE FROM RRU")
      grep -qF -- "$stem" <<<"$said" || fail "$b: $dest en $label: ningún mensaje nombra $stem: $(tail -2 "$T/err" | tr '\n' ' ')"
    fi
    [ -c /dev/full ] || fail "$b: /dev/full dejó de ser un dispositivo"
    local again=--reprint
    case "$label" in
      "carpeta ausente" | "carpeta de solo lectura")
        [ "$rc" -eq 2 ] || fail "$b: $dest en $label: salida $rc, se esperaba 2 (rechazo antes de contabilizar)"
        [ "$(generated "$url" "$key")" != 1 ] || fail "$b: $dest en $label: se generó $key para una salida imposible"
        again=
        ;;
      *) [ "$(generated "$url" "$key")" = 1 ] || fail "$b: $dest en $label: el recibo $key no quedó generado" ;;
    esac
    fp=$(fingerprint "$url")
    # shellcheck disable=SC2086
    run_ech31 "$b: ${again:-generación} tras $dest en $label" 0 run --db "$url" --ui none "$key" $again \
      --dest "$dest" --tmpfile "$d/again$i" --preview $preview
    [ -z "$again" ] || [ "$(robust_sql "$url" "SELECT COUNT(*) FROM MCP")" = "$(cut -d'|' -f1 <<<"$fp")" ] ||
      fail "$b: la reimpresión tras $dest en $label contabilizó otra vez"
    if [ "$dest" = Disco ]; then
      head -c 5 "$d/again$i" 2>/dev/null | grep -q "%PDF" || fail "$b: la reimpresión tras $label no dejó el PDF"
    else
      [ -s "$d/again$i.wkv" ] && [ -s "$d/again${i}001.wmf" ] || fail "$b: la reimpresión tras $label no dejó las páginas"
    fi
    tried 1
  done
  [ -z "$(find "$d" -name '*.tmp*' 2>/dev/null)" ] || fail "$b: quedaron archivos temporales"
  robust_check "$url" "$b, salida" || failures=$((failures + 1))
}

# 7. --db files that are no database of ech31: refused, and the file unchanged.
case_not_a_database() {
  local d=$T/db f sum
  mkdir -p "$d"
  echo "Esto es un texto, no una base de datos." >"$d/text.db"
  head -c 20000 /dev/urandom >"$d/random.db"
  : >"$d/empty.db"
  printf 'SQLite format 3\0' >"$d/header.db"
  head -c 4000 /dev/urandom >>"$d/header.db"
  sqlite3 "$d/other.db" "CREATE TABLE clientes (nombre TEXT); INSERT INTO clientes VALUES ('Ana')"
  # A database whose first page is damaged after its header.
  sqlite3 "$d/damaged.db" "CREATE TABLE CIG (CNSCIG TEXT); CREATE TABLE CIGD (CNSCIG TEXT)"
  head -c 3000 /dev/zero | tr '\0' '\377' | dd of="$d/damaged.db" bs=1 seek=100 conv=notrunc 2>/dev/null
  local expect=("text.db:el archivo no es una base de datos SQLite"
    "random.db:el archivo no es una base de datos SQLite"
    "empty.db:es un archivo vacío"
    "header.db:no se puede abrir la base de datos"
    "other.db:no tiene las tablas de ech31"
    "damaged.db:el archivo de la base de datos está dañado")
  for e in "${expect[@]}"; do
    f=$d/${e%%:*}
    sum=$(md5sum <"$f")
    run_ech31 "--db ${e%%:*}" 1 run --db "$f" --ui none RC-000001
    err_has "--db ${e%%:*}" "${e#*:}"
    [ "$(md5sum <"$f")" = "$sum" ] || fail "--db ${e%%:*}: el archivo cambió"
    [ ! -e "$f-wal" ] && [ ! -e "$f-shm" ] || fail "--db ${e%%:*}: quedaron archivos -wal o -shm"
    tried 1
  done
  run_ech31 "--db carpeta" 1 run --db "$d" --ui none RC-000001
  err_has "--db carpeta" "no es un archivo"
  run_ech31 "grant en un archivo vacío" 1 grant --db "$d/empty.db" --user ana
  [ ! -s "$d/empty.db" ] || fail "grant cambió el archivo vacío"
  tried 2
}

# 8. A PostgreSQL server that does not answer: a clear message at once; no password shown.
case_unreachable() {
  local start=$SECONDS
  run_ech31 "servidor inalcanzable" 1 run --db postgresql://127.0.0.1:1/x --ui none RC-000001
  err_has "servidor inalcanzable" "no se puede abrir la base de datos postgresql://127.0.0.1:1/x"
  run_ech31 "servidor inalcanzable con clave" 1 run --db postgresql://ana:secreta@127.0.0.1:1/x --ui none RC-000001
  ! grep -q secreta "$T/err" || fail "el mensaje muestra la contraseña: $(cat "$T/err")"
  [ $((SECONDS - start)) -lt 20 ] || fail "servidor inalcanzable: tardó $((SECONDS - start)) s"
  tried 2
}

# One backend in its own folder: the database cases, then how many inputs it tried.
run_backend() {
  local b=$1
  case_keys "$b"
  case_values "$b"
  case_logo "$b"
  case_output "$b"
  echo "$tried" >"$TOP/$b.tried"
  return $((failures > 0 ? 1 : 0))
}

pids=()
backends=()
for backend in $(robust_backends); do
  mkdir -p "$T/$backend"
  (T="$T/$backend" run_backend "$backend") >"$T/$backend.log" 2>&1 &
  pids+=($!)
  backends+=("$backend")
done
mkdir -p "$T/files"
(T="$T/files" && case_not_a_database && case_unreachable
  echo "$tried" >"$TOP/files.tried"
  exit $((failures > 0 ? 1 : 0))) >"$T/files.log" 2>&1 &
pids+=($!)
backends+=(files)
total=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failures=$((failures + 1))
  cat "$T/${backends[$i]}.log"
  total=$((total + $(cat "$T/${backends[$i]}.tried" 2>/dev/null || echo 0)))
done

echo "entradas hostiles probadas: $total"
[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "cada corrida terminó, dijo en español lo que falló y dejó cada recibo completo o intacto"
