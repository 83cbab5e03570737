#include "host/environment/environment.h"

#include <gtest/gtest.h>

#include <sstream>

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
  Status use(FileId) override { return broken ? Status{kDatabaseError, "caída"} : Status{}; }
  Status fetch(FileId, const KeyDesc&, RecordRef) override { return {kNotFound, ""}; }
  Status setSql(FileId, std::string_view) override {
    pos_ = 0;
    return {};
  }
  Status next(FileId, RecordRef buf) override {
    if (pos_ >= rows.size()) return {kNoRow, ""};
    *static_cast<ACCRecord*>(buf.data) = rows[pos_++];
    return {};
  }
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
  size_t pos_ = 0;
};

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
  void TearDown() override { setJournal(nullptr); }
  MemoryJournal journal_;
};

TEST_F(DeviceDialog, OptionsAreStoredOnConfirmation) {
  DeviceChoice c;
  c.destino = "Disco";
  c.tmpfile = "out/v.pdf";
  c.genprint = "PDF";
  c.copies = 3;
  c.slcfont = true;
  c.typeface = "Arial";
  c.fontsize = 10;
  c.fontstyle = 700 + 4096;
  c.fontcolor = 0x0000FF;
  c.landscape = true;
  makeEnvironment(c)->O_GETDEV();
  EXPECT_EQ(threadGlobals().GlobalResponse, 1);
  auto q = shared().snapshot().QTV;
  EXPECT_EQ(q.PROCESO.trimmed(), "ECH31");
  EXPECT_EQ(q.DESTINO.trimmed(), "Disco");
  EXPECT_EQ(q.TMPFILE.trimmed(), "out/v.pdf");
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

TEST_F(DeviceDialog, CancelBlanksTheProcessAndDeclineLeavesTheResponse) {
  DeviceChoice cancel;
  cancel.cancel = true;
  makeEnvironment(cancel)->O_GETDEV();
  EXPECT_TRUE(shared().snapshot().QTV.PROCESO.empty());
  EXPECT_NE(threadGlobals().GlobalResponse, 1);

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
  EXPECT_EQ(events[1]["response"], 0);
}

TEST(TerminalDialog, AnswersDefaultsAndAbandon) {
  struct Case {
    std::string input;
    DialogOutcome outcome;
    std::string destino, tmpfile;
    int copies;
  };
  const Case cases[] = {
      {"\n\n\n", DialogOutcome::Confirmed, "Pantalla", "out/ech31", 1},
      {"3\nout/x.pdf\n2\n", DialogOutcome::Confirmed, "Disco", "out/x.pdf", 2},
      {"meta\n\n\n", DialogOutcome::Confirmed, "MetaFile", "out/ech31", 1},
      {"ARCHIVO\r\n\r\n5\r\n", DialogOutcome::Confirmed, "Archivo", "out/ech31", 5},
      {"Tele\nimp\n\n0\nmuchas\n7\n", DialogOutcome::Confirmed, "Impresora", "out/ech31", 7},
      {"c\n", DialogOutcome::Abandoned, "Pantalla", "out/ech31", 1},
      {"2\nc\n", DialogOutcome::Abandoned, "Impresora", "out/ech31", 1},
      {"", DialogOutcome::Abandoned, "Pantalla", "out/ech31", 1},  // end of input
  };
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

}  // namespace
}  // namespace ech31
