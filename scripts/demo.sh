#!/usr/bin/env bash
# Builds the demo database out/demo.db and runs one batch over all its receipts.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${1:-build/ech31}
mkdir -p out
rm -f out/demo.db out/demo.db-wal out/demo.db-shm out/demo-logo.png out/keys.txt \
  out/comprobantes.pdf out/comprobante[0-9][0-9][0-9].wmf out/comprobante.wkv out/journal.jsonl
"$BIN" demo --db out/demo.db > out/keys.txt
echo "Base de demostración: out/demo.db ($(wc -l < out/keys.txt) recibos, claves en out/keys.txt)"
# Post every receipt and print the vouchers to a PDF file.
status=0
"$BIN" run --db out/demo.db --keys out/keys.txt --dest Disco --tmpfile out/comprobantes.pdf \
  --preview print --ui none --journal out/journal.jsonl || status=$?
# The same vouchers again as page images with their index (reprint: nothing is posted twice).
"$BIN" run --db out/demo.db --keys out/keys.txt --reprint --dest MetaFile --tmpfile out/comprobante \
  --preview close --ui none || status=$?
pages=(out/comprobante[0-9][0-9][0-9].wmf)
echo
echo "Resultados en $(pwd)/out:"
echo "  Comprobantes en PDF:  out/comprobantes.pdf"
echo "  Imágenes de página:   ${pages[0]} ... ${pages[-1]} (${#pages[@]}), índice out/comprobante.wkv"
echo "  Logo de la empresa:   out/demo-logo.png"
echo "  Diario de llamadas:   out/journal.jsonl"
exit $status
