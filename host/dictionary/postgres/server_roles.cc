#include "host/dictionary/postgres/server_roles.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "data/records.h"
#include "host/dictionary/postgres/server_messages.h"
#include "host/dictionary/url_display.h"

namespace ech31 {
namespace {

// What a batch writes: INSERT where it adds rows, UPDATE where it changes them or reads a row
// locking it (SELECT ... FOR UPDATE needs UPDATE). It reads every table but USO (who may act
// as whom on SQLite; on PostgreSQL the server says who is connected).
struct Writes {
  FileId file;
  bool insert;
  bool update;
};
constexpr Writes kBatchWrites[] = {
    {FileId::CIG, false, true},  // marked generated (its row read locked)
    {FileId::FCT, false, true},  // the invoices' payments
    {FileId::CBT, true, false},  // the voucher type, when missing
    {FileId::CBTN, true, true},  // the voucher numbering
    {FileId::MCP, true, true},   // the voucher (rows read locked: UPDATE)
    {FileId::MCH, true, true},   // its lines (rows read locked: UPDATE)
    {FileId::SAC, true, true},   // account balances
    {FileId::MBC, true, true},   // the bank movement (rows read locked: UPDATE)
    {FileId::MBCD, true, true},  // its rows (rows read locked: UPDATE)
    {FileId::SBC, true, true},   // bank balances
    {FileId::CIGR, true, true},  // the run record
    {FileId::RRU, true, false},  // the error log (and USAGE on its sequence)
};

// Privileges of a table that `ech31 roles` manages for the clerk's role.
constexpr const char* kTablePrivileges[] = {"SELECT",   "INSERT",     "UPDATE", "DELETE",
                                            "TRUNCATE", "REFERENCES", "TRIGGER"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string orEmpty(const char* s) {
  return s ? s : "";
}

Conn connect(const std::string& url, Status& st) {
  Conn c(PQconnectdb(url.c_str()));
  if (!c || PQstatus(c.get()) != CONNECTION_OK) {
    std::string why = "sin memoria";
    if (c) {
      std::string m = PQerrorMessage(c.get());
      while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
      why = connectionFaultText({m, orEmpty(PQhost(c.get())), orEmpty(PQport(c.get())),
                                 orEmpty(PQuser(c.get())), orEmpty(PQdb(c.get()))});
    }
    st = {kDatabaseError,
          "no se puede abrir la base de datos " + maskUrl(url) + ": " + maskSecrets(why, url)};
    return nullptr;
  }
  // The server's notices are not the clerk's reading: what matters of them is asked for.
  PQsetNoticeProcessor(
      c.get(), [](void*, const char*) {}, nullptr);
  // The tables are found where `init` makes them, whatever a setting puts first.
  Result r(
      PQexec(c.get(), "SET search_path = \"$user\", public; SET client_min_messages = warning"));
  st = Status::Ok();
  return c;
}

// The failure of `r` in lower-case Spanish for the user (the command's own messages), the
// server's text after it.
Status failure(PGconn* c, PGresult* r, const std::string& url, std::string_view what) {
  ServerFault f{orEmpty(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr),
                r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                    ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                    : orEmpty(PQerrorMessage(c)),
                orEmpty(r ? PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr), "",
                orEmpty(PQuser(c))};
  return {kDatabaseError, std::string(what) + ": " + maskSecrets(serverFaultText(f), url)};
}

bool ok(PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// Runs `sql` with its text parameters; null (and `st`) when it failed.
Result query(PGconn* c, const std::string& url, const std::string& sql,
             const std::vector<std::string>& params, std::string_view what, Status& st) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  Result r(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0));
  if (!ok(r.get())) {
    st = failure(c, r.get(), url, what);
    return nullptr;
  }
  st = Status::Ok();
  return r;
}

// A name for a statement that cannot bind it (GRANT, ALTER ... OWNER TO), quoted by libpq.
std::string identifier(PGconn* c, std::string_view name) {
  char* q = PQescapeIdentifier(c, name.data(), name.size());
  std::string out = q ? q : "\"\"";
  PQfreemem(q);
  return out;
}

// A text array literal of `items` for a bound parameter ({"a","b"}).
std::string textArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : items[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}

std::vector<std::string> tableNames() {
  std::vector<std::string> out;
  for (int i = 0; i < kAllFiles; ++i) out.push_back(lower(fileLabel(static_cast<FileId>(i))));
  return out;
}

// "A, B y C" (`last` before the last one; `separator` when not given).
std::string listed(const std::vector<std::string>& items, const char* separator,
                   const char* last = nullptr) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += last && i + 1 == items.size() ? last : separator;
    out += items[i];
  }
  return out;
}

