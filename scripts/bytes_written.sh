#!/usr/bin/env bash
# Bytes a whole run writes per receipt, by file kind, for a preview closed, a PDF file (Disco)
# and page images (MetaFile): every write, pwrite and copy_file_range of the process, counted
# with strace on a fresh copy of a demo database (SQLite). The database's own writes are shown
# apart: they are the database floor's (docs/performance.md, "Bytes written").
#
#   scripts/bytes_written.sh PROGRAM [RECEIPTS]     (RECEIPTS: 1000 unless given)
set -euo pipefail
ECH31=$(realpath "${1:?uso: scripts/bytes_written.sh PROGRAMA [RECIBOS]}")
N=${2:-1000}
command -v strace >/dev/null || { echo "bytes_written: falta strace" >&2; exit 1; }
WORK=$(mktemp -d /tmp/ech31-bytes.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$ECH31" demo --db "$WORK/demo.db" --receipts "$N" >"$WORK/keys" 2>/dev/null

for dest in preview pdf metafile; do
  rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp" && cp "$WORK/demo.db" "$WORK/run/r.db"
  case $dest in
    preview) args=(--dest Pantalla --preview close) ;;
    pdf) args=(--dest Disco --tmpfile "$WORK/run/F.pdf" --preview print) ;;
    metafile) args=(--dest MetaFile --tmpfile "$WORK/run/S" --preview close) ;;
  esac
  (cd "$WORK/run" && TMPDIR="$WORK/run/tmp" strace -f -y -o "$WORK/trace" \
    -e trace=write,pwrite64,writev,pwritev,copy_file_range \
    "$ECH31" run --db "$WORK/run/r.db" --keys "$WORK/keys" --ui none "${args[@]}" >/dev/null 2>&1) || true
  out=0
  case $dest in
    pdf) out=$(stat -c %s "$WORK/run/F.pdf") ;;
    metafile) out=$(cat "$WORK/run/"S*.wmf "$WORK/run/S.wkv" | wc -c) ;;
  esac
  python3 - "$WORK/trace" "$N" "$dest" "$out" <<'PY'
import collections, re, sys
trace, n, dest, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
call = re.compile(r'(write|pwrite64|writev|pwritev|copy_file_range)\(\d+<([^>]*)>')
done = re.compile(r'= (\d+)$')
resumed = re.compile(r'<\.\.\. \w+ resumed>.*= (\d+)$')
pending, kinds = {}, collections.Counter()

def kind(name, path):
    if '/r.db' in path: return 'base de datos'
    if path.endswith('.wmfs'): return 'imágenes en espera'
    if path.endswith('.wmf'): return 'imágenes de página'
    if path.endswith('.pdf'): return 'archivo de impresión' if name == 'copy_file_range' else 'PDF'
    return 'otros'

for line in open(trace):
    pid = line.split(' ', 1)[0]
    m = call.search(line)
    if line.rstrip().endswith('<unfinished ...>'):
        if m: pending[pid] = (m.group(1), m.group(2))
        continue
    r = resumed.search(line)
    if r and pid in pending:
        name, path = pending.pop(pid)
        kinds[kind(name, path)] += int(r.group(1))
        continue
    d = done.search(line)
    if m and d: kinds[kind(m.group(1), m.group(2))] += int(d.group(1))

rest = sum(v for k, v in kinds.items() if k != 'base de datos')
ratio = f'{rest / out:.2f} veces la salida' if out else 'sin salida'
parts = ', '.join(f'{k} {v / n:.0f}' for k, v in sorted(kinds.items()) if k != 'base de datos')
print(f'{dest:9s} salida {out / n:7.0f} B/recibo; escrito aparte de la base {rest / n:7.0f} B/recibo '
      f'({ratio}; {parts or "nada"}); base de datos {kinds["base de datos"] / n:.0f} B/recibo')
PY
done
