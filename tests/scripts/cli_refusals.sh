#!/usr/bin/env bash
# What `run` refuses before anything is posted, what it says when vouchers do not come out,
# the help texts and the error log, against fresh SQLite demo databases.
# Usage: bash cli_refusals.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
T=$(mktemp -d /tmp/ech31-refusals.XXXXXX)
chmod 755 "$T"
trap 'rm -rf "$T"' EXIT
cd "$T"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
unset CUPS_SERVER
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }

"$BIN" demo --db "$T/base.db" >"$T/keys.txt" 2>/dev/null || { echo "demo falló"; exit 1; }
state() { sqlite3 "$1" "SELECT (SELECT COUNT(*) FROM CIG WHERE GENERADO = '1') || '/' || (SELECT COUNT(*) FROM MBC) || '/' || (SELECT COUNT(*) FROM MCH)"; }
fresh=$(state "$T/base.db")

# Refused invocations: exit status, a word of the message, and the books unchanged.
#   status | message | arguments after `run --db DB`
cases=(
  "1|destino desconocido \"Impresion\"|--dest Impresion RC-000001"
  "1|Pantalla, Impresora, Disco, Archivo o MetaFile|--dest PDF RC-000001"
  "1|falta el valor de la opción --dest|--dest --reprint RC-000001"
  "1|falta el valor de la opción --dest|RC-000001 --dest"
  "1|falta el valor de la opción --tmpfile|--tmpfile --dest Disco RC-000001"
  "1|falta el valor de la opción --keys|--keys --pending"
  "1|--preview admite|--preview imprimir RC-000001"
  "1|--print-wait|--print-wait 0 RC-000001"
  "2|la carpeta $T/falta del archivo de impresión|--dest Disco --tmpfile $T/falta/v.pdf RC-000001"
  "2|la carpeta $T/falta del archivo de impresión|--dest disco --tmpfile $T/falta/v.pdf RC-000001"
  "2|imágenes de página|--dest MetaFile --tmpfile $T/falta/p RC-000001"
  "2|falta/a.kvx|--dest Archivo --tmpfile $T/falta/a RC-000001"
  "2|no existe la impresora nadie|--dest Impresora --printer nadie RC-000001"
  "2|no existe la impresora nadie|--dest Pantalla --printer nadie --preview print RC-000001"
  "1|tiene más de 4096 bytes|--keys $T/larga.txt"
  "1|la línea 1 de /dev/zero tiene más de 4096 bytes|--keys /dev/zero"
  "1|no se puede abrir la base de datos|--db-is-sqlite-empty RC-000001"
)
head -c 10000 /dev/zero | tr '\0' 'x' >"$T/larga.txt"
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  IFS='|' read -r want says args <<<"$c"
  cp "$T/base.db" "$T/c$n.db"
  db="$T/c$n.db"
  if [ "$args" = "--db-is-sqlite-empty RC-000001" ]; then db="sqlite:"; args="RC-000001"; fi
  # shellcheck disable=SC2086
  "$BIN" run --db "$db" --ui none --journal "$T/c$n.jsonl" $args </dev/null >"$T/out" 2>"$T/err"
  got=$?
  [ "$got" -eq "$want" ] || fail "caso $n ($args): salida $got, se esperaba $want: $(tail -1 "$T/err")"
  grep -qF -- "$says" "$T/err" || fail "caso $n ($args): el mensaje no dice \"$says\": $(tail -1 "$T/err")"
  [ "$(state "$T/c$n.db")" = "$fresh" ] || fail "caso $n ($args): la base cambió"
  [ ! -e "$T/falta" ] || fail "caso $n ($args): se creó la carpeta que faltaba"
  if [ "$want" -eq 2 ]; then
    grep -q '"reason"' "$T/c$n.jsonl" || fail "caso $n ($args): el diario no tiene el motivo"
    grep -q "no se contabilizó nada" "$T/err" || fail "caso $n ($args): no dice que nada se contabilizó"
  fi
done

# Destinations in any letter case and with trailing blanks are the dialog's own words.
cp "$T/base.db" "$T/d.db"
"$BIN" run --db "$T/d.db" --dest "DISCO  " --tmpfile "$T/v.pdf" --journal "$T/d.jsonl" \
  RC-000001 </dev/null >/dev/null 2>"$T/err"
