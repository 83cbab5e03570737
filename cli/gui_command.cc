/*
 * Parses the options of the window command, checks that it can run and hands control to the host
 * window. Checks go from cheap to costly: arguments, then the desktop, then the database, then the
 * user on a PostgreSQL server. The desk is built only after all of them pass, and startDesktop
 * comes before runHostWindow, whose result is the exit code.
 */
#include "cli/commands.h"
#include "cli/database.h"
#include "cli/receipt_desk.h"
#include "cli/server_access.h"
#include "host/dictionary/url_display.h"
#include "platform/desktop/desktop.h"
#include "platform/window/host_window.h"

namespace ech31::cli {

int runGui(const std::vector<std::string>& args) {
  std::string url, company = "01";
  for (size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (auto eq = name.find('='); eq != std::string::npos && name.compare(0, 2, "--") == 0) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name != "--db" && name != "--company") {
      return fail("opción desconocida para gui: " + name + " (use --db URL [--company C])");
    }
    if (!inlineValue) {
      // Both --db=URL and --db URL are accepted; in the second form a following word that starts
      // with -- counts as a missing value.
      if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) {
        return fail("falta el valor de la opción " + name);
      }
      value = args[++i];
    }
    (name == "--db" ? url : company) = value;
  }
  if (url.empty()) return fail("falta la opción --db (la base de datos)");
  if (auto e = checkText("--company", company, 20)) return fail(*e);
  if (const Status p = checkDesktop(); !p.ok()) return fail(p.message);
  std::string error;
  if (!openDatabase(url, true, error)) return fail(error);
  // On PostgreSQL the window's runs are the server's session user's.
  std::string user = loginName();
  if (isPostgresUrl(url)) {
    if (auto refused = checkServerUser(url, false, user)) return fail(*refused);
  }
  DatabaseDesk desk(url, company, user);
  startDesktop();
  return runHostWindow(desk);
}

}  // namespace ech31::cli
