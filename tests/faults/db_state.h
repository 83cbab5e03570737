// Reads what a batch left in an SQLite database through a connection of its own (not the
// file layer under test) and lists every broken rule: a receipt half generated, a voucher
// posted twice or unbalanced, gaps in the numbering, bank movements or invoice payments that
// do not match. `snapshot()` keeps the invoices' payments before the run (table FCT0).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ech31::faults {

// One inspector holds one connection. Call snapshot() after the database is in place and before
// the batch, and faults() after it: without table FCT0 the invoice query cannot be prepared, and
// its error text is listed as a fault.
class DbInspector {
 public:
  explicit DbInspector(const std::string& path) {
    // Opened for writing because snapshot() creates a table, but without the create flag, so a
    // wrong path is an error and not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      error_ = "no se pudo abrir " + path;
    }
    // Waits up to five seconds for another connection's lock before a statement gives up as busy.
    sqlite3_busy_timeout(db_, 5000);
  }
  // SQLite still hands back a handle when opening fails, and it has to be closed too; closing null
  // does nothing. rows() finalizes its statements, so none keeps the connection open.
  ~DbInspector() { sqlite3_close(db_); }
  DbInspector(const DbInspector&) = delete;
  DbInspector& operator=(const DbInspector&) = delete;

  // Rows of a statement, the columns of each joined by '|'.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    // A statement that does not compile gives its error as a row. The checks take "no rows" as
    // sound, so an empty result here would hide a misspelt column.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out.push_back(std::string("SQL: ") + sqlite3_errmsg(db_));
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += '|';
        const unsigned char* t = sqlite3_column_text(st, i);
        // A NULL column becomes empty text but keeps its separator: (7, NULL, 'a') gives "7||a".
        row += t ? reinterpret_cast<const char*>(t) : "";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }
  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? std::string() : r[0];
  }
  // The leading zero turns an empty result into 0 and leaves a count as it is ("012" is 12). Not
  // for negative values: "0-3" reads as 0.
  int64_t count(const std::string& sql) { return std::stoll("0" + one(sql)); }

  // A second call keeps the first copy, so the payments compared against stay those from before
  // the first run.
  void snapshot() { rows("CREATE TABLE IF NOT EXISTS FCT0 AS SELECT CNSFCT, ACUM_PAG FROM FCT"); }

  // Every broken rule, one text each; empty when the data are sound.
  std::vector<std::string> faults() {
    std::vector<std::string> out;
    if (!error_.empty()) return {error_};
    // Joins the offending keys into one text, such as "recibos a medias: R1 R3"; a query without
    // rows adds nothing.
    auto add = [&](const std::string& what, const std::vector<std::string>& found) {
      if (found.empty()) return;
      std::string list;
      for (const auto& f : found) list += " " + f;
      out.push_back(what + ":" + list);
    };
    const std::string numbering =
        one("SELECT COUNT(*), COUNT(DISTINCT MCPCNS), COUNT(DISTINCT DOCUMENTO), "
            "COALESCE(MIN(CAST(DOCUMENTO AS INTEGER)), 0), COALESCE(MAX(CAST(DOCUMENTO AS "
            "INTEGER)), 0), "
            "(SELECT COALESCE(MAX(CONSECUTIVO), 0) FROM CBTN WHERE COMPROBANTE = 'CI') FROM MCP");
    const int64_t n = count("SELECT COUNT(*) FROM MCP");
    const std::string n_ = std::to_string(n);
    // With three vouchers the sound text is "3|3|3|1|3|3": three different numbers between 1 and 3
    // leave no gap, and CBTN stands at the last one. No vouchers is a case apart because the
    // smallest number is then 0, not 1.
    const std::string sound =
        n == 0 ? "0|0|0|0|0|0" : n_ + "|" + n_ + "|" + n_ + "|1|" + n_ + "|" + n_;
    if (numbering != sound)
      out.push_back("numeración (MCP, claves, números, menor, mayor, CBTN): " + numbering);
    // A generated receipt needs exactly one MCP row and one MBC row, any other receipt none of
    // either and no MCH lines. Generated with two vouchers, for instance, compares 1 with 2 and is
    // listed.
    add("recibos a medias", rows("SELECT c.CNSCIG FROM CIG c WHERE "
                                 "(CASE WHEN c.GENERADO = '1' THEN 1 ELSE 0 END) <> (SELECT "
                                 "COUNT(*) FROM MCP p WHERE p.MCPCNS = c.CNSCIG) "
                                 "OR (SELECT COUNT(*) FROM MCP p WHERE p.MCPCNS = c.CNSCIG) <> "
                                 "(SELECT COUNT(*) FROM MBC b WHERE b.CNSCIG = c.CNSCIG) "
                                 "OR (c.GENERADO <> '1' AND (SELECT COUNT(*) FROM MCH m WHERE "
                                 "m.MCPCNS = c.CNSCIG) > 0) ORDER BY 1"));
    // Amounts are rounded to whole cents row by row before adding, so that binary fractions cannot
    // make equal sums differ. Debits and credits are each compared with the receipt's value, which
    // also proves that they balance.
    add("comprobantes descuadrados o movimiento bancario incompleto",
        rows("SELECT c.CNSCIG FROM CIG c WHERE c.GENERADO = '1' AND ("
             "(SELECT COALESCE(SUM(CAST(ROUND(m.VALOR * 100) AS INTEGER)), 0) FROM MCH m WHERE "
             "m.MCPCNS = c.CNSCIG AND m.TIPO = 'DB') <> CAST(ROUND(c.VALOR * 100) AS INTEGER) "
             "OR (SELECT COALESCE(SUM(CAST(ROUND(m.VALOR * 100) AS INTEGER)), 0) FROM MCH m WHERE "
             "m.MCPCNS = c.CNSCIG AND m.TIPO = 'CR') <> CAST(ROUND(c.VALOR * 100) AS INTEGER) "
             "OR (SELECT COUNT(*) FROM MBCD d JOIN MBC b ON b.CNSMBC = d.CNSMBC WHERE b.CNSCIG = "
             "c.CNSCIG) <> (SELECT COUNT(*) FROM CIGD g WHERE g.CNSCIG = c.CNSCIG) "
             "OR (SELECT COALESCE(SUM(CAST(ROUND(b.VALOR * 100) AS INTEGER)), 0) FROM MBC b WHERE "
             "b.CNSCIG = c.CNSCIG) <> CAST(ROUND(c.VALOR * 100) AS INTEGER)) ORDER BY 1"));
    // Paid now must be paid before plus the details of generated receipts: 10,000 before and a
    // detail of 50,000.25 require 60,000.25. A payment applied twice, or left behind by a receipt
    // that was undone, breaks the equality.
    add("pagos de facturas inexactos",
        rows("SELECT f.CNSFCT FROM FCT f JOIN FCT0 o ON o.CNSFCT = f.CNSFCT WHERE "
             "CAST(ROUND(f.ACUM_PAG * 100) AS INTEGER) <> CAST(ROUND(o.ACUM_PAG * 100) AS INTEGER) "
             "+ "
             "(SELECT COALESCE(SUM(CAST(ROUND(d.VALOR * 100) AS INTEGER)), 0) FROM CIGD d JOIN CIG "
             "c ON c.CNSCIG = d.CNSCIG "
             "WHERE d.CNSFCT = f.CNSFCT AND c.GENERADO = '1') ORDER BY 1"));
    // These are totals of whole tables, so the check holds only for a database whose SAC and SBC
    // balances start at zero.
    const std::string sums =
        one("SELECT (SELECT COALESCE(SUM(CAST(ROUND(VALOR * 100) AS INTEGER)), 0) FROM CIG WHERE "
            "GENERADO = '1'), "
            "(SELECT COALESCE(SUM(CAST(ROUND(DEBITOS * 100) AS INTEGER)), 0) FROM SAC), "
            "(SELECT COALESCE(SUM(CAST(ROUND(CREDITOS * 100) AS INTEGER)), 0) FROM SAC), "
            "(SELECT COALESCE(SUM(CAST(ROUND(DEBITOS * 100) AS INTEGER)), 0) FROM SBC)");
    const std::string total = sums.substr(0, sums.find('|'));
    if (sums != total + "|" + total + "|" + total + "|" + total) {
      out.push_back("saldos SAC/SBC frente a lo generado: " + sums);
    }
    const std::string integrity = one("PRAGMA integrity_check");
    if (integrity != "ok") out.push_back("integridad: " + integrity);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace ech31::faults