st=$?
[ "$st" -eq 0 ] || fail "--dest 'DISCO  ': salida $st: $(tail -1 "$T/err")"
head -c 5 "$T/v.pdf" 2>/dev/null | grep -q "%PDF" || fail "--dest DISCO sin terminal no escribió el PDF"
grep -q '"destino":"Disco"' "$T/d.jsonl" || fail "--dest DISCO no pasó como Disco"

# No terminal, no --preview: a print file is printed; an explicit close says so and how.
cp "$T/base.db" "$T/e.db"
"$BIN" run --db "$T/e.db" --dest Disco --tmpfile "$T/e.pdf" --preview close RC-000002 \
  </dev/null >/dev/null 2>"$T/err"
st=$?
[ "$st" -eq 3 ] || fail "--preview close: salida $st, se esperaba 3 (no se imprimieron)"
[ ! -e "$T/e.pdf" ] || fail "--preview close escribió el PDF"
last=$(tail -1 "$T/err")
case "$last" in
  *"no se imprimieron"*"RC-000002"*"$BIN run --db $T/e.db --reprint --dest Disco --tmpfile $T/e.pdf --preview print -- RC-000002") ;;
  *) fail "--preview close: el resumen no dice cómo imprimirlos: $last" ;;
esac
[ "$(sqlite3 "$T/e.db" "SELECT IMPRESO FROM CIGR WHERE CNSCIG = 'RC-000002'")" = "" ] ||
  fail "--preview close: el registro de la corrida dice impreso"
cmd=${last#*imprímalos con: }
# shellcheck disable=SC2086
$cmd </dev/null >/dev/null 2>"$T/err" || fail "la orden aconsejada falló: $(tail -1 "$T/err")"
head -c 5 "$T/e.pdf" 2>/dev/null | grep -q "%PDF" || fail "la orden aconsejada no imprimió"
tail -1 "$T/err" | grep -q "1 recibo reimpreso" || fail "la reimpresión no se cuenta como tal: $(tail -1 "$T/err")"
[ "$(sqlite3 "$T/e.db" "SELECT COUNT(*) FROM MBC")" = 1 ] || fail "la reimpresión contabilizó otra vez"

# Many receipts: the keys go to a file beside the output, named in the advice.
cp "$T/base.db" "$T/f.db"
"$BIN" demo --db "$T/g.db" --receipts 12 >"$T/keys12.txt" 2>/dev/null
"$BIN" run --db "$T/g.db" --dest Disco --tmpfile "$T/g/v.pdf" --preview close --keys "$T/keys12.txt" \
  </dev/null >/dev/null 2>"$T/err"
mkdir -p "$T/g"
"$BIN" run --db "$T/g.db" --dest Disco --tmpfile "$T/g/v.pdf" --preview close --keys "$T/keys12.txt" \
  </dev/null >/dev/null 2>"$T/err"
last=$(tail -1 "$T/err")
kf=$(echo "$last" | sed -n 's/.*--keys \([^ ]*\)$/\1/p')
[ -n "$kf" ] && [ -f "$kf" ] || fail "12 recibos: no se escribió el archivo de claves: $last"
[ -n "$kf" ] && { cmp -s "$kf" "$T/keys12.txt" || fail "12 recibos: el archivo de claves difiere"; }
case "$kf" in "$T/g/"*) ;; *) fail "12 recibos: el archivo de claves no está junto a la salida: $kf" ;; esac
echo "$last" | grep -q "los 12 recibos del lote" || fail "12 recibos: no nombra el lote: $last"

