// The stored records: one struct per data file, members named as the fields.
//
// Each record is one field list; the same list gives its struct and its layout.
// Field order is the record order; every struct has clear(), ref() and layout().
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "data/layout.h"

namespace ech31 {

// CBT: voucher types.
#define ECH31_CBT_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, COMPROBANTE) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(CBTRecord, ECH31_CBT_FIELDS)

// CUI: cities.
#define ECH31_CUI_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(CUIRecord, ECH31_CUI_FIELDS)

// BCO: banks.
#define ECH31_BCO_FIELDS(F) \
  F(CString<5>, BANCO) \
  F(CString<41>, DESCRIPCION)
ECH31_RECORD_STRUCT(BCORecord, ECH31_BCO_FIELDS)

// CIG: receipt headers.
#define ECH31_CIG_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<41>, CNSCIG) \
  F(CString<17>, N_CBTE) \
  F(CString<21>, IDTERCERO) \
  F(Date, FECHA) \
  F(double, VALOR) \
  F(CString<21>, NRO_ORDEN) \
  F(CString<10001>, OBSERVACIONES) \
  F(CString<21>, COMPROBANTE) \
  F(CString<21>, DOCUMENTO) \
  F(CString<2>, SIN_CONTAB) \
  F(CString<2>, GENERADO) \
  F(Date, FCHCONSIGNA)
ECH31_RECORD_STRUCT(CIGRecord, ECH31_CIG_FIELDS)

// IPF: imputation concepts.
#define ECH31_IPF_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<31>, IMPUTACION) \
  F(CString<81>, DESCRIPCION)
ECH31_RECORD_STRUCT(IPFRecord, ECH31_IPF_FIELDS)

// GCSP: cost-centre groups.
#define ECH31_GCSP_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(GCSPRecord, ECH31_GCSP_FIELDS)

// TDR: document types.
#define ECH31_TDR_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(TDRRecord, ECH31_TDR_FIELDS)

// WDUM: work table.
#define ECH31_WDUM_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(WDUMRecord, ECH31_WDUM_FIELDS)

// WQBS: work table.
#define ECH31_WQBS_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(WQBSRecord, ECH31_WQBS_FIELDS)

// CIGT: receipt types.
#define ECH31_CIGT_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(CIGTRecord, ECH31_CIGT_FIELDS)

// RRU: error log (ID, FECHA, HORA, USUARIO and PROCESO are columns the file layer fills).
#define ECH31_RRU_FIELDS(F) \
  F(String<1500>, MENSAJE)
ECH31_RECORD_STRUCT(RRURecord, ECH31_RRU_FIELDS)

// MBC: bank movements (CNSCIG: receipt key).
#define ECH31_MBC_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<41>, CNSMBC) \
  F(CString<41>, CNSCIG) \
  F(CString<5>, BANCO) \
  F(CString<21>, SUCURSAL) \
  F(CString<21>, CTA_BCO) \
  F(Date, FECHA) \
  F(CString<3>, TIPO) \
  F(CString<21>, DOCUMENTO) \
  F(double, VALOR) \
  F(CString<21>, IDTERCERO) \
  F(CString<61>, DETALLE) \
  F(CString<31>, USUARIO)
ECH31_RECORD_STRUCT(MBCRecord, ECH31_MBC_FIELDS)

// MBCD: bank movement details.
#define ECH31_MBCD_FIELDS(F) \
  F(CString<41>, CNSMBC) \
  F(int32_t, ITEM) \
  F(CString<41>, CNSFCT) \
  F(CString<17>, N_CHEQUE) \
  F(CString<5>, BANCOT) \
  F(CString<21>, CTA_BCOT) \
  F(double, VALOR)
ECH31_RECORD_STRUCT(MBCDRecord, ECH31_MBCD_FIELDS)

// FCTI: invoice items.
#define ECH31_FCTI_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(FCTIRecord, ECH31_FCTI_FIELDS)

// CUE: chart of accounts.
#define ECH31_CUE_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<31>, CUENTA) \
  F(CString<81>, DESCRIPCION)
ECH31_RECORD_STRUCT(CUERecord, ECH31_CUE_FIELDS)

// FPF: payment forms.
#define ECH31_FPF_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(FPFRecord, ECH31_FPF_FIELDS)

// CIGD: receipt details: invoices paid (VALOR: amount applied to the invoice).
#define ECH31_CIGD_FIELDS(F) \
  F(CString<41>, CNSCIG) \
  F(CString<41>, CNSFCT) \
  F(CString<21>, N_FACTURA) \
  F(CString<5>, BANCO) \
  F(CString<21>, SUCURSAL) \
  F(CString<21>, CTA_BCO) \
  F(CString<17>, N_CHEQUE) \
  F(CString<5>, BANCOT) \
  F(CString<21>, CTA_BCOT) \
  F(CString<41>, TABLACNS) \
  F(double, VALOR)
ECH31_RECORD_STRUCT(CIGDRecord, ECH31_CIGD_FIELDS)

// CIGH: receipt imputation lines.
#define ECH31_CIGH_FIELDS(F) \
  F(CString<41>, CNSCIG) \
  F(CString<31>, IMPUTACION) \
  F(double, VALOR) \
  F(CString<3>, TIPO) \
  F(CString<101>, DETALLE) \
  F(int32_t, ITEM)
ECH31_RECORD_STRUCT(CIGHRecord, ECH31_CIGH_FIELDS)

// PRO: third parties (CUENTA_CXC: receivable account used when an invoice names none).
#define ECH31_PRO_FIELDS(F) \
  F(CString<21>, IDTERCERO) \
  F(CString<201>, RAZONSOCIAL) \
  F(CString<21>, NIT) \
  F(CString<31>, CUENTA_CXC)
ECH31_RECORD_STRUCT(PRORecord, ECH31_PRO_FIELDS)

// FCT: invoices (CUENTA: receivable account).
#define ECH31_FCT_FIELDS(F) \
  F(CString<41>, CNSFCT) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, N_FACTURA) \
  F(CString<21>, IDTERCERO) \
  F(CString<31>, CUENTA) \
  F(Date, FECHA) \
  F(double, VR_TOTAL) \
  F(double, ACUM_PAG)