std::string rolesHint() {
  return " (lo da un administrador: ech31 roles y ech31 grant; vea docs/postgresql.md)";
}

}  // namespace

const std::vector<BatchPrivilege>& batchPrivileges() {
  static const std::vector<BatchPrivilege> list = [] {
    std::vector<BatchPrivilege> out;
    for (int i = 0; i < kAllFiles; ++i) {
      const FileId f = static_cast<FileId>(i);
      if (f == FileId::USO) continue;
      const std::string label = fileLabel(f);
      out.push_back({label, "SELECT"});
      for (const Writes& w : kBatchWrites) {
        if (w.file != f) continue;
        if (w.insert) out.push_back({label, "INSERT"});
        if (w.update) out.push_back({label, "UPDATE"});
      }
      if (f == FileId::RRU) out.push_back({label, "USAGE", true});
    }
    return out;
  }();
  return list;
}

std::string serverRoleOf(std::string_view user) {
  std::string out = lower(user);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Status serverIdentity(const std::string& url, bool withPrivileges, ServerIdentity& out) {
  out = ServerIdentity{};
  Status st;
  Conn c = connect(url, st);
  if (!c) return st;
  Result r =
      query(c.get(), url,
            "SELECT session_user, r.rolsuper, "
            "CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1) "
            "THEN pg_has_role(session_user, $1, 'MEMBER') ELSE false END, "
            "(SELECT count(*) FROM pg_roles WHERE rolname IN ($1, $2)) = 2 "
            "FROM pg_roles r WHERE r.rolname = session_user",
            {kAdminRole, kClerkRole}, "no se pudo saber quién es el usuario del servidor", st);
  if (!r) return st;
  if (PQntuples(r.get()) != 1)
    return {kDatabaseError, "el servidor no dio el usuario de la sesión"};
  out.sessionUser = PQgetvalue(r.get(), 0, 0);
  out.superuser = std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0;
  out.admin = std::strcmp(PQgetvalue(r.get(), 0, 2), "t") == 0;
  out.rolesExist = std::strcmp(PQgetvalue(r.get(), 0, 3), "t") == 0;
  if (!withPrivileges || out.superuser) return Status::Ok();

  std::vector<std::string> tables, privileges;
  bool sequence = false;
  for (const BatchPrivilege& p : batchPrivileges()) {
    if (p.sequence) {
      sequence = true;
      continue;
    }
    tables.push_back(lower(p.table));
    privileges.push_back(p.privilege);
  }
  r = query(c.get(), url,
            "SELECT upper(t.name), t.priv FROM unnest($1::text[], $2::text[]) WITH ORDINALITY "
            "AS t(name, priv, n) WHERE to_regclass(t.name) IS NOT NULL "
            "AND NOT has_table_privilege(to_regclass(t.name), t.priv) "
            "ORDER BY t.name <> 'acc', t.n",
            {textArray(tables), textArray(privileges)},
            "no se pudieron comprobar los privilegios del usuario", st);
  if (!r) return st;
  const std::string who = " para el usuario " + out.sessionUser + " del servidor";
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    out.missing.push_back("sin permiso " + std::string(PQgetvalue(r.get(), i, 1)) +
                          " sobre la tabla " + PQgetvalue(r.get(), i, 0) + who);
  }
  if (sequence) {
    r = query(c.get(), url,
              "SELECT s, NOT has_sequence_privilege(s, 'USAGE') FROM "
              "(SELECT pg_get_serial_sequence('rru', 'id') AS s) q WHERE s IS NOT NULL",
              {}, "no se pudieron comprobar los privilegios del usuario", st);
    if (!r) return st;
    if (PQntuples(r.get()) == 1 && std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0) {
      std::string name = PQgetvalue(r.get(), 0, 0);
      if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
      out.missing.push_back("sin permiso USAGE sobre la secuencia " + name +
                            " del registro de "
                            "errores" +
                            who);
    }
  }
  for (std::string& m : out.missing) m += rolesHint();
  return Status::Ok();
}

