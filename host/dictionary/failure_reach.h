// How far a database failure reaches: the receipt that met it alone, or every receipt after
// it (the batch must stop). One table, from the failure's code and the database's own code
// (`Status::state`), decides it for both backends.
//
// Lasting (every receipt after it would fail the same way): the connection lost or not
// opened again, the disk full, the database read-only, out of memory, too many connections,
// the server shutting down, an input or output error, a damaged file. Passing (the receipt
// alone): a lock or busy timeout, a serialization failure, a deadlock, a duplicate key, a
// refused statement, a stored value its field cannot take, and every failure the table does
// not name.
#pragma once

#include <string>

#include "data/status.h"

namespace ech31 {

enum class FailureReach { kThisReceipt, kLasting };

FailureReach failureReach(const Status& s);

// What a lasting failure is, in upper-case Spanish for the error log ("LA BASE DE DATOS NO
// TIENE ESPACIO EN EL DISCO"); empty for a passing one.
std::string lastingCauseText(const Status& s);

// Whether the failure is the loss of an open connection (the file layer opens it again
// before the next transaction, waiting a bounded time): a receipt cut by it is tried once
// more. A connection that could not be opened (again) is not: the layer waited already.
bool connectionLost(const Status& s);

}  // namespace ech31
