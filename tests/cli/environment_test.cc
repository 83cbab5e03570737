/*
 * Tests the environment's access check, its device dialog and the delivery check that decides
 * whether an output can be written or printed. No database, printer or person is needed: rights
 * come from an in-memory table, printers from a fixed list, terminal answers from string streams
 * and window answers from callbacks. O_GETDEV reports through state outside the environment object
 * (the shared QTV values, GlobalResponse and the journal), so the tests set that state before they
 * call it. A test that installs its own journal also detaches it before the journal is destroyed.
 */
#include "host/environment/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "data/shared_values.h"
#include "host/dictionary/dictionary.h"
#include "host/environment/device_dialog.h"
#include "platform/journal/journal.h"

namespace ech31 {
namespace {

// Serves the access table from memory; `broken` makes every call fail.
class AccessTable : public FileLayer {
 public:
  std::vector<ACCRecord> rows;
  bool broken = false;
  Status open(FileId) override { return {}; }
  Status close(FileId) override { return {}; }
  // With broken set, this call fails with the text that the tests expect back from accessProblem,
  // so the access check has to go through use before it trusts a row.
  Status use(FileId) override { return broken ? Status{kDatabaseError, "caída"} : Status{}; }
  Status fetch(FileId, const KeyDesc&, RecordRef) override { return {kNotFound, ""}; }
  // A new query starts the rows over, which lets one table serve several checks in a row. The
  // query text is ignored: next hands out every row, so a refusal can only come from the
  // comparison made by the code under test.
  Status setSql(FileId, std::string_view) override {
    pos_ = 0;
    return {};
  }
  // kNoRow ends the reading, after the last row or at once when the table is empty. The file id is
  // not looked at and buf.data is cast without a check, so the caller's buffer must be an
  // ACCRecord.
  Status next(FileId, RecordRef buf) override {
    if (pos_ >= rows.size()) return {kNoRow, ""};
    *static_cast<ACCRecord*>(buf.data) = rows[pos_++];
    return {};
  }
  // Writes and transactions report success and change nothing.
  Status update(FileId, ConstRecordRef) override { return {}; }
  Status add(FileId, ConstRecordRef) override { return {}; }
  Status begin(std::span<const FileId>, std::chrono::milliseconds) override { return {}; }
  Status commit() override { return {}; }
  Status rollback() override { return {}; }
  bool inTransaction() const override { return false; }
  int errorCode() const override { return 0; }
  std::string errorText() const override { return {}; }
  void setLogContext(const LogContext&) override {}
  std::string backend() const override { return "memoria"; }

