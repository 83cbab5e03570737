/*
 * Joins a caller's phrase to the system's reason and keeps the errno value in the Status, where
 * errnoOf() finds it.
 */
#include "platform/files/file_messages.h"

#include "data/os_error.h"

namespace ech31 {

std::string fileErrorText(int err) {
  return osErrorText(err);
}

Status fileError(std::string what, int err) {
  Status s{kFileError, std::move(what) + ": " + fileErrorText(err)};
  s.osError = err;
  return s;
}

int errnoOf(const Status& status) {
  return status.code == kFileError ? status.osError : 0;
}

}  // namespace ech31
