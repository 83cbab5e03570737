/*
 * Small helpers that turn statuses, amounts, numbers and dates into the texts used in log lines
 * and record fields. The amount texts meet in centsText, the date texts in datePart.
 */
#include "host/accounting/service_support.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "data/date_time.h"
#include "data/money.h"
#include "data/picture.h"
#include "data/shared_values.h"

namespace ech31::accounting {

uint8_t logLine(Dictionary& dict, std::string_view text) {
  dict.files().use(FileId::RRU);
  dict.addLogLine(text);
  return 1;
}

std::string reasonText(const Status& st) {
  return st.code == kBadValue ? st.message : toUpperKeepingPaths(st.message);
}

Status useFiles(Dictionary& dict, std::initializer_list<FileId> files, std::string_view who) {
  // Stops at the first file that fails; the ones before it stay marked as used.
  for (FileId f : files) {
    Status st = dict.files().use(f);
    if (!st.ok()) {
      logLine(dict, std::string(who) + ": NO SE PUEDE ABRIR EL ARCHIVO " + fileLabel(f) + " (" +
                        reasonText(st) + ")");
      return st;
    }
  }
  return Status::Ok();
}

std::string centsText(int64_t cents) {
  std::string s = formatPicture("N24.2", static_cast<double>(cents) / 100.0);
  return std::string(trimLeft(s));
}

std::string amountText(double v) {
  // Reached past this line only by values with no cents: NaN, the infinities, or a finite number
  // toCents refuses, which is shown by its digits.
  if (auto c = toCents(v)) return centsText(*c);
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INFINITO" : "INFINITO";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no closing zero, so the end pointer bounds the text.
  return std::string(buf, res.ptr);
}

std::string voucherNumberText(int32_t n) {
  char buf[16];
  // Pads with zeros, so 42 gives "00000042"; a number over eight digits would come out wider, not
  // cut.
  std::snprintf(buf, sizeof buf, "%08d", static_cast<int>(n));
  return buf;
}

namespace {
// `which` picks the part: 0 the year in four digits, 1 the month and 2 the day in two. A day
// number without a calendar date gives an empty text.
std::string datePart(int32_t dayNumber, int which) {
  auto ymd = calendarDate(dayNumber);
  if (!ymd) return "";
  char buf[8];
  if (which == 0) std::snprintf(buf, sizeof buf, "%04d", ymd->year);
  if (which == 1) std::snprintf(buf, sizeof buf, "%02d", ymd->month);
  if (which == 2) std::snprintf(buf, sizeof buf, "%02d", ymd->day);
  return buf;
}
}  // namespace

std::string yearText(int32_t dayNumber) {
  return datePart(dayNumber, 0);
}
std::string monthText(int32_t dayNumber) {
  return datePart(dayNumber, 1);
}
std::string dayText(int32_t dayNumber) {
  return datePart(dayNumber, 2);
}

std::string currentUser() {
  return shared()([](SharedValues& v) { return v.GLO.USUARIO.trimmed(); });
}

}  // namespace ech31::accounting
