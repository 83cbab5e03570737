#!/usr/bin/env bash
# The installed program: `cmake --install` into a temporary prefix, run from another folder
# away from the source tree, prints the same vouchers (text and fonts) as the build tree's;
# with its fonts gone it refuses the run before posting anything. A copy in the build folder
# of another tree uses that tree's fonts, and none of this one's.
# Usage: bash cli_install.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
BUILD=$(dirname "$BIN")
T=$(mktemp -d /tmp/ech31-install.XXXXXX)
chmod 755 "$T"
trap 'rm -rf "$T"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
unset ECH31_FONT_DIR
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }
command -v pdftotext >/dev/null && command -v pdffonts >/dev/null || {
  echo "sin poppler-utils: se omite la prueba de la instalación"
  exit 0
}

P="$T/prefix"
if ! cmake --install "$BUILD" --prefix "$P" >"$T/install.log" 2>&1; then
  fail "cmake --install falló"
  tail -5 "$T/install.log"
  exit 1
fi
for f in bin/ech31 lib/ech31/libech31-desktop.so share/ech31/fonts/fonts.conf share/man/man1/ech31.1 \
  share/ech31/layouts/ECH31001.json; do
  [ -f "$P/$f" ] || fail "la instalación no tiene $f"
done
ls "$P"/share/ech31/fonts/*.cc "$P"/share/ech31/fonts/*.h >/dev/null 2>&1 &&
  fail "la instalación copió fuentes de código a share/ech31/fonts"
grep -q "@[A-Z_]\+@" "$P/share/ech31/fonts/fonts.conf" && fail "fonts.conf instalado sin completar"
grep -q "$SRC" "$P/share/ech31/fonts/fonts.conf" && fail "fonts.conf instalado nombra el árbol de fuentes"
# The program's own faces are the installed copies; the system's folders may follow.
first=$(sed -n 's|^ *<dir>\(.*\)</dir> *$|\1|p' "$P/share/ech31/fonts/fonts.conf" | head -1)
case "$first" in "$P"/*) ;; *) fail "fonts.conf instalado usa primero $first, fuera de la instalación" ;; esac
grep -q "<dir>.*\.cache/fonts" "$P/share/ech31/fonts/fonts.conf" && fail "fonts.conf instalado usa la caché del árbol"

"$BIN" demo --db "$T/a.db" --receipts 4 >"$T/keys.txt" 2>/dev/null || fail "demo"
cp "$T/a.db" "$T/b.db"
run_to() { # DIR BINARY DB PDF
  (cd "$1" && HOME="$T/home" "$2" run --db "$3" --keys "$T/keys.txt" --dest Disco \
    --tmpfile "$4" --preview print --ui none </dev/null >/dev/null 2>"$4.err")
}
mkdir -p "$T/home"
run_to "$T" "$BIN" "$T/a.db" "$T/a.pdf" || fail "el programa del árbol de compilación falló"
run_to / "$P/bin/ech31" "$T/b.db" "$T/b.pdf" || {
  fail "el programa instalado falló"
  cat "$T/b.pdf.err"
}
pdftotext -layout "$T/a.pdf" "$T/a.txt" 2>/dev/null
pdftotext -layout "$T/b.pdf" "$T/b.txt" 2>/dev/null
grep -q "Comprobante" "$T/b.txt" || grep -qi "comprobante" "$T/b.txt" ||
  fail "el PDF del programa instalado no tiene texto"
cmp -s "$T/a.txt" "$T/b.txt" || fail "el texto del PDF instalado difiere del del árbol de compilación"
fonts() { pdffonts "$1" 2>/dev/null | tail -n +3 | awk '{print $1}' | sed 's/^[A-Z]\{6\}+//' | sort -u; }
[ -n "$(fonts "$T/b.pdf")" ] || fail "el PDF instalado no tiene fuentes"
[ "$(fonts "$T/a.pdf")" = "$(fonts "$T/b.pdf")" ] || fail "las fuentes del PDF instalado difieren"

# Fonts that cannot be found (a configuration whose folders hold none): refused before
# posting, the receipts stay pending.
mkdir -p "$T/nofonts/empty"
printf '<?xml version="1.0"?>\n<fontconfig><dir>%s</dir></fontconfig>\n' "$T/nofonts/empty" \
  >"$T/nofonts/fonts.conf"
"$BIN" demo --db "$T/c.db" --receipts 2 >"$T/keys.txt" 2>/dev/null
(cd / && HOME="$T/home" ECH31_FONT_DIR="$T/nofonts" "$P/bin/ech31" run --db "$T/c.db" \
  --keys "$T/keys.txt" --dest Disco --tmpfile "$T/c.pdf" --preview print --ui none \
  </dev/null >/dev/null 2>"$T/c.err")
st=$?
[ "$st" -eq 1 ] || fail "sin fuentes: salida $st, se esperaba 1"
grep -q "fuentes\|letra" "$T/c.err" || fail "sin fuentes: el mensaje no lo dice: $(cat "$T/c.err")"
[ "$(sqlite3 "$T/c.db" "SELECT COUNT(*) FROM CIG WHERE GENERADO = '1'")" = 0 ] ||
  fail "sin fuentes: se generaron recibos"
[ ! -e "$T/c.pdf" ] || fail "sin fuentes: se escribió un PDF"

# A build folder of another tree: the program finds that tree's fonts beside its own folder
# (../.cache/fonts), never through a path of this tree compiled into it; without them it
# refuses the run.
mkdir -p "$T/tree/build" "$T/tree/.cache"
cp "$BIN" "$T/tree/build/ech31"
ln -s "$SRC/.cache/fonts" "$T/tree/.cache/fonts"
"$BIN" demo --db "$T/d.db" --receipts 2 >"$T/keys.txt" 2>/dev/null
cp "$T/d.db" "$T/e.db"
run_to / "$T/tree/build/ech31" "$T/d.db" "$T/d.pdf" || {
  fail "el programa de otro árbol falló con las fuentes de ese árbol"
  cat "$T/d.pdf.err"
}
[ "$(fonts "$T/d.pdf")" = "$(fonts "$T/a.pdf")" ] || fail "las fuentes del otro árbol difieren"
rm "$T/tree/.cache/fonts"
run_to / "$T/tree/build/ech31" "$T/e.db" "$T/e.pdf"
st=$?
[ "$st" -eq 1 ] || fail "sin las fuentes de su árbol: salida $st, se esperaba 1"
grep -q "no se encuentran las fuentes" "$T/e.pdf.err" ||
  fail "sin las fuentes de su árbol, el mensaje no lo dice: $(cat "$T/e.pdf.err")"

[ "$failures" -eq 0 ] && echo "instalación: bien" || echo "instalación: $failures fallas"
exit $((failures > 0))
