# The receipts a run's journal shows: `durable` those named by a barrier that returned ok
# (reported, counted, their vouchers kept for printing), `committed` those whose commit
# returned ok. One key per line.
# Usage: python3 durable_keys.py JOURNAL durable|committed
import json
import sys

path, which = sys.argv[1], sys.argv[2]
keys = []
try:
    lines = open(path, encoding="utf-8").read().splitlines()
except FileNotFoundError:
    lines = []
for line in lines:
    try:
        e = json.loads(line)
    except ValueError:
        continue  # the last line, cut short by the end of the process
    if e.get("event") != "transaction" or not e.get("ok"):
        continue
    if which == "durable" and e.get("action") == "barrier":
        keys.extend(e.get("receipts", []))
    elif which == "committed" and e.get("action") == "commit":
        keys.append(e.get("key", "").rstrip())
for k in keys:
    print(k)
