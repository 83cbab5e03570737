# Sourced by the printing tests: a private CUPS scheduler in folder $1 with one printer,
# vpdf (the default), that writes every job into $1/out.pdf (each job replaces it).
# private_cups_start DIR: 0 when it runs (CUPS_SERVER exported), 1 when CUPS is missing.
# private_cups_stop: stops it. The caller removes DIR.
private_cups_pid=""

private_cups_start() {
  local T=$1
  if [ ! -x /usr/sbin/cupsd ] || ! command -v lpadmin >/dev/null || ! command -v cupsdisable >/dev/null; then
    return 1
  fi
  chmod 755 "$T"
  mkdir -p "$T/spool" "$T/tmp" "$T/cache" "$T/state" "$T/log"
  cat >"$T/cups-files.conf" <<CONF
ServerRoot $T
RequestRoot $T/spool
TempDir $T/tmp
CacheDir $T/cache
StateDir $T/state
AccessLog $T/log/access_log
ErrorLog $T/log/error_log
PageLog $T/log/page_log
FileDevice Yes
CONF
  cat >"$T/cupsd.conf" <<CONF
Listen $T/cups.sock
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
  /usr/sbin/cupsd -f -c "$T/cupsd.conf" -s "$T/cups-files.conf" &
  private_cups_pid=$!
  export CUPS_SERVER=$T/cups.sock
  for _ in $(seq 100); do [ -S "$T/cups.sock" ] && break; sleep 0.05; done
  if ! lpadmin -p vpdf -E -v "file://$T/out.pdf" -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd \
    >/dev/null 2>&1 || ! lpadmin -d vpdf >/dev/null 2>&1; then
    private_cups_stop
    return 1
  fi
  return 0
}

private_cups_stop() {
  if [ -n "$private_cups_pid" ]; then
    kill "$private_cups_pid" 2>/dev/null
    wait "$private_cups_pid" 2>/dev/null
  fi
  private_cups_pid=""
}

# Waits until $1 exists and is not empty (at most $2 tenths of a second, 50 by default).
private_cups_wait_file() {
  for _ in $(seq "${2:-50}"); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
