// The output destinations of whole runs: the disk printer (exact word only), the empty text
// file, the page images with their index, copies, and the font and orientation overrides.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/program_run_fixture.h"

namespace ech31::e2e {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// "property=value" of every printer setting the run made, in order.
Texts printerSettings(const RunResult& r) {
  Texts out;
  for (const auto& e : r.events("printer")) {
    const json& v = e["value"];
    out.push_back(e.value("property", "") + "=" +
                  (v.is_string() ? v.get<std::string>() : v.dump()));
  }
  return out;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class Destinations : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    addMasterData();
    // Generated already: the runs below reprint them.
    for (const char* key : {"R1", "R2", "R3"}) {
      addPostableReceipt(key, 100000, {{"GENERADO", "1"}});
    }
  }
};

// The command line hands the procedure the dialog's own spelling: the user who typed DISCO
// meant the disk. (The procedure's own comparison of the exact word is tested with its fakes.)
TEST_P(Destinations, EverySpellingOfDiscoOnTheCommandLinePrintsToTheDisk) {
  const std::string stem = path("impreso.pdf");
  for (const char* word : {"Disco", "Disco   ", "DISCO", "disco"}) {
    SCOPED_TRACE(std::string("\"") + word + "\"");
    RunResult r = run({"--reprint", "--dest", word, "--tmpfile", stem, "--genprint", "ArchivoPDF",
                       "--copies", "2", "--preview", "close", "R1"});
    EXPECT_EQ(r.exitCode, 3) << r.stderrText;  // not printed
    EXPECT_EQ(printerSettings(r), (Texts{"device=ArchivoPDF", "printToFile=true",
                                         "printFileName=" + stem, "copies=2"}));
    // The preview was closed: nothing printed, so no file, and the summary says how to print.
    EXPECT_TRUE(r.events("report.printPages").empty());
    EXPECT_FALSE(fs::exists(stem));
    EXPECT_NE(r.lastErrorLine.find("no se imprimieron"), std::string::npos) << r.lastErrorLine;
  }
}

TEST_P(Destinations, DiscoPrintsThePdfFromThePreviewAndKeepsThePrinterRedirectedOnAnEmptyQueue) {
  const std::string stem = path("impreso.pdf");
  RunResult printed = run(
      {"--reprint", "--dest", "Disco", "--tmpfile", stem, "--preview", "print", "R1", "R2", "R3"});
  ASSERT_EQ(printed.exitCode, 0) << printed.stderrText;
  const auto jobs = printed.events("report.printPages");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["file"], stem);
  EXPECT_EQ(jobs[0]["pages"], 2);
  EXPECT_EQ(readFile(stem).substr(0, 5), "%PDF-");
  EXPECT_EQ(pdfPages(stem), 2);

  RunResult empty = run({"--dest", "Disco", "--tmpfile", stem, "--genprint", "ArchivoPDF"});
  EXPECT_EQ(empty.exitCode, 2) << empty.stderrText;
  EXPECT_EQ(printerSettings(empty),
            Texts({"device=ArchivoPDF", "printToFile=true", "printFileName=" + stem, "copies=1"}));
}

TEST_P(Destinations, CopiesAreSetEvenWhenTheRunEndsEarly) {
  struct EarlyEnd {
    const char* name;
    Texts args;
  };
  const EarlyEnd cases[] = {{"empty queue", {}}, {"dialog not confirmed", {"--decline", "R1"}}};
  for (const EarlyEnd& c : cases) {
    SCOPED_TRACE(c.name);
    Texts args = {"--dest", "Pantalla", "--copies", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 2) << r.stderrText;
    EXPECT_EQ(printerSettings(r), Texts{"copies=4"});
    EXPECT_TRUE(r.events("window.open").empty());
  }
}

TEST_P(Destinations, ArchivoLeavesAnEmptyTextFileInAnyLetterCase) {
  for (const char* word : {"Archivo", "ARCHIVO", "archivo"}) {
    SCOPED_TRACE(word);
    const std::string stem = path(std::string("salida-") + word);
    writeFile(stem + ".kvx", "datos de una corrida anterior\r\n");
    RunResult r = run({"--reprint", "--dest", word, "--tmpfile", stem, "R1"});
    EXPECT_EQ(r.exitCode, 3) << r.stderrText;  // the preview closed: not printed
    ASSERT_TRUE(fs::exists(stem + ".kvx"));
    EXPECT_EQ(fs::file_size(stem + ".kvx"), 0u);
    EXPECT_EQ(r.printed(), Texts{"R1"});
  }
  // Any other word makes no text file.
  const std::string other = path("otra");
  run({"--reprint", "--dest", "Archivos", "--tmpfile", other, "R1"});
  EXPECT_FALSE(fs::exists(other + ".kvx"));
}

