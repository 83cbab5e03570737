// ech31 export and import on both backends: the demo company copied through CSV files into an
// empty database keeps its rows and gives the same vouchers; bad files change nothing and
// name each refused line and column; --replace replaces.
#include <libpq-fe.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "data/csv.h"
#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Drives the program's demo, init, export, import, run and check commands through runProgram and
// judges them by exit code, messages, exported files and database rows. In the copy test, data
// goes from the demo to CSV, into a second database and out again, and then the same batch runs on
// both so that their vouchers and books can be compared. The refusal tests write small CSV texts
// by hand, expect exit code 3 for bad content and then query the tables to show that nothing
// changed. The fixture's copyName_ links the making of the second PostgreSQL database to its
// removal in TearDown.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ImportExport : public BackendTest {
 protected:
  // Drops the copy before the base class tears down its own state. copyName_ is set only by
  // emptyDatabase on PostgreSQL, so tests without a copy, and those on SQLite, skip straight to
  // the base.
  void TearDown() override {
    if (!copyName_.empty()) {
      // The connection goes to adminUrl_ because PostgreSQL refuses to drop the database a session
      // is connected to.
      PGconn* c = PQconnectdb(adminUrl_.c_str());
      // FORCE ends sessions still open on the copy, which would otherwise block the drop; IF
      // EXISTS covers a copy whose creation failed.
      PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + copyName_ + " WITH (FORCE)").c_str()));
      PQfinish(c);
    }
    BackendTest::TearDown();
  }

  // A second database, made by `ech31 init`, for the copy.
  std::string emptyDatabase() {
    std::string url;
    if (postgres()) {
      // Set before CREATE DATABASE runs, so TearDown also cleans up when a later step fails. The
      // name depends on dbName_ alone, so a test can call this once on PostgreSQL: a second CREATE
      // would meet the existing name.
      copyName_ = dbName_ + "_copia";
      PGconn* c = PQconnectdb(adminUrl_.c_str());
      PGresult* r = PQexec(c, ("CREATE DATABASE " + copyName_).c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
      // Swaps only the database name and keeps the query part. The search for the last slash
      // starts at the question mark, so a slash inside a parameter is not taken for the one before
      // the name: with dbName_ "base", a tail of /base?host=/run becomes /base_copia?host=/run.
      // Without a question mark, find gives npos and the whole URL is searched.
      url = url_.substr(0, url_.rfind('/', url_.find('?'))) + "/" + copyName_ +
            (url_.find('?') == std::string::npos ? "" : url_.substr(url_.find('?')));
    } else {
      url = "sqlite:" + path("copia.db");
    }
    // EXPECT rather than ASSERT, here and in exportDir: ASSERT returns without a value on failure,
    // which does not compile in a function that returns one.
    RunResult init = runProgram({"init", "--db", url});
    EXPECT_EQ(init.exitCode, 0) << init.stderrText;
    return url;
  }

  RunResult exportDir(const std::string& url, const std::string& dir) {
    RunResult r = runProgram({"export", "--db", url, "--dir", dir});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    return r;
  }

  // Every file of a folder, by name.
  std::map<std::string, std::string> files(const std::string& dir) {
    // A map sorts by name, so two folders compare equal whatever order directory_iterator lists
    // them in, and a file present in only one of them shows up as a difference.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      out[e.path().filename().string()] = readFile(e.path().string());
    return out;
  }

  // A table of a folder without the columns a run fills with its own time.
  std::vector<std::vector<std::string>> rowsWithout(const std::string& file,
                                                    const std::set<std::string>& drop) {
    std::vector<std::vector<std::string>> out;
    // The first record is the header, and a field is kept or dropped by the header name at its
    // position, so no record may have more fields than the header. The header goes through the
    // same loop and counts as one of the rows returned.
    std::vector<CsvRecord> records = parseCsv(readFile(file));
    if (records.empty()) return out;
    for (const CsvRecord& r : records) {
      std::vector<std::string> kept;
      for (size_t i = 0; i < r.fields.size(); ++i)
        if (!drop.count(records[0].fields[i])) kept.push_back(r.fields[i]);
      out.push_back(kept);
    }
    return out;
  }

  // Selects receipts with --pending instead of naming keys, so the source and the copy are given
  // identical options and a difference in the result must come from their data. The stem names the
  // PDF: "v1" writes v1.pdf.
  RunResult batch(const std::string& url, const std::string& stem) {
    return runProgram({"run", "--db", url, "--ui", "none", "--pending", "--dest", "Disco",
                       "--tmpfile", path(stem + ".pdf"), "--preview", "print"});
  }

  // Stays empty until emptyDatabase makes a PostgreSQL copy, which is what tells TearDown whether
  // there is something to drop.
  std::string copyName_;
};

