/*
 * Keeps one process-wide copy of the services, replaced whole by each install.
 */
#include "voucher/services.h"

namespace ech31 {
namespace {
Services& current() {
  static Services s;
  return s;
}
}  // namespace

void installServices(const Services& s) {
  current() = s;
}
const Services& services() {
  return current();
}

}  // namespace ech31
