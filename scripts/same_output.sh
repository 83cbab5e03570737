#!/usr/bin/env bash
# Whether two builds of ech31 print the same vouchers: each makes 40 demo receipts into a PDF
# file (Disco) and into page images (MetaFile), in folders of the same name, and the PDFs and
# every page image are compared byte for byte (the index files name their own folder).
#
#   scripts/same_output.sh OLD_ECH31 NEW_ECH31 [RECEIPTS]
#
# Prints what differs; exits 0 when nothing does, 1 otherwise.
set -uo pipefail
OLD=${1:?uso: scripts/same_output.sh ECH31_ANTERIOR ECH31_NUEVO [RECIBOS]}
NEW=${2:?uso: scripts/same_output.sh ECH31_ANTERIOR ECH31_NUEVO [RECIBOS]}
RECEIPTS=${3:-40}
OLD=$(realpath "$OLD") NEW=$(realpath "$NEW")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The vouchers of BIN under $WORK/NAME: a PDF and page images with their index.
make_outputs() {
  local bin=$1 out=$WORK/$2 d
  for d in Disco MetaFile; do
    mkdir -p "$out/$d"
    (cd "$out" && "$bin" demo --db "$d.db" --receipts "$RECEIPTS" >"$d.keys" 2>/dev/null &&
      "$bin" run --db "$d.db" --dest "$d" --tmpfile "$out/$d/v" --pending --ui none \
        </dev/null >/dev/null 2>&1)
    [ -n "$(ls -A "$out/$d")" ] || { echo "same_output: $bin no dejó salida para $d" >&2; exit 1; }
  done
}

make_outputs "$OLD" old
mv "$WORK/old" "$WORK/a"
make_outputs "$NEW" old
mv "$WORK/old" "$WORK/b"
differ=0
for f in "$WORK"/a/Disco/* "$WORK"/a/MetaFile/*.wmf; do
  g=$WORK/b/${f#"$WORK"/a/}
  cmp -s "$f" "$g" || { echo "distinto: ${f#"$WORK"/a/}"; differ=1; }
done
n=$(find "$WORK/a/MetaFile" -name '*.wmf' | wc -l)
m=$(find "$WORK/b/MetaFile" -name '*.wmf' | wc -l)
[ "$n" = "$m" ] || { echo "imágenes de página: $n y $m"; differ=1; }
[ "$differ" = 0 ] && echo "iguales: el PDF y las $n imágenes de página de $RECEIPTS recibos"
exit "$differ"