namespace {

// One run of `ech31 roles` inside its transaction. Each step asks the server what it holds,
// changes only what is missing and says each change, one line, in `changes`. A step that
// fails leaves its reason in `st` and returns false: the caller then rolls back (rollback()).
struct RolesRun {
  RolesRun(PGconn* c, const std::string& u, std::vector<std::string>& ch)
      : db(c),
        url(u),
        changes(ch),
        clerk(identifier(c, kClerkRole)),
        admin(identifier(c, kAdminRole)) {
    previous = PQsetNoticeReceiver(db, &RolesRun::onNotice, this);
  }
  // libpq's own receiver, put back, ignores its argument.
  ~RolesRun() { PQsetNoticeReceiver(db, previous, nullptr); }
  RolesRun(const RolesRun&) = delete;
  RolesRun& operator=(const RolesRun&) = delete;

  PGconn* db;
  const std::string& url;
  std::vector<std::string>& changes;
  Status st;
  const std::string fail = "no se pudieron crear los roles del servidor";
  const std::string clerk, admin;  // the two roles' names, quoted for a statement
  PQnoticeReceiver previous = nullptr;
  // The server's words when it ran a GRANT or REVOKE without doing it (the warnings
  // "privilege not granted" and "not revoked"); empty otherwise.
  std::string notDone;

  // A GRANT by a user who neither owns the object nor holds the right with its grant option
  // succeeds with a warning and gives nothing: that is a failure here, never a change made.
  static void onNotice(void* arg, const PGresult* res) {
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    if (!state || (std::strcmp(state, "01007") != 0 && std::strcmp(state, "01006") != 0)) return;
    const char* text = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    static_cast<RolesRun*>(arg)->notDone = text ? text : state;
  }

  // Runs `sql` without parameters; false (and `st`) when it failed or did not do what it says.
  bool exec(const std::string& sql) {
    notDone.clear();
    Result r(PQexec(db, sql.c_str()));
    if (!ok(r.get())) {
      st = failure(db, r.get(), url, fail);
      return false;
    }
    if (!notDone.empty()) {
      st = {kDatabaseError, fail + ": el servidor no aplicó «" + sql + "» porque el usuario " +
                                orEmpty(PQuser(db)) +
                                " del servidor no es dueño del objeto ni puede dar ese permiso (" +
                                maskSecrets(notDone, url) + ")"};
      return false;
    }
    return true;
  }
  // Runs `sql` with its text parameters; null (and `st`) when it failed.
  Result ask(const std::string& sql, const std::vector<std::string>& params) {
    return query(db, url, sql, params, fail, st);
  }
  // Ends the transaction undone; the reason of the failure that led here.
  Status rollback() {
    Result r(PQexec(db, "ROLLBACK"));
    return st;
  }

  bool checkRunner(std::string& database);
  bool makeRoles();
  bool adminAboveClerk();
  bool sessionActsAsOwner();
  bool databaseAndSchema(const std::string& database);
  bool ownTables(const std::vector<std::string>& names, std::vector<std::string>& present);
  bool ownSequence(std::string& sequence);
  bool clerkTables(const std::vector<std::string>& names, const std::vector<std::string>& present);
  bool clerkTable(const std::string& table,
                  const std::set<std::pair<std::string, std::string>>& held,
                  const std::set<std::pair<std::string, std::string>>& wanted);
  bool clerkSequence(const std::string& sequence);
};

// Who runs it may give the roles, and the database holds the dictionary; `database` is its
// name.
bool RolesRun::checkRunner(std::string& database) {
  Result r =
      ask("SELECT to_regclass('cig') IS NOT NULL, current_database(), session_user, "
          "rolsuper OR rolcreaterole OR CASE WHEN EXISTS (SELECT 1 FROM pg_roles "
          "WHERE rolname = $1) THEN pg_has_role(session_user, $1, 'MEMBER') ELSE "
          "false END FROM pg_roles WHERE rolname = session_user",
          {kAdminRole});
  if (!r) return false;
  if (std::strcmp(PQgetvalue(r.get(), 0, 3), "t") != 0) {
    st = {kDatabaseError,
          "solo un superusuario, un miembro de ech31_admin o un usuario con CREATEROLE dueño "
          "de las tablas da los roles del servidor: el usuario " +
              std::string(PQgetvalue(r.get(), 0, 2)) + " del servidor no lo es"};
    return false;
  }
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
    st = {kDatabaseError, "la base de datos " + maskUrl(url) +
                              " no tiene el diccionario; créelo primero con: ech31 init --db " +
                              maskUrl(url)};
    return false;
  }
  database = PQgetvalue(r.get(), 0, 1);
  return true;
}