 private:
  // Index of the next row to hand out; once it reaches rows.size(), next gives kNoRow until setSql
  // sets it back to 0.
  size_t pos_ = 0;
};

// The presence of such a row is itself the grant: one user, one application, one process. The
// other fields of the record keep their defaults.
ACCRecord right(const char* user, const char* app, const char* process) {
  ACCRecord r;
  r.USUARIO = user;
  r.APLICACION = app;
  r.PROCESO = process;
  return r;
}

TEST(AccessCheck, ComparesAllThreeWithoutTrailingBlanks) {
  AccessTable table;
  table.rows = {right("ana", "TESORERIA", "ECH31"), right("luis  ", "TESORERIA ", "ECH31   ")};
  Dictionary dict(&table);
  auto env = makeEnvironment({});
  struct Case {
    std::string user, app, process;
    bool granted;
  };
  // The blanks are tried on both sides: "ana   " is a padded request against a plain row, and
  // "luis" a plain request against a padded one. Each refused case differs from ana's row in just
  // one of the three values, so a check that skipped that value would grant it and fail here.
  const Case cases[] = {
      {"ana", "TESORERIA", "ECH31", true},
      {"ana   ", "TESORERIA   ", "ECH31", true},
      {"luis", "TESORERIA", "ECH31", true},
      {"Ana", "TESORERIA", "ECH31", false},  // letter case counts
      {"ana", "CONTABILIDAD", "ECH31", false},
      {"ana", "TESORERIA", "ECH32", false},
      {"", "TESORERIA", "ECH31", false},
      {"pedro", "TESORERIA", "ECH31", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(env->O_VERIFI(dict, c.user, c.app, c.process) != 0, c.granted)
        << c.user << "/" << c.app << "/" << c.process;
  }
}

// The matching row is in the table, yet the failed read has to refuse. The refusal is still
// journaled, as a single access event, and the application asked for as "TESORERIA   " appears
// there without its blanks.
TEST(AccessCheck, UnreadableTableRefusesAndJournals) {
  AccessTable table;
  table.rows = {right("ana", "TESORERIA", "ECH31")};
  table.broken = true;
  Dictionary dict(&table);
  MemoryJournal j;
  setJournal(&j);
  EXPECT_EQ(makeEnvironment({})->O_VERIFI(dict, "ana", "TESORERIA   ", "ECH31"), 0);
  setJournal(nullptr);
  auto events = j.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "access");
  EXPECT_EQ(events[0]["user"], "ana");
  EXPECT_EQ(events[0]["app"], "TESORERIA");
  EXPECT_EQ(events[0]["process"], "ECH31");
  EXPECT_EQ(events[0]["granted"], false);
}

// A right that is not there refuses without a reason; rights that could not be read give the
// file layer's, to the caller and in the journal.
TEST(AccessCheck, SaysWhyTheRightsCouldNotBeRead) {
  AccessTable table;
  table.rows = {right("ana", "TESORERIA", "ECH31")};
  Dictionary dict(&table);
  auto env = makeEnvironment({});
  MemoryJournal j;
  setJournal(&j);
  EXPECT_EQ(env->O_VERIFI(dict, "luis", "TESORERIA", "ECH31"), 0);
  EXPECT_EQ(env->accessProblem(), "");
  table.broken = true;
  EXPECT_EQ(env->O_VERIFI(dict, "ana", "TESORERIA", "ECH31"), 0);
  EXPECT_EQ(env->accessProblem(), "caída");
  table.broken = false;
  // The same environment is asked again once the table can be read. The reason of the failed check
  // must not survive into this one, neither in accessProblem nor in the third journal event.
  EXPECT_NE(env->O_VERIFI(dict, "ana", "TESORERIA", "ECH31"), 0);
  EXPECT_EQ(env->accessProblem(), "");
  setJournal(nullptr);
  auto events = j.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].contains("reason"));
  EXPECT_EQ(events[1]["reason"], "caída");
  EXPECT_FALSE(events[2].contains("reason"));
}

// Starts each test with QTV at its defaults except for the process name, GlobalResponse at 0 and
// an empty journal. A response of 1 or a blank process seen afterwards therefore comes from
// O_GETDEV and not from an earlier test.
class DeviceDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    shared()([](SharedValues& v) {
      v.QTV = QtvValues{};
      v.QTV.PROCESO = "ECH31";
    });
    threadGlobals().GlobalResponse = 0;
    setJournal(&journal_);
  }
  // journal_ is destroyed with the fixture, so the pointer installed in SetUp must not outlive it.
  void TearDown() override { setJournal(nullptr); }
  MemoryJournal journal_;
};

TEST_F(DeviceDialog, OptionsAreStoredOnConfirmation) {
  DeviceChoice c;
  c.destino = "Disco";
  // The folder of this path exists, so there is nothing about the file for a delivery check to
  // refuse.
  c.tmpfile = (std::filesystem::temp_directory_path() / "v.pdf").string();
  c.genprint = "PDF";
  c.copies = 3;
  c.slcfont = true;
  c.typeface = "Arial";
  c.fontsize = 10;
  // The style travels as a single number: 700 + 4096 has to come back as 4796, with neither part
  // lost.
  c.fontstyle = 700 + 4096;
  c.fontcolor = 0x0000FF;
  c.landscape = true;
  makeEnvironment(c)->O_GETDEV();
  EXPECT_EQ(threadGlobals().GlobalResponse, 1);
  // The text fields are compared trimmed, so that blanks stored after a value do not matter.
  // snapshot gives one copy of the values, and every check below reads that same copy.
  auto q = shared().snapshot().QTV;
  EXPECT_EQ(q.PROCESO.trimmed(), "ECH31");
  EXPECT_EQ(q.DESTINO.trimmed(), "Disco");
  EXPECT_EQ(q.TMPFILE.trimmed(), c.tmpfile);
  EXPECT_EQ(q.GENPRINT.trimmed(), "PDF");
  EXPECT_EQ(q.NCOPIAS, 3);
  EXPECT_EQ(q.SLCFONT, 1);
  EXPECT_EQ(q.TYPEFACE.trimmed(), "Arial");
  EXPECT_EQ(q.FONTSIZE, 10);
  EXPECT_EQ(q.FONTSTYLE, 4796);
  EXPECT_EQ(q.FONTCOLOR, 0x0000FF);
  EXPECT_EQ(q.LANDSCAPE, 1);
  auto events = journal_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "device.dialog");
  EXPECT_EQ(events[0]["process"], "ECH31");
  EXPECT_EQ(events[0]["response"], 1);
  EXPECT_EQ(events[0]["destino"], "Disco");
}

