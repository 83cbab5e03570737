// The variables of the voucher report, bound to this call's data and the thread's records.
#include "voucher/report_bindings.h"

#include <string>

#include "data/shared_values.h"
#include "voucher/run_context.h"

namespace ech31 {
namespace {

// The binding keeps the field's address and reads it at each call, so the report sees the current
// value, without trailing blanks. The field must outlive the binding and stay in place.
template <typename Field>
Binding text(std::string name, const Field* field) {
  return {std::move(name), [field] { return BoundValue(field->trimmed()); }};
}

Binding amount(std::string name, const double* value) {
  return {std::move(name), [value] { return BoundValue(*value); }};
}

// indexed("LOC:DB_CR", 2) gives "LOC:DB_CR[2]".
std::string indexed(const char* name, size_t n) {
  return std::string(name) + "[" + std::to_string(n) + "]";
}

}  // namespace

// Nothing is read while the list is built, so one list can serve receipt after receipt as the same
// buffers are refilled. ctx must not move or end while the bindings are in use.
std::vector<Binding> reportBindings(RunContext& ctx) {
  WorkingData& W = ctx.W;
  Dictionary& d = ctx.dict;
  std::vector<Binding> b;
  b.push_back(text("EPR:RAZON", &d.EPR.RAZON));
  b.push_back(text("LOC:N_CBTE", &W.LOC.N_CBTE));
  // Report names count from 1 and the arrays from 0: LOC:VR_CIGH[1] reads VR_CIGH[0].
  for (size_t n = 1; n <= kVoucherLinesPrinted; ++n) {
    b.push_back(text(indexed("LOC:IMPUTACION", n), &W.LINES.IMPUTACION[n - 1]));
    b.push_back(text(indexed("LOC:DSC_IPF", n), &W.LINES.DSC_IPF[n - 1]));
    b.push_back(amount(indexed("LOC:VR_CIGH", n), &W.LINES.VR_CIGH[n - 1]));
    b.push_back(text(indexed("LOC:DB_CR", n), &W.LINES.DB_CR[n - 1]));
    b.push_back(text(indexed("LOC:DETALLE", n), &W.LINES.DETALLE[n - 1]));
  }
  // splitObservations keeps up to ten lines, but only the first three have a variable here.
  for (size_t n = 1; n <= 3; ++n) {
    b.push_back(text(indexed("LOC:OBSERVACIONES", n), &W.LOC.OBSERVACIONES[n - 1]));
  }
  b.push_back(text("VLRNET", &W.VLRNET));
  b.push_back(text("LINMNT1", &W.LINMNT1));
  b.push_back(text("LINMNT2", &W.LINMNT2));
  b.push_back(text("VLRLETRAS", &W.VLRLETRAS));
  b.push_back(text("RPT:ANOPAG", &W.RPT.ANOPAG));
  b.push_back(text("RPT:MESPAG", &W.RPT.MESPAG));
  b.push_back(text("RPT:DIAPAG", &W.RPT.DIAPAG));
  // The lambda copies this pointer, not the date; DateValue hands the number over as a date.
  const int32_t* deposit = &W.RPT.FCHCONSIGNA;
  b.push_back({"RPT:FCHCONSIGNA", [deposit] { return BoundValue(DateValue{*deposit}); }});
  b.push_back(text("LOC:X", &W.X));
  b.push_back(text("LOC:CBTE_CNT", &W.LOC.CBTE_CNT));
  b.push_back(text("LOC:BCO_DSC", &W.LOC.BCO_DSC));
  // Filled by paymentDetails only when the first detail row has a BANCOT; startReceipt clears LOC,
  // so no earlier receipt's bank remains.
  b.push_back(text("LOC:BCO_DSCT", &W.LOC.BCO_DSCT));
  b.push_back(text("CIGD:CTA_BCO", &d.CIGD.CTA_BCO));
  b.push_back(text("CIGD:CTA_BCOT", &d.CIGD.CTA_BCOT));
  b.push_back(text("CIGD:N_CHEQUE", &d.CIGD.N_CHEQUE));
  b.push_back(text("PRO:RAZONSOCIAL", &d.PRO.RAZONSOCIAL));
  b.push_back(text("PRO:NIT", &d.PRO.NIT));
  b.push_back(text("EPR:DIRECCION", &d.EPR.DIRECCION));
  b.push_back(text("EPR:TELEFONO", &d.EPR.TELEFONO));
  b.push_back(text("EPR:NIT", &d.EPR.NIT));
  // The user comes from the shared values, so each read goes through shared() and no pointer into
  // them is kept.
  b.push_back({"GLO:USUARIO", [] {
                 return BoundValue(
                     shared()([](SharedValues& v) { return v.GLO.USUARIO.trimmed(); }));
               }});
  b.push_back(text("CIG:CNSCIG", &d.CIG.CNSCIG));
  return b;
}

}  // namespace ech31
