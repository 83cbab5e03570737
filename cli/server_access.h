// Who may do what on PostgreSQL, as the command line checks it: the server's session user is
// the user of a run (another one only for an administrator), only an administrator changes
// the rights, and `grant`/`revoke` follow the rights with the membership in ech31_cajero
// (host/dictionary/postgres/server_roles.h). On SQLite none of these apply.
#pragma once

#include <optional>
#include <string>

namespace ech31::cli {

// The server role an application user maps to: its name in lower case.
std::string serverUserName(const std::string& user);

// `grant`/`revoke` on PostgreSQL: nullopt when the session user is an administrator (a member
// of ech31_admin or a superuser, who may do it before the roles exist); otherwise the Spanish
// reason to refuse.
std::optional<std::string> checkRightsAdministrator(const std::string& url);

// After the right of `user` was given (`grant`) or taken: its server role's membership in
// ech31_cajero made to follow, and the Spanish line that says what became of it. `failed` is
// set when the server refused the change.
std::string followClerkMembership(const std::string& url, const std::string& user, bool grant,
                                  bool& failed);

// `run` on PostgreSQL: the user the access check uses. Without `--user` (`given` false) it is
// the session user (an administrator keeps `user`, the account's login name); with it, it
// must be the session user unless the session user is an administrator. The privileges a
// batch needs are checked too. nullopt when the run may go on (`user` set); otherwise the
// Spanish reason to refuse.
std::optional<std::string> checkServerUser(const std::string& url, bool given, std::string& user);

}  // namespace ech31::cli