// The roles, without login.
bool RolesRun::makeRoles() {
  for (const char* role : {kClerkRole, kAdminRole}) {
    Result r = ask("SELECT rolcanlogin FROM pg_roles WHERE rolname = $1", {role});
    if (!r) return false;
    if (PQntuples(r.get()) == 0) {
      if (!exec("CREATE ROLE " + identifier(db, role) + " NOLOGIN")) return false;
      changes.push_back(std::string("creado el rol ") + role + " (sin inicio de sesión)");
    } else if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0) {
      if (!exec("ALTER ROLE " + identifier(db, role) + " NOLOGIN")) return false;
      changes.push_back(std::string("el rol ") + role + " ya no puede iniciar sesión");
    }
  }
  return true;
}

// The administrator above the clerk, able to give the clerk's role to others.
bool RolesRun::adminAboveClerk() {
  Result r =
      ask("SELECT m.admin_option FROM pg_auth_members m WHERE m.roleid = $1::regrole "
          "AND m.member = $2::regrole",
          {kClerkRole, kAdminRole});
  if (!r) return false;
  if (PQntuples(r.get()) == 0 || std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
    if (!exec("GRANT " + clerk + " TO " + admin + " WITH ADMIN OPTION")) return false;
    changes.push_back(std::string(kAdminRole) + " es miembro de " + kClerkRole +
                      " y puede darlo a otros");
  }
  return true;
}

// Whoever runs this, when not a superuser, must be able to act as the owner it gives.
bool RolesRun::sessionActsAsOwner() {
  Result r =
      ask("SELECT rolsuper, pg_has_role(session_user, $1, 'MEMBER'), session_user FROM pg_roles "
          "WHERE rolname = session_user",
          {kAdminRole});
  if (!r) return false;
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0 &&
      std::strcmp(PQgetvalue(r.get(), 0, 1), "t") != 0) {
    if (!exec("GRANT " + admin + " TO SESSION_USER")) return false;
    changes.push_back("el usuario " + std::string(PQgetvalue(r.get(), 0, 2)) +
                      " del servidor es miembro de " + kAdminRole);
  }
  return true;
}

// The database and the tables' schema: every change is said first, then made.
bool RolesRun::databaseAndSchema(const std::string& database) {
  Result r =
      ask("SELECT has_database_privilege($1, current_database(), 'CONNECT'), "
          "has_database_privilege($2, current_database(), 'CONNECT'), "
          "has_schema_privilege($1, n.nspname, 'USAGE'), "
          "has_schema_privilege($2, n.nspname, 'USAGE'), "
          "has_schema_privilege($2, n.nspname, 'CREATE'), n.nspname "
          "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
          "WHERE c.oid = to_regclass('cig')",
          {kClerkRole, kAdminRole});
  if (!r) return false;
  const std::string schema = PQgetvalue(r.get(), 0, 5);
  const std::string qschema = identifier(db, schema), qdb = identifier(db, database);
  struct Need {
    int column;
    std::string sql, said;
  };
  const Need needs[] = {
      {0, "GRANT CONNECT ON DATABASE " + qdb + " TO " + clerk,
       std::string(kClerkRole) + ": CONNECT sobre la base de datos " + database},
      {1, "GRANT CONNECT ON DATABASE " + qdb + " TO " + admin,
       std::string(kAdminRole) + ": CONNECT sobre la base de datos " + database},
      {2, "GRANT USAGE ON SCHEMA " + qschema + " TO " + clerk,
       std::string(kClerkRole) + ": USAGE sobre el esquema " + schema},
      {3, "GRANT USAGE ON SCHEMA " + qschema + " TO " + admin,
       std::string(kAdminRole) + ": USAGE sobre el esquema " + schema},
      {4, "GRANT CREATE ON SCHEMA " + qschema + " TO " + admin,
       std::string(kAdminRole) + ": CREATE sobre el esquema " + schema},
  };
  std::vector<std::string> done;
  for (const Need& n : needs) {
    if (std::strcmp(PQgetvalue(r.get(), 0, n.column), "t") == 0) continue;
    done.push_back(n.sql);
    changes.push_back(n.said);
  }
  for (const std::string& sql : done) {
    if (!exec(sql)) return false;
  }
  return true;
}

