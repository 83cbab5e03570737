#!/usr/bin/env python3
"""The pages one receipt's commit writes on SQLite, by table.

    python3 bench/wal_pages.py BUILD_DIR [RECEIPTS]      (RECEIPTS: 1000 unless given)

Makes a demo database (`ech31 demo`), then runs `db_floor` over it while a reader of its own
holds a snapshot from before the run: no checkpoint can then copy the WAL back or start it
over, so every frame of every commit stays in the WAL file. Each frame is then named by the
tree its page belongs to (SQLite's dbstat table, read after the run), and the counts are
divided by the commits. Also prints the statements run per receipt when perf's probe on
sqlite3_step is set up (`perf probe -x LIBSQLITE3 sqlite3_step`).
"""
import collections
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 2:
        sys.exit("uso: bench/wal_pages.py CARPETA_DE_COMPILACION [RECIBOS]")
    build = os.path.abspath(sys.argv[1])
    receipts = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    work = tempfile.mkdtemp(prefix="ech31-wal.")
    try:
        db = os.path.join(work, "r.db")
        keys = os.path.join(work, "keys")
        with open(keys, "w") as out:
            subprocess.run([os.path.join(build, "ech31"), "demo", "--db", db, "--receipts",
                            str(receipts)], stdout=out, stderr=subprocess.DEVNULL, check=True)
        pin = sqlite3.connect(db, isolation_level=None)
        pin.execute("BEGIN")
        pin.execute("SELECT count(*) FROM sqlite_master").fetchall()
        subprocess.run([os.path.join(build, "db_floor"), db, keys], check=True,
                       stdout=subprocess.DEVNULL)
        with open(db + "-wal", "rb") as f:
            wal = f.read()
        owner = {}
        for name, page, kind in sqlite3.connect(db).execute(
                "SELECT name, pageno, pagetype FROM dbstat"):
            owner[page] = name if kind == "leaf" else name + " (interior)"
        pin.execute("COMMIT")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    page_size = struct.unpack(">I", wal[8:12])[0]
    frame = 24 + page_size
    commits, current = [], []
    for off in range(32, len(wal) - frame + 1, frame):
        page, size_after = struct.unpack(">II", wal[off:off + 8])
        current.append(page)
        if size_after:
            commits.append(current)
            current = []
    by_tree = collections.Counter(owner.get(p, "?") for c in commits for p in c)
    n = len(commits)
    frames = sum(len(c) for c in commits)
    print(f"páginas de {page_size} bytes; {n} commits; {frames / n:.2f} páginas por commit "
          f"({frames * frame / n:.0f} bytes al WAL)")
    for name, count in by_tree.most_common():
        print(f"  {name:40s} {count / n:5.2f}")
    if n > 1:
        print("  (la página 1, raíz de sqlite_schema, guarda el tamaño del archivo: se escribe cada "
              "vez que el archivo crece)")


if __name__ == "__main__":
    main()
