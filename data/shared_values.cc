/*
 * Function-local storage builds each object on first use, per process or per thread.
 */
#include "data/shared_values.h"

namespace ech31 {

SharedAccess& shared() {
  static SharedAccess instance;
  return instance;
}

ThreadGlobals& threadGlobals() {
  thread_local ThreadGlobals g;
  return g;
}

}  // namespace ech31