// Folder "a" has to be exported before any batch runs, since posting changes the source. Comparing
// "a" with "b" shows that the rows survived the trip; comparing "c1" with "c2" after the batches
// shows that the copy also behaves like the source.
TEST_P(ImportExport, DemoCopiedThroughCsvKeepsItsRowsAndGivesTheSameVouchers) {
  RunResult demo = runProgram({"demo", "--db", url(), "--receipts", "5"});
  ASSERT_EQ(demo.exitCode, 0) << demo.stderrText;
  exportDir(url(), path("a"));
  exportDir(url(), path("a2"));
  // Checked first because every later comparison of folders relies on it: if two exports of an
  // unchanged database differed, a mismatch would say nothing about the import.
  EXPECT_EQ(files(path("a")), files(path("a2"))) << "dos exportaciones seguidas difieren";
  // One table to standard output is the same text as its file.
  RunResult one = runProgram({"export", "--db", url(), "--table", "cig"});
  ASSERT_EQ(one.exitCode, 0) << one.stderrText;
  EXPECT_EQ(one.stdoutText, readFile(path("a/CIG.csv")));
  // The count goes to standard error, which leaves standard output byte for byte equal to the
  // file.
  EXPECT_EQ(one.stderrText, "5 filas exportadas de CIG\n");
  // The CR LF here is part of the field, so it must come out unchanged inside the quotes.
  EXPECT_NE(one.stdoutText.find("\"Pago de las facturas FV-0000001 y FV-0000002.\r\nCheque"),
            std::string::npos)
      << "las observaciones van entre comillas con sus saltos de línea";

  if (postgres()) {
    // The same demo on SQLite gives the same files (but the logo's path, made from the
    // database's).
    const std::string sqlite = "sqlite:" + path("demo.db");
    ASSERT_EQ(runProgram({"demo", "--db", sqlite, "--receipts", "5"}).exitCode, 0);
    exportDir(sqlite, path("s"));
    auto fromSqlite = files(path("s")), fromPostgres = files(path("a"));
    // Sizes are compared before VSV.csv is taken out of both maps, so a folder that lacks that
    // file still fails.
    ASSERT_EQ(fromSqlite.size(), fromPostgres.size());
    fromSqlite.erase("VSV.csv");
    fromPostgres.erase("VSV.csv");
    EXPECT_EQ(fromSqlite, fromPostgres);
  }

  const std::string copy = emptyDatabase();
  RunResult imported = runProgram({"import", "--db", copy, "--dir", path("a")});
  ASSERT_EQ(imported.exitCode, 0) << imported.stderrText;
  EXPECT_NE(imported.stderrText.find("5 filas importadas en CIG\n"), std::string::npos);
  EXPECT_NE(imported.stderrText.find("1 fila importada en EPR\n"), std::string::npos);
  exportDir(copy, path("b"));
  // A full round trip: each exported file must have the same text after passing through the
  // import.
  EXPECT_EQ(files(path("a")), files(path("b")));

  // The same batch on both gives the same vouchers and the same books.
  RunResult first = batch(url(), "v1");
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  RunResult second = batch(copy, "v2");
  ASSERT_EQ(second.exitCode, 0) << second.stderrText;
  const std::string text = pdfText(path("v1.pdf"));
  // Proves that the extracted text holds the last receipt, so the comparison below cannot pass on
  // two empty texts.
  EXPECT_NE(text.find("RC-000005"), std::string::npos);
  EXPECT_EQ(text, pdfText(path("v2.pdf")));
  exportDir(url(), path("c1"));
  exportDir(copy, path("c2"));
  // These tables must match byte for byte. MCH is left out of the list because two of its columns
  // hold the time of the run; it is compared below without them.
  for (const char* t : {"MCP", "MBC", "MBCD", "SAC", "SBC", "CIG", "CBTN", "FCT"}) {
    SCOPED_TRACE(t);
    const std::string name = std::string(t) + ".csv";
    EXPECT_EQ(readFile(path("c1/" + name)), readFile(path("c2/" + name)));
  }
  const std::set<std::string> runTime = {"FECHA_MDF_DATE", "FECHA_MDF_TIME"};
  EXPECT_EQ(rowsWithout(path("c1/MCH.csv"), runTime), rowsWithout(path("c2/MCH.csv"), runTime));
  // Three movements for each of the 5 receipts plus the header make 16 rows, which also rules out
  // a match between two empty results.
  EXPECT_EQ(rowsWithout(path("c1/MCH.csv"), runTime).size(), 5u * 3 + 1);
}

