// The working data of one call of ECH31.
//
// A `WorkingData` is created at the entry of the call and destroyed on every way out of it;
// two calls never share one. Field names follow the procedure's own (`LOC.N_CBTE`); element n
// of an array is index n-1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "data/queue.h"
#include "data/records.h"
#include "data/text.h"

namespace ech31 {

struct LocGroup {
  String<15> CIUDAD;
  int32_t FECHA = 0;
  String<16> N_CHEQUE;
  String<40> DESCCBTE;
  String<30> DESBCO;
  std::array<String<16>, 16> CUENTA{};
  std::array<String<90>, 5> DESCRIPCION2{};
  std::array<String<90>, 5> OBSERV{};
  std::array<double, 16> DEBITO{};
  std::array<double, 16> CREDITOS{};
  std::array<CString<16>, 16> N_FACTURA{};
  String<1000> DESCRIPCION;
  CString<10040> FILTRADO;
  String<255> UPDATE;
  CString<5> BANCO;
  int32_t CNS = 0;
  CString<17> N_CBTE;
  CString<41> DESDE;
  CString<41> HASTA;
  double TDEBITO = 0;
  double TCREDITOS = 0;
  String<30> BCO_DSC;
  String<30> BCO_DSCT;
  String<40> PREFIJOCNS;
  String<255> LOGO;
  CString<17> N_CHEQHE;
  uint8_t ERROR = 0;
  std::array<CString<256>, 10> OBSERVACIONES{};
  int32_t ENTERS = 0;
  CString<21> CBTE_CNT;
  void clear() { *this = LocGroup{}; }
};

// The five voucher-line arrays: element i of all five together is line i+1.
inline constexpr int kVoucherLineSlots = 20;
inline constexpr int kVoucherLinesPrinted = 7;
struct VoucherLines {
  std::array<CString<21>, kVoucherLineSlots> IMPUTACION{};
  std::array<CString<61>, kVoucherLineSlots> DSC_IPF{};
  std::array<double, kVoucherLineSlots> VR_CIGH{};
  std::array<CString<3>, kVoucherLineSlots> DB_CR{};
  std::array<CString<81>, kVoucherLineSlots> DETALLE{};
  void clear() { *this = VoucherLines{}; }
};

struct QCIGEntry {
  CString<41> CNSCIG;
};

struct QFCTEntry {
  CString<41> CNSCIG;
  CString<41> CNSFCT;
  CString<17> N_FACTURA;
  CString<21> IDTERCERO;
  double VR_TOTAL = 0;
  double ACUM_PAG = 0;
};

using QMCHEntry = MCHRecord;  // same layout as the movement record

// The posting group handed to the posting service (153 bytes in the stored layout).
struct DtoGroup {
  uint8_t GEN_EGRESO = 0;
  uint8_t EGRESO_BCO = 0;
  uint8_t DETALLE = 0;
  CString<21> N_CBTE;
  CString<21> N_CHEQUE;
  CString<21> BANCO;
  CString<21> SUCURSAL;
  CString<21> CTA_BCO;
  CString<41> TABLACNS;
  CString<2> EGRESOBCO;
  CString<2> CLASE;
  static constexpr int kSize = 153;
  void clear() { *this = DtoGroup{}; }
};

struct RptGroup {
  String<4> ANOPAG;
  String<2> MESPAG;
  String<2> DIAPAG;
  int32_t FCHCONSIGNA = 0;  // day number
};

struct ProgressValues {
  uint8_t THERMOMETER = 0;
  int32_t TARGET = 0;
  int32_t PERCENT = 0;
  int32_t CYCLE = 0;
  int32_t DONE = 0;
};

struct WorkingData {
  LocGroup LOC;
  VoucherLines LINES;
  Queue<QCIGEntry> QCIG;
  Queue<QFCTEntry> QFCT;
  Queue<QMCHEntry> QMCH;
  DtoGroup DTO;
  RptGroup RPT;
  String<60> LINMNT1;
  String<60> LINMNT2;
  // The whole amount in words, which the voucher lays out over the boxes of LINMNT1 and
  // LINMNT2 when the two 60-character lines do not fit them (or do not hold it all).
  String<400> VLRLETRAS;
  String<18> VLRNET;
  String<1> X{" "};  // LOC:X
  // Run values.
  String<1> MODO{" "};
  int32_t NCBTES = 0;
  int32_t RESPUESTA = 0;
  int32_t ABIERTOS = 0;
  uint8_t IMPRIMIR = 1;
  ProgressValues PROGRESS;
  // Counters.
  int32_t CONTADOR = 0;
  int32_t POSITION = 0;  // batch position, 1..NCBTES
};

}  // namespace ech31
