/*
 * Starts the built program as a child process and turns what it leaves behind into values a test
 * can compare. SetUp keeps the database's address in url_, which serves both the program's --db
 * option and the SQL helpers, so the two sides meet only through that database and files in dir_.
 * run adds default options and hands over to runProgram, which waits for the child and loads its
 * output and journal into a RunResult. Row helpers build on insert and exec, reading helpers on
 * query. Rows a run needs must be in place before it starts.
 */
#include "tests/e2e/program_run_fixture.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace ech31::e2e {
namespace {

// Cuts the base at the path's slash or at the query, whichever comes first, and puts the new name
// between: a base ending in host/old?x=1 with name t ends in host/t?x=1. A missing slash or query
// is npos, the largest size_t, so std::min ignores it.
std::string pgUrlWithDatabase(const std::string& base, const std::string& name) {
  size_t scheme = base.find("://");
  size_t slash = base.find('/', scheme + 3);
  size_t q = base.find('?', scheme + 3);
  std::string head = base.substr(0, std::min(slash, q));
  std::string tail = q == std::string::npos ? "" : base.substr(q);
  return head + "/" + name + tail;
}

// Opens and closes a connection for one command. `error` is written only on failure, and before
// PQfinish, which frees the message's storage. PQfinish is also due when the connection failed.
bool pgCommand(const std::string& url, const std::string& sql, std::string& error) {
  PGconn* c = PQconnectdb(url.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  if (!ok) error = PQerrorMessage(c);
  PQfinish(c);
  return ok;
}

// Trailing newlines go first, otherwise text ending in a newline would give an empty last line:
// "a\nb\n" gives "b".
std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The command's exit status is ignored, so a command that fails without output looks the same as
// one that printed nothing.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Inside single quotes the shell treats everything literally except the quote itself, so each
// quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A column of `extra` replaces the value of the same name in place, and a new one goes to the end.
// This keeps each default column named once, as INSERT rejects a column listed twice. Names are
// compared with case.
Columns merged(Columns base, const Columns& extra) {
  for (const auto& [name, value] : extra) {
    bool replaced = false;
    for (auto& [n, v] : base) {
      if (n == name) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) base.emplace_back(name, value);
  }
  return base;
}

}  // namespace

// Doubling quotes keeps a text such as O'Neil inside its literal, as 'O''Neil'. Unquoted values go
// into the SQL exactly as they are.
std::string Value::literal() const {
  if (!quoted) return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The sign is written apart because integer division would lose it for small amounts: -5 gives
// "-", 0 and 05, so "-0.05", and 150000 gives "1500.00".
Value cents(int64_t c) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", c < 0 ? "-" : "",
                static_cast<long long>(std::llabs(c) / 100),
                static_cast<long long>(std::llabs(c) % 100));
  return Value::number(buf);
}

// Keeps journal order, on which the list comparisons of the other accessors rest. An entry without
// an "event" field counts as having an empty name.
std::vector<json> RunResult::events(const std::string& name) const {
  std::vector<json> out;
  for (const auto& e : journal)
    if (e.value("event", "") == name) out.push_back(e);
  return out;
}

std::vector<std::string> RunResult::controlTexts(const std::string& control) const {
  std::vector<std::string> out;
  for (const auto& e : events("control.text"))
    if (e.value("control", "") == control) out.push_back(e.value("text", ""));
  return out;
}

// An event without a value yields -1 rather than being dropped, so it shows up in a comparison.
std::vector<int> RunResult::thermometerValues() const {
  std::vector<int> out;
  for (const auto& e : events("control.value"))
    if (e.value("control", "") == "?PROGRESS:THERMOMETER") out.push_back(e.value("value", -1));
  return out;
}

std::vector<std::string> RunResult::printed() const {
  std::vector<std::string> out;
  for (const auto& e : events("report.detail")) out.push_back(e.value("receipt", ""));
  return out;
}

std::vector<std::string> RunResult::transactions(const std::string& action) const {
  std::vector<std::string> out;
  for (const auto& e : events("transaction"))
    if (e.value("action", "") == action) out.push_back(e.value("key", ""));
  return out;
}

std::vector<std::string> RunResult::services() const {
  std::vector<std::string> out;
  for (const auto& e : events("service"))
    out.push_back(e.value("name", "") + "=" + std::to_string(e.value("result", -1)));
  return out;
}