// Loads company 02 into a database that already holds the demo, so the import has to add rows
// beside existing ones without --replace.
TEST_P(ImportExport, TheSecondCompanyOfTheExampleIsLoadedAndItsBatchPosts) {
  RunResult demo = runProgram({"demo", "--db", url()});
  ASSERT_EQ(demo.exitCode, 0) << demo.stderrText;
  const std::string example = std::string(ECH31_SOURCE_DIR) + "/docs/examples/empresa-02";
  RunResult loaded = runProgram({"import", "--db", url(), "--dir", example});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.stderrText;
  // The whole text is compared, which fixes the order in which tables are loaded as well as the
  // counts and the singular and plural wording.
  EXPECT_EQ(loaded.stderrText,
            "1 fila importada en EPR\n1 fila importada en BCO\n1 fila importada en BCU\n"
            "2 filas importadas en CUE\n1 fila importada en BCT\n1 fila importada en CBT\n"
            "1 fila importada en CBTN\n2 filas importadas en PRO\n3 filas importadas en FCT\n"
            "2 filas importadas en CIG\n3 filas importadas en CIGD\n");
  // With --company 02, --pending must pick up just that company's 2 receipts although the demo's
  // are pending too.
  RunResult run = runProgram({"run", "--db", url(), "--company", "02", "--pending", "--ui", "none",
                              "--dest", "Disco", "--tmpfile", path("e02.pdf")});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.lastErrorLine, "ECH31: 2 recibos generados, 0 con error");
  const std::string text = pdfText(path("e02.pdf"));
  // The amount in words reads 1,730,000 pesos and fifty, so this covers the accented MILLÓN and
  // the fractional part together.
  EXPECT_NE(text.find("UN MILLÓN SETECIENTOS TREINTA MIL PESOS CON CINCUENTA"), std::string::npos)
      << text;
  // Quotes that belong to the name must be printed once each, not doubled as CSV writes them.
  EXPECT_NE(text.find("Tostadora \"San Antonio\" S.A.S."), std::string::npos) << text;
  EXPECT_EQ(query("SELECT CNSCIG, N_CBTE, GENERADO FROM CIG WHERE COMPANIA = '02' ORDER BY "
                  "CNSCIG"),
            std::vector<Row>({{"02-RC-0001", "00000001", "1"}, {"02-RC-0002", "00000002", "1"}}));
  // Company 01's receipts are still pending; both companies' books are sound.
  RunResult check = runProgram({"check", "--db", url()});
  EXPECT_EQ(check.exitCode, 0) << check.stdoutText;
  // Of the 8 receipts 2 are company 02's, which leaves 6 from the demo; the 2 vouchers are the
  // ones just posted.
  EXPECT_EQ(check.stdoutText, "0 hallazgos en 2 empresas (8 recibos, 2 comprobantes)\n");
}

TEST_P(ImportExport, RefusedLinesAreNamedAndNothingIsWritten) {
  addMasterData();
  addPayer("P-1", "Primer tercero");
  const std::string file = path("PRO.csv");
  // Line by line: a good row, then one fault each.
  writeFile(file,
            "IDTERCERO,RAZONSOCIAL,NIT,CUENTA_CXC,COLOR\r\n"          // 1: COLOR unknown
            "P-2,Segundo tercero,900.1-2,13050501,x\r\n"              // 2: good
            "P-3,\"Tercero con \"\"comillas\"\", y coma\",9,1,x\r\n"  // 3: good
            "P-4,Ñandú,12345678901234567890123,1,x\r\n"               // 4: NIT too wide
            "P-2,Repetido,1,1,x\r\n"                                  // 5: key of line 2
            "P-1,Ya está en la base,1,1,x\r\n"                        // 6: existing key
            "P-5,\"Abierto\"mal,1,1,x\r\n"                            // 7: broken quoting
            "P-6,\"Dos\r\nlíneas\",1,1,x\r\n"                         // 8-9: control character
            "P-7,Corto\r\n");                                         // 10: too few fields
  RunResult r = runProgram({"import", "--db", url(), "--table", "PRO", file});
  EXPECT_EQ(r.exitCode, 3);
  const Texts expected = {
      file + ", línea 1, columna COLOR: no es una columna de PRO",
      file + ", línea 4, columna NIT: el texto tiene 23 caracteres y el campo admite 20",
      file +
          ", línea 5, columna IDTERCERO: la llave PROLLAVE (IDTERCERO = P-2) ya está en la "
          "línea 2 del archivo",
      file + ", línea 6, columna IDTERCERO: la base ya tiene la fila de llave IDTERCERO = P-1",
      file + ", línea 7: comillas mal puestas",
      file + ", línea 8, columna RAZONSOCIAL: el texto tiene un carácter de control",
      file + ", línea 10: la línea tiene 2 campos y el encabezado 5",
      "no se importó nada: 7 rechazos"};
  std::istringstream lines(r.stderrText);
  std::string line;
  size_t i = 0;
  while (std::getline(lines, line)) {
    // Stops the test before expected[i] would be read past its end when the program prints more
    // lines than foreseen.
    ASSERT_LT(i, expected.size()) << r.stderrText;
    // rfind with position 0 is a "starts with" test, so a message may go on after the expected
    // text.
    EXPECT_EQ(line.rfind("ech31: " + expected[i], 0), 0u) << line;
    ++i;
  }
  // Catches the opposite case, where fewer lines were printed than expected.
  EXPECT_EQ(i, expected.size()) << r.stderrText;
  EXPECT_EQ(query("SELECT IDTERCERO, RAZONSOCIAL FROM PRO ORDER BY IDTERCERO"),
            std::vector<Row>({{"P-1", "Primer tercero"}}));
}

