#!/usr/bin/env bash
# Installs the program's fonts (see docs/fonts.md): copies the faces that the prepared font
# folder of the source tree uses into DEST, and writes DEST/fonts.conf naming them where they
# will be found once installed (FINAL; differs from DEST only under DESTDIR).
#   install_fonts.sh PREPARED_FOLDER DEST FINAL
set -euo pipefail
prepared=$1 dest=$2 final=$3
conf="$prepared/fonts.conf"
[ -f "$conf" ] || { echo "install_fonts.sh: falta $conf (ejecute scripts/fonts.sh)" >&2; exit 1; }
mkdir -p "$dest/fonts"
# The folders the prepared configuration lists, in order: each becomes DEST/fonts/N.
mapfile -t dirs < <(sed -n 's|^ *<dir>\(.*\)</dir> *$|\1|p' "$conf")
args=()
n=0
for d in "${dirs[@]}"; do
  n=$((n + 1))
  mkdir -p "$dest/fonts/$n"
  found=0
  for f in "$d"/*.ttf "$d"/*.otf "$d"/*.TTF "$d"/*.OTF; do
    [ -f "$f" ] || continue
    install -m 0644 "$f" "$dest/fonts/$n/"
    found=1
  done
  [ "$found" = 1 ] || { echo "install_fonts.sh: $d no tiene fuentes" >&2; exit 1; }
  args+=(-e "s|<dir>$d</dir>|<dir>$final/fonts/$n</dir>|")
done
# Users cannot write in the installed folder: fontconfig keeps its cache in theirs.
args+=(-e "s|<cachedir>.*</cachedir>|<cachedir prefix=\"xdg\">ech31/fontconfig</cachedir>|")
sed "${args[@]}" "$conf" >"$dest/fonts.conf.new"
mv "$dest/fonts.conf.new" "$dest/fonts.conf"
chmod 0644 "$dest/fonts.conf"
