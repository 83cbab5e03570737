#include "data/money.h"

#include <charconv>
#include <cmath>
#include <string>

namespace ech31 {

std::optional<int64_t> toCents(double amount) {
  if (!std::isfinite(amount) || std::fabs(amount) >= 1e14) return std::nullopt;
  // Below half a cent: no cent. Written out in full such an amount (1e-300) takes hundreds
  // of digits.
  if (std::fabs(amount) < 0.005) return 0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(amount), std::chars_format::fixed);
  if (res.ec != std::errc()) return std::nullopt;
  std::string s(buf, res.ptr);
  size_t dot = s.find('.');
  std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  frac.resize(std::max<size_t>(frac.size(), 3), '0');
  int64_t cents = 0;
  for (char c : whole) cents = cents * 10 + (c - '0');
  cents = cents * 100 + (frac[0] - '0') * 10 + (frac[1] - '0');
  if (frac[2] >= '5') ++cents;
  return amount < 0 ? -cents : cents;
}

}  // namespace ech31