# A failed receipt: its reason is read with `ech31 log`, which the summary names.
cp "$T/base.db" "$T/h.db"
"$BIN" run --db "$T/h.db" --dest Disco --tmpfile "$T/h.pdf" NO-EXISTE </dev/null >/dev/null 2>"$T/err"
st=$?
[ "$st" -eq 3 ] || fail "recibo inexistente: salida $st"
tail -1 "$T/err" | grep -qF "$BIN log --db $T/h.db" || fail "el resumen no nombra ech31 log: $(tail -1 "$T/err")"
"$BIN" log --db "$T/h.db" >"$T/out" 2>"$T/err" || fail "ech31 log falló: $(cat "$T/err")"
grep -q "ECH31.*NO ENCONTRADO" "$T/out" || fail "ech31 log no muestra el motivo: $(cat "$T/out")"
grep -q "^20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]  $(id -un)  ECH31  " "$T/out" ||
  fail "ech31 log no da fecha, hora, usuario y proceso: $(cat "$T/out")"
"$BIN" log --db "$T/h.db" --last 1 >"$T/out" 2>/dev/null
[ "$(wc -l <"$T/out")" -eq 1 ] || fail "ech31 log --last 1 no dio una línea"
"$BIN" log --db "$T/h.db" --since 2999-01-01 >"$T/out" 2>"$T/err"
[ ! -s "$T/out" ] || fail "ech31 log --since futuro dio líneas"
for bad in "--since 2025-02-30" "--since ayer" "--last 0" "--last" ; do
  # shellcheck disable=SC2086
  "$BIN" log --db "$T/h.db" $bad >/dev/null 2>&1 && fail "ech31 log $bad no se rechazó"
done

# Help of each command lists its options; the version.
for c in init demo run grant revoke log; do
  "$BIN" "$c" --help >"$T/out" 2>&1 || fail "$c --help falló"
  grep -q "^Uso: ech31 $c" "$T/out" || fail "$c --help no muestra su uso"
  grep -q "^  --db URL" "$T/out" || fail "$c --help no lista --db"
done
"$BIN" run --help | grep -q "Pantalla, Impresora, Disco" || fail "run --help no lista los destinos"
"$BIN" run --help | grep -q "ask|print|close" || fail "run --help no lista las respuestas de la vista previa"
"$BIN" --version | grep -q "^ech31 [0-9]" || fail "--version no da la versión"

# A password never shows in messages (libpq ends it at the '@', not at '?').
"$BIN" run --db 'postgresql://ana:se?creto@127.0.0.1:1/x' RC-1 </dev/null >/dev/null 2>"$T/err"
grep -q "creto" "$T/err" && fail "la contraseña aparece en el mensaje: $(cat "$T/err")"
grep -q "ana:\*\*\*@" "$T/err" || fail "el URL no se muestra enmascarado: $(cat "$T/err")"

# A program whose desktop module is missing: windows asked for are refused with the reason,
# a run without windows goes on as ever (it never loads the module).
mkdir -p "$T/solo"
cp "$BIN" "$T/solo/ech31"
# Out of its build folder, the copy is told where the tree's fonts are.
export ECH31_FONT_DIR="${ECH31_FONT_DIR:-$(readlink -f "$2")/.cache/fonts}"
cp "$T/base.db" "$T/m.db"
QT_QPA_PLATFORM=offscreen "$T/solo/ech31" run --db "$T/m.db" --ui qt --dest Disco \
  --tmpfile "$T/m.pdf" RC-000001 </dev/null >/dev/null 2>"$T/err"
st=$?
[ "$st" -eq 1 ] || fail "sin la biblioteca de las ventanas, --ui qt: salida $st: $(tail -1 "$T/err")"
grep -q "no se encuentra la biblioteca de las ventanas" "$T/err" ||
  fail "sin la biblioteca de las ventanas, el mensaje no lo dice: $(tail -1 "$T/err")"
[ "$(state "$T/m.db")" = "$fresh" ] || fail "sin la biblioteca de las ventanas: la base cambió"
"$T/solo/ech31" run --db "$T/m.db" --ui none --dest Disco --tmpfile "$T/m.pdf" \
  --preview print RC-000001 </dev/null >/dev/null 2>"$T/err" ||
  fail "sin la biblioteca de las ventanas, --ui none falló: $(tail -1 "$T/err")"
head -c 5 "$T/m.pdf" 2>/dev/null | grep -q "%PDF" || fail "sin la biblioteca, --ui none no escribió el PDF"

[ "$failures" -eq 0 ] && echo "rechazos: bien" || echo "rechazos: $failures fallas"
exit $((failures > 0))
