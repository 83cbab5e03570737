#!/usr/bin/env bash
# The command line's exits, selections and rights, run against fresh SQLite databases.
# Usage: bash cli_exits.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
T=$(mktemp -d /tmp/ech31-cli.XXXXXX)
chmod 755 "$T"
trap 'rm -rf "$T"' EXIT
cd "$T"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }

# expect STATUS NAME -- command...: runs it, keeps stdout/stderr in $T/out, $T/err.
expect() {
  local want=$1 name=$2
  shift 3
  "$@" >"$T/out" 2>"$T/err" </dev/null
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "$name: salida $got, se esperaba $want"
    sed 's/^/    /' "$T/err" | tail -5
  fi
}
last_err_line() { tail -n 1 "$T/err"; }
journal_has() { grep -q "$2" "$1" || fail "$3: el diario no tiene $2"; }
journal_lacks() { ! grep -q "$2" "$1" || fail "$3: el diario no debía tener $2"; }

# Help, asked in any of its forms, shows the usage and succeeds.
for h in "--help" "-h" "help" "run --help" "run --db x.db -h"; do
  # shellcheck disable=SC2086
  expect 0 "ayuda ($h)" -- "$BIN" $h
  grep -q "^Uso:" "$T/out" || fail "ayuda ($h) no muestra el uso"
done

# init, twice.
expect 0 "init" -- "$BIN" init --db "$T/a.db"
grep -q "creado" "$T/out" || fail "init no dice que creó el diccionario"
expect 0 "init repetido" -- "$BIN" init --db "sqlite:$T/a.db"
grep -q "no se cambió nada" "$T/out" || fail "init repetido no dice que no cambió nada"
# A log made before its column CLAVE: init adds it and says so.
sqlite3 "$T/a.db" "ALTER TABLE RRU DROP COLUMN CLAVE"
expect 0 "init sobre un registro de errores anterior" -- "$BIN" init --db "$T/a.db"
grep -q "Columnas añadidas a las tablas existentes: RRU.CLAVE." "$T/out" ||
  fail "init no dice que añadió RRU.CLAVE: $(cat "$T/out")"
sqlite3 "$T/a.db" "SELECT CLAVE FROM RRU" >/dev/null || fail "init no añadió RRU.CLAVE"
expect 1 "init en carpeta ausente" -- "$BIN" init --db "$T/no/a.db"

# demo and a full run to a PDF.
expect 0 "demo" -- "$BIN" demo --db "$T/d.db" --receipts 5
[ "$(wc -l <"$T/out")" -eq 5 ] || fail "demo no dio 5 claves"
cp "$T/out" "$T/keys.txt"
expect 1 "demo sobre una demo" -- "$BIN" demo --db "$T/d.db"
expect 0 "run pendientes a Disco" -- "$BIN" run --db "$T/d.db" --pending --dest Disco \
  --tmpfile "$T/v.pdf" --preview print --ui none --journal "$T/run.jsonl"
head -c 5 "$T/v.pdf" 2>/dev/null | grep -q "%PDF" || fail "run a Disco no dejó un PDF"
[ "$(last_err_line)" = "ECH31: 5 recibos generados, 0 con error" ] ||
  fail "resumen inesperado: $(last_err_line)"
[ "$(grep -c '"action":"commit"' "$T/run.jsonl")" -eq 5 ] || fail "no hubo 5 commits"
# An output whose folder is missing is refused before anything is posted: exit 2, the
# receipts stay pending.
"$BIN" demo --db "$T/o.db" --receipts 4 >"$T/o-keys.txt" 2>/dev/null || fail "demo o.db"
expect 2 "PDF en carpeta ausente" -- "$BIN" run --db "$T/o.db" --keys "$T/o-keys.txt" --dest Disco \
  --tmpfile "$T/no-hay/v.pdf" --preview print --ui none
last_err_line | grep -q "la carpeta $T/no-hay del archivo de impresión .* no existe" ||
  fail "la salida imposible no se dice: $(last_err_line)"
[ "$(sqlite3 "$T/o.db" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")" = 0 ] ||
  fail "se generaron recibos para una salida imposible"
# Vouchers that cannot come out once posted (a device named on purpose that is full): the
# receipts stay generated, the run says so and exits 3, the reason is in RRU, and the advice,
# a new PDF in the working folder, brings the vouchers back.
expect 3 "PDF a un dispositivo lleno" -- "$BIN" run --db "$T/o.db" --keys "$T/o-keys.txt" --dest Disco \
  --tmpfile /dev/full --preview print --ui none
grep -q "los comprobantes no salieron completos: .*/dev/full" "$T/err" ||
  fail "la falla de la salida no se dice: $(cat "$T/err")"
