/*
 * Runs the `roles` command: it refuses anything but a PostgreSQL URL before touching a server, has
 * the roles created or completed, and prints one line for each change made.
 */
#include <cstdio>

#include "cli/commands.h"
#include "cli/server_access.h"
#include "host/dictionary/postgres/server_roles.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {

int runRoles(const CommandLine& cl) {
  const std::string url = cl.value("--db");
  if (!isPostgresUrl(url)) {
    return fail(
        "ech31 roles es solo para PostgreSQL: una base SQLite no tiene roles de "
        "servidor (sus permisos son los del archivo en el sistema)");
  }
  std::vector<std::string> changes;
  Status st = createServerRoles(url, changes);
  if (!st.ok()) return fail(st.message);
  // An empty list with a good status means the roles were already complete, so repeating the
  // command succeeds with exit code 0.
  if (changes.empty()) {
    std::printf("Los roles %s y %s de %s ya tenían sus privilegios: no se cambió nada.\n",
                kClerkRole, kAdminRole, maskUrl(url).c_str());
    return 0;
  }
  std::printf("Roles del servidor en %s:\n", maskUrl(url).c_str());
  for (const std::string& c : changes) std::printf("  %s\n", c.c_str());
  return 0;
}

}  // namespace ech31::cli
