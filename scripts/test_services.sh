# Sourced by scripts/test.sh: starts a private PostgreSQL cluster for the tests and exports
# ECH31_TEST_PG_URL; `ech31_stop_services` stops it and removes its folder.
# Without the PostgreSQL server binaries nothing is started and the PostgreSQL tests are
# skipped. Works as root (the cluster runs as the user postgres) or as any other user.
# ECH31_PG_FSYNC=on makes the server sync every commit (the benchmarks); the tests run
# with fsync off, which changes no result, only the time.

ech31_pg_bin=${ECH31_PG_BIN:-/usr/lib/postgresql/15/bin}
ech31_pg_dir=""

ech31_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

ech31_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

ech31_start_postgres() {
  if [ ! -x "$ech31_pg_bin/initdb" ] || [ ! -x "$ech31_pg_bin/pg_ctl" ]; then
    echo "PostgreSQL no está instalado en $ech31_pg_bin: se omiten sus pruebas" >&2
    return 0
  fi
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "No existe el usuario postgres: se omiten las pruebas de PostgreSQL" >&2
    return 0
  fi
  ech31_pg_dir=$(mktemp -d /tmp/ech31-pg.XXXXXX)
  chmod 755 "$ech31_pg_dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$ech31_pg_dir"
  local port user
  port=$(ech31_free_port)
  user=$(ech31_as_owner id -un)
  if ! ech31_as_owner "$ech31_pg_bin/initdb" -D "$ech31_pg_dir/data" -U "$user" \
      --auth=trust -E UTF8 --locale=C.UTF-8 >"$ech31_pg_dir/initdb.log" 2>&1; then
    echo "initdb falló (véase $ech31_pg_dir/initdb.log): se omiten las pruebas de PostgreSQL" >&2
    return 0
  fi
  if ! ech31_as_owner "$ech31_pg_bin/pg_ctl" -D "$ech31_pg_dir/data" -w -t 60 \
      -l "$ech31_pg_dir/server.log" \
      -o "-k $ech31_pg_dir -p $port -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=${ECH31_PG_FSYNC:-off}" \
      start >/dev/null; then
    echo "PostgreSQL no arrancó (véase $ech31_pg_dir/server.log): se omiten sus pruebas" >&2
    return 0
  fi
  if ! ech31_as_owner "$ech31_pg_bin/createdb" -h "$ech31_pg_dir" -p "$port" -U "$user" ech31_test; then
    echo "No se pudo crear la base de pruebas: se omiten las pruebas de PostgreSQL" >&2
    return 0
  fi
  export ECH31_TEST_PG_URL="postgresql://$user@127.0.0.1:$port/ech31_test"
}

ech31_stop_services() {
  if [ -n "$ech31_pg_dir" ] && [ -d "$ech31_pg_dir/data" ]; then
    ech31_as_owner "$ech31_pg_bin/pg_ctl" -D "$ech31_pg_dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  [ -n "$ech31_pg_dir" ] && rm -rf "$ech31_pg_dir"
  ech31_pg_dir=""
  unset ECH31_TEST_PG_URL
}

ech31_start_postgres
