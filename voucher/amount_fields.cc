// Amount and date fields: date texts, deposit date, amount in words and protected amount.
#include "voucher/amount_fields.h"

#include <string>

#include "data/money.h"
#include "data/picture.h"
#include "voucher/error_log.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// One million million: the first amount the amount in words cannot word.
constexpr int64_t kFirstCentsTooLarge = 100'000'000'000'000;
constexpr size_t kProtectedWidth = 18;

std::string faultMessage(AmountFault fault, std::string_view key) {
  switch (fault) {
    case AmountFault::NotANumber:
      return "ERROR VALOR NO NUMÉRICO EN RECIBO " + std::string(key);
    case AmountFault::Negative:
      return "ERROR VALOR NEGATIVO EN RECIBO " + std::string(key);
    case AmountFault::TooLarge:
      return "ERROR VALOR DEMASIADO GRANDE PARA EL COMPROBANTE EN RECIBO " + std::string(key);
    case AmountFault::None:
      break;
  }
  return {};
}

}  // namespace

DateParts dateParts(Date d) {
  const std::optional<Ymd> ymd = d.day > 0 ? calendarDate(d.day) : std::nullopt;
  if (!ymd) return {};
  return {std::to_string(ymd->day), std::to_string(ymd->month), std::to_string(ymd->year)};
}

std::string centerText(std::string_view s, size_t width) {
  const size_t n = charCount(s);
  if (n >= width) return std::string(s);
  const size_t left = (width - n) / 2;
  return std::string(left, ' ') + std::string(s) + std::string(width - n - left, ' ');
}

std::optional<std::string> protectedAmount(double amount, AmountFault* fault) {
  AmountFault found = AmountFault::None;
  const std::optional<int64_t> cents = toCents(amount);
  if (!cents) {
    found = amount > 0 ? AmountFault::TooLarge : AmountFault::NotANumber;
  } else if (*cents < 0) {
    found = AmountFault::Negative;
  } else if (*cents >= kFirstCentsTooLarge) {
    found = AmountFault::TooLarge;
  }
  if (fault) *fault = found;
  if (found != AmountFault::None) return std::nullopt;

  // The picture's 16 characters hold amounts below one thousand million; larger ones take the
  // field's 18, and from one hundred thousand million the figures alone fill it, without "$".
  const char* picture = *cents < 100'000'000'000 ? "N$16.2" : "N$19.2";
  std::string figures(trimLeft(trimRight(formatPicture(picture, amount))));
  if (figures.size() > kProtectedWidth) figures.erase(0, 1);
  std::string text = centerText(figures, kProtectedWidth);
  for (char& c : text) {
    if (c == ' ') c = '*';
    if (c == '$') c = ' ';
  }
  return text;
}

void amountFields(RunContext& ctx) {
  WorkingData& W = ctx.W;
  const CIGRecord& cig = ctx.dict.CIG;

  // Date texts and deposit date.
  const DateParts parts = dateParts(cig.FECHA);
  W.RPT.DIAPAG = parts.day;
  W.RPT.MESPAG = parts.month;
  W.RPT.ANOPAG = parts.year;
  W.RPT.FCHCONSIGNA = calendarDate(cig.FCHCONSIGNA.day) ? cig.FCHCONSIGNA.day : 0;

  // Amount in words on two lines.
  const std::string words = ctx.accounting().MONTOESC(cig.VALOR);
  W.LINMNT1 = cutChars(trimLeft(words), 60);
  const std::string again = ctx.accounting().MONTOESC(cig.VALOR);
  W.LINMNT2 = substrChars(again, 60, 60);
  W.VLRLETRAS = trimLeft(trimRight(words));

  // Protected amount. An amount that cannot be shown whole fails the receipt.
  AmountFault fault = AmountFault::None;
  const std::optional<std::string> net = protectedAmount(cig.VALOR, &fault);
  W.VLRNET = net.value_or("");
  if (!net) {
    logMessage(ctx, faultMessage(fault, cig.CNSCIG.trimmed()));
    W.LOC.ERROR = 1;
  } else if (trimLeft(trimRight(words)).empty()) {
    logMessage(ctx, "ERROR VALOR EN LETRAS NO DISPONIBLE EN RECIBO " + cig.CNSCIG.trimmed());
    W.LOC.ERROR = 1;
  }
}

}  // namespace ech31
