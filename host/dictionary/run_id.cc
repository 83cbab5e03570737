/*
 * Accepts a run identifier of 1 to 100 ASCII letters, digits, hyphens or underscores; 101
 * characters or one space fail.
 */
#include <algorithm>

#include "host/dictionary/file_layer.h"

namespace ech31 {

bool runIdUsable(std::string_view runId) {
  if (runId.empty() || runId.size() > 100) return false;
  return std::all_of(runId.begin(), runId.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace ech31