ECH31_RECORD_STRUCT(FCTRecord, ECH31_FCT_FIELDS)

// EPR: companies.
#define ECH31_EPR_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<13>, NIT) \
  F(CString<61>, RAZON) \
  F(CString<41>, DIRECCION) \
  F(CString<36>, TELEFONO)
ECH31_RECORD_STRUCT(EPRRecord, ECH31_EPR_FIELDS)

// BCT: bank accounts of the company with their ledger account.
#define ECH31_BCT_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<5>, BANCO) \
  F(CString<21>, SUCURSAL) \
  F(CString<21>, CTA_BCO) \
  F(CString<31>, CUENTA) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(BCTRecord, ECH31_BCT_FIELDS)

// SBC: bank account balances per month.
#define ECH31_SBC_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<5>, BANCO) \
  F(CString<21>, SUCURSAL) \
  F(CString<21>, CTA_BCO) \
  F(CString<5>, ANO) \
  F(CString<3>, MES) \
  F(double, DEBITOS) \
  F(double, CREDITOS)
ECH31_RECORD_STRUCT(SBCRecord, ECH31_SBC_FIELDS)

// BCU: bank branches.
#define ECH31_BCU_FIELDS(F) \
  F(CString<5>, BANCO) \
  F(CString<21>, SUCURSAL) \
  F(CString<41>, DESCRIPCION)
ECH31_RECORD_STRUCT(BCURecord, ECH31_BCU_FIELDS)

// MCH: accounting movements.
#define ECH31_MCH_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<5>, ANO) \
  F(CString<3>, MES) \
  F(CString<21>, UBICACION) \
  F(CString<41>, MCPCNS) \
  F(CString<21>, COMPROBANTE) \
  F(CString<21>, DOCUMENTO) \
  F(CString<41>, NROASIENTO) \
  F(Date, FECHACTABLE) \
  F(CString<31>, CUENTA) \
  F(CString<21>, IDTERCERO) \
  F(CString<61>, DETALLE) \
  F(double, VALOR) \
  F(double, CANTIDAD) \
  F(CString<3>, TIPO) \
  F(CString<4>, MONEDA) \
  F(double, TASA) \
  F(double, VALOROTRO) \
  F(double, VALORBASE) \
  F(double, PORCENTAJE) \
  F(CString<5>, CPTORETEN) \
  F(CString<21>, REFERENCIA2) \
  F(CString<21>, REFERENCIA1) \
  F(CString<21>, CCOSTO) \
  F(CString<21>, AREA) \
  F(CString<21>, DPTO) \
  F(CString<21>, GRUPO) \
  F(CString<21>, SUBGRUPO) \
  F(CString<21>, PRODUCTO) \
  F(CString<21>, SECCION) \
  F(CString<21>, SUCURSAL) \
  F(CString<5>, BANCO_G) \
  F(CString<21>, SUCURSAL_G) \
  F(CString<21>, CTA_BCO_G) \
  F(CString<21>, N_CHEQUE) \
  F(CString<31>, USUARIO) \
  F(Date, FECHA_MDF_DATE) \
  F(Time, FECHA_MDF_TIME) \
  F(CString<21>, PROGRAMA) \
  F(CString<131>, AUXILIAR) \
  F(CString<9>, TABLA) \
  F(CString<41>, CNSTABLA) \
  F(CString<21>, PROYECTO) \
  F(CString<21>, NIVEL) \
  F(CString<6>, IDSEDE) \
  F(CString<31>, CNSPUC) \
  F(CString<3>, DIA) \
  F(CString<21>, DIVISION) \
  F(CString<21>, SUBDIVISION) \
  F(int16_t, N_CUOTA) \
  F(CString<2>, IDMANUAL) \
  F(CString<2>, MNJ_CONVENIO) \
  F(CString<21>, CONVENIO) \
  F(CString<31>, CPTCONVENIO) \
  F(CString<41>, LOTE_SUMINISTRO) \
  F(Date, FCH_PRG_DATE) \
  F(Time, FCH_PRG_TIME) \
  F(CString<21>, REMISION) \
  F(CString<13>, N_PRESTAMO) \
  F(int32_t, CNSEMPZ) \
  F(CString<2>, INDCPTORET) \
  F(CString<5>, ANO_CAUS) \
  F(CString<3>, MES_CAUS) \
  F(CString<21>, DOCUMENTOEQ) \
  F(CString<17>, LIBRO) \
  F(CString<31>, IMPUTACION)
