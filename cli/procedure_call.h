// One call of the procedure ECH31 on the calling thread, made as the host makes it: the shared
// values the procedure reads are set (the selection queue, company, user, mode, application),
// the thread's request and response cleared, ECH31 called, and its response and summary read
// back. The services and the dictionary factory are the caller's to install before and to
// remove after; the thread's dictionary is released before this returns.
#pragma once

#include <string>
#include <vector>

#include "data/shared_values.h"
#include "voucher/run_summary.h"

namespace ech31::cli {

struct ProcedureCall {
  std::vector<QGCIGEntry> keys;  // GLO.QGCIG, in order (moved in)
  std::string company;           // GLO.CIAUSR
  std::string user;              // GLO.USUARIO and QTV.USUARIO
  std::string mode;              // GLO.STRING99: "R..." reprints
  std::string app;               // QTV.APLICACION
};

struct ProcedureAnswer {
  int response = 0;  // GlobalResponse: 1 ran, 2 did not
  RunSummary summary;
};

ProcedureAnswer callProcedure(ProcedureCall call);

}  // namespace ech31::cli
