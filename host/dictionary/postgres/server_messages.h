// What a failure of the PostgreSQL server or of its library means, in Spanish. The clerk reads
// the Spanish; the server's own text is kept after it, in parentheses, so the error log keeps
// the truth. One table (server_messages.cc) gives the meaning of each SQLSTATE; a failed
// connection, which has none, is read by the library's message.
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

// A statement the server refused.
struct ServerFault {
  std::string sqlstate;    // "42501"; empty when the library failed without the server
  std::string primary;     // the server's message ("permission denied for table acc")
  std::string detail;      // its DETAIL line, when any
  std::string privilege;   // what the statement needed of its table: SELECT, INSERT, UPDATE,
                           // DELETE (empty: not known)
  std::string serverUser;  // the user of the session on the server
};

// The fault in the error log's style: upper-case Spanish, names (tables in their labels,
// users, sequences) as they are, then "(servidor: PRIMARY; DETAIL)". A missing privilege names
// it, its object and the user: "SIN PERMISO INSERT SOBRE LA TABLA ACC PARA EL USUARIO ana DEL
// SERVIDOR (servidor: permission denied for table acc)".
std::string serverFaultText(const ServerFault& f);

// The upper-case Spanish meaning of a SQLSTATE alone ("EL DISCO DEL SERVIDOR ESTÁ LLENO"):
// its own line of the table, else its class's, else a general one.
std::string_view sqlstateMeaning(std::string_view sqlstate);

// Whether the SQLSTATE is a missing privilege (42501).
bool isPrivilegeFault(std::string_view sqlstate);

// A connection that could not be made: the library's message and what was asked for.
struct ConnectionFault {
  std::string message;  // PQerrorMessage
  std::string host, port, user, database;
};

// A lower-case Spanish sentence for the user: "el servidor rechazó la contraseña del usuario
// ana", "no se pudo llegar al servidor 127.0.0.1:5432 (no está en marcha o no acepta
// conexiones en ese puerto)", "la base de datos db1 no existe en el servidor", "el servidor no
// admite más conexiones por ahora"... An unknown message gives a general sentence with the
// library's text after it in parentheses.
std::string connectionFaultText(const ConnectionFault& f);

}  // namespace ech31
