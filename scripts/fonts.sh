#!/usr/bin/env bash
# Prepares the program's own font folder (see docs/fonts.md):
#   - Liberation Sans/Serif/Mono from fonts-liberation2 (used in place, listed by folder);
#   - EB Garamond regular and bold, converted to TTF from the npm package
#     @fontsource/eb-garamond; Linux Libertine (fonts-linuxlibertine) when npm cannot be reached;
#   - fonts.conf from platform/fonts/fonts.conf listing only these folders.
# The folder is ECH31_FONT_DIR, by default .cache/fonts in the source tree (not committed).
# Safe to run again: an existing complete folder is kept.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
dir="${ECH31_FONT_DIR:-$src/.cache/fonts}"
liberation=/usr/share/fonts/truetype/liberation2
libertine=/usr/share/fonts/opentype/linux-libertine
py=/usr/bin/python3
[ -x "$py" ] || py=python3
mkdir -p "$dir/garamond" "$dir/fc-cache"

for f in LiberationSans-Regular LiberationSans-Bold LiberationSerif-Regular LiberationSerif-Bold \
         LiberationMono-Regular LiberationMono-Bold; do
  [ -f "$liberation/$f.ttf" ] || { echo "fonts.sh: falta $liberation/$f.ttf (fonts-liberation2)" >&2; exit 1; }
done

serif_dir="$dir/garamond"
family="EB Garamond"
if [ ! -s "$dir/garamond/EBGaramond-Regular.ttf" ] || [ ! -s "$dir/garamond/EBGaramond-Bold.ttf" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  if (cd "$tmp" && timeout 120 npm pack --silent @fontsource/eb-garamond >/dev/null 2>&1) &&
     tar -xzf "$tmp"/fontsource-eb-garamond-*.tgz -C "$tmp"; then
    "$py" - "$tmp/package/files" "$dir/garamond" <<'PY'
import sys
from fontTools.ttLib import TTFont
src, dst = sys.argv[1], sys.argv[2]
for weight, name in (("400", "Regular"), ("700", "Bold")):
    f = TTFont(f"{src}/eb-garamond-latin-{weight}-normal.woff")
    f.flavor = None
    f.save(f"{dst}/EBGaramond-{name}.ttf")
PY
  else
    echo "fonts.sh: no se pudo obtener EB Garamond; se usa Linux Libertine" >&2
  fi
fi
if [ ! -s "$dir/garamond/EBGaramond-Regular.ttf" ]; then
  serif_dir="$libertine"
  family="Linux Libertine O"
fi

sed -e "s|@LIBERATION_DIR@|$liberation|" -e "s|@SERIF_DIR@|$serif_dir|" \
    -e "s|@CACHE_DIR@|$dir/fc-cache|" -e "s|@GARAMOND_FAMILY@|$family|" \
    "$src/platform/fonts/fonts.conf" >"$dir/fonts.conf.new"
mv "$dir/fonts.conf.new" "$dir/fonts.conf"
echo "Fuentes del programa en $dir"