// Leaves the test with an initialised, empty database and url_ pointing at it. The check for the
// server comes before anything is created, so a skipped test leaves nothing for TearDown to clean
// up.
void ProgramRunFixture::SetUp() {
  if (postgres()) {
    const char* base = std::getenv("ECH31_TEST_PG_URL");
    if (!base || !*base) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
  }
  // mkdtemp replaces the six X characters in this buffer, so it has to be writable. dir_ is set
  // only once the folder exists, as TearDown deletes whatever dir_ names.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ech31e2eXXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  if (postgres()) {
    // The process id separates test processes running at once, the counter separates tests within
    // one process, and the random part lowers the chance of meeting a name from another machine or
    // a leftover database.
    static std::atomic<int> counter{0};
    std::random_device rd;
    dbName_ = "ech31_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
              std::to_string(rd() % 1000000);
    adminUrl_ = std::getenv("ECH31_TEST_PG_URL");
    std::string error;
    // dbName_ is already set here, so TearDown also runs its drop when creation failed; IF EXISTS
    // makes that harmless.
    ASSERT_TRUE(pgCommand(adminUrl_, "CREATE DATABASE " + dbName_, error)) << error;
    url_ = pgUrlWithDatabase(adminUrl_, dbName_);
  } else {
    url_ = "sqlite:" + dir_ + "/datos.db";
  }
  RunResult init = runProgram({"init", "--db", url_});
  ASSERT_EQ(init.exitCode, 0) << init.stderrText;
}

// The drop goes through adminUrl_ because PostgreSQL refuses to drop the database a session is
// connected to, and FORCE ends sessions still open on it. The folder is kept after a failure so
// its journal and output can be examined; the PostgreSQL database is dropped either way.
void ProgramRunFixture::TearDown() {
  if (!dbName_.empty()) {
    std::string error;
    EXPECT_TRUE(pgCommand(adminUrl_, "DROP DATABASE IF EXISTS " + dbName_ + " WITH (FORCE)", error))
        << error;
  }
  if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
}

