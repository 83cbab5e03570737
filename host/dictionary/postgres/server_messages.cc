/*
 * Turns what PostgreSQL or libpq reports about a failure into one Spanish sentence for the user. A
 * failed statement goes through serverFaultText, which chooses the text by SQLSTATE, or by the
 * object named in the server's message when a privilege is missing, and then quotes the server's
 * own words. A failed connection goes through connectionFaultText, which has only the message to
 * go by and looks for known English phrases in it, the first match winning. Nothing here keeps
 * state or calls the server, so the functions can be called in any order.
 */
#include "host/dictionary/postgres/server_messages.h"

#include <cctype>
#include <string>

namespace ech31 {
namespace {

// The meaning of each SQLSTATE that a run, `init` or an administrator's command can meet. A
// code of two characters stands for its whole class, for the codes not listed.
struct Meaning {
  const char* sqlstate;
  const char* text;
};

// Full codes and class codes can stand in any order, because sqlstateMeaning looks through the
// whole table for the exact code before it tries the class. An unlisted 22012, for example, gets
// the text of "22".
constexpr Meaning kMeanings[] = {
    {"42501", "SIN PERMISO PARA ESTA OPERACIÓN"},
    {"55P03", "SE AGOTÓ LA ESPERA DE UN BLOQUEO: OTRA TRANSACCIÓN TIENE EL REGISTRO"},
    {"57014", "LA SENTENCIA SE CANCELÓ: SE AGOTÓ SU TIEMPO DE ESPERA"},
    {"40P01", "BLOQUEO MUTUO CON OTRA TRANSACCIÓN: EL SERVIDOR CANCELÓ ESTA"},
    {"40001", "CONFLICTO CON OTRA TRANSACCIÓN AL MISMO TIEMPO (SERIALIZACIÓN)"},
    {"53100", "EL DISCO DEL SERVIDOR ESTÁ LLENO"},
    {"53200", "EL SERVIDOR SE QUEDÓ SIN MEMORIA"},
    {"53300", "EL SERVIDOR NO ADMITE MÁS CONEXIONES"},
    {"53", "AL SERVIDOR LE FALTAN RECURSOS"},
    {"23505", "YA EXISTE UN REGISTRO CON ESA CLAVE"},
    {"23502", "FALTA UN VALOR OBLIGATORIO"},
    {"23503", "EL REGISTRO SE REFIERE A OTRO QUE NO EXISTE, O OTRO SE REFIERE A ÉL"},
    {"23514", "UN VALOR NO CUMPLE UNA REGLA DE LA TABLA"},
    {"23", "EL REGISTRO NO CUMPLE UNA REGLA DE LA TABLA"},
    {"22001", "UN TEXTO ES MÁS LARGO QUE SU COLUMNA"},
    {"22003", "UN NÚMERO ESTÁ FUERA DEL RANGO DE SU COLUMNA"},
    {"22007", "UNA FECHA U HORA NO TIENE UNA FORMA VÁLIDA"},
    {"22008", "UNA FECHA U HORA ESTÁ FUERA DE RANGO"},
    {"22P02", "UN VALOR NO TIENE LA FORMA DE SU COLUMNA"},
    {"22", "UN VALOR NO ES VÁLIDO PARA SU COLUMNA"},
    {"42P01", "LA TABLA NO EXISTE (CRÉELA CON ech31 init)"},
    {"42703", "UNA COLUMNA NO EXISTE"},
    {"42601", "LA SENTENCIA TIENE UN ERROR DE SINTAXIS"},
    {"42883", "UNA FUNCIÓN U OPERADOR NO EXISTE PARA ESOS VALORES"},
    {"42704", "UN OBJETO DEL SERVIDOR NO EXISTE"},
    {"42710", "UN OBJETO DEL SERVIDOR YA EXISTE"},
    {"42P07", "LA TABLA YA EXISTE"},
    {"42", "LA SENTENCIA NO ES VÁLIDA PARA ESTA BASE DE DATOS"},
    {"25P02", "LA TRANSACCIÓN YA HABÍA FALLADO: SE DESHACE"},
    {"25006", "LA BASE DE DATOS SOLO ADMITE LECTURAS"},
    {"25", "LA TRANSACCIÓN NO ESTÁ EN UN ESTADO VÁLIDO"},
    {"57P01", "EL SERVIDOR SE ESTÁ DETENIENDO (ORDEN DEL ADMINISTRADOR)"},
    {"57P02", "EL SERVIDOR SE DETUVO POR UNA FALLA"},
    {"57P03", "EL SERVIDOR AÚN NO ACEPTA CONEXIONES"},
    {"57", "EL ADMINISTRADOR DEL SERVIDOR INTERVINO"},
    {"08", "SE PERDIÓ LA COMUNICACIÓN CON EL SERVIDOR"},
    {"28P01", "EL SERVIDOR RECHAZÓ LA CONTRASEÑA"},
    {"28", "EL SERVIDOR NO ACEPTÓ AL USUARIO"},
    {"3D000", "LA BASE DE DATOS NO EXISTE"},
    {"0A", "EL SERVIDOR NO ADMITE ESTA OPERACIÓN"},
    {"58030", "ERROR DE ENTRADA Y SALIDA EN EL DISCO DEL SERVIDOR"},
    {"58", "ERROR DEL SISTEMA DEL SERVIDOR"},
    {"XX", "ERROR INTERNO DEL SERVIDOR"},
};

// For a code whose class is not listed either; kNoServer is for a fault that carries no code at
// all.
constexpr const char* kGeneral = "EL SERVIDOR RECHAZÓ LA OPERACIÓN";
constexpr const char* kNoServer = "FALLÓ LA COMUNICACIÓN CON EL SERVIDOR";

std::string upperAscii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // the bytes of accented letters can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The name after `prefix` in `text`, without the quotes the server may put around it
// ("permission denied for table acc" -> "acc"); empty when `prefix` is not there.
std::string nameAfter(std::string_view text, std::string_view prefix) {
  // The first occurrence counts, so a prefix has to be specific enough not to match earlier in the
  // message.
  const size_t at = text.find(prefix);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + prefix.size());
  // A quoted name runs to the next quote and may hold blanks; if no closing quote follows, the
  // rest of the text is taken.
  if (!rest.empty() && rest[0] == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  // An unquoted name ends at a blank, a comma or a semicolon, or with the text.
  size_t end = 0;
  while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])) &&
         rest[end] != ',' && rest[end] != ';')
    ++end;
  return std::string(rest.substr(0, end));
}

