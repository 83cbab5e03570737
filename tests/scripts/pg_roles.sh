#!/usr/bin/env bash
# Least rights on PostgreSQL: `ech31 roles` and its two server roles, `grant`/`revoke` only for
# an administrator and followed by the membership in ech31_cajero, and a run as the server's
# session user. A clerk cannot give herself rights, change ACC, USO, VSV or the dictionary,
# nor delete from the error log; she runs a batch; without the right or its privileges she is
# refused with the privilege named; she cannot run as another user, an administrator can.
# Runs in a database of its own of the cluster of ECH31_TEST_PG_URL, with login roles of its
# own (the cluster trusts its loopback connections, so they need no password here; the
# passwords are tried in pg_fresh_server.sh).
# Usage: bash pg_roles.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
source "$SRC/tests/faults/robust_checks.sh"

if [ -z "${ECH31_TEST_PG_URL:-}" ]; then
  echo "ECH31_TEST_PG_URL no está definida: se omite la prueba de PostgreSQL"
  exit 0
fi

T=$(mktemp -d /tmp/ech31-roles.XXXXXX)
chmod 755 "$T"
cd "$T" || exit 1
SUPER=$ECH31_TEST_PG_URL
CLERK=cajera_$$
OTHER=otra_$$
BOSS=jefe_$$
DB=roles_$$
SERVER=${SUPER#postgresql://*@}
SERVER=${SERVER%%/*}
ADMIN_URL=${SUPER%/*}/$DB
CLERK_URL=postgresql://$CLERK@$SERVER/$DB
OTHER_URL=postgresql://$OTHER@$SERVER/$DB
BOSS_URL=postgresql://$BOSS@$SERVER/$DB
cleanup() {
  psql "$SUPER" -qAtX -c "DROP DATABASE IF EXISTS $DB WITH (FORCE)" >/dev/null 2>&1
  for r in "$CLERK" "$OTHER" "$BOSS"; do
    psql "$SUPER" -qAtX -c "DROP ROLE IF EXISTS $r" >/dev/null 2>&1
  done
  rm -rf "$T"
}
trap cleanup EXIT

# expect STATUS NAME -- command...: runs it, stdout and stderr in $T/out and $T/err.
expect() {
  local want=$1 name=$2
  shift 3
  "$@" >"$T/out" 2>"$T/err" </dev/null
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "$name: salida $got, se esperaba $want"
    sed 's/^/    /' "$T/err" "$T/out" | tail -5
  fi
}
said() { grep -qF -- "$2" "$T/out" "$T/err" || fail "$1: no dice «$2»: $(cat "$T/err" "$T/out" | tail -n 3 | tr '\n' ' ')"; }
# refused_sql NAME URL SQL: the server refuses the statement for lack of a privilege.
refused_sql() {
  if psql "$2" -qAtX -v ON_ERROR_STOP=1 -c "$3" >"$T/sql.out" 2>&1; then
    fail "$1: el servidor aceptó $3"
  elif ! grep -q "permission denied\|must be owner" "$T/sql.out"; then
    fail "$1: $3 falló por otra causa: $(cat "$T/sql.out")"
  fi
}
run_batch() {
  local url=$1
  shift
  "$BIN" run --db "$url" --dest Disco --tmpfile "$T/v.pdf" --preview print --ui none "$@" \
    >"$T/out" 2>"$T/err" </dev/null
}

psql "$SUPER" -qAtX -c "CREATE DATABASE $DB" >/dev/null || { echo "FALLA: no se creó $DB"; exit 1; }
expect 0 "demo" -- "$BIN" demo --db "$ADMIN_URL" --receipts 6
mapfile -t KEYS <"$T/out"

# On SQLite there are no server roles.
expect 1 "roles en SQLite" -- "$BIN" roles --db "$T/local.db"
said "roles en SQLite" "solo para PostgreSQL"

# Before the roles exist (they are the cluster's: another database may have made them), a
# superuser's grant writes the right and says how to make them.
if [ "$(psql "$SUPER" -qAtX -c "SELECT count(*) FROM pg_roles WHERE rolname = 'ech31_cajero'")" = 0 ]; then
  expect 0 "grant sin roles" -- "$BIN" grant --db "$ADMIN_URL" --user "$CLERK"
  said "grant sin roles" "cree los roles con ech31 roles --db"
fi

expect 0 "roles" -- "$BIN" roles --db "$ADMIN_URL"
said "roles" "ech31_cajero: SELECT sobre la tabla ACC"
expect 0 "roles repetido" -- "$BIN" roles --db "$ADMIN_URL"
said "roles repetido" "no se cambió nada"
[ "$(psql "$SUPER" -qAtX -c "SELECT string_agg(rolname || ':' || rolcanlogin, ',' ORDER BY rolname)
    FROM pg_roles WHERE rolname IN ('ech31_cajero', 'ech31_admin')")" = \
  "ech31_admin:false,ech31_cajero:false" ] || fail "los roles no son dos roles sin inicio de sesión"

psql "$SUPER" -qAtX -v ON_ERROR_STOP=1 -c "CREATE ROLE $CLERK LOGIN" -c "CREATE ROLE $OTHER LOGIN" \
  -c "CREATE ROLE $BOSS LOGIN IN ROLE ech31_admin" >/dev/null || fail "no se crearon los roles de inicio de sesión"

# The application user maps to its server role in lower case.
upper_clerk=$(echo "$CLERK" | tr '[:lower:]' '[:upper:]')
expect 0 "grant" -- "$BIN" grant --db "$ADMIN_URL" --user "$upper_clerk"
said "grant" "es ahora miembro de ech31_cajero"
expect 0 "grant repetido" -- "$BIN" grant --db "$ADMIN_URL" --user "$upper_clerk"
said "grant repetido" "ya era miembro de ech31_cajero"
expect 0 "grant a un usuario sin rol" -- "$BIN" grant --db "$ADMIN_URL" --user sinrol_$$
said "grant a un usuario sin rol" "CREATE ROLE sinrol_$$ LOGIN"

# A clerk gives herself nothing.
expect 1 "la cajera se da otro permiso" -- "$BIN" grant --db "$CLERK_URL" --user "$CLERK" --process OTRO
said "la cajera se da otro permiso" "solo un administrador da o quita permisos"
expect 1 "la cajera quita un permiso" -- "$BIN" revoke --db "$CLERK_URL" --user "$upper_clerk"
expect 1 "la cajera deja actuar a una cuenta" -- "$BIN" grant --db "$CLERK_URL" --user "$CLERK" --os-user root
expect 1 "la cajera crea los roles" -- "$BIN" roles --db "$CLERK_URL"
said "la cajera crea los roles" "solo un superusuario, un miembro de ech31_admin"
refused_sql "ACC" "$CLERK_URL" "INSERT INTO ACC (USUARIO, APLICACION, PROCESO) VALUES ('$CLERK', 'TESORERIA', 'OTRO')"
refused_sql "ACC" "$CLERK_URL" "UPDATE ACC SET PROCESO = 'OTRO'"
refused_sql "ACC" "$CLERK_URL" "DELETE FROM ACC"
refused_sql "USO" "$CLERK_URL" "INSERT INTO USO (CUENTA_OS, USUARIO) VALUES ('root', 'demo')"
refused_sql "VSV" "$CLERK_URL" "UPDATE VSV SET VALOR = '/tmp/otro-logo.png'"
refused_sql "VSV" "$CLERK_URL" "INSERT INTO VSV (CLAVE, VALOR) VALUES ('RPT:OTRA', 'x')"
refused_sql "RRU" "$CLERK_URL" "DELETE FROM RRU"
refused_sql "diccionario" "$CLERK_URL" "CREATE TABLE OTRA (X TEXT)"
refused_sql "diccionario" "$CLERK_URL" "ALTER TABLE CIG ADD COLUMN X TEXT"
refused_sql "numeración" "$CLERK_URL" "DELETE FROM MCP"
refused_sql "recibos" "$CLERK_URL" "INSERT INTO CIG (CNSCIG) VALUES ('RC-OTRO')"

# She runs a batch as herself, root on this machine or not; the log names her.
expect 0 "corrida de la cajera" -- run_batch "$CLERK_URL" "${KEYS[0]}" "${KEYS[1]}"
said "corrida de la cajera" "2 recibos generados, 0 con error"
[ "$(psql "$ADMIN_URL" -qAtX -c "SELECT string_agg(DISTINCT USUARIO, ',') FROM CIGR")" = "$CLERK" ] ||
  fail "la corrida no fue del usuario $CLERK"
expect 0 "la cajera lee el registro de errores" -- "$BIN" log --db "$CLERK_URL"
# Naming herself in capitals is naming herself.
expect 0 "la cajera en mayúsculas" -- run_batch "$CLERK_URL" --user "$upper_clerk" --reprint "${KEYS[0]}"

# She cannot run as another user; an administrator can.
expect 1 "la cajera corre como otro" -- run_batch "$CLERK_URL" --user demo "${KEYS[2]}"
said "la cajera corre como otro" "solo un administrador"
expect 0 "el jefe corre como la cajera" -- run_batch "$BOSS_URL" --user "$CLERK" "${KEYS[2]}"
said "el jefe corre como la cajera" "1 recibo generado, 0 con error"

# Without her role's privileges she is told which one is missing, never "acceso negado".
expect 1 "otra sin el rol" -- run_batch "$OTHER_URL" "${KEYS[3]}"
said "otra sin el rol" "sin permiso SELECT sobre la tabla ACC para el usuario $OTHER del servidor"
grep -q "acceso negado" "$T/err" && fail "otra sin el rol: dice acceso negado"
# With the role for another process only, the rights refuse her.
expect 0 "el jefe da otro proceso" -- "$BIN" grant --db "$BOSS_URL" --user "$OTHER" --process OTRO
said "el jefe da otro proceso" "es ahora miembro de ech31_cajero"
expect 2 "otra sin el derecho" -- run_batch "$OTHER_URL" "${KEYS[3]}"
said "otra sin el derecho" "acceso negado al usuario $OTHER"
# Revoking that right takes the membership away; one of several rights leaves it.
expect 0 "el jefe da ECH31" -- "$BIN" grant --db "$BOSS_URL" --user "$OTHER"
expect 0 "revoke de un derecho de dos" -- "$BIN" revoke --db "$BOSS_URL" --user "$OTHER" --process OTRO
said "revoke de un derecho de dos" "sigue en ech31_cajero"
expect 0 "revoke del último" -- "$BIN" revoke --db "$BOSS_URL" --user "$OTHER"
said "revoke del último" "deja de ser miembro de ech31_cajero"
expect 1 "otra sin nada" -- run_batch "$OTHER_URL" "${KEYS[3]}"
said "otra sin nada" "sin permiso SELECT sobre la tabla ACC"

# The log's sequence: named when missing, given back by roles; a privilege beyond the list is
# taken away.
psql "$ADMIN_URL" -qAtX -c "REVOKE USAGE ON SEQUENCE rru_id_seq FROM ech31_cajero" \
  -c "GRANT DELETE ON CIG TO ech31_cajero" >/dev/null
expect 1 "sin la secuencia" -- run_batch "$CLERK_URL" "${KEYS[3]}"
said "sin la secuencia" "sin permiso USAGE sobre la secuencia rru_id_seq"
expect 0 "roles lo repara" -- "$BIN" roles --db "$ADMIN_URL"
said "roles lo repara" "USAGE sobre la secuencia"
said "roles lo repara" "retirado DELETE sobre la tabla CIG"
expect 0 "corrida tras reparar" -- run_batch "$CLERK_URL" "${KEYS[3]}"

# A write privilege missing is named before anything is posted.
psql "$ADMIN_URL" -qAtX -c "REVOKE UPDATE ON MCP FROM ech31_cajero" >/dev/null
expect 1 "sin UPDATE en MCP" -- run_batch "$CLERK_URL" "${KEYS[4]}"
said "sin UPDATE en MCP" "sin permiso UPDATE sobre la tabla MCP para el usuario $CLERK del servidor"
expect 0 "roles otra vez" -- "$BIN" roles --db "$ADMIN_URL"

# The dictionary: a clerk's init cannot add a missing table; an administrator's can, and
# roles gives it to ech31_admin and the clerk's SELECT.
psql "$ADMIN_URL" -qAtX -c "DROP TABLE CIGN" >/dev/null
expect 1 "init de la cajera" -- "$BIN" init --db "$CLERK_URL"
said "init de la cajera" "SIN PERMISO SOBRE EL ESQUEMA public PARA EL USUARIO $CLERK DEL SERVIDOR"
expect 0 "init del jefe" -- "$BIN" init --db "$BOSS_URL"
expect 0 "roles tras init" -- "$BIN" roles --db "$BOSS_URL"
said "roles tras init" "ech31_admin es el dueño de la tabla CIGN"
said "roles tras init" "ech31_cajero: SELECT sobre la tabla CIGN"
expect 0 "corrida tras init" -- run_batch "$CLERK_URL" "${KEYS[5]}"

# A right the one who runs roles cannot give (the schema is not his, nor the right's grant
# option): the server answers the GRANT with a warning and gives nothing, which is a failure,
# never a change made.
psql "$ADMIN_URL" -qAtX -c "REVOKE CREATE ON SCHEMA public FROM ech31_admin, PUBLIC" >/dev/null
expect 1 "roles sin poder dar CREATE" -- "$BIN" roles --db "$BOSS_URL"
said "roles sin poder dar CREATE" "el servidor no aplicó «GRANT CREATE ON SCHEMA \"public\" TO \"ech31_admin\"» porque el usuario $BOSS del servidor no es dueño del objeto ni puede dar ese permiso"
grep -q "WARNING" "$T/err" "$T/out" && fail "roles sin poder dar CREATE: el aviso del servidor llegó tal cual"
expect 0 "el superusuario da CREATE" -- "$BIN" roles --db "$ADMIN_URL"
said "el superusuario da CREATE" "ech31_admin: CREATE sobre el esquema public"

# The superuser takes the right and the membership away.
expect 0 "revoke por el superusuario" -- "$BIN" revoke --db "$ADMIN_URL" --user "$CLERK"
said "revoke por el superusuario" "deja de ser miembro de ech31_cajero"

[ "$failures" -eq 0 ] || { echo "$failures fallas"; exit 1; }
echo "roles del servidor: la cajera corre su lote y nada más; el administrador da los permisos"
