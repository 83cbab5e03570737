// `ech31 numbering`: each voucher numbering (CBTN) against the highest number its vouchers
// (MCP) use, and, with --fix, the numberings that are behind moved up to that number, so the
// next number they give is free. Never moved down, never past the highest number used (a
// gap of its own), all in one transaction.
#include <cstdio>
#include <map>
#include <optional>

#include "cli/commands.h"
#include "cli/database.h"
#include "data/records.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/url_display.h"

namespace ech31::cli {
namespace {

using Numbering = std::pair<std::string, std::string>;  // company, voucher type

// Joins what two tables say about one numbering: counter comes from CBTN, the other two from MCP.
// Either side can be absent, so a counter without vouchers has highest 0, and vouchers without a
// CBTN row leave counter empty.
struct Standing {
  std::optional<int64_t> counter;  // CBTN.CONSECUTIVO; none: no row yet
  int64_t highest = 0;             // the highest number its vouchers use (0: none)
  long vouchers = 0;
};

// A voucher number as the posting writes it ("00000042"): digits only; anything else is no
// number of a numbering.
std::optional<int64_t> numberOf(std::string_view text) {
  // Twelve digits at most keep n below 10^12, so the multiplication cannot overflow an int64_t.
  // Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Starts with a space so that it can be appended straight to the FROM clause, and is empty without
// a company, which selects the whole table. RTRIM lets a company stored with trailing blanks
// match.
std::string whereCompany(const std::string& label, const std::optional<std::string>& company) {
  return company ? " WHERE RTRIM(" + label + ".COMPANIA) = " + sqlLiteral(*company) : "";
}

// Fills out in two passes, CBTN and then MCP, which meet in the same map entry through the trimmed
// company and voucher type. On a failure out may be left half filled.
Status readStandings(FileLayer& files, const std::optional<std::string>& company,
                     std::map<Numbering, Standing>& out) {
  Status st = files.setSql(FileId::CBTN, "SELECT * FROM CBTN" + whereCompany("CBTN", company));
  while (st.ok()) {
    CBTNRecord r;
    st = files.next(FileId::CBTN, r.ref());
    if (st.ok()) out[{r.COMPANIA.trimmed(), r.COMPROBANTE.trimmed()}].counter = r.CONSECUTIVO;
  }
  // Running out of rows is how the first pass ends well; any other status, a failed setSql
  // included, is returned before MCP is read.
  if (st.code != kNoRow) return st;
  st = files.setSql(FileId::MCP, "SELECT MCP.COMPANIA, MCP.COMPROBANTE, MCP.DOCUMENTO FROM MCP" +
                                     whereCompany("MCP", company));
  while (st.ok()) {
    MCPRecord r;
    st = files.next(FileId::MCP, r.ref());
    if (!st.ok()) break;
    // Creates the entry when CBTN had no row for this pair, so its vouchers are still reported.
    Standing& s = out[{r.COMPANIA.trimmed(), r.COMPROBANTE.trimmed()}];
    ++s.vouchers;
    // A voucher whose number is not all digits still counts in vouchers but cannot raise highest.
    if (auto n = numberOf(r.DOCUMENTO.trimmed()); n && *n > s.highest) s.highest = *n;
  }
  return st.code == kNoRow ? Status::Ok() : st;
}

// The numbering moved up to `highest`, read again under the transaction's lock first.
Status moveUp(FileLayer& files, const Numbering& n, int64_t highest) {
  CBTNRecord r;
  // The key fields must be set before the fetch, which looks the row up by the layout's first key.
  r.COMPANIA = n.first;
  r.COMPROBANTE = n.second;
  Status st = files.fetch(FileId::CBTN, CBTNRecord::layout().keys[0], r.ref());
  if (st.code == kNotFound) {
    r.CONSECUTIVO = static_cast<int32_t>(highest);
    return files.add(FileId::CBTN, r.cref());
  }
  if (!st.ok()) return st;
  // The counter may already stand at or above highest by now, and writing would then lower it.
  if (r.CONSECUTIVO >= highest) return Status::Ok();
  r.CONSECUTIVO = static_cast<int32_t>(highest);
  return files.update(FileId::CBTN, r.cref());
}

}  // namespace

int runNumbering(const CommandLine& cl) {
  const std::string url = cl.value("--db");
  std::optional<std::string> company;
  if (cl.has("--company")) {
    company = cl.value("--company");
    if (auto e = checkText("--company", *company, 20)) return fail(*e);
  }
  const bool fix = cl.has("--fix");
  std::string error;
  auto files = openDatabase(url, true, error);
  if (!files) return fail(error);
  // Checked up front, so a database that lacks one of the tables is reported by table name before
  // a transaction starts.
  for (FileId f : {FileId::CBTN, FileId::MCP}) {
    if (Status st = files->use(f); !st.ok()) {
      return fail("la base de datos " + maskUrl(url) + " no tiene la tabla " + fileLabel(f) + " (" +
                  statusText(st) + ")");
    }
  }
  // Begins before the standings are read, so that the highest numbers and the counters moved to
  // them belong to one transaction.
  if (fix) {
    constexpr FileId kWritten[] = {FileId::CBTN, FileId::MCP};
    if (Status st = files->begin(kWritten, std::chrono::milliseconds(10000)); !st.ok()) {
      return fail("no se pudo iniciar la transacción: " + statusText(st));
    }
  }
  std::map<Numbering, Standing> standings;
  if (Status st = readStandings(*files, company, standings); !st.ok()) {
    if (fix) files->rollback();
    return fail("no se pudo leer la numeración: " + statusText(st));
  }
  int behind = 0, moved = 0;
  for (const auto& [n, s] : standings) {
    // A missing row counts as 0: without numbered vouchers it is up to date (0 <= 0), with highest
    // 5 it is behind.
    const int64_t counter = s.counter.value_or(0);
    std::string line = "Compañía " + n.first + ", comprobante " + n.second + ": contador " +
                       (s.counter ? std::to_string(counter) : std::string("sin crear")) +
                       ", número más alto usado " +
                       (s.highest > 0 ? std::to_string(s.highest) : std::string("ninguno")) + " (" +
                       std::to_string(s.vouchers) +
                       (s.vouchers == 1 ? " comprobante)" : " comprobantes)");
    // A counter ahead of its vouchers passes too. With counter 41 and highest 42 the next number,
    // 42, is taken, so the numbering is behind; --fix makes the counter 42 and the next number 43.
    if (s.highest <= counter) {
      std::printf("%s: al día.\n", line.c_str());
      continue;
    }
    ++behind;
    if (!fix) {
      std::printf("%s: atrasado, el próximo número (%lld) ya está usado.\n", line.c_str(),
                  static_cast<long long>(counter + 1));
      continue;
    }
    // One failure undoes the counters already moved in this loop, so they move together or not at
    // all.
    if (Status st = moveUp(*files, n, s.highest); !st.ok()) {
      files->rollback();
      return fail("no se pudo mover el contador de la compañía " + n.first + ", comprobante " +
                  n.second + ": " + statusText(st) + "; no se cambió nada");
    }
    ++moved;
    std::printf("%s: contador movido a %lld; el próximo comprobante será el %lld.\n", line.c_str(),
                static_cast<long long>(s.highest), static_cast<long long>(s.highest + 1));
  }
  if (fix) {
    if (Status st = files->commit(); !st.ok()) {
      return fail("no se pudo confirmar el cambio de la numeración: " + statusText(st) +
                  "; no se cambió nada");
    }
  }
  if (standings.empty()) std::printf("No hay numeraciones ni comprobantes.\n");
  if (behind > 0 && !fix) {
    // Repeats --company, so the suggested command covers the same numberings that were just
    // listed.
    std::printf("Corríjalo con: ech31 numbering --db %s%s --fix\n", maskUrl(url).c_str(),
                company ? (" --company " + *company).c_str() : "");
    return 3;
  }
  (void)moved;
  return 0;
}

}  // namespace ech31::cli
