// The server roles of ech31 on PostgreSQL, and who the server says is connected.
//
// Two roles without login, made by `ech31 roles` (createServerRoles):
// - ech31_cajero (the clerk): exactly what a batch needs, listed by batchPrivileges(): SELECT
//   on the tables it reads, INSERT and UPDATE on those it writes (UPDATE also where it reads a
//   row locking it), INSERT on the error log and USAGE on the log's sequence.
// - ech31_admin (the administrator): a member of ech31_cajero that may give it to others (WITH
//   ADMIN OPTION), the owner of every table of the dictionary and of the log's sequence (so
//   it alone changes the rights ACC and USO, the system variables VSV, the dictionary itself,
//   and deletes from the error log), with CREATE on the tables' schema.
// An application user maps to the server role of the same name in lower case: `ech31 grant`
// makes that role a member of ech31_cajero (setClerkMembership). Every function opens its own
// connection to `url` (a PostgreSQL URL) and closes it; texts for the user are Spanish, with
// no password of the URL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/status.h"

namespace ech31 {

inline constexpr const char* kClerkRole = "ech31_cajero";
inline constexpr const char* kAdminRole = "ech31_admin";

// One privilege a batch needs: on a table of the dictionary (its label), or USAGE on the
// error log's sequence (`table` "RRU", `sequence` true).
struct BatchPrivilege {
  std::string table;
  std::string privilege;  // SELECT, INSERT, UPDATE, USAGE
  bool sequence = false;
};

// What ech31_cajero is given, table by table in the order of the files list.
const std::vector<BatchPrivilege>& batchPrivileges();

// The server role of an application user: its name in lower case (as the server folds a name
// written without quotes).
std::string serverRoleOf(std::string_view user);

// Who the connection is, as the server says.
struct ServerIdentity {
  std::string sessionUser;
  bool superuser = false;
  bool admin = false;       // a member of ech31_admin (directly or through another role)
  bool rolesExist = false;  // ech31_cajero and ech31_admin exist (ech31 roles was run)
  // With `withPrivileges`: the privileges of batchPrivileges() the session user lacks, each as
  // "sin permiso SELECT sobre la tabla ACC para el usuario ana del servidor".
  std::vector<std::string> missing;
  bool administrator() const { return superuser || admin; }
};
Status serverIdentity(const std::string& url, bool withPrivileges, ServerIdentity& out);

// Creates the two roles and gives them their privileges, in one transaction; run again it
// changes nothing. `changes` says, one Spanish line each, what was done (empty: nothing, it
// was all there). Privileges of ech31_cajero beyond the list are taken away. The database
// must hold the dictionary (ech31 init); tables missing from it are left out.
Status createServerRoles(const std::string& url, std::vector<std::string>& changes);

// The membership of `user`'s server role in ech31_cajero.
enum class Membership {
  Added,      // made a member
  WasMember,  // already one
  Removed,    // no longer one
  WasNot,     // was not one
  Kept,       // still one: other rights of ACC map to the same role
  NoRole,     // the server has no role of that name: nothing done
  NoRoles,    // ech31_cajero does not exist (ech31 roles was not run): nothing done
};
// Adds (`member`) or removes the membership. Removing keeps it while a row of ACC still
// names a user of the same role (compared in lower case, without trailing blanks).
Status setClerkMembership(const std::string& url, std::string_view user, bool member,
                          Membership& out);

}  // namespace ech31
