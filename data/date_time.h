// Stored dates and times of day.
//
// A DATE is a day number: day 1 is 28 December 1800, so 1 January 1801 is day 4; 0 means
// "no date". A TIME is hundredths of a second since midnight plus one; 0 means "no time".
// Conversions never depend on the locale. Dates from 1801-01-01 to 9999-12-31 are valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ech31 {

struct Date {
  int32_t day = 0;  // day number, 0 = no date
  bool operator==(const Date&) const = default;
};

struct Time {
  int32_t t = 0;  // hundredths of a second since midnight + 1, 0 = no time
  bool operator==(const Time&) const = default;
};

struct Ymd {
  int year = 0, month = 0, day = 0;
};

// Day number of a calendar date; nullopt when the date is not valid or out of range.
std::optional<int32_t> dayNumber(int year, int month, int day);
// Calendar date of a day number; nullopt for 0, negative or out-of-range numbers.
std::optional<Ymd> calendarDate(int32_t dayNumber);

// "YYYY-MM-DD" <-> Date. An empty text gives the empty date; a malformed one gives nullopt.
std::optional<Date> parseIsoDate(std::string_view s);
std::string isoDate(Date d);  // "" for the empty date or an out-of-range number

// "HH:MM:SS" <-> Time (whole seconds).
std::optional<Time> parseIsoTime(std::string_view s);
std::string isoTime(Time t);  // "" for the empty time

Date today();
Time timeOfDay();

}  // namespace ech31
