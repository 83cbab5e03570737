#!/usr/bin/env bash
# docs/postgresql.md followed on a fresh private server that asks every TCP connection for its
# password (scram-sha-256) and lets its system account in through its socket: the database,
# `ech31 init`, `ech31 roles`, a clerk's login role with its password set by `\password`,
# `ech31 grant`, then the clerk's runs through ~/.pgpass, a service file and PGPASSWORD. A
# wrong password, no password, a port where nothing listens and a database that does not
# exist give their Spanish reason, and no secret reaches standard output, standard error or
# the journal.
# Usage: bash pg_fresh_server.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
source "$SRC/tests/faults/robust_checks.sh"
PG_BIN=${ECH31_PG_BIN:-/usr/lib/postgresql/15/bin}
if [ ! -x "$PG_BIN/initdb" ] || [ ! -x "$PG_BIN/pg_ctl" ]; then
  echo "PostgreSQL no está instalado en $PG_BIN: se omite la prueba"
  exit 0
fi
if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
  echo "No existe el usuario postgres: se omite la prueba"
  exit 0
fi

T=$(mktemp -d /tmp/ech31-fresh.XXXXXX)
chmod 755 "$T"
mkdir -p "$T/sock" "$T/home" "$T/out" "$T/postgres"
[ "$(id -u)" -eq 0 ] && chown postgres "$T" "$T/sock" "$T/postgres"
# What the documentation runs as the server's system account (sudo -u postgres ...).
as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$T/postgres" && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}
PORT=$(free_port)
cleanup() {
  as_postgres "$PG_BIN/pg_ctl" -D "$T/data" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$T"
}
trap cleanup EXIT

if ! as_postgres "$PG_BIN/initdb" -D "$T/data" --auth-local=peer --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$T/initdb.log" 2>&1; then
  echo "FALLA: initdb: $(tail -3 "$T/initdb.log")"
  exit 1
fi
if ! as_postgres "$PG_BIN/pg_ctl" -D "$T/data" -w -t 60 -l "$T/server.log" \
    -o "-k $T/sock -p $PORT -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null; then
  echo "FALLA: el servidor no arrancó: $(tail -3 "$T/server.log")"
  exit 1
fi
# The server of the documentation's commands (the default one there).
export PGHOST=$T/sock PGPORT=$PORT
ECH31=$(dirname "$BIN")
export PATH=$ECH31:$PG_BIN:$PATH

# expect STATUS NAME -- command...: runs it, stdout and stderr in $T/out/NAME.{out,err}.
expect() {
  local want=$1 name=$2
  shift 3
  "$@" >"$T/out/$name.out" 2>"$T/out/$name.err" </dev/null
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "$name: salida $got, se esperaba $want"
    tail -n 5 "$T/out/$name.err" | sed 's/^/    /'
  fi
}
said() { grep -qF -- "$2" "$T/out/$1.out" "$T/out/$1.err" || fail "$1: no dice «$2»: $(tail -n 2 "$T/out/$1.err")"; }

# The administrator's steps, as written in docs/postgresql.md.
expect 0 createdb -- as_postgres createdb tesoreria
expect 0 init -- as_postgres ech31 init --db postgresql:///tesoreria
said init "Diccionario creado"
expect 0 roles -- as_postgres ech31 roles --db postgresql:///tesoreria
said roles "creado el rol ech31_cajero"
expect 0 login-role -- as_postgres psql -d tesoreria -c "CREATE ROLE ana LOGIN"
# \password asks twice; without a terminal it reads standard input.
printf 'clave-de-ana\nclave-de-ana\n' | as_postgres psql -d tesoreria -c '\password ana' \
  >"$T/out/password.out" 2>&1 || fail "\\password ana: $(cat "$T/out/password.out")"
expect 0 grant -- as_postgres ech31 grant --db postgresql:///tesoreria --user ana
said grant "es ahora miembro de ech31_cajero"
# Receipts to post (the demonstration's, added to the same database by its superuser).
expect 0 demo-data -- as_postgres ech31 demo --db postgresql:///tesoreria --receipts 4
mapfile -t KEYS <"$T/out/demo-data.out"
[ "${#KEYS[@]}" -eq 4 ] || fail "la demostración no dio 4 claves"
expect 0 grant-again -- as_postgres ech31 grant --db postgresql:///tesoreria --user ana