// A missing privilege, named with its object (the server says only which object).
std::string privilegeText(const ServerFault& f) {
  const std::string user = " PARA EL USUARIO " + f.serverUser + " DEL SERVIDOR";
  const std::string p = f.privilege.empty() ? "" : " " + f.privilege;
  // An empty name means the phrase is not there, and the next one is tried. With privilege SELECT,
  // "permission denied for table acc" gives "SIN PERMISO SELECT SOBRE LA TABLA ACC" followed by
  // the user.
  if (std::string t = nameAfter(f.primary, "permission denied for table "); !t.empty()) {
    return "SIN PERMISO" + p + " SOBRE LA TABLA " + upperAscii(t) + user;
  }
  // USAGE is named here whatever f.privilege holds, since that field is not consulted for
  // sequences.
  if (std::string s = nameAfter(f.primary, "permission denied for sequence "); !s.empty()) {
    return "SIN PERMISO USAGE SOBRE LA SECUENCIA " + s + user;
  }
  if (std::string s = nameAfter(f.primary, "permission denied for schema "); !s.empty()) {
    return "SIN PERMISO SOBRE EL ESQUEMA " + s + user;
  }
  if (std::string d = nameAfter(f.primary, "permission denied for database "); !d.empty()) {
    return "SIN PERMISO SOBRE LA BASE DE DATOS " + d + user;
  }
  if (std::string t = nameAfter(f.primary, "must be owner of table "); !t.empty()) {
    return "EL USUARIO " + f.serverUser + " DEL SERVIDOR NO ES DUEÑO DE LA TABLA " + upperAscii(t) +
           " (SOLO ech31_admin CAMBIA EL DICCIONARIO)";
  }
  if (std::string r = nameAfter(f.primary, "admin option on role "); !r.empty()) {
    return "EL USUARIO " + f.serverUser + " DEL SERVIDOR NO PUEDE DAR NI QUITAR EL ROL " + r;
  }
  // This message carries no object name to extract, so the phrase itself is searched for.
  if (f.primary.find("permission denied to create role") != std::string::npos) {
    return "EL USUARIO " + f.serverUser + " DEL SERVIDOR NO PUEDE CREAR ROLES";
  }
  return "SIN PERMISO" + p + " PARA ESTA OPERACIÓN" + user;
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// The library's message on one line: its lines joined, blanks and tabs collapsed.
std::string oneLine(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\t' || c == ' ' || c == '\r') {
      // The blank is only noted here and written before the next visible character, so leading and
      // trailing blanks vanish: "  a \n b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string_view sqlstateMeaning(std::string_view sqlstate) {
  if (sqlstate.empty()) return kNoServer;
  for (const Meaning& m : kMeanings) {
    if (sqlstate == m.sqlstate) return m.text;
  }
  // Second pass, by class: 23P01 has no row of its own and takes the text of "23", while 23505 was
  // already answered above.
  for (const Meaning& m : kMeanings) {
    if (std::string_view(m.sqlstate).size() == 2 && sqlstate.substr(0, 2) == m.sqlstate) {
      return m.text;
    }
  }
  return kGeneral;
}

bool isPrivilegeFault(std::string_view sqlstate) {
  return sqlstate == "42501";
}

std::string serverFaultText(const ServerFault& f) {
  std::string text =
      isPrivilegeFault(f.sqlstate) ? privilegeText(f) : std::string(sqlstateMeaning(f.sqlstate));
  std::string server = oneLine(f.primary);
  // The separator appears only between two texts: primary "a" and detail "b" end as "(servidor: a;
  // b)", and a detail alone has no leading semicolon.
  if (!f.detail.empty()) server += (server.empty() ? "" : "; ") + oneLine(f.detail);
  if (!server.empty()) text += " (servidor: " + server + ")";
  return text;
}

// The order of the tests is part of the result. libpq can join the failures of several addresses
// in one message, and the earliest test that matches decides the text.
std::string connectionFaultText(const ConnectionFault& f) {
  const std::string& m = f.message;
  const std::string user = f.user.empty() ? "" : " " + f.user;
  // An empty host or one starting with a slash, a socket directory, is shown as local. Host "db1"
  // with port "5432" gives "db1:5432"; "/tmp" with the same port gives "local del puerto 5432".
  const std::string where =
      f.host.empty() || f.host[0] == '/'
          ? (f.port.empty() ? std::string("local") : "local del puerto " + f.port)
          : f.host + (f.port.empty() ? "" : ":" + f.port);
  if (contains(m, "password authentication failed")) {
    return "el servidor rechazó la contraseña del usuario" + user;
  }
  if (contains(m, "no password supplied")) {
    return "el servidor pide la contraseña del usuario" + user +
           " y no se dio ninguna (póngala en ~/.pgpass, en un archivo de servicio o en "
           "PGPASSWORD; nunca en la orden)";
  }
  if (contains(m, "Peer authentication failed") || contains(m, "Ident authentication failed")) {
    return "el servidor no reconoce a esta cuenta del sistema como el usuario" + user;
  }
  // Must stay after the password, Peer and Ident tests, whose phrases also contain "authentication
  // failed" and would otherwise get this broader text.
  if (contains(m, "no pg_hba.conf entry") || contains(m, "authentication failed")) {
    return "el servidor no admite al usuario" + user + " desde esta máquina en esa base de datos";
  }
  // The test includes the opening quote so that only a named database matches; the prefix given to
  // nameAfter leaves it out, since nameAfter strips the quotes itself.
  if (contains(m, "does not exist") && contains(m, "database \"")) {
    return "la base de datos " + nameAfter(m, "database ") + " no existe en el servidor " + where;
  }
  if (contains(m, "does not exist") && contains(m, "role \"")) {
    return "el usuario " + nameAfter(m, "role ") + " no existe en el servidor " + where;
  }
  if (contains(m, "permission denied for database")) {
    return "el usuario" + user + " no tiene permiso CONNECT sobre la base de datos " +
           nameAfter(m, "permission denied for database ");
  }
  if (contains(m, "too many clients") || contains(m, "too many connections") ||
      contains(m, "connection slots are reserved")) {
    return "el servidor no admite más conexiones por ahora; inténtelo de nuevo en un momento";
  }
  if (contains(m, "the database system is starting up") ||
      contains(m, "the database system is shutting down") ||
      contains(m, "the database system is in recovery mode") ||
      contains(m, "the database system is not yet accepting connections")) {
    return "el servidor " + where +
           " está arrancando o deteniéndose; inténtelo de nuevo en un "
           "momento";
  }
  if (contains(m, "could not translate host name")) {
    return "no se encontró el servidor " + nameAfter(m, "host name ") +
           " (el nombre no corresponde a ninguna máquina)";
  }
  // "No such file or directory" belongs here because it is what a local connection reports when
  // the server's socket file does not exist.
  if (contains(m, "Connection refused") || contains(m, "No such file or directory") ||
      contains(m, "could not connect") || contains(m, "No route to host") ||
      contains(m, "Network is unreachable") || contains(m, "timeout expired") ||
      contains(m, "Connection timed out")) {
    return "no se pudo llegar al servidor " + where +
           " (no está en marcha o no acepta conexiones en ese puerto)";
  }
  if (contains(m, "server closed the connection") || contains(m, "could not receive data") ||
      contains(m, "could not send data")) {
    return "el servidor " + where + " cortó la conexión al abrirla";
  }
  if (contains(m, "definition of service")) {
    return "no se encontró el servicio " + nameAfter(m, "definition of service ") +
           " en el archivo de servicios (~/.pg_service.conf, el que nombra PGSERVICEFILE o el "
           "pg_service.conf del sistema)";
  }
  // The library's message is quoted in the answer because it tells which part of the address was
  // refused.
  if (contains(m, "invalid URI") || contains(m, "invalid connection option") ||
      contains(m, "invalid integer value") || contains(m, "invalid port number") ||
      contains(m, "in connection info string") || contains(m, "IPv6 host address") ||
      contains(m, "invalid percent-encoded") || contains(m, "unterminated quoted string") ||
      contains(m, "invalid sslmode")) {
    return "la dirección de la base de datos no es válida (" + oneLine(m) + ")";
  }
  if (contains(m, "out of memory")) return "no hay memoria para abrir la conexión";
  // A message with none of the phrases above, one in another language included, is still shown
  // whole, on one line.
  return "el servidor no aceptó la conexión (" + oneLine(m) + ")";
}

}  // namespace ech31
