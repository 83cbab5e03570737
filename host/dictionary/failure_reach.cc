/*
 * Classifies a failed status by looking up its database code in one ordered table, which gives
 * both how far the failure reaches and the text that names its cause. The reach and the cause text
 * share one lookup, so they cannot disagree about a code. The test for a lost connection compares
 * codes directly instead, because it asks a narrower question than whether the failure lasts.
 */
#include "host/dictionary/failure_reach.h"

#include <array>
#include <string_view>

namespace ech31 {
namespace {

struct Reach {
  std::string_view state;  // a whole code, or a class when it ends with '*'
  FailureReach reach;
  // Cause text for the error log, filled for lasting entries and empty for passing ones.
  std::string_view what;
};

// First match wins: the passing codes of a class come before the class.
constexpr std::array kReaches = {
    // PostgreSQL (SQLSTATE).
    Reach{"40001", FailureReach::kThisReceipt, ""},  // serialization failure
    Reach{"40P01", FailureReach::kThisReceipt, ""},  // deadlock
    Reach{"55P03", FailureReach::kThisReceipt, ""},  // lock not available
    Reach{"57014", FailureReach::kThisReceipt, ""},  // statement timeout, cancelled
    Reach{"08*", FailureReach::kLasting, "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS"},
    Reach{"53100", FailureReach::kLasting, "LA BASE DE DATOS NO TIENE ESPACIO EN EL DISCO"},
    Reach{"53200", FailureReach::kLasting, "EL SERVIDOR DE LA BASE DE DATOS NO TIENE MEMORIA"},
    Reach{"53300", FailureReach::kLasting,
          "EL SERVIDOR DE LA BASE DE DATOS NO ADMITE MÁS CONEXIONES"},
    Reach{"53*", FailureReach::kLasting, "EL SERVIDOR DE LA BASE DE DATOS NO TIENE RECURSOS"},
    Reach{"57P01", FailureReach::kLasting,
          "EL SERVIDOR DE LA BASE DE DATOS CERRÓ LA CONEXIÓN POR ORDEN DE UN ADMINISTRADOR"},
    Reach{"57P02", FailureReach::kLasting, "EL SERVIDOR DE LA BASE DE DATOS SE DETUVO"},
    Reach{"57P03", FailureReach::kLasting,
          "EL SERVIDOR DE LA BASE DE DATOS NO ACEPTA CONEXIONES TODAVÍA"},
    Reach{"25006", FailureReach::kLasting, "LA BASE DE DATOS ES DE SOLO LECTURA"},
    Reach{"58*", FailureReach::kLasting,
          "ERROR DE LECTURA O ESCRITURA EN EL SERVIDOR DE LA BASE DE DATOS"},
    Reach{"XX001", FailureReach::kLasting, "LA BASE DE DATOS ESTÁ DAÑADA"},
    Reach{"XX002", FailureReach::kLasting, "LA BASE DE DATOS ESTÁ DAÑADA"},
    // SQLite (result code names).
    Reach{"SQLITE_BUSY", FailureReach::kThisReceipt, ""},
    Reach{"SQLITE_LOCKED", FailureReach::kThisReceipt, ""},
    Reach{"SQLITE_FULL", FailureReach::kLasting, "LA BASE DE DATOS NO TIENE ESPACIO EN EL DISCO"},
    Reach{"SQLITE_READONLY", FailureReach::kLasting, "LA BASE DE DATOS ES DE SOLO LECTURA"},
    Reach{"SQLITE_IOERR", FailureReach::kLasting,
          "ERROR DE LECTURA O ESCRITURA DEL ARCHIVO DE LA BASE DE DATOS"},
    Reach{"SQLITE_CANTOPEN", FailureReach::kLasting,
          "NO SE PUEDE ABRIR EL ARCHIVO DE LA BASE DE DATOS"},
    Reach{"SQLITE_CORRUPT", FailureReach::kLasting, "LA BASE DE DATOS ESTÁ DAÑADA"},
    Reach{"SQLITE_NOTADB", FailureReach::kLasting, "LA BASE DE DATOS ESTÁ DAÑADA"},
    Reach{"SQLITE_NOMEM", FailureReach::kLasting, "NO QUEDA MEMORIA"},
    Reach{"SQLITE_PERM", FailureReach::kLasting,
          "NO HAY PERMISO PARA ESCRIBIR EN LA BASE DE DATOS"},
};

// Returns the first matching entry, or null for a success, a failure without a database code, or a
// code not listed. The pointer leads into a constant table, so it stays valid.
const Reach* find(const Status& s) {
  if (s.ok() || s.state.empty()) return nullptr;
  for (const Reach& r : kReaches) {
    // A starred entry matches by prefix, any other only as a whole. "53100" stops at its own entry
    // and gets the disk text, while "53400" passes the three full 53 codes and matches "53*" by
    // its first two characters. Moving "53*" above them would hide their texts.
    const bool matches =
        r.state.ends_with('*')
            ? std::string_view(s.state).starts_with(r.state.substr(0, r.state.size() - 1))
            : s.state == r.state;
    if (matches) return &r;
  }
  return nullptr;
}

}  // namespace

FailureReach failureReach(const Status& s) {
  const Reach* r = find(s);
  // An unlisted code counts as passing, so a new lasting cause stops a batch only once it is in
  // the table. A success gives the same answer, so check ok() first where the difference matters.
  return r ? r->reach : FailureReach::kThisReceipt;
}

std::string lastingCauseText(const Status& s) {
  const Reach* r = find(s);
  return r && r->reach == FailureReach::kLasting ? std::string(r->what) : std::string();
}

bool connectionLost(const Status& s) {
  // 08001 and 08004: a connection that could not be opened (again), already waited for.
  if (s.state == "08001" || s.state == "08004") return false;
  // Narrower than kLasting: "08006" and "57P01" count as a lost connection, but "57P03" and
  // "53300" do not, though the table calls them lasting. The exclusions above must come first,
  // since "08001" also begins with "08".
  return s.state.starts_with("08") || s.state == "57P01" || s.state == "57P02";
}

}  // namespace ech31