last_err_line | grep -q "^ECH31: 4 recibos generados, 0 con error (ver RRU: $BIN log --db $T/o.db); los comprobantes no salieron para los 4 recibos del lote; imprímalos con: $BIN run --db $T/o.db --reprint --dest Disco --tmpfile $T/comprobantes-[0-9-]*.pdf --preview print -- RC-000001 RC-000002 RC-000003 RC-000004$" ||
  fail "resumen de la salida fallida: $(last_err_line)"
[ "$(sqlite3 "$T/o.db" "SELECT COUNT(*) FROM RRU WHERE MENSAJE LIKE 'ERROR EN LA SALIDA DE LOS COMPROBANTES:%'")" = 1 ] ||
  fail "RRU no tiene la falla de la salida"
[ "$(sqlite3 "$T/o.db" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")" = 4 ] ||
  fail "los recibos no quedaron generados tras la falla de la salida"
advice=$(last_err_line)
# shellcheck disable=SC2086
expect 0 "la orden aconsejada" -- ${advice#*imprímalos con: }
ls "$T"/comprobantes-*.pdf >/dev/null 2>&1 || fail "la orden aconsejada no dejó el PDF"
[ "$(sqlite3 "$T/o.db" "SELECT COUNT(*) FROM CIGR WHERE IMPRESO = '1'")" = 4 ] ||
  fail "la reimpresión no quedó registrada"
# Names an output would replace that are no plain file are refused before anything is done.
mkfifo "$T/tubo.pdf"
expect 2 "PDF a una tubería" -- "$BIN" run --db "$T/o.db" --keys "$T/o-keys.txt" --reprint \
  --dest Disco --tmpfile "$T/tubo.pdf" --preview print --ui none
last_err_line | grep -q "tubo.pdf es una tubería (FIFO), no un archivo común.*no se reimprimió nada" ||
  fail "la tubería no se rechaza antes: $(last_err_line)"
mkdir -p "$T/mf/p001.wmf" "$T/mf/p.wkv"
expect 2 "MetaFile sobre carpetas" -- "$BIN" run --db "$T/o.db" --keys "$T/o-keys.txt" --reprint \
  --dest MetaFile --tmpfile "$T/mf/p" --preview close --ui none
last_err_line | grep -q "p.wkv es una carpeta" || fail "la carpeta no se rechaza antes: $(last_err_line)"
expect 0 "reimpresión tras la falla" -- "$BIN" run --db "$T/o.db" --keys "$T/o-keys.txt" --reprint \
  --dest Disco --tmpfile "$T/o.pdf" --preview print --ui none
head -c 5 "$T/o.pdf" 2>/dev/null | grep -q "%PDF" || fail "la reimpresión no dejó el PDF"

# Nothing is pending any more: the queue is empty.
expect 2 "run sin pendientes" -- "$BIN" run --db "$T/d.db" --pending --ui none --journal "$T/empty.jsonl"
journal_has "$T/empty.jsonl" '"caption":"Revise"' "cola vacía"
journal_has "$T/empty.jsonl" '"icon":32514' "cola vacía"
journal_has "$T/empty.jsonl" '"text":"No existen Comprobantes para Generar"' "cola vacía"
journal_lacks "$T/empty.jsonl" '"window.open"' "cola vacía"
last_err_line | grep -q "no hay comprobantes" || fail "resumen de cola vacía: $(last_err_line)"

# A reprint of the same keys from a file and from standard input.
expect 0 "reimpresión" -- "$BIN" run --db "$T/d.db" --keys "$T/keys.txt" --reprint --ui none --dest Disco --tmpfile /dev/null --preview print
"$BIN" run --db "$T/d.db" --keys - --reprint --ui none --journal "$T/stdin.jsonl" --dest Disco --tmpfile /dev/null --preview print <"$T/keys.txt" \
  >/dev/null 2>&1 || fail "claves por la entrada estándar"
[ "$(grep -c '"report.detail"' "$T/stdin.jsonl")" -eq 5 ] || fail "la entrada estándar no dio 5 recibos"

# A key that does not exist fails alone: exit 3 and the summary counts it.
expect 3 "clave inexistente" -- "$BIN" run --db "$T/d.db" RC-000001 NO-EXISTE --reprint --ui none
last_err_line | grep -q "1 con error.*(ver RRU: $BIN log --db $T/d.db)" || fail "resumen con error: $(last_err_line)"

# Refused access: exit 2, and nothing opened.
"$BIN" demo --db "$T/r.db" --receipts 2 >/dev/null 2>&1 || fail "demo r.db"
# RC-000001 generated, so that the reprints below have a voucher to bring back.
expect 0 "generar RC-000001" -- "$BIN" run --db "$T/r.db" RC-000001 --ui none --dest Disco --tmpfile /dev/null --preview print
expect 2 "acceso negado" -- "$BIN" run --db "$T/r.db" --user nadie --app TESORERIA RC-000001 \
  --ui none --journal "$T/refused.jsonl"
journal_has "$T/refused.jsonl" '"granted":false' "acceso negado"
journal_lacks "$T/refused.jsonl" '"files.open"' "acceso negado"
last_err_line | grep -q "acceso negado" || fail "resumen de acceso negado: $(last_err_line)"

# Abandoned and declined dialogs.
expect 2 "cancelado" -- "$BIN" run --db "$T/r.db" --cancel RC-000001 --ui none --journal "$T/cancel.jsonl"
journal_has "$T/cancel.jsonl" '"event":"device.dialog","destino":"","process":""\|"process":""' "cancelado"
journal_lacks "$T/cancel.jsonl" '"message"' "cancelado"
expect 2 "no confirmado" -- "$BIN" run --db "$T/r.db" --decline RC-000001 --ui none --journal "$T/decline.jsonl"
journal_has "$T/decline.jsonl" '"process":"ECH31"' "no confirmado"
journal_lacks "$T/decline.jsonl" '"window.open"' "no confirmado"

# Keys with bad bytes are refused before the call, naming their position.
expect 1 "clave con control" -- "$BIN" run --db "$T/r.db" RC-000001 $'RC\t2' --ui none
grep -q "clave 2 (argumento 2)" "$T/err" || fail "la clave con tabulador no se nombra: $(cat "$T/err")"
printf 'RC-000001\nRC-\xff\n' >"$T/bad.txt"
expect 1 "clave no UTF-8" -- "$BIN" run --db "$T/r.db" --keys "$T/bad.txt" --ui none
grep -q "clave 2 (línea 2 de $T/bad.txt) no es UTF-8 válido en el byte 4" "$T/err" ||
  fail "la clave no UTF-8 no se nombra: $(cat "$T/err")"

# Options refused with exit 1.
expect 1 "opción desconocida" -- "$BIN" run --db "$T/r.db" --destino Disco
expect 1 "sin --db" -- "$BIN" run RC-1
expect 1 "copias no numéricas" -- "$BIN" run --db "$T/r.db" --copies dos
expect 1 "base inexistente" -- "$BIN" run --db "$T/nada.db" RC-1
[ ! -e "$T/nada.db" ] || fail "run creó una base inexistente"

# Rights: grant, grant again, revoke.
expect 2 "ana sin permiso" -- "$BIN" run --db "$T/r.db" --user ana RC-000001 --ui none
expect 0 "grant" -- "$BIN" grant --db "$T/r.db" --user ana
expect 0 "grant repetido" -- "$BIN" grant --db "$T/r.db" --user ana
grep -q "Ya estaba" "$T/out" || fail "grant repetido no lo dice"
expect 0 "ana con permiso" -- "$BIN" run --db "$T/r.db" --user ana RC-000001 --reprint --ui none --dest Disco --tmpfile /dev/null --preview print
expect 0 "revoke" -- "$BIN" revoke --db "$T/r.db" --user ana
expect 2 "ana sin permiso otra vez" -- "$BIN" run --db "$T/r.db" --user ana RC-000001 --ui none

# --user for another user: refused to an ordinary account unless it may act as that user.
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && id nobody >/dev/null 2>&1; then
  chmod 777 "$T"
  chmod 666 "$T"/r.db*
  if runuser -u nobody -- test -x "$BIN"; then
    runuser -u nobody -- "$BIN" run --db "$T/r.db" --user demo RC-000001 --reprint --ui none --dest Disco --tmpfile /dev/null --preview print \
      >"$T/out" 2>"$T/err" </dev/null
    [ $? -eq 1 ] || fail "nobody actuó como demo sin permiso"
    grep -q "no puede actuar como el usuario demo" "$T/err" || fail "mensaje de --user: $(cat "$T/err")"
    "$BIN" grant --db "$T/r.db" --user demo --os-user nobody >/dev/null || fail "grant --os-user"
    runuser -u nobody -- "$BIN" run --db "$T/r.db" --user demo RC-000001 --reprint --ui none --dest Disco --tmpfile /dev/null --preview print \
      >"$T/out" 2>"$T/err" </dev/null
    [ $? -eq 0 ] || fail "nobody no actuó como demo con permiso: $(tail -2 "$T/err")"
  else
    echo "omitido: la cuenta nobody no puede ejecutar $BIN"
  fi
else
  echo "omitido: la prueba de --user necesita root, runuser y la cuenta nobody"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures fallas"
  exit 1
fi
echo "todo bien"
