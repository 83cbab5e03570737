// Whole runs of the built program on prepared data, on SQLite and on PostgreSQL.
//
// Each test gets a fresh database made by `ech31 init` (a SQLite file in a temporary folder,
// or a database of its own on the server of ECH31_TEST_PG_URL, dropped afterwards; the
// PostgreSQL cases are skipped with a message when that variable is unset), inserts exactly
// the rows it needs through plain SQL, runs `ech31 run --ui none` with a journal and reads
// back the exit status, the last line of standard error, the journal, the error log and rows.
// Failures of the helpers are reported as test failures; nothing throws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ech31::e2e {

using Row = std::vector<std::string>;
using json = nlohmann::json;

// A column value for an insert: a text (quoted) or a number written as it is.
struct Value {
  Value(const char* t) : text(t), quoted(true) {}
  Value(std::string t) : text(std::move(t)), quoted(true) {}
  Value(int n) : text(std::to_string(n)), quoted(false) {}
  Value(long long n) : text(std::to_string(n)), quoted(false) {}
  static Value number(const std::string& n) {
    Value v(n);
    v.quoted = false;
    return v;
  }
  std::string literal() const;
  std::string text;
  bool quoted;
};
using Columns = std::vector<std::pair<std::string, Value>>;

// An amount in cents as an SQL number ("12345.67").
Value cents(int64_t c);

struct RunResult {
  int exitCode = -1;
  std::string stderrText, stdoutText, lastErrorLine;
  // The counts of the summary line: what comes before its advice ("; ...") and " (ver RRU".
  std::string summaryCounts() const {
    std::string s = lastErrorLine.substr(0, lastErrorLine.find(';'));
    return s.substr(0, s.find(" (ver RRU"));
  }
  std::vector<json> journal;

  std::vector<json> events(const std::string& name) const;
  // Texts given to one control (`?PROGRESS:USERSTRING`, ...), in order.
  std::vector<std::string> controlTexts(const std::string& control) const;
  std::vector<int> thermometerValues() const;
  // Keys printed (report.detail) and keys committed or rolled back, in order.
  std::vector<std::string> printed() const;
  std::vector<std::string> transactions(const std::string& action) const;
  // "NAME=RESULT" for every service call, in order.
  std::vector<std::string> services() const;
};

// The backend ("sqlite" or "postgresql") comes from the test's parameter.
class ProgramRunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual std::string backend() const = 0;

 public:
  bool postgres() const { return backend() == "postgresql"; }
  const std::string& url() const { return url_; }
  // A path inside this test's temporary folder.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs `ech31 run --db URL --journal J --ui none ARGS...` (`--preview close` unless given;
  // without --dest either, the vouchers go to page images in the test's folder, which come
  // out without printing).
  RunResult run(std::vector<std::string> args);
  // Runs the program with exactly `args`; output kept in `result`.
  RunResult runProgram(const std::vector<std::string>& args, const std::string& journal = "");

  // SQL on a connection of its own. `exec` may hold several statements.
  void exec(const std::string& sql);
  std::vector<Row> query(const std::string& sql);
  std::string scalar(const std::string& sql);
  long long count(const std::string& table, const std::string& where = "");
  void insert(const std::string& table, const Columns& columns);
  // Error-log lines, ordered by ID.
  std::vector<std::string> errorLog();

  // Master data: company 01, bank 0001 with branch 001, the company's account 110-1 on it
  // with ledger account 11100501, receivable account 13050501, numbering CI at 0, and the
  // right to run ECH31 for the account running the tests.
  void addMasterData();
  // A payer, an invoice of `cents` and a receipt paying it whole, deposited in 0001/001/110-1
  // and dated 5 March 2021: posts without error in normal mode. Invoice key FCT-<key>,
  // number FV-<key>, payer P-<key>.
  void addPostableReceipt(const std::string& key, int64_t cents, Columns receiptExtra = {});
  void addPayer(const std::string& id, const std::string& name = "Tercero de prueba");
  void addInvoice(const std::string& cnsfct, const std::string& number, const std::string& payer,
                  int64_t totalCents, int64_t paidCents = 0, const std::string& account = "");
  void addDetail(const std::string& key, const std::string& cnsfct, const std::string& number,
                 int64_t cents, Columns extra = {});
  void addLedger(const std::string& account, const std::string& description);

  // The state of one receipt's posting, for "nothing of it remains" checks.
  struct Posting {
    long long mcp, mch, mbc, mbcd;
    std::string generado, nCbte;
  };
  Posting posting(const std::string& key);
  int numbering();
  static std::string runningUser();

 protected:
  std::string dir_, url_, dbName_, adminUrl_;
};

// A suite run once per backend.
class BackendTest : public ProgramRunFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string backend() const override { return GetParam(); }
};

// A suite run for every case of a table (by index) on every backend.
class CaseTest : public ProgramRunFixture,
                 public ::testing::WithParamInterface<std::tuple<std::string, size_t>> {
 protected:
  std::string backend() const override { return std::get<0>(GetParam()); }
  size_t caseIndex() const { return std::get<1>(GetParam()); }
};

std::string backendName(const ::testing::TestParamInfo<std::string>& info);
// "<backend>_<case name>" with every character other than a letter or digit made "_".
std::string caseName(const std::string& backend, const std::string& name);
// The text of a PDF (pdftotext -layout), empty when it cannot be read.
std::string pdfText(const std::string& pdf);
int pdfPages(const std::string& pdf);
// The report of pdfinfo (page size, pages, ...), empty when it cannot be read.
std::string pdfInfo(const std::string& pdf);
std::string readFile(const std::string& path);

#define ECH31_E2E_BACKENDS(suite)                                                      \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values("sqlite", "postgresql"), \
                           ::ech31::e2e::backendName)

// Instantiates a CaseTest suite over the array `cases` (each with a `name`).
#define ECH31_E2E_CASES(suite, cases)                                                          \
  INSTANTIATE_TEST_SUITE_P(                                                                    \
      Cases, suite,                                                                            \
      ::testing::Combine(::testing::Values("sqlite", "postgresql"),                            \
                         ::testing::Range(size_t{0}, std::size(cases))),                       \
      [](const ::testing::TestParamInfo<std::tuple<std::string, size_t>>& i) {                 \
        return ::ech31::e2e::caseName(std::get<0>(i.param), cases[std::get<1>(i.param)].name); \
      })

}  // namespace ech31::e2e
