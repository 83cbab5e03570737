// What the command line needs of the database besides the procedure: connecting with a clear
// message, telling whether a SQLite database exists, and the login name of the account.
#pragma once

#include <memory>
#include <string>

#include "host/dictionary/file_layer.h"

namespace ech31::cli {

// The file path of a SQLite URL (a plain path or "sqlite:PATH"); empty for PostgreSQL.
std::string sqlitePath(const std::string& url);

// Connects; on failure returns nullptr and a Spanish message in `error`. With
// `mustExist`, a SQLite file must already be a database holding the tables of ech31: one
// that does not exist, is empty, is not a SQLite database or is another program's is
// refused, and is looked at read-only before, so it stays unchanged.
std::unique_ptr<FileLayer> openDatabase(const std::string& url, bool mustExist, std::string& error);

// The login name of the account running the command (from the real user id).
std::string loginName();
bool runningAsRoot();

// Message for a failed status: the text, or the code when there is none.
std::string statusText(const Status& st);

}  // namespace ech31::cli
