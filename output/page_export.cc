#include "output/page_export.h"

#include <cstdio>

#include "data/text.h"

namespace ech31 {

// %03d sets a minimum width, not a maximum: 7 gives "007" and 1000 gives "1000". The buffer has
// room for any 32-bit int.
std::string pageCopyName(std::string_view stem, int k) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", k);
  return std::string(trimRight(stem)) + digits + ".wmf";
}

namespace {

// The index: its header line, then the name of every copy.
void writeIndex(PageExportResult& result, TextFile& asc4, const std::string& base) {
  // An older index is removed before the new one is created. The results of the first open and of
  // the removal are not examined; creation and the reopening decide whether lines are written.
  asc4.NOMBRE = base + ".wkv";
  asc4.open(kModeReadWriteDenyWrite);
  asc4.close();
  asc4.remove();
  asc4.create();
  const bool created = asc4.errorCode() == 0;
  std::string createError = asc4.errorText();
  asc4.close();
  asc4.open(kModeReadWriteDenyWrite);
  if (!created || asc4.errorCode() != 0) {
    result.problems.push_back(!created ? createError : asc4.errorText());
    asc4.close();
    return;
  }
  // Keeps the first failure only, while the remaining lines are still attempted, so a bad index
  // yields one message rather than one per page.
  std::string addError;
  asc4.STRING = std::string(kPageIndexHeader);
  asc4.add();
  if (asc4.errorCode() != 0) addError = asc4.errorText();
  for (int j = 1; j <= result.kept; ++j) {
    asc4.STRING = pageCopyName(base, j);
    asc4.add();
    if (asc4.errorCode() != 0 && addError.empty()) addError = asc4.errorText();
  }
  asc4.close();
  if (!addError.empty()) result.problems.push_back(addError);
}

}  // namespace

PageExportResult exportPageImages(const Queue<QPREVIEWEntry>& qpreview, TextFile& asc4,
                                  std::string_view stem) {
  PageExportResult result;
  const std::string base(trimRight(stem));
  const size_t n = qpreview.count();
  int failedCopies = 0;
  for (size_t i = 1; i <= n; ++i) {
    asc4.NOMBRE = qpreview.get(i)->FILENAME.trimmed();
    asc4.open(kModeReadOnlyDenyAll);
    // A page image that is not there was never written, and one held by another opener is
    // left to it; one that cannot be read for any other reason is a page lost, said like a
    // failed copy.
    std::string unreadable;
    if (asc4.errorCode() == kTextFileNotFound || asc4.errorCode() == kTextFileInUse) {
      asc4.close();
      continue;
    }
    if (asc4.errorCode() != 0) unreadable = asc4.errorText();
    const int64_t size = unreadable.empty() ? asc4.bytes() : -1;
    if (unreadable.empty() && asc4.errorCode() != 0) unreadable = asc4.errorText();
    if (size == 0 && unreadable.empty()) {
      asc4.close();
      continue;
    }
    asc4.close();
    ++result.kept;
    const std::string to = pageCopyName(base, result.kept);
    if (unreadable.empty()) asc4.copy(to);
    if (!unreadable.empty() || asc4.errorCode() != 0) {
      if (failedCopies++ == 0)
        result.problems.push_back(unreadable.empty() ? asc4.errorText() : unreadable);
    }
  }
  // One message for the copies: the first failure, and how many more failed after it.
  if (failedCopies > 1) {
    result.problems.front() += " (y " + std::to_string(failedCopies - 1) +
                               (failedCopies == 2 ? " copia más tampoco se pudo escribir)"
                                                  : " copias más tampoco se pudieron escribir)");
  }
  if (result.kept == 0) return result;
  writeIndex(result, asc4, base);
  // The copies and the index reach the disk together, once.
  asc4.sync();
  if (asc4.errorCode() != 0) result.problems.push_back(asc4.errorText());
  return result;
}

}  // namespace ech31
