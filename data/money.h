// Amounts are stored as doubles; every sum and comparison is done in whole cents.
#pragma once

#include <cstdint>
#include <optional>

namespace ech31 {

// The amount in whole cents. The double is read as its shortest decimal text (so 1.005, which
// a double holds as 1.00499..., is the decimal 1.005) and rounded half away from zero.
// nullopt for NaN, infinities and amounts of 1e16 cents or more.
std::optional<int64_t> toCents(double amount);
inline double fromCents(int64_t cents) {
  return static_cast<double>(cents) / 100.0;
}

}  // namespace ech31
