/*
 * Decides, from what the PostgreSQL server reports about the session, whether a command may go on,
 * and words the outcome in Spanish. The two checks read the server identity and return nullopt to
 * go on, so a returned value is a refusal. The membership function instead always returns a
 * sentence and tells a refused change apart only by its `failed` flag.
 */
#include "cli/server_access.h"

#include <vector>

#include "data/text.h"
#include "host/dictionary/postgres/server_roles.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {

std::string serverUserName(const std::string& user) {
  return serverRoleOf(user);
}

std::optional<std::string> checkRightsAdministrator(const std::string& url) {
  ServerIdentity id;
  Status st = serverIdentity(url, false, id);
  if (!st.ok()) return st.message;
  // A superuser passes both tests even before the roles exist. For anyone else the absent roles
  // are reported first, since a demand to be a member of a role that does not exist could not be
  // met.
  if (!id.administrator() && !id.rolesExist) {
    return "el servidor no tiene todavía los roles " + std::string(kClerkRole) + " y " +
           kAdminRole + ": un superusuario los crea con ech31 roles --db " + maskUrl(url) +
           " y da los permisos";
  }
  if (!id.administrator()) {
    return "solo un administrador da o quita permisos: el usuario " + id.sessionUser +
           " del servidor no es miembro de " + kAdminRole + " ni superusuario";
  }
  return std::nullopt;
}

std::string followClerkMembership(const std::string& url, const std::string& user, bool grant,
                                  bool& failed) {
  // Stays false when a role is merely absent: those cases are told in the returned text alone.
  failed = false;
  Membership m{};
  Status st = setClerkMembership(url, user, grant, m);
  const std::string role = serverRoleOf(user);
  const std::string clerk = kClerkRole;
  if (!st.ok()) {
    failed = true;
    return st.message;
  }
  switch (m) {
    case Membership::Added:
      return "El rol " + role + " del servidor es ahora miembro de " + clerk + ".";
    case Membership::WasMember:
      return "El rol " + role + " del servidor ya era miembro de " + clerk + ".";
    case Membership::Removed:
      return "El rol " + role + " del servidor deja de ser miembro de " + clerk + ".";
    case Membership::WasNot:
      return "El rol " + role + " del servidor no era miembro de " + clerk + ".";
    case Membership::Kept:
      return "El rol " + role + " del servidor sigue en " + clerk +
             ": otros permisos de ACC lo nombran.";
    case Membership::NoRoles:
      return "El servidor no tiene todavía el rol " + clerk + ": cree los roles con ech31 roles " +
             "--db " + maskUrl(url) + " y repita esta orden para que el rol " + role +
             " lo reciba.";
    // Falls out to the text after the switch, which also gives the function a return value on its
    // last path.
    case Membership::NoRole:
      break;
  }
  return "El servidor no tiene el rol " + role + ": " +
         (grant ? "el permiso quedó anotado, pero " + user +
                      " no puede conectarse; cree su rol (CREATE ROLE " + role +
                      " LOGIN) y repita esta orden para hacerlo miembro de " + clerk + "."
                : "no hay membresía que quitar.");
}

std::optional<std::string> checkServerUser(const std::string& url, bool given, std::string& user) {
  ServerIdentity id;
  Status st = serverIdentity(url, true, id);
  if (!st.ok()) return st.message;
  // Must come before the comparison below: without `--user`, someone logged in as caja who
  // connects as ana becomes ana here, instead of being refused for the difference.
  if (!given && !id.administrator()) user = id.sessionUser;
  if (!id.administrator()) {
    // The mapped name is compared, so `--user ANA` is accepted when the session user is ana.
    if (serverRoleOf(user) != id.sessionUser) {
      return "en PostgreSQL el usuario de la corrida es el de la conexión (" + id.sessionUser +
             "): --user " + user + " no se admite; solo un administrador (miembro de " +
             kAdminRole + " o superusuario) corre por otro usuario";
    }
    // Its rights are written under the server role's name (grant).
    user = id.sessionUser;
  }
  // Administrators go through this test too. The first entry is shown whole and the rest only
  // counted: three entries end in "(y 2 privilegios más)", two in "(y 1 privilegio más)".
  if (!id.missing.empty()) {
    std::string text = id.missing[0];
    if (id.missing.size() > 1) {
      text += " (y " + std::to_string(id.missing.size() - 1) + " privilegio" +
              (id.missing.size() > 2 ? "s" : "") + " más)";
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace ech31::cli