// GlobalResponse stays off 1 in both cases, so a caller that wants to tell them apart looks at
// PROCESO: blank after a cancel, still "ECH31" after a decline.
TEST_F(DeviceDialog, CancelBlanksTheProcessAndDeclineLeavesTheResponse) {
  DeviceChoice cancel;
  cancel.cancel = true;
  makeEnvironment(cancel)->O_GETDEV();
  EXPECT_TRUE(shared().snapshot().QTV.PROCESO.empty());
  EXPECT_NE(threadGlobals().GlobalResponse, 1);

  // The cancel has just blanked the process. Without putting it back, the check below could not
  // show that a decline leaves it alone.
  shared()([](SharedValues& v) { v.QTV.PROCESO = "ECH31"; });
  DeviceChoice decline;
  decline.decline = true;
  decline.copies = 4;
  makeEnvironment(decline)->O_GETDEV();
  auto q = shared().snapshot().QTV;
  EXPECT_EQ(q.PROCESO.trimmed(), "ECH31");
  EXPECT_EQ(q.NCOPIAS, 4);  // the copies are still what the dialog showed
  EXPECT_NE(threadGlobals().GlobalResponse, 1);
  auto events = journal_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["process"], "");
  EXPECT_EQ(events[1]["process"], "ECH31");
  // This is the 0 that SetUp stored: a decline does not write a response of its own.
  EXPECT_EQ(events[1]["response"], 0);
}