TEST_P(ImportExport, ValuesAreCheckedAsTheirFields) {
  addMasterData();
  const std::string file = path("cig.csv");
  writeFile(file,
            "CNSCIG,COMPANIA,FECHA,VALOR,OBSERVACIONES\n"
            "R1,01,2025-02-30,1,\n"                               // 2: no such date
            "R2,01,2025-2-3,1,\n"                                 // 3: not YYYY-MM-DD
            "R3,01,2025-02-03,1.5.2,\n"                           // 4: not a number
            "R4,01,2025-02-03,inf,\n"                             // 5: not a finite number
            "R5,01,2025-02-03,\"1,5\",\n"                         // 6: decimal comma
            "R6,01,2025-02-03,12.5,\"Línea uno\r\nLínea dos\"\n"  // 7: good
            "\xff\xfe,01,,1,\n");                                 // 9: not UTF-8
  RunResult r = runProgram({"import", "--db", url(), "--table", "CIG", file});
  EXPECT_EQ(r.exitCode, 3) << r.stderrText;
  for (const char* part : {"línea 2, columna FECHA: la fecha \"2025-02-30\" no existe",
                           "línea 3, columna FECHA: \"2025-2-3\" no es una fecha AAAA-MM-DD",
                           "línea 4, columna VALOR: \"1.5.2\" no es un número",
                           "línea 5, columna VALOR: \"inf\" no es un número",
                           "línea 6, columna VALOR: \"1,5\" no es un número",
                           "línea 9, columna CNSCIG: el texto no es UTF-8 válido"}) {
    EXPECT_NE(r.stderrText.find(part), std::string::npos) << part << "\n" << r.stderrText;
  }
  // OBSERVACIONES may hold a line break, unlike RAZONSOCIAL in the test above, so the good row
  // must draw no message.
  EXPECT_EQ(r.stderrText.find("línea 7"), std::string::npos) << r.stderrText;
  EXPECT_EQ(count("CIG"), 0);

  // An integer beyond its field (ITEM is 32 bits) and a time that is none.
  writeFile(path("mbcd.csv"), "CNSMBC,ITEM,VALOR\nM1,2147483648,1\nM2,-2147483648,1\n");
  r = runProgram({"import", "--db", url(), "--table", "MBCD", path("mbcd.csv")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.stderrText.find(", línea 2, columna ITEM: el número \"2147483648\" no está entre "
                              "-2147483648 y 2147483647"),
            std::string::npos)
      << r.stderrText;
  EXPECT_EQ(r.stderrText.find("línea 3"), std::string::npos) << r.stderrText;
  // A system variable's key is stored in upper case (it is read without regard to case); a
  // repeated key is found though the line holds another fault.
  writeFile(path("vsv.csv"),
            "CLAVE,VALOR,TIPO\nRPT:LOGO,a.png,1\nrpt:logo,b.png,2\n"
            "RPT:LOGO,c.png,\x01\n");
  r = runProgram({"import", "--db", url(), "--table", "VSV", path("vsv.csv")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.stderrText.find(", línea 3, columna CLAVE: la clave de una variable del sistema se "
                              "escribe en mayúsculas"),
            std::string::npos)
      << r.stderrText;
  EXPECT_NE(r.stderrText.find(", línea 4, columna TIPO: el texto tiene un carácter de control"),
            std::string::npos)
      << r.stderrText;
  EXPECT_NE(r.stderrText.find(", línea 4, columna CLAVE: la llave VSVLLAVE (CLAVE = RPT:LOGO) ya "
                              "está en la línea 2 del archivo"),
            std::string::npos)
      << r.stderrText;
  EXPECT_EQ(count("VSV"), 0);
  // The time has the right shape but hours end at 23, so it is refused as one that does not exist.
  writeFile(path("cigr.csv"), "CNSCIG,HORA\nR1,24:00:00\n");
  r = runProgram({"import", "--db", url(), "--table", "CIGR", path("cigr.csv")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.stderrText.find("línea 2, columna HORA: la hora \"24:00:00\" no existe"),
            std::string::npos)
      << r.stderrText;
}

TEST_P(ImportExport, ReplaceReplacesAndMissingColumnsTakeTheirDefault) {
  addMasterData();
  addPayer("P-1", "Nombre viejo");
  const std::string file = path("pro.csv");
  writeFile(file, "IDTERCERO,RAZONSOCIAL\nP-1,Nombre nuevo\nP-2,Otro\n");
  RunResult refused = runProgram({"import", "--db", url(), "--table", "PRO", file});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_EQ(scalar("SELECT RAZONSOCIAL FROM PRO WHERE IDTERCERO = 'P-1'"), "Nombre viejo");
  // P-2 clashes with nothing, yet it was not added either, because the refusal of P-1 covers the
  // whole file.
  EXPECT_EQ(count("PRO"), 1);
  RunResult r = runProgram({"import", "--db", url(), "--table", "PRO", file, "--replace"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // The replaced row is included in the total: P-1 and P-2 make 2, of which 1 took the place of an
  // existing row.
  EXPECT_EQ(r.stderrText, "2 filas importadas en PRO (1 reemplazada)\n");
  // NIT and CUENTA_CXC are not in the file and read back empty in the replaced row as well as in
  // the new one.
  EXPECT_EQ(query("SELECT IDTERCERO, RAZONSOCIAL, NIT, CUENTA_CXC FROM PRO ORDER BY IDTERCERO"),
            std::vector<Row>({{"P-1", "Nombre nuevo", "", ""}, {"P-2", "Otro", "", ""}}));
}

// Separates two kinds of failure: exit code 1 when the command itself cannot be carried out, and 3
// when a file or folder was taken up and its content refused.
TEST_P(ImportExport, CommandsThatCannotRun) {
  struct Case {
    // The command and its options without --db, which the loop adds; message is a fragment to be
    // found in standard error.
    Texts args;
    std::string message;
  };
  writeFile(path("x.csv"), "BANCO\n0009\n");
  fs::create_directory(path("vacia"));
  fs::create_directory(path("ajena"));
  writeFile(path("ajena/bancos.csv"), "BANCO\n0009\n");
  // The empty folder serves twice, as a path given where a file is wanted and as a folder with
  // nothing to import. The last case shows that a table name carrying more SQL is refused as
  // unknown.
  const std::vector<Case> cases = {
      {{"import", "--table", "RRU", path("x.csv")}, "tabla desconocida: RRU"},
      {{"import", "--table", "BCO"}, "--table T lleva un archivo CSV"},
      {{"import", "--table", "BCO", path("no-existe.csv")}, "no se puede leer"},
      {{"import", "--table", "BCO", path("vacia")}, "es una carpeta, no un archivo CSV"},
      {{"import", "--dir", path("vacia")}, "no tiene ningún archivo T.csv"},
      {{"export", "--table", "BCO", "--dir", path("vacia")}, "uno de los dos"},
      {{"export", "--table", "MCH; DROP TABLE CIG"}, "tabla desconocida"},
  };
  for (const Case& c : cases) {
    Texts args = c.args;
    // Position 1 is just after the command word, so {"import", "--table", ...} becomes {"import",
    // "--db", url, "--table", ...}.
    args.insert(args.begin() + 1, {"--db", url()});
    RunResult r = runProgram(args);
    EXPECT_EQ(r.exitCode, 1) << c.message << ": " << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
  }
  // A CSV file of a folder that names no table is refused, not left out.
  RunResult r = runProgram({"import", "--db", url(), "--dir", path("ajena")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.stderrText.find("bancos.csv: no es el nombre de una tabla"), std::string::npos)
      << r.stderrText;
  EXPECT_EQ(count("BCO"), 0);
}

ECH31_E2E_BACKENDS(ImportExport);

}  // namespace
}  // namespace ech31::e2e
