#include "voucher/ech31.h"

#include "data/shared_values.h"

extern "C" void ECH31() { ech31::threadGlobals().GlobalResponse = 2; }
