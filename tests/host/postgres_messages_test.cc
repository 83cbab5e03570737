// What the clerk reads of a PostgreSQL failure: Spanish by SQLSTATE or by the connection's
// message, the server's own text after it, and no password of the URL anywhere.
#include <gtest/gtest.h>

#include "host/dictionary/postgres/server_messages.h"
#include "host/dictionary/postgres/server_roles.h"
#include "host/dictionary/url_display.h"

namespace ech31 {
namespace {

// Checks the texts and rules around a PostgreSQL connection as plain functions, with no server
// needed. maskUrl and maskSecrets cover what may be shown of a URL and of a message that quotes
// it; isPostgresUrl picks the backend from the URL's form. serverFaultText words a fault by
// SQLSTATE, while connectionFaultText has to go by the library's English message. The last case
// holds the privileges granted for a batch to what it reads and writes. Messages are compared
// whole, so a change of wording or punctuation fails here.
TEST(MaskUrl, HidesPasswordsWrittenWithoutHostOrInBrokenUris) {
  const std::pair<const char*, const char*> cases[] = {
      // A password without "@host": libpq takes it for a port.
      {"postgresql://postgres:SECRETO", "postgresql://postgres:***"},
      {"postgresql://postgres:SECRETO/db1", "postgresql://postgres:***/db1"},
      {"postgres://h1:5432,h2:SECRETO/db", "postgres://h1:5432,h2:***/db"},
      // Ports and bracketed hosts stay as they are.
      {"postgresql://db:5432/x", "postgresql://db:5432/x"},
      {"postgresql://[::1]:5432/x", "postgresql://[::1]:5432/x"},
      {"postgresql://[::1:1/db1", "postgresql://[::1:1/db1"},
      // A bracket that does not close, after a password.
      {"postgresql://postgres:SECRETF@[::1:1/db1", "postgresql://postgres:***@[::1:1/db1"},
      {"postgresql://?service=tesoreria", "postgresql://?service=tesoreria"},
      {"postgresql:///tesoreria?password=SECRETO", "postgresql:///tesoreria?password=***"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(maskUrl(in), out) << in;
}

TEST(IsPostgresUrl, UrisAndConnectionStringsOfLibpqAreTheServers) {
  // An equals sign alone does not make a connection string: "service=tesoreria" is one and
  // "a=b.db" is a file name, while "service" without a value is not one either. Blanks before the
  // option and around the sign are accepted, as in "  dbname = x".
  const std::pair<const char*, bool> cases[] = {
      {"postgresql://ana@db/x", true},
      {"postgres://db/x", true},
      {"postgresql://?service=tesoreria", true},
      {"service=tesoreria", true},
      {"host=db dbname=x user=ana", true},
      {"  dbname = x", true},
      {"out/demo.db", false},
      {"sqlite:out/a=b.db", false},
      {"a=b.db", false},
      {"service", false},
      {"", false},
  };
  for (auto& [url, pg] : cases) EXPECT_EQ(isPostgresUrl(url), pg) << url;
}

TEST(MaskSecrets, HidesThePasswordWhereverTheLibraryRepeatsIt) {
  // The URL supplies the secret to look for, and the text is the message that may repeat it.
  struct Case {
    const char* url;
    const char* text;
    const char* masked;
  };
  // The secret has to be found in the form the message uses, not as the URL writes it: "s%40cret"
  // appears as "s@cret", and 'con espacio' without its quotes. The first two URLs are ones libpq
  // refuses to parse, so the password must be found without its help. Other values stay readable,
  // such as port "x" beside the masked q1w2e3.
  const Case cases[] = {
      {"postgresql://postgres:SECRETF@[::1:1/db1",
       "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
       "\"postgresql://postgres:SECRETF@[::1:1/db1\"",
       "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
       "\"postgresql://postgres:***@[::1:1/db1\""},
      {"postgresql://postgres:SECRETO",
       "invalid integer value \"SECRETO\" for connection option \"port\"",
       "invalid integer value \"***\" for connection option \"port\""},
      // Decoded by libpq before it repeats it.
      {"postgresql://ana:s%40cret@db/x", "password \"s@cret\" refused", "password \"***\" refused"},
      {"host=db password='con espacio' dbname=x", "bad value: con espacio", "bad value: ***"},
      {"postgresql://db/x?password=q1w2e3&port=x", "invalid port \"x\" (password=q1w2e3)",
       "invalid port \"x\" (password=***)"},
      // A URI in the text is masked even when it is not the one connected to.
      {"postgresql://ana@db/x", "see postgres://otro:clave@h/y for details",
       "see postgres://otro:***@h/y for details"},
      {"postgresql://ana@db:5432/x", "connection refused at db:5432",
       "connection refused at db:5432"},
  };
  // The text goes first and the URL second, the reverse of the order in Case.
  for (const Case& c : cases) EXPECT_EQ(maskSecrets(c.text, c.url), c.masked) << c.url;
}

TEST(ServerFaultText, SpanishBySqlstateWithTheServersTextKept) {
  // A fault lists the SQLSTATE, the server's message, its detail, the verb of the statement and
  // the server's user, in that order.
  struct Case {
    ServerFault fault;
    const char* text;
  };
  // For 42501 the message decides the wording, since the code is the same for every object. A
  // table takes the statement's verb and is shown in capitals; a sequence needs USAGE even though
  // the statement was an INSERT, and keeps its name as written; a schema names no privilege. A
  // detail, when there is one, follows the message after "; ". With an empty SQLSTATE the line
  // break and tab become one blank and the final line break is dropped.
  const Case cases[] = {
      {{"42501", "permission denied for table acc", "", "SELECT", "ana"},
       "SIN PERMISO SELECT SOBRE LA TABLA ACC PARA EL USUARIO ana DEL SERVIDOR (servidor: "
       "permission denied for table acc)"},
      {{"42501", "permission denied for sequence rru_id_seq", "", "INSERT", "ana"},
       "SIN PERMISO USAGE SOBRE LA SECUENCIA rru_id_seq PARA EL USUARIO ana DEL SERVIDOR "
       "(servidor: permission denied for sequence rru_id_seq)"},
      {{"42501", "permission denied for schema public", "", "", "ana"},
       "SIN PERMISO SOBRE EL ESQUEMA public PARA EL USUARIO ana DEL SERVIDOR (servidor: "
       "permission denied for schema public)"},
      {{"42501", "must be owner of table cig", "", "ALTER", "ana"},
       "EL USUARIO ana DEL SERVIDOR NO ES DUEÑO DE LA TABLA CIG (SOLO ech31_admin CAMBIA EL "
       "DICCIONARIO) (servidor: must be owner of table cig)"},
      {{"42501", "must have admin option on role \"ech31_cajero\"", "", "", "ana"},
       "EL USUARIO ana DEL SERVIDOR NO PUEDE DAR NI QUITAR EL ROL ech31_cajero (servidor: must "
       "have admin option on role \"ech31_cajero\")"},
      {{"55P03", "canceling statement due to lock timeout", "", "UPDATE", "ana"},
       "SE AGOTÓ LA ESPERA DE UN BLOQUEO: OTRA TRANSACCIÓN TIENE EL REGISTRO (servidor: "
       "canceling statement due to lock timeout)"},
      {{"53100", "could not extend file \"base/1/2\": No space left on device",
        "Check free disk space.", "INSERT", "ana"},
       "EL DISCO DEL SERVIDOR ESTÁ LLENO (servidor: could not extend file \"base/1/2\": No space "
       "left on device; Check free disk space.)"},
      {{"23505", "duplicate key value violates unique constraint \"mcp_pkey\"",
        "Key (compania)=(01) already exists.", "INSERT", "ana"},
       "YA EXISTE UN REGISTRO CON ESA CLAVE (servidor: duplicate key value violates unique "
       "constraint \"mcp_pkey\"; Key (compania)=(01) already exists.)"},
      {{"40001", "could not serialize access due to concurrent update", "", "", "ana"},
       "CONFLICTO CON OTRA TRANSACCIÓN AL MISMO TIEMPO (SERIALIZACIÓN) (servidor: could not "
       "serialize access due to concurrent update)"},
      {{"40P01", "deadlock detected", "", "", "ana"},
       "BLOQUEO MUTUO CON OTRA TRANSACCIÓN: EL SERVIDOR CANCELÓ ESTA (servidor: deadlock "
       "detected)"},
      {{"42P01", "relation \"cign\" does not exist", "", "SELECT", "ana"},
       "LA TABLA NO EXISTE (CRÉELA CON ech31 init) (servidor: relation \"cign\" does not "
       "exist)"},
      // The class, for a code of it not listed; then a general meaning.
      {{"53400", "configuration limit exceeded", "", "", "ana"},
       "AL SERVIDOR LE FALTAN RECURSOS (servidor: configuration limit exceeded)"},
      {{"P0001", "raised", "", "", "ana"}, "EL SERVIDOR RECHAZÓ LA OPERACIÓN (servidor: raised)"},
      // No server at all: the library's lines on one.
      {{"",
        "server closed the connection unexpectedly\n\tThis probably means the server "
        "terminated abnormally\n",
        "", "", "ana"},
       "FALLÓ LA COMUNICACIÓN CON EL SERVIDOR (servidor: server closed the connection "
       "unexpectedly This probably means the server terminated abnormally)"},
  };
  for (const Case& c : cases) EXPECT_EQ(serverFaultText(c.fault), c.text) << c.fault.sqlstate;
}

TEST(ConnectionFaultText, SpanishByTheLibrarysMessage) {
  // A fault lists the message, host, port, user and database. The last four are empty when the
  // connection string or the service could not be resolved.
  struct Case {
    ConnectionFault fault;
    const char* text;
  };
  const Case cases[] = {
      {{"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password "
        "authentication failed for user \"ana\"",
        "127.0.0.1", "5432", "ana", "tesoreria"},
       "el servidor rechazó la contraseña del usuario ana"},
      {{"connection to server at \"127.0.0.1\", port 5432 failed: fe_sendauth: no password "
        "supplied",
        "127.0.0.1", "5432", "ana", "tesoreria"},
       "el servidor pide la contraseña del usuario ana y no se dio ninguna (póngala en "
       "~/.pgpass, en un archivo de servicio o en PGPASSWORD; nunca en la orden)"},
      {{"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the "
        "server running on that host and accepting TCP/IP connections?",
        "127.0.0.1", "1", "ana", "tesoreria"},
       "no se pudo llegar al servidor 127.0.0.1:1 (no está en marcha o no acepta conexiones en "
       "ese puerto)"},
      {{"connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: No such file "
        "or directory\n\tIs the server running locally and accepting connections on that "
        "socket?",
        "/run/postgresql", "5432", "ana", "tesoreria"},
       "no se pudo llegar al servidor local del puerto 5432 (no está en marcha o no acepta "
       "conexiones en ese puerto)"},
      {{"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  database \"nada\" "
        "does not exist",
        "127.0.0.1", "5432", "ana", "nada"},
       "la base de datos nada no existe en el servidor 127.0.0.1:5432"},
      {{"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  role \"nadie\" does "
        "not exist",
        "127.0.0.1", "5432", "nadie", "x"},
       "el usuario nadie no existe en el servidor 127.0.0.1:5432"},
      {{"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  sorry, too many "
        "clients already",
        "127.0.0.1", "5432", "ana", "x"},
       "el servidor no admite más conexiones por ahora; inténtelo de nuevo en un momento"},
      {{"connection to server at \"db\", port 5432 failed: FATAL:  remaining connection slots "
        "are reserved for non-replication superuser connections",
        "db", "5432", "ana", "x"},
       "el servidor no admite más conexiones por ahora; inténtelo de nuevo en un momento"},
      {{"connection to server at \"db\", port 5432 failed: FATAL:  the database system is "
        "starting up",
        "db", "5432", "ana", "x"},
       "el servidor db:5432 está arrancando o deteniéndose; inténtelo de nuevo en un momento"},
      {{"could not translate host name \"nohay.invalid\" to address: Name or service not known",
        "nohay.invalid", "5432", "ana", "x"},
       "no se encontró el servidor nohay.invalid (el nombre no corresponde a ninguna máquina)"},
      {{"connection to server at \"db\", port 5432 failed: FATAL:  no pg_hba.conf entry for "
        "host \"10.0.0.2\", user \"ana\", database \"x\", no encryption",
        "db", "5432", "ana", "x"},
       "el servidor no admite al usuario ana desde esta máquina en esa base de datos"},
      {{"connection to server at \"db\", port 5432 failed: FATAL:  permission denied for "
        "database \"x\"\nDETAIL:  User does not have CONNECT privilege.",
        "db", "5432", "ana", "x"},
       "el usuario ana no tiene permiso CONNECT sobre la base de datos x"},
      {{"invalid integer value \"***\" for connection option \"port\"", "", "", "", ""},
       "la dirección de la base de datos no es válida (invalid integer value \"***\" for "
       "connection option \"port\")"},
      {{"definition of service \"nada\" not found", "", "", "", ""},
       "no se encontró el servicio nada en el archivo de servicios (~/.pg_service.conf, el que "
       "nombra PGSERVICEFILE o el pg_service.conf del sistema)"},
      {{"SSL error: certificate verify failed", "db", "5432", "ana", "x"},
       "el servidor no aceptó la conexión (SSL error: certificate verify failed)"},
  };
  for (const Case& c : cases) EXPECT_EQ(connectionFaultText(c.fault), c.text) << c.fault.message;
}

TEST(BatchPrivileges, ReadEverythingButUsoAndWriteOnlyWhatABatchWrites) {
  // True only when one entry holds both the table and the privilege; a table listed with another
  // privilege does not count.
  auto has = [](const char* table, const char* privilege) {
    for (const BatchPrivilege& p : batchPrivileges()) {
      if (p.table == table && p.privilege == privilege) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("ACC", "SELECT"));
  EXPECT_TRUE(has("RRU", "INSERT"));
  // USAGE is a privilege of sequences in PostgreSQL, not of tables. Under RRU it covers
  // rru_id_seq, without which an INSERT into RRU is refused even when INSERT is granted.
  EXPECT_TRUE(has("RRU", "USAGE"));
  // Besides the update itself, reading a CIG row inside a receipt's transaction locks it, and that
  // needs UPDATE too.
  EXPECT_TRUE(has("CIG", "UPDATE"));
  EXPECT_TRUE(has("CIGR", "INSERT"));
  EXPECT_FALSE(has("USO", "SELECT"));
  // ACC can be read but not written; USO can be neither read nor written.
  for (const char* table : {"ACC", "USO", "VSV"}) {
    for (const char* privilege : {"INSERT", "UPDATE", "DELETE"}) {
      EXPECT_FALSE(has(table, privilege)) << table << " " << privilege;
    }
  }
  // Goes over the whole list rather than chosen tables, so a DELETE added for a new table fails
  // here as well.
  for (const BatchPrivilege& p : batchPrivileges()) {
    EXPECT_NE(p.privilege, "DELETE") << p.table;
  }
  // A batch changes receipts that exist and adds none, so UPDATE on CIG comes without INSERT.
  EXPECT_FALSE(has("CIG", "INSERT"));
  // The role's name loses its trailing blanks and becomes lower case, the form PostgreSQL gives to
  // unquoted names.
  EXPECT_EQ(serverRoleOf("ANA  "), "ana");
}

}  // namespace
}  // namespace ech31