# The clerk, on her own account: the server by TCP, her password never on a command line.
unset PGHOST PGPORT
export HOME=$T/home
clerk_run() {
  local name=$1 url=$2
  shift 2
  expect 0 "$name" -- ech31 run --db "$url" --dest Disco --tmpfile "$T/$name.pdf" --preview print \
    --ui none --journal "$T/$name.jsonl" "$@"
}
# 1. The password file.
printf '127.0.0.1:%s:tesoreria:ana:clave-de-ana\n' "$PORT" >~/.pgpass
chmod 600 ~/.pgpass
clerk_run pgpass "postgresql://ana@127.0.0.1:$PORT/tesoreria" "${KEYS[0]}"
said pgpass "1 recibo generado, 0 con error"
# 2. A service file (the password still in ~/.pgpass).
cat >~/.pg_service.conf <<EOF
[tesoreria]
host=127.0.0.1
port=$PORT
dbname=tesoreria
user=ana
EOF
clerk_run service "postgresql://?service=tesoreria" "${KEYS[1]}"
said service "1 recibo generado, 0 con error"
expect 0 service-keyword -- ech31 log --db service=tesoreria
# 3. PGPASSWORD, read without echo into the environment (here from a file).
mv ~/.pgpass ~/.pgpass.aparte
read -r PGPASSWORD <<<"clave-de-ana"
export PGPASSWORD
clerk_run pgpassword "postgresql://ana@127.0.0.1:$PORT/tesoreria" "${KEYS[2]}"
said pgpassword "1 recibo generado, 0 con error"
unset PGPASSWORD

# What goes wrong is said in Spanish, with no secret anywhere.
SECRET=Mala-Clave-7731
wrong() {
  local name=$1 want=$2 url=$3
  shift 3
  expect 1 "$name" -- env "$@" ech31 run --db "$url" --dest Disco --tmpfile "$T/$name.pdf" \
    --preview print --ui none --journal "$T/$name.jsonl" "${KEYS[3]}"
  said "$name" "$want"
  if grep -qF "$SECRET" "$T/out/$name.out" "$T/out/$name.err" "$T/$name.jsonl" 2>/dev/null; then
    fail "$name: la contraseña aparece"
  fi
  if grep -q "authentication failed\|Connection refused\|does not exist\|Is the server running" \
      "$T/out/$name.err"; then
    fail "$name: llega el texto del servidor sin traducir: $(cat "$T/out/$name.err")"
  fi
}
wrong url-password "el servidor rechazó la contraseña del usuario ana" \
  "postgresql://ana:$SECRET@127.0.0.1:$PORT/tesoreria"
wrong env-password "el servidor rechazó la contraseña del usuario ana" \
  "postgresql://ana@127.0.0.1:$PORT/tesoreria" PGPASSWORD=$SECRET
wrong query-password "el servidor rechazó la contraseña del usuario ana" \
  "postgresql://ana@127.0.0.1:$PORT/tesoreria?password=$SECRET"
wrong no-password "el servidor pide la contraseña del usuario ana y no se dio ninguna" \
  "postgresql://ana@127.0.0.1:$PORT/tesoreria"
FREE=$(free_port)
wrong no-server "no se pudo llegar al servidor 127.0.0.1:$FREE" \
  "postgresql://ana:$SECRET@127.0.0.1:$FREE/tesoreria"
mv ~/.pgpass.aparte ~/.pgpass
wrong no-database "la base de datos nada no existe en el servidor" \
  "postgresql://ana@127.0.0.1:$PORT/nada" PGPASSWORD=clave-de-ana
wrong bad-host "la dirección de la base de datos no es válida" \
  "postgresql://ana:$SECRET@[::1:1/tesoreria"
wrong no-at "la dirección de la base de datos no es válida" "postgresql://ana:$SECRET"

# The clerk, now through the password file again, still runs and gives herself nothing.
expect 1 self-grant -- ech31 grant --db "postgresql://?service=tesoreria" --user ana --process OTRO
said self-grant "solo un administrador da o quita permisos"
clerk_run pgpass-again "postgresql://?service=tesoreria" "${KEYS[3]}"

[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "servidor nuevo: los pasos de docs/postgresql.md funcionan y ninguna contraseña se ve"
