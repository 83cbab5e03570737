// The outcome of an operation that can fail, as it crosses a layer's boundary: a code and,
// when it failed, a message in Spanish for the user. The file layer, the accounting services
// and the platform (writers, report, printer, files, journal, fonts, windows) all return it;
// the procedure itself keeps reporting through its own error text and the error log.
//
// Codes below 100 are the file layer's (kept as the procedure inspects them); the platform's
// codes follow. A Status is a plain value: copy it, keep it, compare its code.
#pragma once

#include <string>

namespace ech31 {

// Error codes (0 = no error). The file layer's:
enum ErrorCode : int {
  kNoError = 0,
  kNotFound = 33,      // record not found
  kFileNotOpen = 37,   // the file has not been opened or marked as used
  kDuplicateKey = 40,  // an add or update would duplicate a unique key
  kNoRow = 43,         // next(): no row is left (also: no statement set)
  kBusy = 56,          // lock not obtained within the wait
  kBadStatement = 80,  // statement refused (not a single SELECT, unknown table or column...)
  kNotInTransaction = 81,
  kAlreadyInTransaction = 82,
  kDatabaseError = 90,  // any other failure of the database; errorText() says which
  kBadValue = 91,       // a stored value its field cannot take; errorText() names table,
                        // field, value and record (host/dictionary/sql/stored_value.h)
  // The platform's:
  kFileError = 100,     // a file could not be created, written, synced, read, replaced or
                        // removed; the message names the file and the system's reason
  kLayoutError = 101,   // a stored layout that cannot be read or used
  kRenderError = 102,   // a page that could not be drawn or encoded (PDF, WMF, PNG)
  kPrinterError = 103,  // the printer refused or lost a job
  kFontError = 104,     // the program's fonts cannot be found or read
  kWindowError = 105,   // windows cannot be shown: no display, or the desktop cannot be loaded
};

struct Status {
  int code = kNoError;
  std::string message;
  int osError = 0;  // the errno value behind a kFileError (0 otherwise)
  // The database's own code of a database failure, for telling a failure that outlasts the
  // receipt from one of the receipt alone (host/dictionary/failure_reach.h): the SQLSTATE on
  // PostgreSQL ("53100"), the result code's name on SQLite ("SQLITE_FULL"); empty otherwise.
  std::string state{};
  bool ok() const { return code == kNoError; }
  static Status Ok() { return {}; }
};

}  // namespace ech31