// ech31_admin owns every table of `names` the database holds; `present` gets their labels,
// in the order of `names`.
bool RolesRun::ownTables(const std::vector<std::string>& names, std::vector<std::string>& present) {
  Result r =
      ask("SELECT upper(t.name), pg_get_userbyid(c.relowner) FROM unnest($1::text[]) "
          "WITH ORDINALITY AS t(name, n) JOIN pg_class c ON c.oid = to_regclass(t.name) "
          "ORDER BY t.n",
          {textArray(names)});
  if (!r) return false;
  std::vector<std::string> owned;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string label = PQgetvalue(r.get(), i, 0);
    present.push_back(label);
    if (std::strcmp(PQgetvalue(r.get(), i, 1), kAdminRole) != 0) {
      if (!exec("ALTER TABLE " + identifier(db, lower(label)) + " OWNER TO " + admin)) {
        return false;
      }
      owned.push_back(label);
    }
  }
  if (!owned.empty()) {
    changes.push_back(std::string(kAdminRole) + " es el dueño de " +
                      (owned.size() == 1 ? "la tabla " : "las tablas ") + listed(owned, ", "));
  }
  return true;
}

// ech31_admin owns the error log's sequence; `sequence` gets its name (empty: none).
bool RolesRun::ownSequence(std::string& sequence) {
  Result r =
      ask("SELECT s, pg_get_userbyid(c.relowner) FROM (SELECT pg_get_serial_sequence('rru', "
          "'id') AS s) q JOIN pg_class c ON c.oid = q.s::regclass",
          {});
  if (!r) return false;
  if (PQntuples(r.get()) == 1) {
    sequence = PQgetvalue(r.get(), 0, 0);
    if (std::strcmp(PQgetvalue(r.get(), 0, 1), kAdminRole) != 0) {
      // A sequence owned by its column follows its table's owner.
      if (!exec("ALTER SEQUENCE " + sequence + " OWNER TO " + admin)) return false;
      changes.push_back(std::string(kAdminRole) + " es el dueño de la secuencia " + sequence);
    }
  }
  return true;
}

// ech31_cajero gets exactly its list on the `present` tables.
bool RolesRun::clerkTables(const std::vector<std::string>& names,
                           const std::vector<std::string>& present) {
  // What the clerk holds now, granted to itself (not through PUBLIC or another role).
  Result r =
      ask("SELECT upper(t.name), a.privilege_type FROM unnest($1::text[]) AS t(name) "
          "JOIN pg_class c ON c.oid = to_regclass(t.name), aclexplode(c.relacl) a "
          "WHERE a.grantee = $2::regrole",
          {textArray(names), kClerkRole});
  if (!r) return false;
  std::set<std::pair<std::string, std::string>> held;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    held.insert({PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1)});
  }
  std::set<std::pair<std::string, std::string>> wanted;
  for (const BatchPrivilege& p : batchPrivileges()) {
    if (!p.sequence && std::find(present.begin(), present.end(), p.table) != present.end()) {
      wanted.insert({p.table, p.privilege});
    }
  }
  for (const std::string& table : present) {
    if (!clerkTable(table, held, wanted)) return false;
  }
  return true;
}

// One statement and one line a table, its privileges in the order of kTablePrivileges.
bool RolesRun::clerkTable(const std::string& table,
                          const std::set<std::pair<std::string, std::string>>& held,
                          const std::set<std::pair<std::string, std::string>>& wanted) {
  std::vector<std::string> grant, revoke;
  for (const char* privilege : kTablePrivileges) {
    const bool want = wanted.count({table, privilege}) > 0;
    const bool has = held.count({table, privilege}) > 0;
    if (want && !has) grant.push_back(privilege);
    if (has && !want) revoke.push_back(privilege);
  }
  const std::string qtable = identifier(db, lower(table));
  if (!grant.empty()) {
    if (!exec("GRANT " + listed(grant, ", ") + " ON TABLE " + qtable + " TO " + clerk)) {
      return false;
    }
    changes.push_back(std::string(kClerkRole) + ": " + listed(grant, ", ", " y ") +
                      " sobre la tabla " + table);
  }
  if (!revoke.empty()) {
    if (!exec("REVOKE " + listed(revoke, ", ") + " ON TABLE " + qtable + " FROM " + clerk)) {
      return false;
    }
    changes.push_back(std::string(kClerkRole) + ": retirado " + listed(revoke, ", ", " y ") +
                      " sobre la tabla " + table + " (una corrida no lo necesita)");
  }
  return true;
}

