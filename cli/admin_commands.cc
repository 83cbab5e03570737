/*
 * Creates or updates a database's dictionary and gives or withdraws the rights stored in it.
 * Results go to standard output, while failures go through one helper that prints to standard
 * error and yields exit code 1. The first command checks the folder of a file database and then
 * tells what the initialisation reported. The second serves both directions: it checks the
 * options, builds one row, looks it up, and writes only if the row's presence has to change.
 */
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/database.h"
#include "cli/server_access.h"
#include "data/records.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {

int fail(const std::string& message) {
  std::fprintf(stderr, "ech31: %s\n", message.c_str());
  return 1;
}

int runInit(const CommandLine& cl) {
  const std::string url = cl.value("--db");
  std::string path = sqlitePath(url);
  if (!path.empty()) {
    // A bare file name such as "x.db" has an empty parent and skips the check; "datos/x.db" needs
    // "datos" to exist. The error_code overload keeps is_directory from throwing, and an error
    // there counts as no folder.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      return fail("la carpeta " + folder.string() + " de la base de datos no existe");
    }
  }
  InitReport report;
  Status st = initDatabase(url, report);
  if (!st.ok())
    return fail("no se pudo crear el diccionario en " + maskUrl(url) + ": " + statusText(st));
  // "Nothing changed" is printed only when all three lists are empty; otherwise the sections below
  // say what was found.
  if (report.created) {
    std::printf("Diccionario creado en %s.\n", maskUrl(url).c_str());
  } else if (report.migrated.empty() && report.collisions.empty() && report.added.empty()) {
    std::printf("La base de datos %s ya tiene el diccionario: no se cambió nada.\n",
                maskUrl(url).c_str());
  }
  if (!report.migrated.empty()) {
    std::string tables;
    for (const std::string& table : report.migrated) tables += (tables.empty() ? "" : ", ") + table;
    std::printf("Tablas puestas al día (sus claves ya no distinguen los blancos finales): %s.\n",
                tables.c_str());
  }
  if (!report.added.empty()) {
    std::string columns;
    for (const std::string& c : report.added) columns += (columns.empty() ? "" : ", ") + c;
    std::printf("Columnas añadidas a las tablas existentes: %s.\n", columns.c_str());
  }
  // Collisions are listed for the user to settle, and the command still ends with 0.
  for (const KeyCollision& c : report.collisions) {
    std::printf(
        "Tabla %s sin cambios: estas filas tendrían la misma clave sin sus blancos finales; "
        "deje una de cada grupo y ejecute de nuevo ech31 init:\n",
        c.table.c_str());
    for (const std::string& row : c.rows) std::printf("  %s\n", row.c_str());
  }
  return 0;
}

int runGrant(const CommandLine& cl, bool grant) {
  const std::string url = cl.value("--db");
  if (!cl.has("--user")) return fail("falta la opción --user");
  std::string user = cl.value("--user");
  if (auto e = checkText("--user", user, 30)) return fail(*e);
  const bool osAccount = cl.has("--os-user");
  // On PostgreSQL a run's user is the server's session user: the right goes to that name.
  if (isPostgresUrl(url) && !osAccount) user = serverUserName(user);
  // The two kinds of right live in different tables: --os-user writes a USO row, --app and
  // --process fill an ACC row.
  if (osAccount && (cl.has("--app") || cl.has("--process"))) {
    return fail("--os-user no se combina con --app ni --process");
  }
  // On PostgreSQL the server says who may change the rights.
  const bool server = isPostgresUrl(url);
  if (server) {
    if (auto refused = checkRightsAdministrator(url)) return fail(*refused);
  }
  std::string error;
  auto files = openDatabase(url, true, error);
  if (!files) return fail(error);

  // From here on `file` and osAccount must agree: they choose which of the two records is filled,
  // probed and written.
  FileId file = osAccount ? FileId::USO : FileId::ACC;
  ACCRecord acc;
  USORecord uso;
  std::string what;
  if (osAccount) {
    const std::string account = cl.value("--os-user");
    if (auto e = checkText("--os-user", account, 64)) return fail(*e);
    uso.CUENTA_OS = account;
    uso.USUARIO = user;
    what = "la cuenta " + account + " actúa como el usuario " + user;
  } else {
    const std::string app = cl.value("--app", "TESORERIA");
    const std::string process = cl.value("--process", "ECH31");
    if (auto e = checkText("--app", app, 12)) return fail(*e);
    if (auto e = checkText("--process", process, 25)) return fail(*e);
    acc.USUARIO = user;
    acc.APLICACION = app;
    acc.PROCESO = process;
    what = "el usuario " + user + " ejecuta " + process + " de " + app;
  }
  Status st = files->use(file);
  if (!st.ok()) {
    return fail("la base de datos " + maskUrl(url) + " no tiene la tabla " + fileLabel(file) +
                "; créela con: ech31 init --db " + maskUrl(url));
  }
  // Refers to the record filled above, which is what add and remove receive later.
  ConstRecordRef cref = osAccount ? uso.cref() : acc.cref();
  // A copy for the fetch, so the buffer being written keeps its values.
  ACCRecord accProbe = acc;
  USORecord usoProbe = uso;
  RecordRef probe = osAccount ? usoProbe.ref() : accProbe.ref();
  // Looks the row up by the layout's first key. The outcome is threefold: found, kNotFound, or any
  // other status, which stops the command before anything is written.
  st = files->fetch(file, probe.layout->keys[0], probe);
  bool present = st.ok();
  if (!present && st.code != kNotFound)
    return fail("no se pudo leer los permisos: " + statusText(st));

  // The right of a user to run a process is followed on PostgreSQL by the membership of its
  // server role in ech31_cajero (not so the accounts of USO, which the server does not use).
  auto membership = [&] {
    if (!server || osAccount) return 0;
    // Lets go of the open database before the membership step. `files` is empty afterwards, so
    // calling membership has to be the last thing a path does.
    files.reset();
    bool failed = false;
    const std::string said = followClerkMembership(url, user, grant, failed);
    if (failed) return fail(said);
    std::printf("%s\n", said.c_str());
    return 0;
  };
  // Both directions call membership even when the row already is as asked, so on PostgreSQL
  // repeating the command still reaches the server role.
  if (grant) {
    if (present) {
      std::printf("Ya estaba permitido: %s.\n", what.c_str());
      return membership();
    }
    st = files->add(file, cref);
    if (!st.ok()) return fail("no se pudo dar el permiso: " + statusText(st));
    std::printf("Permitido: %s.\n", what.c_str());
    return membership();
  }
  if (!present) {
    std::printf("No estaba permitido: %s; no se cambió nada.\n", what.c_str());
    return membership();
  }
  st = files->remove(file, cref);
  if (!st.ok()) return fail("no se pudo quitar el permiso: " + statusText(st));
  std::printf("Retirado el permiso: %s.\n", what.c_str());
  return membership();
}

}  // namespace ech31::cli