// Blocks until the child ends. Both output files are truncated by each call, so only the returned
// RunResult keeps the text of earlier runs.
RunResult ProgramRunFixture::runProgram(const std::vector<std::string>& args,
                                        const std::string& journal) {
  RunResult result;
  const std::string out = path("stdout.txt"), err = path("stderr.txt");
  std::vector<std::string> argv = {ECH31_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer to the strings inside argv, so argv must not change until the spawn is
  // done. The closing null marks the end of the list.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input is empty, so a program that tries to read an answer gets end of file instead of
  // hanging the test.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns its error code directly. On this path exitCode keeps its initial -1, which
  // no finished child can give.
  if (rc != 0) {
    ADD_FAILURE() << "no se pudo ejecutar " << ECH31_BINARY;
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gets the shell's convention, 128 plus the signal: an abort, signal
  // 6, gives 134, distinct from the program's own small codes.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.stdoutText = readFile(out);
  result.stderrText = readFile(err);
  result.lastErrorLine = lastLine(result.stderrText);
  if (!journal.empty()) {
    std::istringstream in(readFile(journal));
    std::string line;
    while (std::getline(in, line)) {
      // With exceptions turned off, a bad line comes back as a discarded value. It fails the test,
      // but the remaining lines are still read.
      json j = json::parse(line, nullptr, false);
      EXPECT_FALSE(j.is_discarded()) << "línea del diario que no es JSON: " << line;
      if (!j.is_discarded()) result.journal.push_back(std::move(j));
    }
  }
  return result;
}

RunResult ProgramRunFixture::run(std::vector<std::string> args) {
  // The counter is shared by all tests in the process and gives each run its own journal and
  // page-image names, so a second run in one test doesn't overwrite the first.
  static int runs = 0;
  const std::string journal = path("journal-" + std::to_string(++runs) + ".jsonl");
  std::vector<std::string> all = {"run", "--db", url_, "--journal", journal, "--ui", "none"};
  bool preview = false, dest = false;
  for (const auto& a : args) {
    // Matching the start of the argument also catches the --preview=close form. A test that gives
    // --preview without --dest gets no default destination.
    preview = preview || a.rfind("--preview", 0) == 0;
    dest = dest || a.rfind("--dest", 0) == 0;
  }
  if (!dest && !preview) {
    // Vouchers that come out without anyone answering a preview: page images.
    for (const char* a : {"--dest", "MetaFile", "--tmpfile"}) all.push_back(a);
    all.push_back(path("paginas-" + std::to_string(runs) + "-"));
  }
  if (!preview) {
    all.push_back("--preview");
    all.push_back("close");
  }
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(all, journal);
}

// On PostgreSQL several statements in one call form a single transaction, while SQLite commits
// them one by one, so after a failure the earlier ones remain only on SQLite.
void ProgramRunFixture::exec(const std::string& sql) {
  if (postgres()) {
    std::string error;
    EXPECT_TRUE(pgCommand(url_, sql, error)) << sql << ": " << error;
    return;
  }
  sqlite3* c = nullptr;
  sqlite3_open_v2((dir_ + "/datos.db").c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
  // Waits up to 5000 ms for a lock held by another connection instead of failing at once.
  sqlite3_busy_timeout(c, 5000);
  char* msg = nullptr;
  if (sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (msg ? msg : "?");
  }
  sqlite3_free(msg);
  sqlite3_close(c);
}

// SQL null becomes "<null>" on both backends, which keeps it apart from an empty text. A refused
// statement fails the test and gives no rows.
std::vector<Row> ProgramRunFixture::query(const std::string& sql) {
  std::vector<Row> rows;
  if (postgres()) {
    PGconn* c = PQconnectdb(url_.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
    } else {
      for (int j = 0; j < PQntuples(r); ++j) {
        Row row;
        for (int i = 0; i < PQnfields(r); ++i)
          row.push_back(PQgetisnull(r, j, i) ? "<null>" : PQgetvalue(r, j, i));
        rows.push_back(std::move(row));
      }
    }
    PQclear(r);
    PQfinish(c);
    return rows;
  }
  sqlite3* c = nullptr;
  sqlite3_open_v2((dir_ + "/datos.db").c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_busy_timeout(c, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(c);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // The text is fetched before its byte count because fetching may convert the value, and
        // the count must be that of the converted text.
        const unsigned char* t = sqlite3_column_text(st, i);
        row.push_back(t ? std::string(reinterpret_cast<const char*>(t),
                                      static_cast<size_t>(sqlite3_column_bytes(st, i)))
                        : "<null>");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(c);
  return rows;
}

// An empty result means no row or an empty text; a null still reads "<null>".
std::string ProgramRunFixture::scalar(const std::string& sql) {
  auto rows = query(sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// -1 means the query itself failed, so an expected 0 proves that the table was really read.
long long ProgramRunFixture::count(const std::string& table, const std::string& where) {
  std::string n =
      scalar("SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
  return n.empty() ? -1 : std::stoll(n);
}

// Only values are escaped; table and column names go into the statement as given.
void ProgramRunFixture::insert(const std::string& table, const Columns& columns) {
  std::string names, values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    values += (values.empty() ? "" : ", ") + value.literal();
  }
  exec("INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")");
}

std::vector<std::string> ProgramRunFixture::errorLog() {
  std::vector<std::string> out;
  for (const auto& r : query("SELECT MENSAJE FROM RRU ORDER BY ID")) {
    // Trailing blanks are removed so that messages can be compared exactly.
    std::string m = r[0];
    while (!m.empty() && m.back() == ' ') m.pop_back();
    out.push_back(m);
  }
  return out;
}

std::string ProgramRunFixture::runningUser() {
  if (passwd* pw = getpwuid(getuid())) return pw->pw_name;
  return std::to_string(getuid());
}

void ProgramRunFixture::addMasterData() {
  insert("EPR", {{"COMPANIA", "01"},
                 {"NIT", "900123456-8"},
                 {"RAZON", "Comercializadora Prueba S.A.S."},
                 {"DIRECCION", "Carrera 7 No. 1-1"},
                 {"TELEFONO", "555 0101"}});
  insert("BCO", {{"BANCO", "0001"}, {"DESCRIPCION", "Banco Uno"}});
  insert("BCU", {{"BANCO", "0001"}, {"SUCURSAL", "001"}, {"DESCRIPCION", "Principal"}});
  insert("BCT", {{"COMPANIA", "01"},
                 {"BANCO", "0001"},
                 {"SUCURSAL", "001"},
                 {"CTA_BCO", "110-1"},
                 {"CUENTA", "11100501"},
                 {"DESCRIPCION", "Cuenta corriente"}});
  addLedger("11100501", "Bancos nacionales");
  addLedger("13050501", "Clientes nacionales");
  insert("CBT", {{"COMPANIA", "01"}, {"COMPROBANTE", "CI"}, {"DESCRIPCION", "Ingreso"}});
  insert("CBTN", {{"COMPANIA", "01"}, {"COMPROBANTE", "CI"}, {"CONSECUTIVO", 0}});
  // The right is given to the account that runs the tests, which the child process inherits.
  insert("ACC", {{"USUARIO", runningUser()}, {"APLICACION", "TESORERIA"}, {"PROCESO", "ECH31"}});
}

void ProgramRunFixture::addLedger(const std::string& account, const std::string& description) {
  insert("CUE", {{"COMPANIA", "01"}, {"CUENTA", account}, {"DESCRIPCION", description}});
}

void ProgramRunFixture::addPayer(const std::string& id, const std::string& name) {
  insert("PRO", {{"IDTERCERO", id},
                 {"RAZONSOCIAL", name},
                 {"NIT", "800" + std::to_string(id.size()) + "-1"},
                 {"CUENTA_CXC", "13050501"}});
}

void ProgramRunFixture::addInvoice(const std::string& cnsfct, const std::string& number,
                                   const std::string& payer, int64_t totalCents, int64_t paidCents,
                                   const std::string& account) {
  insert("FCT", {{"CNSFCT", cnsfct},
                 {"COMPANIA", "01"},
                 {"N_FACTURA", number},
                 {"IDTERCERO", payer},
                 {"CUENTA", account},
                 {"FECHA", "2021-02-01"},
                 {"VR_TOTAL", cents(totalCents)},
                 {"ACUM_PAG", cents(paidCents)}});
}

// Adds only the line. The receipt's header in CIG is a separate row, and `extra` can override any
// default, such as the branch.
void ProgramRunFixture::addDetail(const std::string& key, const std::string& cnsfct,
                                  const std::string& number, int64_t c, Columns extra) {
  insert("CIGD", merged({{"CNSCIG", key},
                         {"CNSFCT", cnsfct},
                         {"N_FACTURA", number},
                         {"BANCO", "0001"},
                         {"SUCURSAL", "001"},
                         {"CTA_BCO", "110-1"},
                         {"N_CHEQUE", "123456"},
                         {"BANCOT", "0001"},
                         {"CTA_BCOT", "999-1"},
                         {"TABLACNS", "FCT"},
                         {"VALOR", cents(c)}},
                        extra));
}

// For R1 and 150000 this makes payer P-R1, invoice FCT-R1, one line and a header, all of 1500.00,
// so the line covers the invoice and matches the header. receiptExtra reaches the header only.
void ProgramRunFixture::addPostableReceipt(const std::string& key, int64_t c,
                                           Columns receiptExtra) {
  const std::string payer = "P-" + key;
  addPayer(payer, "Tercero " + key);
  addInvoice("FCT-" + key, "FV-" + key, payer, c);
  addDetail(key, "FCT-" + key, "FV-" + key, c);
  insert("CIG", merged({{"COMPANIA", "01"},
                        {"CNSCIG", key},
                        {"IDTERCERO", payer},
                        {"FECHA", "2021-03-05"},
                        {"VALOR", cents(c)},
                        {"NRO_ORDEN", "OC-" + key},
                        {"FCHCONSIGNA", "2021-03-06"}},
                       receiptExtra));
}

// A receipt missing from CIG gives empty texts, and counts of 0 where nothing was posted. Bank
// movement lines are found by the movement's key, CI- followed by the receipt's key.
ProgramRunFixture::Posting ProgramRunFixture::posting(const std::string& key) {
  Posting p;
  const std::string lit = Value(key).literal();
  p.mcp = count("MCP", "MCPCNS = " + lit);
  p.mch = count("MCH", "MCPCNS = " + lit);
  p.mbc = count("MBC", "CNSCIG = " + lit);
  p.mbcd = count("MBCD", "CNSMBC = " + Value("CI-" + key).literal());
  p.generado = scalar("SELECT GENERADO FROM CIG WHERE CNSCIG = " + lit);
  p.nCbte = scalar("SELECT N_CBTE FROM CIG WHERE CNSCIG = " + lit);
  return p;
}

int ProgramRunFixture::numbering() {
  std::string n =
      scalar("SELECT CONSECUTIVO FROM CBTN WHERE COMPANIA = '01' AND COMPROBANTE = 'CI'");
  return n.empty() ? -1 : std::stoi(n);
}

std::string backendName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

std::string caseName(const std::string& backend, const std::string& name) {
  std::string out = backend + "_";
  // The cast matters because isalnum is undefined for negative char values, which accented letters
  // can produce.
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// A file that cannot be opened reads as empty, so a run that ended before writing its journal
// yields no events.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string pdfText(const std::string& pdf) {
  return commandOutput("pdftotext -layout " + shellQuote(pdf) + " - 2>/dev/null");
}

std::string pdfInfo(const std::string& pdf) {
  return commandOutput("pdfinfo " + shellQuote(pdf) + " 2>/dev/null");
}

int pdfPages(const std::string& pdf) {
  std::string info = pdfInfo(pdf);
  size_t at = info.find("Pages:");
  // Skips the six characters of "Pages:"; atoi then passes over the blanks and stops after the
  // digits.
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

}  // namespace ech31::e2e