// ech31_cajero has USAGE on the error log's `sequence` (when the list asks for it and the
// sequence exists), and nothing else on it.
bool RolesRun::clerkSequence(const std::string& sequence) {
  const std::vector<BatchPrivilege>& list = batchPrivileges();
  const bool sequenceUsage =
      std::any_of(list.begin(), list.end(), [](const BatchPrivilege& p) { return p.sequence; });
  if (!sequenceUsage || sequence.empty()) return true;
  Result r =
      ask("SELECT a.privilege_type FROM pg_class c, aclexplode(c.relacl) a "
          "WHERE c.oid = $1::regclass AND a.grantee = $2::regrole",
          {sequence, kClerkRole});
  if (!r) return false;
  bool usage = false;
  std::vector<std::string> extra;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string p = PQgetvalue(r.get(), i, 0);
    if (p == "USAGE") {
      usage = true;
    } else {
      extra.push_back(p);
    }
  }
  if (!usage) {
    if (!exec("GRANT USAGE ON SEQUENCE " + sequence + " TO " + clerk)) return false;
    changes.push_back(std::string(kClerkRole) + ": USAGE sobre la secuencia " + sequence);
  }
  for (const std::string& p : extra) {
    if (!exec("REVOKE " + p + " ON SEQUENCE " + sequence + " FROM " + clerk)) return false;
    changes.push_back(std::string(kClerkRole) + ": retirado " + p + " sobre la secuencia " +
                      sequence);
  }
  return true;
}

}  // namespace

Status createServerRoles(const std::string& url, std::vector<std::string>& changes) {
  changes.clear();
  Status st;
  Conn c = connect(url, st);
  if (!c) return st;
  RolesRun run(c.get(), url, changes);
  if (!run.exec("BEGIN")) return run.st;
  std::string database, sequence;
  const std::vector<std::string> names = tableNames();
  std::vector<std::string> present;
  const bool given = run.checkRunner(database) && run.makeRoles() && run.adminAboveClerk() &&
                     run.sessionActsAsOwner() && run.databaseAndSchema(database) &&
                     run.ownTables(names, present) && run.ownSequence(sequence) &&
                     run.clerkTables(names, present) && run.clerkSequence(sequence);
  if (!given) return run.rollback();
  if (!run.exec("COMMIT")) return run.st;
  return Status::Ok();
}

Status setClerkMembership(const std::string& url, std::string_view user, bool member,
                          Membership& out) {
  Status st;
  Conn c = connect(url, st);
  if (!c) return st;
  PGconn* db = c.get();
  const std::string role = serverRoleOf(user);
  const std::string what = "no se pudo cambiar el rol " + std::string(kClerkRole) + " de " + role;
  Result r = query(db, url,
                   "SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1), "
                   "EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                   "WHERE g.rolname = $2 AND m.member = (SELECT oid FROM pg_roles WHERE rolname = "
                   "$1)), EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $2)",
                   {role, kClerkRole}, what, st);
  if (!r) return st;
  if (std::strcmp(PQgetvalue(r.get(), 0, 2), "t") != 0) {
    out = Membership::NoRoles;
    return Status::Ok();
  }
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
    out = Membership::NoRole;
    return Status::Ok();
  }
  const bool is = std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0;
  if (member) {
    if (is) {
      out = Membership::WasMember;
      return Status::Ok();
    }
    r = query(db, url, "GRANT " + identifier(db, kClerkRole) + " TO " + identifier(db, role), {},
              what, st);
    if (!r) return st;
    out = Membership::Added;
    return Status::Ok();
  }
  if (!is) {
    out = Membership::WasNot;
    return Status::Ok();
  }
  r = query(db, url, "SELECT count(*) FROM acc WHERE lower(rtrim(usuario)) = $1", {role}, what, st);
  if (!r) return st;
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "0") != 0) {
    out = Membership::Kept;
    return Status::Ok();
  }
  r = query(db, url, "REVOKE " + identifier(db, kClerkRole) + " FROM " + identifier(db, role), {},
            what, st);
  if (!r) return st;
  out = Membership::Removed;
  return Status::Ok();
}

}  // namespace ech31
