/*
 * Makes one ECH31 call by way of shared and per-thread globals, which carry both the inputs and
 * the answer.
 */
#include "cli/procedure_call.h"

#include "host/dictionary/dictionary.h"
#include "voucher/ech31.h"

namespace ech31::cli {

ProcedureAnswer callProcedure(ProcedureCall call) {
  shared()([&](SharedValues& v) {
    v.GLO.QGCIG.assign(std::move(call.keys));
    v.GLO.CIAUSR = call.company;
    v.GLO.USUARIO = call.user;
    v.GLO.STRING99 = call.mode;
    v.QTV.USUARIO = call.user;
    v.QTV.APLICACION = call.app;
  });
  // Cleared so that no answer of an earlier call on this thread passes for this one's.
  threadGlobals().GlobalRequest = 0;
  threadGlobals().GlobalResponse = 0;
  ECH31();
  ProcedureAnswer answer;
  answer.response = threadGlobals().GlobalResponse;
  answer.summary = lastRunSummary();
  Dictionary::resetThisThread();
  return answer;
}

}  // namespace ech31::cli