// A folder for output files with a subfolder that may not be written.
class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    dir_ =
        std::filesystem::temp_directory_path() / ("ech31-delivery-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left. It has to come before
    // the setup below, because create_symlink throws when its name is already taken.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "cerrada");
    std::filesystem::create_directories(dir_ / "carpeta.pdf");
    // A plain file standing where a folder is expected, for the path archivo/v.pdf.
    std::ofstream(dir_ / "archivo") << "x";
    // Names an output would replace that are no plain file.
    ::mkfifo((dir_ / "tubo.pdf").c_str(), 0600);
    // Folders that occupy the names written for the outputs q, i and k: a page image, a .wkv and a
    // .kvx. The bare names q, i and k stay free, so a check of only the name the user typed would
    // miss all three.
    std::filesystem::create_directories(dir_ / "q002.wmf");
    std::filesystem::create_directories(dir_ / "i.wkv");
    std::filesystem::create_directories(dir_ / "k.kvx");
    std::ofstream(dir_ / "viejo.pdf") << "x";
    std::filesystem::create_symlink(dir_ / "viejo.pdf", dir_ / "enlace.pdf");
    // Read and execute without write: the folder can be entered and listed, but an ordinary user
    // cannot create a file in it.
    std::filesystem::permissions(
        dir_ / "cerrada", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  void TearDown() override {
    // The rights are given back first, so that remove_all can also delete a file that a test run
    // as root may have left in there.
    std::filesystem::permissions(dir_ / "cerrada", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(Outputs, DeliveryProblemsOfEachDestination) {
  const bool root = ::geteuid() == 0;  // root writes in a read-only folder
  struct Case {
    std::string destino, tmpfile, printer;
    PrintIntent print;
    bool deliverable;
    std::string says;  // part of the reason
  };
  // Disco is matched with its letter case but without trailing blanks, while MetaFile and Archivo
  // are matched in any case. So "Disco  " with the unknown printer nadie is deliverable, but
  // "DISCO" is held to its printer and refused. The file reasons give the name that would really
  // be written: archivo with falta/a is reported as falta/a.kvx.
  const Case cases[] = {
      {"Disco", at("v.pdf"), "", PrintIntent::Print, true, ""},
      {"Disco", at("falta/v.pdf"), "", PrintIntent::Print, false, "no existe"},
      {"Disco", at("archivo/v.pdf"), "", PrintIntent::Print, false, "no es una carpeta"},
      {"Disco", at("carpeta.pdf"), "", PrintIntent::Print, false, "es una carpeta"},
      {"Disco", at("cerrada/v.pdf"), "", PrintIntent::Print, root, "no se puede escribir"},
      {"Disco", "", "", PrintIntent::Print, false, "no se indicó"},
      {"Disco  ", at("v.pdf"), "nadie", PrintIntent::Print, true, ""},  // a file: no printer
      {"MetaFile", at("p"), "", PrintIntent::Close, true, ""},
      {"METAFILE", at("falta/p"), "", PrintIntent::Close, false, "imágenes de página"},
      {"Archivo", at("a"), "", PrintIntent::Close, true, ""},
      {"archivo", at("falta/a"), "", PrintIntent::Close, false, "falta/a.kvx"},
      {"Impresora", "", "hp", PrintIntent::Ask, true, ""},
      {"Impresora", "", "nadie", PrintIntent::Ask, false, "no existe la impresora nadie"},
      {"Impresora", "", "nadie", PrintIntent::Close, true, ""},  // nothing goes to it
      {"Pantalla", "", "nadie", PrintIntent::Ask, true, ""},     // the user may only look
      {"Pantalla", "", "nadie", PrintIntent::Print, false, "nadie"},
      {"MetaFile", at("p"), "nadie", PrintIntent::Print, false, "nadie"},
      {"DISCO", at("v.pdf"), "nadie", PrintIntent::Print, false, "nadie"},  // not the disk
      // Every name the output replaces is checked before anything is posted.
      {"Disco", at("tubo.pdf"), "", PrintIntent::Print, false, "tubería"},
      {"Disco", at("viejo.pdf"), "", PrintIntent::Print, true, ""},   // replaced
      {"Disco", at("enlace.pdf"), "", PrintIntent::Print, true, ""},  // the link is replaced
      {"Disco", "/dev/null", "", PrintIntent::Print, true, ""},       // a device on purpose
      {"MetaFile", at("q"), "", PrintIntent::Close, false, "q002.wmf es una carpeta"},
      {"MetaFile", at("i"), "", PrintIntent::Close, false, "i.wkv es una carpeta"},
      {"Archivo", at("k"), "", PrintIntent::Close, false, "k.kvx es una carpeta"},
  };
  // Two printers exist and pdf is the default, so nadie is the one name in the cases that no
  // printer has. A case with an empty printer is left to the default.
  FixedPrinterDirectory printers({"hp", "pdf"}, "pdf");
  for (const auto& c : cases) {
    DeviceChoice d;
    d.destino = c.destino;
    d.tmpfile = c.tmpfile;
    d.printer = c.printer;
    d.print = c.print;
    const Status problem = checkDelivery(d, printers);
    EXPECT_EQ(problem.ok(), c.deliverable) << c.destino << " " << c.tmpfile;
    if (!problem.ok()) {
      // In the cases above, a refusal with nadie as printer is about the printer, and any other
      // refusal is about the path. The printer name is therefore enough to choose the expected
      // code. A new case that combines nadie with a bad path would need its own code.
      EXPECT_EQ(problem.code, c.printer == "nadie" ? kPrinterError : kFileError) << problem.message;
      EXPECT_NE(problem.message.find(c.says), std::string::npos) << problem.message;
    }
  }
  // No printers and no default, so an empty printer name has nothing to fall back on. Called
  // without an asker, the check words its advice for someone who answers by options, hence the
  // --printer in the message.
  FixedPrinterDirectory none({}, "");
  DeviceChoice d;
  d.destino = "Impresora";
  Status problem = checkDelivery(d, none);
  ASSERT_EQ(problem.code, kPrinterError);
  EXPECT_NE(problem.message.find("--printer"), std::string::npos) << problem.message;
  // Asked in a dialog, the reason names the dialog's field, never an option.
  for (auto [asker, says] : {std::pair{DeliveryAsker::Window, "elija una impresora en la lista"},
                             std::pair{DeliveryAsker::Terminal, "escriba el nombre de una"}}) {
    problem = checkDelivery(d, none, asker);
    ASSERT_FALSE(problem.ok());
    EXPECT_NE(problem.message.find(says), std::string::npos) << problem.message;
    EXPECT_EQ(problem.message.find("--"), std::string::npos) << problem.message;
  }
  // A default that is not among the known printers is refused as well. The message has to name it,
  // because the user typed no printer and could not otherwise tell which one is meant.
  FixedPrinterDirectory gone({"hp"}, "vieja");
  problem = checkDelivery(d, gone);
  ASSERT_FALSE(problem.ok());
  EXPECT_NE(problem.message.find("vieja"), std::string::npos) << problem.message;
}

TEST_F(Outputs, AnsweredByOptionsAnUndeliverableOutputAbandonsWithItsReason) {
  shared()([](SharedValues& v) {
    v.QTV = QtvValues{};
    v.QTV.PROCESO = "ECH31";
  });
  threadGlobals().GlobalResponse = 0;
  MemoryJournal j;
  setJournal(&j);
  FixedPrinterDirectory printers({"hp"}, "hp");
  DeviceChoice c;
  c.destino = "Disco";
  c.tmpfile = at("falta/v.pdf");
  // The choice has no ask callback, so there is nobody to put the question to again: the first
  // refusal ends the dialog as an abandon.
  auto env = makeEnvironment(c, &printers);
  env->O_GETDEV();
  setJournal(nullptr);
  EXPECT_TRUE(shared().snapshot().QTV.PROCESO.empty());
  EXPECT_NE(threadGlobals().GlobalResponse, 1);
  EXPECT_NE(env->abandonReason().find("falta"), std::string::npos) << env->abandonReason();
  auto events = j.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["process"], "");
  // The journal has to carry the same text that abandonReason gives the caller.
  EXPECT_EQ(events[0]["reason"], env->abandonReason());

  // A sound output afterwards is confirmed and leaves no reason.
  shared()([](SharedValues& v) { v.QTV.PROCESO = "ECH31"; });
  c.tmpfile = at("v.pdf");
  auto again = makeEnvironment(c, &printers);
  again->O_GETDEV();
  EXPECT_EQ(threadGlobals().GlobalResponse, 1);
  EXPECT_TRUE(again->abandonReason().empty());
}

TEST_F(Outputs, OnTheTerminalAnUndeliverableOutputIsAskedAgain) {
  FixedPrinterDirectory printers({"hp"}, "hp");
  DeviceChoice choice;
  // Each round answers three questions: 3 for Disco, a file name, and an empty line that keeps the
  // number of copies. The first name lies in a missing folder, so the questions start over from
  // the destination and the second round gives a name that can be written.
  std::istringstream in("3\n" + at("falta/v.pdf") + "\n\n3\n" + at("v.pdf") + "\n\n");
  std::ostringstream out;
  EXPECT_EQ(askDeliverableDevice(in, out, choice, printers), DialogOutcome::Confirmed);
  EXPECT_EQ(choice.tmpfile, at("v.pdf"));
  EXPECT_NE(out.str().find("No se puede usar esta salida"), std::string::npos) << out.str();

  DeviceChoice abandon;
  // After the refusal the next question is the destination again, so the c is read there and
  // abandons the dialog.
  std::istringstream gives("3\n" + at("falta/v.pdf") + "\n\nc\n");
  EXPECT_EQ(askDeliverableDevice(gives, out, abandon, printers), DialogOutcome::Abandoned);
}

// On the terminal an existing file is replaced only when the user says so; otherwise every
// question is asked again.
TEST_F(Outputs, OnTheTerminalAnExistingFileIsReplacedOnlyWhenConfirmed) {
  FixedPrinterDirectory printers({"hp"}, "hp");
  // Both targets must exist before the cases run: v.pdf as typed for Disco, and lote.kvx because
  // Archivo adds .kvx to the name lote.
  std::ofstream(dir_ / "v.pdf") << "%PDF";
  std::ofstream(dir_ / "lote.kvx") << "";
  struct Case {
    std::string input;
    DialogOutcome outcome;
    std::string tmpfile;
  };
  // The line after the copies answers the question about replacing. In the third case it is empty,
  // which counts as no, and the following 3 opens a new round that ends with otro.pdf. Input that
  // ends at the question abandons and does not replace. After an abandon the name typed last is
  // still in choice, which is why those cases expect a tmpfile too.
  const Case cases[] = {
      {"3\n" + at("v.pdf") + "\n\ns\n", DialogOutcome::Confirmed, at("v.pdf")},
      {"3\n" + at("v.pdf") + "\n\nSí\n", DialogOutcome::Confirmed, at("v.pdf")},
      {"3\n" + at("v.pdf") + "\n\n\n3\n" + at("otro.pdf") + "\n\n", DialogOutcome::Confirmed,
       at("otro.pdf")},
      {"4\n" + at("lote") + "\n\nn\nc\n", DialogOutcome::Abandoned, at("lote")},
      {"3\n" + at("v.pdf") + "\n\n", DialogOutcome::Abandoned, at("v.pdf")},  // end of input
  };
  for (const Case& c : cases) {
    DeviceChoice choice;
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(askDeliverableDevice(in, out, choice, printers), c.outcome) << c.input;
    EXPECT_EQ(choice.tmpfile, c.tmpfile) << c.input;
  }
  DeviceChoice choice;
  std::istringstream in("3\n" + at("v.pdf") + "\n\nn\nc\n");
  std::ostringstream out;
  askDeliverableDevice(in, out, choice, printers);
  EXPECT_NE(out.str().find("¿Reemplazar " + at("v.pdf") + "? [s/N]"), std::string::npos)
      << out.str();
}

TEST_F(Outputs, AWindowDialogIsAskedAgainAndToldWhy) {
  shared()([](SharedValues& v) {
    v.QTV = QtvValues{};
    v.QTV.PROCESO = "ECH31";
  });
  threadGlobals().GlobalResponse = 0;
  // There is no printer at all, and a Disco output has to be confirmed all the same.
  FixedPrinterDirectory printers({}, "");
  std::vector<std::string> told;
  int asked = 0;
  DeviceChoice c;
  // Stands for the user at the window; true means the dialog was confirmed. The first answer
  // points into a missing folder and the second to a good one, so the dialog is opened twice and
  // tell is called once, between the two.
  c.ask = [&](DeviceChoice& d) {
    ++asked;
    d.destino = "Disco";
    d.tmpfile = at(asked == 1 ? "falta/v.pdf" : "v.pdf");
    return true;
  };
  c.tell = [&](const std::string& text) { told.push_back(text); };
  makeEnvironment(c, &printers)->O_GETDEV();
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("falta"), std::string::npos) << told[0];
  EXPECT_EQ(threadGlobals().GlobalResponse, 1);
  EXPECT_EQ(shared().snapshot().QTV.TMPFILE.trimmed(), at("v.pdf"));

  // Abandoned in the window after a refusal: nothing confirmed.
  shared()([](SharedValues& v) { v.QTV.PROCESO = "ECH31"; });
  threadGlobals().GlobalResponse = 0;
  asked = 0;
  // Confirms the first time and gives up the second, with the same bad path in both. The false
  // result must end the loop; if only a good path could end it, the dialog would be opened without
  // end.
  c.ask = [&](DeviceChoice& d) {
    d.destino = "Disco";
    d.tmpfile = at("falta/v.pdf");
    return ++asked == 1;
  };
  makeEnvironment(c, &printers)->O_GETDEV();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(shared().snapshot().QTV.PROCESO.empty());
  EXPECT_NE(threadGlobals().GlobalResponse, 1);
}

TEST(TerminalDialog, AnswersDefaultsAndAbandon) {
  struct Case {
    std::string input;
    DialogOutcome outcome;
    std::string destino, tmpfile;
    int copies;
  };
  // The questions are the destination, then the printer or file name, then the copies; an empty
  // line keeps the default shown. A destination may be given by number or by the start of its name
  // in any letter case, and a CR at the end of a line is dropped. In the fifth case Tele is no
  // destination and is asked again, imp gives Impresora, the empty line keeps the printer, 0 and
  // muchas are refused as copies, and 7 is taken.
  const Case cases[] = {
      {"\n\n\n", DialogOutcome::Confirmed, "Pantalla", "out/ech31", 1},
      {"3\nout/x.pdf\n2\n", DialogOutcome::Confirmed, "Disco", "out/x.pdf", 2},
      {"meta\n\n\n", DialogOutcome::Confirmed, "MetaFile", "out/ech31", 1},
      {"ARCHIVO\r\n\r\n5\r\n", DialogOutcome::Confirmed, "Archivo", "out/ech31", 5},
      {"Tele\nimp\n\n0\nmuchas\n7\n", DialogOutcome::Confirmed, "Impresora", "out/ech31", 7},
      // A name longer than its field is refused and asked again, never cut.
      {"3\n" + std::string(61, 'x') + "\nout/corto.pdf\n\n", DialogOutcome::Confirmed, "Disco",
       "out/corto.pdf", 1},
      {"3\n" + std::string(60, 'x') + "\n\n", DialogOutcome::Confirmed, "Disco",
       std::string(60, 'x'), 1},
      {"c\n", DialogOutcome::Abandoned, "Pantalla", "out/ech31", 1},
      {"2\nc\n", DialogOutcome::Abandoned, "Impresora", "out/ech31", 1},
      {"", DialogOutcome::Abandoned, "Pantalla", "out/ech31", 1},  // end of input
  };
  // choice is compared after an abandon too. With "2\nc\n" it holds Impresora, since an accepted
  // answer is stored at once and not only on confirmation; with c alone the defaults are
  // untouched.
  for (const auto& c : cases) {
    DeviceChoice choice;
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(askDevice(in, out, choice), c.outcome) << c.input;
    EXPECT_EQ(choice.destino, c.destino) << c.input;
    EXPECT_EQ(choice.tmpfile, c.tmpfile) << c.input;
    EXPECT_EQ(choice.copies, c.copies) << c.input;
  }
}

// Pantalla and Impresora ask the printer instead of a file name; Disco, Archivo and MetaFile
// the file name and no printer.
TEST(TerminalDialog, AsksThePrinterOrTheFileNameAsTheDestinationNeeds) {
  struct Case {
    std::string input, printer, tmpfile;
    // asks is a piece of a prompt that has to appear in the output, never a piece that must not.
    // With Impresora, for example, the printer is asked for and "Nombre" is absent.
    const char *asks, *never;
  };
  const Case cases[] = {
      {"2\nsala-3\n\n", "sala-3", "out/ech31", "Impresora [la predeterminada]:", "Nombre"},
      {"1\n\n\n", "", "out/ech31", "Impresora [", "Nombre"},
      {"3\nout/a.pdf\n\n", "", "out/a.pdf", "Nombre de archivo [out/ech31]:", "Impresora ["},
      {"5\nout/p\n\n", "", "out/p", "Nombre de archivo", "Impresora ["},
  };
  for (const Case& c : cases) {
    DeviceChoice choice;
    std::istringstream in(c.input);
    std::ostringstream out;
    ASSERT_EQ(askDevice(in, out, choice), DialogOutcome::Confirmed) << c.input;
    EXPECT_EQ(choice.printer, c.printer) << c.input;
    EXPECT_EQ(choice.tmpfile, c.tmpfile) << c.input;
    EXPECT_NE(out.str().find(c.asks), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find(c.never), std::string::npos) << out.str();
  }
  // 61 characters are one more than the field holds, and the refusal has to give both numbers. The
  // c then answers the repeated file name question, so the dialog can be abandoned there as well
  // as at the destination.
  std::istringstream in("3\n" + std::string(61, 'x') + "\nc\n");
  std::ostringstream out;
  DeviceChoice choice;
  EXPECT_EQ(askDevice(in, out, choice), DialogOutcome::Abandoned);
  EXPECT_NE(out.str().find("tiene 61 caracteres y caben 60"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace ech31
