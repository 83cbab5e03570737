#!/usr/bin/env python3
"""Runs a command and writes what it wrote to the disk, from the kernel's accounting.

    write_bytes.py RESULT_FILE COMMAND [ARGS...]

RESULT_FILE gets one line "write_bytes cancelled_write_bytes" (/proc/PID/io of the command,
its threads included, read once it has ended but before it is reaped). The command keeps its
standard input and output; the exit status is the command's.
"""
import os
import sys


def main():
    if len(sys.argv) < 3:
        print("uso: write_bytes.py ARCHIVO_DE_RESULTADO ORDEN [ARGUMENTOS...]", file=sys.stderr)
        return 1
    result, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    # The ended process stays a zombie until waitpid: its counters can still be read.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    fields = {}
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            name, _, value = line.partition(":")
            fields[name.strip()] = int(value)
    _, status = os.waitpid(pid, 0)
    with open(result, "w") as out:
        out.write(f"{fields['write_bytes']} {fields['cancelled_write_bytes']}\n")
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main())
