// ech31 check: a read-only audit of what the procedure wrote (docs/check.md).
#include <cstdio>
#include <map>
#include <set>

#include "cli/commands.h"
#include "cli/database.h"
#include "data/money.h"
#include "data/records.h"
#include "data/text.h"

namespace ech31::cli {
namespace {

// One CIG row. The key joins it to the other files, which hold it as MCPCNS or CNSCIG; a receipt
// not generated is audited as pending.
struct Receipt {
  std::string key, number;  // CNSCIG, N_CBTE
  bool generated = false, notPosted = false;
};
// One MCP row. Its receipt may match no CIG key; such a voucher is taken as another program's.
struct Voucher {
  std::string type, number, receipt;  // COMPROBANTE, DOCUMENTO, MCPCNS
};
// The MCH rows that share one MCPCNS, added up in cents. A row with a fault still counts but adds
// to neither side, so one bad row can also make the sums differ.
struct Lines {
  long count = 0;
  int64_t debit = 0, credit = 0;
  std::vector<std::string> faults;  // lines of another type or of no amount
};

// What the audit reads of one company.
struct Company {
  // Receipts and vouchers stay as lists so that duplicates remain visible. The audit functions
  // keep pointers into vouchers and lines, so a Company must not change while it is audited.
  std::vector<Receipt> receipts;
  std::vector<Voucher> vouchers;
  std::map<std::string, Lines> lines;       // MCH by MCPCNS
  std::map<std::string, long> movements;    // MBC by CNSCIG
  std::map<std::string, long> runRecords;   // CIGR by CNSCIG
  std::map<std::string, int32_t> counters;  // CBTN by COMPROBANTE
};

// Quotes a value for SQL text, doubling each apostrophe: D'Oro becomes 'D''Oro'.
std::string literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Runs one SELECT after another over the file layer. An empty company means no WHERE clause, so
// all companies are read.
class Reader {
 public:
  Reader(FileLayer& files, std::string company) : files_(files), company_(std::move(company)) {}

  // Every row of `f` (of the company, when one is given), into `fn`. Empty, or the reason.
  template <typename R, typename Fn>
  std::string each(FileId f, const std::string& columns, Fn fn) {
    Status st = files_.use(f);
    std::string sql = "SELECT " + columns + " FROM " + fileLabel(f);
    if (!company_.empty()) sql += " WHERE COMPANIA = " + literal(company_);
    if (st.ok()) st = files_.setSql(f, sql);
    R rec;
    while (st.ok()) {
      // One record serves all rows, so it is emptied before each read and fn must copy what it
      // keeps.
      rec.clear();
      st = files_.next(f, rec.ref());
      if (st.ok()) {
        fn(rec);
      } else if (st.code == kBadValue) {
        // A value its field cannot take: a finding; the row is left out and reading goes on.
        unreadable.push_back(st.message);
        st = Status::Ok();
      }
    }
    if (st.code == kNoRow) return {};
    return std::string("no se pudo leer ") + fileLabel(f) + ": " + statusText(st);
  }

  std::vector<std::string> unreadable;  // the rows left out, as the layer names them

