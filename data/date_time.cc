/*
 * Converts between calendar dates, day numbers, clock times and their ISO text. Dates pass through
 * a count of days from 1970-01-01, shifted by a fixed epoch to give the stored number. Times are
 * stored as hundredths of a second since midnight plus one. Parsing reports bad input as nullopt,
 * while formatting gives empty text for a value it cannot show.
 */
#include "data/date_time.h"

#include <chrono>
#include <ctime>

namespace ech31 {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 1 May the month index is 2 and (153 * 2 + 2) / 5 is 61, the days of
  // March and April.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Ymd civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // Indexes 0 to 9 are March to December; 10 and 11 are January and February, which is why the
  // next line adds a year for them.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Ymd{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

const int64_t kEpoch = daysFromCivil(1800, 12, 28) - 1;  // day 1 = 1800-12-28

bool validYmd(int y, int m, int d) {
  if (y < 1801 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dim = kDays[m - 1];
  // Century years need the 400 rule: 1900 keeps 28 days, 2000 gets 29.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
  return d <= dim;
}

// Accepts ASCII digits only, with no sign or blank. `out` may hold a partial number on failure, so
// use it only after true.
bool digits(std::string_view s, size_t from, size_t n, int& out) {
  if (from + n > s.size()) return false;
  out = 0;
  for (size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// `n` digits of `v` (zero-padded) at `p`.
void putDigits(char* p, int v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

std::optional<int32_t> dayNumber(int year, int month, int day) {
  if (!validYmd(year, month, day)) return std::nullopt;
  return static_cast<int32_t>(
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
}

std::optional<Ymd> calendarDate(int32_t n) {
  if (n < 4) return std::nullopt;  // before 1801-01-01
  Ymd r = civilFromDays(kEpoch + n);
  if (r.year > 9999) return std::nullopt;
  return r;
}

std::optional<Date> parseIsoDate(std::string_view s) {
  if (s.empty()) return Date{};
  int y, m, d;
  // The length is tested first so that the indexes are in range. Text after the tenth character is
  // ignored: "2024-05-06 10:00" is read as 2024-05-06.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, m) ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  auto n = dayNumber(y, m, d);
  if (!n) return std::nullopt;
  return Date{*n};
}

std::string isoDate(Date d) {
  auto c = calendarDate(d.day);
  if (!c) return "";
  std::string s = "0000-00-00";  // calendarDate gives years 1801 to 9999 only
  putDigits(&s[0], c->year, 4);
  putDigits(&s[5], c->month, 2);
  putDigits(&s[8], c->day, 2);
  return s;
}

std::optional<Time> parseIsoTime(std::string_view s) {
  if (s.empty()) return Time{};
  int h, m, sec;
  if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !digits(s, 0, 2, h) || !digits(s, 3, 2, m) ||
      !digits(s, 6, 2, sec) || h > 23 || m > 59 || sec > 59)
    return std::nullopt;
  // The added 1 leaves 0 free for no time: midnight is 1, and 01:02:03 is 3723 seconds, stored as
  // 372301.
  return Time{(h * 3600 + m * 60 + sec) * 100 + 1};
}

std::string isoTime(Time t) {
  if (t.t <= 0) return "";
  // `cs` holds whole seconds: 372301 gives 3723, shown as 01:02:03.
  int cs = (t.t - 1) / 100;
  std::string s = "00:00:00";
  putDigits(&s[0], (cs / 3600) % 24, 2);
  putDigits(&s[3], (cs / 60) % 60, 2);
  putDigits(&s[6], cs % 60, 2);
  return s;
}

Date today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the local `tm`, where localtime would use a buffer shared between calls.
  localtime_r(&now, &tm);
  return Date{dayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).value_or(0)};
}

Time timeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Time{(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 100 + 1};
}

}  // namespace ech31