TEST_P(Destinations, MetaFileCopiesEveryPageAndWritesTheIndexInAnyLetterCase) {
  const std::string header =
      "#REPORT,AT(271,479,7927,10063),PAPER(PAPER:USER,8500,11000)#DETAIL,AT()";
  for (const char* word : {"MetaFile", "METAFILE", "metafile"}) {
    SCOPED_TRACE(word);
    const std::string stem = path(std::string("paginas-") + word);
    writeFile(stem + "003.wmf", "copia anterior");
    RunResult r = run({"--reprint", "--dest", word, "--tmpfile", stem, "R1", "R2", "R3"});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;

    std::string index = readFile(stem + ".wkv");
    std::string normalized;
    for (char ch : index)
      if (ch != '\r') normalized += ch;
    EXPECT_EQ(normalized, header + "\n" + stem + "001.wmf\n" + stem + "002.wmf\n");
    for (const char* n : {"001", "002"}) {
      const std::string copy = readFile(stem + n + ".wmf");
      ASSERT_GE(copy.size(), 22u) << n;
      EXPECT_EQ(copy.substr(0, 4), std::string("\xD7\xCD\xC6\x9A", 4)) << n;
    }
    // An older copy this run does not reach stays as it was.
    EXPECT_EQ(readFile(stem + "003.wmf"), "copia anterior");
    EXPECT_EQ(r.events("report.page").size(), 2u);
  }
  // Another destination exports nothing.
  const std::string other = path("pantalla");
  run({"--reprint", "--dest", "Pantalla", "--tmpfile", other, "R1"});
  EXPECT_FALSE(fs::exists(other + ".wkv"));
  EXPECT_FALSE(fs::exists(other + "001.wmf"));
}

TEST_P(Destinations, FontOverrideAndLandscapeStillGiveTheVouchers) {
  struct Override {
    const char* name;
    Texts args;
    bool landscape;
  };
  const Override cases[] = {
      {"font", {"--font", "Liberation Serif:10:700:1F3A93"}, false},
      {"landscape", {"--landscape"}, true},
      {"both", {"--font", "Liberation Sans:9", "--landscape"}, true},
  };
  int n = 0;
  for (const Override& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = path("ajustes" + std::to_string(++n) + ".pdf");
    Texts args = {"--reprint", "--dest", "Disco", "--tmpfile", pdf, "--preview", "print"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"R1", "R2", "R3"});
    RunResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const std::string text = pdfText(pdf);
    for (const char* payer : {"Tercero R1", "Tercero R2", "Tercero R3"})
      EXPECT_NE(text.find(payer), std::string::npos) << payer << "\n" << text;
    EXPECT_NE(text.find("Comprobante de Ingreso Nro."), std::string::npos);
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find(c.landscape ? "792 x 612" : "612 x 792"), std::string::npos) << info;
  }
}

// A logo file that is no picture: the vouchers come out without it, the run says so once
// (not once per receipt) and the receipts are generated.
TEST_P(Destinations, ALogoThatIsNoPictureIsSaidOnceAndTheVouchersComeOut) {
  const std::string logo = path("logo.png");
  writeFile(logo, "esto no es una imagen");
  exec("DELETE FROM VSV");
  insert("VSV", {{"CLAVE", "RPT:LOGO"}, {"VALOR", logo}});
  exec("UPDATE CIG SET GENERADO = '0'");
  const std::string pdf = path("v.pdf");
  RunResult r = run({"--dest", "Disco", "--tmpfile", pdf, "--preview", "print", "R1", "R2", "R3"});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(pdfPages(pdf), 2);
  const Texts log = errorLog();
  ASSERT_EQ(log.size(), 1u);
  // Upper case as every message of the log, the file name as it is.
  EXPECT_EQ(log[0], "ERROR EN EL LOGO DEL COMPROBANTE: EL ARCHIVO " + logo +
                        " NO ES UNA IMAGEN JPEG NI PNG");
  EXPECT_NE(r.stderrText.find("ECH31: aviso: "), std::string::npos) << r.stderrText;
  EXPECT_EQ(posting("R3").generado, "1");
}

// The font override draws with the face named when the system has it (DejaVu Serif comes with
// the test set-up), else with one of its kind, said on standard error and in RRU.
TEST_P(Destinations, FontOverrideUsesTheChosenFaceOrSaysWhichOneItUses) {
  exec("UPDATE CIG SET GENERADO = '1'");
  struct Case {
    const char* font;
    const char* embedded;
    bool warned;
  };
  for (const Case& c : {Case{"DejaVu Serif:8:400:000000", "DejaVuSerif", false},
                        Case{"Nada Serif:8:400:000000", "LiberationSerif", true}}) {
    exec("DELETE FROM RRU");
    const std::string pdf = path(std::string(c.embedded) + ".pdf");
    RunResult r = run({"--dest", "Disco", "--tmpfile", pdf, "--preview", "print", "--reprint",
                       "--font", c.font, "R1"});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    const std::string listed = pdf + ".fonts";
    EXPECT_EQ(std::system(("pdffonts " + pdf + " > " + listed).c_str()), 0);
    const std::string fonts = readFile(listed);
    EXPECT_NE(fonts.find(c.embedded), std::string::npos) << c.font << "\n" << fonts;
    EXPECT_EQ(fonts.find("LiberationMono"), std::string::npos) << c.font << "\n" << fonts;
    EXPECT_EQ(r.stderrText.find("no está instalada") != std::string::npos, c.warned)
        << r.stderrText;
    EXPECT_EQ(errorLog().size(), c.warned ? 1u : 0u) << c.font;
  }
}

ECH31_E2E_BACKENDS(Destinations);

}  // namespace
}  // namespace ech31::e2e