 private:
  FileLayer& files_;
  std::string company_;
};

// Fills `out` file by file, stopping at the first one that fails, and returns its reason or an
// empty string. Each callback uses just the fields in its column list, so a new field must be
// added in both places. Company names and keys are trimmed throughout, as they are the map keys
// that join the files.
std::string read(FileLayer& files, const std::string& only, std::map<std::string, Company>& out,
                 std::vector<std::string>& unreadable) {
  Reader r(files, only);
  // The bare out[...] creates the entry, so a company listed in EPR is counted and audited even
  // without receipts.
  std::string e = r.each<EPRRecord>(FileId::EPR, "COMPANIA",
                                    [&](const EPRRecord& x) { out[x.COMPANIA.trimmed()]; });
  if (e.empty()) {
    e = r.each<CIGRecord>(
        FileId::CIG, "COMPANIA, CNSCIG, N_CBTE, GENERADO, SIN_CONTAB", [&](const CIGRecord& x) {
          out[x.COMPANIA.trimmed()].receipts.push_back(
              {x.CNSCIG.trimmed(), x.N_CBTE.trimmed(), x.GENERADO == "1", x.SIN_CONTAB == "1"});
        });
  }
  if (e.empty()) {
    e = r.each<MCPRecord>(
        FileId::MCP, "COMPANIA, COMPROBANTE, DOCUMENTO, MCPCNS", [&](const MCPRecord& x) {
          out[x.COMPANIA.trimmed()].vouchers.push_back(
              {x.COMPROBANTE.trimmed(), x.DOCUMENTO.trimmed(), x.MCPCNS.trimmed()});
        });
  }
  if (e.empty()) {
    e = r.each<MCHRecord>(
        FileId::MCH, "COMPANIA, MCPCNS, NROASIENTO, TIPO, VALOR", [&](const MCHRecord& x) {
          Lines& l = out[x.COMPANIA.trimmed()].lines[x.MCPCNS.trimmed()];
          ++l.count;
          const auto cents = toCents(x.VALOR);
          if (!cents) {
            l.faults.push_back("la línea " + x.NROASIENTO.trimmed() +
                               " no tiene un importe válido");
          } else if (x.TIPO == "DB") {
            l.debit += *cents;
          } else if (x.TIPO == "CR") {
            l.credit += *cents;
          } else {
            l.faults.push_back("la línea " + x.NROASIENTO.trimmed() + " es de tipo \"" +
                               x.TIPO.trimmed() + "\", ni débito (DB) ni crédito (CR)");
          }
        });
  }
  if (e.empty()) {
    e = r.each<MBCRecord>(FileId::MBC, "COMPANIA, CNSCIG", [&](const MBCRecord& x) {
      ++out[x.COMPANIA.trimmed()].movements[x.CNSCIG.trimmed()];
    });
  }
  if (e.empty()) {
    e = r.each<CIGRRecord>(FileId::CIGR, "COMPANIA, CNSCIG", [&](const CIGRRecord& x) {
      ++out[x.COMPANIA.trimmed()].runRecords[x.CNSCIG.trimmed()];
    });
  }
  if (e.empty()) {
    e = r.each<CBTNRecord>(
        FileId::CBTN, "COMPANIA, COMPROBANTE, CONSECUTIVO", [&](const CBTNRecord& x) {
          out[x.COMPANIA.trimmed()].counters[x.COMPROBANTE.trimmed()] = x.CONSECUTIVO;
        });
  }
  unreadable = std::move(r.unreadable);
  return e;
}

// The sign is set aside first so that / and % work on a positive value. A dot goes in where the
// digits still to come are a multiple of three: 123456789 cents give "1.234.567,89". Cents below
// 10 get a leading zero: 5 gives "0,05".
std::string money(int64_t cents) {
  const int64_t a = cents < 0 ? -cents : cents;
  std::string whole = std::to_string(a / 100), grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  const int64_t c = a % 100;
  return (cents < 0 ? "-" : "") + grouped + "," + (c < 10 ? "0" : "") + std::to_string(c);
}

std::string eightDigits(long n) {
  std::string s = std::to_string(n);
  return s.size() < 8 ? std::string(8 - s.size(), '0') + s : s;
}

// A voucher number as a number: its digits; -1 when it is not one.
long numberOf(const std::string& text) {
  // Nine digits at most keep n below 1,000,000,000, so it fits even a 32-bit long. "00000042" and
  // "42" both give 42, a sign or a space gives -1, and "0" gives 0, which auditNumbering also
  // turns down.
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Prints each finding as it comes and counts it. Faults decide the exit status; notes are numbers
// used by other programs and do not affect it.
struct Findings {
  long faults = 0, foreign = 0;
  void fault(const std::string& company, const std::string& text) {
    std::printf("Empresa %s, %s\n", company.c_str(), text.c_str());
    ++faults;
  }
  void note(const std::string& company, const std::string& text) {
    std::printf("Empresa %s, %s: no es un error\n", company.c_str(), text.c_str());
    ++foreign;
  }
};

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

long countOf(const std::map<std::string, long>& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? 0L : it->second;
}

// What the other files hold of one receipt.
struct ReceiptRows {
  std::vector<const Voucher*> vouchers;
  const Lines* lines = nullptr;  // MCH of its voucher; null: none
  long movements = 0, records = 0;
};

// A pending receipt has nothing in the other files.
void auditPending(const std::string& name, const std::string& who, const ReceiptRows& rows,
                  Findings& out) {
  for (const Voucher* v : rows.vouchers) {
    out.fault(name, who + "está pendiente y tiene el comprobante " + v->type + " " + v->number);
  }
  // With a voucher already reported, its lines are not reported again as a second fault.
  if (rows.vouchers.empty() && rows.lines) {
    out.fault(name, who + "está pendiente y tiene " +
                        plural(rows.lines->count, "movimiento contable (MCH)",
                               "movimientos contables (MCH)"));
  }
  if (rows.movements > 0) {
    out.fault(name, who + "está pendiente y tiene " +
                        plural(rows.movements, "movimiento bancario (MBC)",
                               "movimientos bancarios (MBC)"));
  }
  if (rows.records > 0) out.fault(name, who + "está pendiente y tiene registro de corrida (CIGR)");
}

// The one voucher of a generated receipt: its lines balance and it carries the receipt's
// number.
void auditVoucher(const std::string& name, const std::string& who, const Receipt& r,
                  const Voucher& v, const Lines* lines, Findings& out) {
  const std::string which = "comprobante " + v.type + " " + v.number + " del recibo " + r.key;
  // Lines are grouped by receipt, not by voucher, so these checks hold only when the receipt has a
  // single voucher; auditGenerated sees to that.
  if (!lines) {
    out.fault(name, which + ": no tiene movimientos contables (MCH)");
  } else {
    for (const std::string& f : lines->faults) out.fault(name, which + ": " + f);
    if (lines->debit != lines->credit) {
      out.fault(name, which + ": no cuadra: débitos " + money(lines->debit) + ", créditos " +
                          money(lines->credit));
    }
  }
  // Compared as text, so "42" against "00000042" is a fault although numberOf gives 42 for both.
  if (r.number != v.number) {
    out.fault(name, who + "tiene el número " + (r.number.empty() ? "(vacío)" : r.number) +
                        " y su comprobante el " + v.number);
  }
}

// A generated receipt has one voucher (unless it is not posted), one bank movement and its
// run record.
void auditGenerated(const std::string& name, const std::string& who, const Receipt& r,
                    const ReceiptRows& rows, Findings& out) {
  const std::vector<const Voucher*>& vouchers = rows.vouchers;
  // A receipt marked SIN_CONTAB may lack a voucher, but if it has one, that voucher is checked
  // like the others.
  if (vouchers.empty() && !r.notPosted) {
    out.fault(name, who + "está generado y no tiene comprobante (MCP)");
  } else if (vouchers.size() > 1) {
    std::string list;
    for (const Voucher* v : vouchers)
      list += (list.empty() ? "" : ", ") + v->type + " " + v->number;
    out.fault(name, who + "está generado y tiene " + std::to_string(vouchers.size()) +
                        " comprobantes: " + list);
  } else if (vouchers.size() == 1) {
    auditVoucher(name, who, r, *vouchers[0], rows.lines, out);
  }
  if (rows.movements == 0) {
    out.fault(name, who + "está generado y no tiene movimiento bancario (MBC)");
  } else if (rows.movements > 1) {
    out.fault(name, who + "está generado y tiene " + std::to_string(rows.movements) +
                        " movimientos bancarios (MBC)");
  }
  if (rows.records == 0) {
    out.fault(name, who + "está generado y no tiene registro de corrida (CIGR)");
  }
}

void auditReceipts(const std::string& name, const Company& c, Findings& out) {
  // Groups the vouchers by receipt once, so each receipt finds its own by lookup instead of a pass
  // over the whole list. Vouchers of no receipt end up under keys that are not looked up here.
  std::map<std::string, std::vector<const Voucher*>> byReceipt;
  for (const Voucher& v : c.vouchers) byReceipt[v.receipt].push_back(&v);
  for (const Receipt& r : c.receipts) {
    const std::string who = "recibo " + r.key + ": ";
    ReceiptRows rows;
    if (auto vit = byReceipt.find(r.key); vit != byReceipt.end()) rows.vouchers = vit->second;
    rows.movements = countOf(c.movements, r.key);
    rows.records = countOf(c.runRecords, r.key);
    if (auto lit = c.lines.find(r.key); lit != c.lines.end()) rows.lines = &lit->second;
    if (r.generated) {
      auditGenerated(name, who, r, rows, out);
    } else {
      auditPending(name, who, rows, out);
    }
  }
}

using NumbersUsed = std::map<long, std::vector<const Voucher*>>;

// The numbers of one voucher type against its counter: each from 1 to the counter used once,
// none past it.
void auditCounter(const std::string& name, const std::string& type, long counter,
                  const NumbersUsed& used, const std::set<std::string>& receiptKeys,
                  Findings& out) {
  const std::string kind = "comprobantes " + type + ": ";
  // Start of the open gap, 0 when there is none; 0 can serve because numbers start at 1.
  long gapFrom = 0;
  auto closeGap = [&](long upTo) {
    if (gapFrom == 0) return;
    out.fault(name, kind +
                        (gapFrom == upTo ? "el número " + eightDigits(gapFrom) + " no se usó"
                                         : "los números " + eightDigits(gapFrom) + " a " +
                                               eightDigits(upTo) + " no se usaron") +
                        " (el consecutivo va en " + eightDigits(counter) + ")");
    gapFrom = 0;
  };
  // Walks from 1 to the counter, jumping over gaps. With counter 10 and numbers 1, 2 and 6 used, n
  // = 3 finds 6 as the next one, reports 3 to 5 and goes on at 6; at 7 nothing follows, so 7 to 10
  // is reported. A counter of 0 gives no gap.
  for (long n = 1; n <= counter; ++n) {
    auto it = used.find(n);
    if (it == used.end()) {
      if (gapFrom == 0) gapFrom = n;
      // Skip a long run of unused numbers at once.
      auto next = used.upper_bound(n);
      const long last = next == used.end() ? counter : std::min<long>(counter, next->first - 1);
      n = last;
      closeGap(last);
      continue;
    }
    const auto& vs = it->second;
    // Two vouchers with one number are a fault whoever wrote them. The texts are quoted because
    // they can differ and still be the same number, such as "7" and "00000007".
    if (vs.size() > 1) {
      std::string list;
      for (const Voucher* v : vs) {
        list += (list.empty() ? "" : ", ") + ("\"" + v->number + "\"") +
                (v->receipt.empty() ? "" : " del recibo " + v->receipt);
      }
      out.fault(name, kind + "el número " + eightDigits(n) + " está usado " +
                          std::to_string(vs.size()) + " veces: " + list);
    } else if (!receiptKeys.count(vs[0]->receipt)) {
      // A single voucher of no receipt took the number: the sequence has no gap, so this is a
      // note, not a fault.
      out.note(name, kind + "el número " + vs[0]->number +
                         " es de un comprobante de otro programa (no es de ningún recibo)");
    }
  }
  // upper_bound starts at the first number above the counter. Vouchers of other programs are
  // reported here too.
  for (auto it = used.upper_bound(counter); it != used.end(); ++it) {
    for (const Voucher* v : it->second) {
      out.fault(name, kind + "el número " + v->number + " pasa el consecutivo (CBTN), que va en " +
                          eightDigits(counter));
    }
  }
}

// The numbering: each number from 1 to the counter once.
void auditNumbering(const std::string& name, const Company& c,
                    const std::set<std::string>& receiptKeys, Findings& out) {
  std::map<std::string, NumbersUsed> numbers;
  for (const Voucher& v : c.vouchers) {
    const long n = numberOf(v.number);
    if (n < 1) {
      // A voucher whose text is no number from 1 up is a fault when a receipt owns it; another
      // program's is passed over. Either way it stays out of the numbering.
      if (receiptKeys.count(v.receipt)) {
        out.fault(name, "comprobante " + v.type + " \"" + v.number + "\" del recibo " + v.receipt +
                            ": su número no es un número de comprobante");
      }
      continue;
    }
    numbers[v.type][n].push_back(&v);
  }
  for (const auto& [type, used] : numbers) {
    // A type without a counter matters only if one of its vouchers belongs to a receipt; its
    // numbers are not checked for gaps.
    if (!c.counters.count(type)) {
      bool ours = false;
      for (const auto& [n, vs] : used) {
        for (const Voucher* v : vs) ours = ours || receiptKeys.count(v->receipt) > 0;
      }
      if (ours) out.fault(name, "comprobantes " + type + ": no tienen consecutivo (CBTN)");
    }
  }
  for (const auto& [type, counter] : c.counters) {
    const auto uit = numbers.find(type);
    // A counter whose type has no numbered voucher is checked against an empty map: at 5, the
    // numbers 1 to 5 come out as one gap.
    static const NumbersUsed none;
    auditCounter(name, type, counter, uit == numbers.end() ? none : uit->second, receiptKeys, out);
  }
}

void audit(const std::string& name, const Company& c, Findings& out) {
  std::set<std::string> receiptKeys;
  for (const Receipt& r : c.receipts) receiptKeys.insert(r.key);
  auditReceipts(name, c, out);
  auditNumbering(name, c, receiptKeys, out);
}

}  // namespace

int runCheck(const CommandLine& cl) {
  const std::string company = cl.value("--company");
  if (cl.has("--company")) {
    if (auto e = checkText("--company", company, 20)) return fail(*e);
  }
  std::string error;
  auto files = openDatabase(cl.value("--db"), true, error);
  if (!files) return fail(error);
  std::map<std::string, Company> companies;
  std::vector<std::string> unreadable;
  if (std::string e = read(*files, company, companies, unreadable); !e.empty()) return fail(e);
  // Matters with --company: read() creates an entry for any row it keeps, so no entries means that
  // no row of that company was kept from any of the files.
  if (!company.empty() && companies.empty()) {
    return fail("la empresa " + company + " no existe (no está en EPR ni tiene recibos)");
  }
  Findings findings;
  // Each row left out counts as a fault, so the status is 3 even when the rows that could be read
  // agree.
  for (const std::string& u : unreadable) {
    std::printf("Fila que no se puede leer (se deja fuera de la revisión): %s\n", u.c_str());
    ++findings.faults;
  }
  long receipts = 0, vouchers = 0;
  for (const auto& [name, c] : companies) {
    audit(name, c, findings);
    receipts += static_cast<long>(c.receipts.size());
    vouchers += static_cast<long>(c.vouchers.size());
  }
  std::string last = plural(findings.faults, "hallazgo", "hallazgos") + " en " +
                     plural(static_cast<long>(companies.size()), "empresa", "empresas") + " (" +
                     plural(receipts, "recibo", "recibos") + ", " +
                     plural(vouchers, "comprobante", "comprobantes");
  if (findings.foreign > 0) {
    last +=
        "; " + plural(findings.foreign, "número de otro programa", "números de otros programas");
  }
  std::printf("%s)\n", last.c_str());
  // 0 when no fault was found, with or without notes; 3 with faults; fail() above gives 1 when the
  // audit could not run.
  return findings.faults == 0 ? 0 : 3;
}

}  // namespace ech31::cli
