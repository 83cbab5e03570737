#!/usr/bin/env bash
# Installs the program's fonts (see docs/fonts.md): copies the faces that the prepared font
# folder of the source tree uses into DEST, and writes DEST/fonts.conf naming them where they
# will be found once installed (FINAL; differs from DEST only under DESTDIR).
# The program's own folders are those the template names by a placeholder (@...@); the
# system's folders it lists after them (for faces a user names) are kept as they are.
#   install_fonts.sh PREPARED_FOLDER DEST FINAL
set -euo pipefail
prepared=$1 dest=$2 final=$3
src="$(cd "$(dirname "$0")/.." && pwd)"
conf="$prepared/fonts.conf"
[ -f "$conf" ] || { echo "install_fonts.sh: falta $conf (ejecute scripts/fonts.sh)" >&2; exit 1; }
mkdir -p "$dest/fonts"
mapfile -t template < <(sed -n 's|^ *<dir[^>]*>\(.*\)</dir> *$|\1|p' "$src/platform/fonts/fonts.conf")
mapfile -t listed < <(sed -n 's|^ *<dir[^>]*>\(.*\)</dir> *$|\1|p' "$conf")
dirs=()
for i in "${!template[@]}"; do
  case "${template[$i]}" in @*@) dirs+=("${listed[$i]}") ;; esac
done
[ "${#dirs[@]}" -gt 0 ] || { echo "install_fonts.sh: $conf no nombra carpetas del programa" >&2; exit 1; }
# Each of the program's folders becomes DEST/fonts/N.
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
args+=(-e "s|<cachedir>$prepared/fc-cache</cachedir>|<cachedir prefix=\"xdg\">ech31/fontconfig</cachedir>|")
sed "${args[@]}" "$conf" >"$dest/fonts.conf.new"
mv "$dest/fonts.conf.new" "$dest/fonts.conf"
chmod 0644 "$dest/fonts.conf"
