// The amount and date fields of a voucher: the routine amountFields, and the pure functions it
// applies to the receipt in CIG (voucher/amount_fields.cc).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "data/date_time.h"

namespace ech31 {

struct RunContext;

// The receipt's date texts (RPT.DIAPAG, MESPAG, ANOPAG), deposit date, amount in words on
// two lines (LINMNT1, LINMNT2, VLRLETRAS) and protected amount (VLRNET). An amount that
// cannot be shown whole, or that has no amount in words, fails the receipt (logged).
void amountFields(RunContext& ctx);

// Day, month and year of `d` in plain digits ("5", "3", "2021"); three empty texts for the
// empty date or a day number outside the calendar.
struct DateParts {
  std::string day, month, year;
};
DateParts dateParts(Date d);

// `s` centred in `width` characters; when the blanks do not split evenly the extra one goes
// to the right. A text of `width` characters or more is returned as it is.
std::string centerText(std::string_view s, size_t width);

// Why an amount cannot be shown whole in the 18 characters of VLRNET.
enum class AmountFault { None, NotANumber, Negative, TooLarge };

// VLRNET for `amount`: the "N$16.2" text (half a cent rounds away from zero), trimmed and
// centred in 18 characters, its blanks turned into asterisks and its "$" into a blank.
// Amounts of one thousand million or more do not fit the picture, and negative amounts or
// NaN are no receipt amount: they give nullopt and the fault, never a cut or wrong figure.
std::optional<std::string> protectedAmount(double amount, AmountFault* fault = nullptr);

}  // namespace ech31