ECH31_RECORD_STRUCT(MCHRecord, ECH31_MCH_FIELDS)

// MCP: accounting voucher headers (MCPCNS: receipt key).
#define ECH31_MCP_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, COMPROBANTE) \
  F(CString<21>, DOCUMENTO) \
  F(CString<41>, MCPCNS) \
  F(Date, FECHACTABLE) \
  F(CString<5>, ANO) \
  F(CString<3>, MES) \
  F(CString<21>, IDTERCERO) \
  F(double, VALOR) \
  F(CString<61>, DETALLE) \
  F(CString<31>, USUARIO) \
  F(CString<2>, ESTADO)
ECH31_RECORD_STRUCT(MCPRecord, ECH31_MCP_FIELDS)

// SAC: ledger account balances per month.
#define ECH31_SAC_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<5>, ANO) \
  F(CString<3>, MES) \
  F(CString<31>, CUENTA) \
  F(double, DEBITOS) \
  F(double, CREDITOS)
ECH31_RECORD_STRUCT(SACRecord, ECH31_SAC_FIELDS)

// CBTN: voucher numbering: last number given per company and type.
#define ECH31_CBTN_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, COMPROBANTE) \
  F(int32_t, CONSECUTIVO)
ECH31_RECORD_STRUCT(CBTNRecord, ECH31_CBTN_FIELDS)

// TRC: third-party classes.
#define ECH31_TRC_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(TRCRecord, ECH31_TRC_FIELDS)

// CUZ: account classes.
#define ECH31_CUZ_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(CUZRecord, ECH31_CUZ_FIELDS)

// CIGN: receipt numbering notes.
#define ECH31_CIGN_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(CIGNRecord, ECH31_CIGN_FIELDS)

// GCSS: cost-centre subgroups.
#define ECH31_GCSS_FIELDS(F) \
  F(CString<21>, COMPANIA) \
  F(CString<21>, CODIGO) \
  F(CString<61>, DESCRIPCION)
ECH31_RECORD_STRUCT(GCSSRecord, ECH31_GCSS_FIELDS)

// VSV: system variables (CLAVE compared without letter case).
#define ECH31_VSV_FIELDS(F) \
  F(CString<61>, CLAVE) \
  F(CString<256>, VALOR) \
  F(CString<61>, DESCRIPCION) \
  F(CString<21>, TIPO)
ECH31_RECORD_STRUCT(VSVRecord, ECH31_VSV_FIELDS)

// ACC: rights: user may run process of application.
#define ECH31_ACC_FIELDS(F) \
  F(CString<31>, USUARIO) \
  F(CString<13>, APLICACION) \
  F(CString<26>, PROCESO)
ECH31_RECORD_STRUCT(ACCRecord, ECH31_ACC_FIELDS)

// USO: operating-system accounts allowed to act as a user.
#define ECH31_USO_FIELDS(F) \
  F(CString<65>, CUENTA_OS) \
  F(CString<31>, USUARIO)
ECH31_RECORD_STRUCT(USORecord, ECH31_USO_FIELDS)

// CIGR: the run that generated each receipt, and whether its vouchers came out since.
#define ECH31_CIGR_FIELDS(F) \
  F(CString<41>, CNSCIG) \
  F(CString<21>, COMPANIA) \
  F(CString<41>, CORRIDA) \
  F(CString<31>, USUARIO) \
  F(Date, FECHA) \
  F(Time, HORA) \
  F(CString<2>, IMPRESO)
ECH31_RECORD_STRUCT(CIGRRecord, ECH31_CIGR_FIELDS)

// The 32 data files of the dictionary, and the project's own tables after them.
enum class FileId : int {
  CBT, CUI, BCO, CIG, IPF, GCSP, TDR, WDUM, WQBS, CIGT, RRU, MBC, MBCD, FCTI, CUE, FPF, CIGD, CIGH, PRO, FCT, EPR, BCT, SBC, BCU, MCH, MCP, SAC, CBTN, TRC, CUZ, CIGN, GCSS, VSV, ACC, USO, CIGR,
};
inline constexpr int kDictionaryFiles = 32;
inline constexpr int kAllFiles = 36;
const char* fileLabel(FileId f);
const RecordLayout& fileLayout(FileId f);
bool fileFromLabel(std::string_view label, FileId& out);

}  // namespace ech31
