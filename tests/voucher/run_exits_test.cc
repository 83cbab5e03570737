// The exits of a run: what each leaves behind (files, messages, windows, response code).
#include <gtest/gtest.h>

#include "tests/voucher/fakes/harness.h"

namespace ech31::testing {
namespace {

// Opens and closes are compared with these lists as whole vectors, so order counts. The close list
// holds the same eleven names as the open list, but CBT and CUI move from the front to the end.
const std::vector<std::string> kRelateOpen = {"CBT", "CUI",  "BCO",  "CIG",  "IPF", "GCSP",
                                              "TDR", "WDUM", "WQBS", "CIGT", "RRU"};
// These twenty-one files form the second open event, marked "access". The test expects a single
// close event, the "relate" one, so no close is recorded for this group.
const std::vector<std::string> kAccess = {"MBC", "MBCD", "FCTI", "CUE", "FPF", "CIGD", "CIGH",
                                          "PRO", "FCT",  "EPR",  "BCT", "SBC", "BCU",  "MCH",
                                          "MCP", "SAC",  "CBTN", "TRC", "CUZ", "CIGN", "GCSS"};
const std::vector<std::string> kRelateClose = {"BCO",  "CIG",  "IPF", "GCSP", "TDR", "WDUM",
                                               "WQBS", "CIGT", "RRU", "CBT",  "CUI"};

// The first three fields after the name set up the run and the rest say what it must leave behind.
// Cases are filled in by position and most fields are bool, so two swapped flags would still
// compile.
struct ExitCase {
  const char* name;
  bool grant;
  FakeEnvironment::Dialog dialog;
  // True queues R1 and false leaves the queue empty. The receipt itself is stored in both cases.
  bool receipts;
  int response;
  bool filesOpened;
  bool dialogShown;
  // An empty queue alone does not bring the message: after Cancel none is expected, while Confirm
  // and Decline both lead to it.
  bool emptyMessage;
  // Also stands for the preview and for R1 being marked as generated, which are expected exactly
  // when the window is.
  bool windowShown;
};

class RunExits : public ::testing::TestWithParam<ExitCase> {};

TEST_P(RunExits, LeaveWhatTheExitPromises) {
  const ExitCase& c = GetParam();
  Harness h;
  h.addReceipt({});
  h.environment.grant = c.grant;
  h.environment.dialog = c.dialog;
  h.setQueue(c.receipts ? std::vector<std::string>{"R1"} : std::vector<std::string>{});

  EXPECT_EQ(h.run(), c.response);

  const auto opens = h.events("files.open");
  const auto closes = h.events("files.close");
  if (c.filesOpened) {
    // ASSERT rather than EXPECT, because the lines below index the events and must not run on a
    // shorter list.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]["how"], "relate");
    EXPECT_EQ(opens[0]["files"].get<std::vector<std::string>>(), kRelateOpen);
    EXPECT_EQ(opens[1]["how"], "access");
    EXPECT_EQ(opens[1]["files"].get<std::vector<std::string>>(), kAccess);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["how"], "relate");
    EXPECT_EQ(closes[0]["files"].get<std::vector<std::string>>(), kRelateClose);
  } else {
    EXPECT_TRUE(opens.empty());
    EXPECT_TRUE(closes.empty());
  }
  // True only for exactly one call, so a dialog asked for twice fails the cases that expect it.
  const bool dialog =
      std::count(h.environment.calls.begin(), h.environment.calls.end(), "O_GETDEV") == 1;
  EXPECT_EQ(dialog, c.dialogShown);
  const auto shown = h.messages.shown();
  if (c.emptyMessage) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "No existen Comprobantes para Generar");
    EXPECT_EQ(shown[0].caption, "Revise");
    EXPECT_EQ(shown[0].icon, 32514);
  } else {
    EXPECT_TRUE(shown.empty());
  }
  EXPECT_EQ(h.windows.opened(), c.windowShown);
  EXPECT_EQ(h.events("window.open").size(), c.windowShown ? 1u : 0u);
  EXPECT_EQ(h.events("window.close").size(), c.windowShown ? 1u : 0u);
  EXPECT_EQ(h.previews.shown().size(), c.windowShown ? 1u : 0u);
  // The window is released on every exit.
  const auto ops = h.windows.ops();
  if (c.windowShown) {
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), "release");
  }
  // R1 is stored in every case, so this also proves that a run stopped early leaves the receipt
  // unmarked.
  EXPECT_EQ(h.receipt("R1").GENERADO == "1", c.windowShown);
}

// The checks are met in turn: access, then the dialog, then the queue. A refused user opens no
// files, Cancel ends the run before the queue is judged, and Decline with R1 queued ends it
// without a message. Only "completed" answers 1. The last argument turns each name into part of
// the test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Exits, RunExits,
    ::testing::Values(ExitCase{"refused", false, FakeEnvironment::Dialog::Confirm, true, 2, false,
                               false, false, false},
                      ExitCase{"abandoned", true, FakeEnvironment::Dialog::Cancel, true, 2, true,
                               true, false, false},
                      ExitCase{"abandonedEmpty", true, FakeEnvironment::Dialog::Cancel, false, 2,
                               true, true, false, false},
                      ExitCase{"nothingToDo", true, FakeEnvironment::Dialog::Confirm, false, 2,
                               true, true, true, false},
                      ExitCase{"nothingToDoDeclined", true, FakeEnvironment::Dialog::Decline, false,
                               2, true, true, true, false},
                      ExitCase{"notConfirmed", true, FakeEnvironment::Dialog::Decline, true, 2,
                               true, true, false, false},
                      ExitCase{"completed", true, FakeEnvironment::Dialog::Confirm, true, 1, true,
                               true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Run, AccessCheckGetsUserApplicationAndProcess) {
  Harness h;
  h.environment.grant = false;
  h.setQueue({"R1"});
  h.run();
  // A single call means that the refusal ended the run before the device dialog. The process name
  // is set even so.
  ASSERT_EQ(h.environment.calls.size(), 1u);
  EXPECT_EQ(h.environment.calls[0], "O_VERIFI demo TESORERIA ECH31");
  EXPECT_EQ(shared().snapshot().QTV.PROCESO.trimmed(), "ECH31");
}

TEST(Run, CompletedRunShowsTheWindowTextsAndSetsDateAndTime) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  const auto ops = h.windows.ops();
  // Guards the indexing and the front() calls that follow against a run that never opened its
  // window.
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[0], "open");
  EXPECT_EQ(h.windows.textsOf("?PROGRESS:PCTTEXT").front(), "0% Proceso");
  EXPECT_NE(std::find(ops.begin(), ops.end(), "caption Generando   Reporte"), ops.end());
  EXPECT_EQ(h.windows.textsOf("?PROGRESS:USERSTRING").front(), "");
  const SharedValues v = shared().snapshot();
  EXPECT_EQ(v.GLO.FECHA, today().day);
  EXPECT_GT(v.GLO.HORA, 0);
  // The report was opened, given the logo variable's value and closed.
  const auto reports = h.reports.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].opened);
  EXPECT_TRUE(reports[0].closed);
  EXPECT_TRUE(reports[0].queueAttached);
  const auto calls = h.accounting.calls();
  // Being the first accounting call, the logo variable is read before any posting.
  EXPECT_EQ(calls.front(),
            "LEERVSV RPT:Logo 0 Logo de la Empresa para Reportes Alfanumerica .\\Morvek.Jpg");
}

// Neither key is stored, so both entries fail. The run still answers 1, shows its preview and
// closes the report, and the summary adds up: 2 entries = 0 generated + 2 failed.
TEST(Run, EveryReceiptFailingStillCompletes) {
  Harness h;
  h.setQueue({"NO-1", "NO-2"});
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.previews.shown().size(), 1u);
  EXPECT_TRUE(h.reports.reports()[0].closed);
  const RunSummary s = lastRunSummary();
  EXPECT_EQ(s.entries, 2);
  EXPECT_EQ(s.generated, 0);
  EXPECT_EQ(s.failed, 2);
}

// Only a capital R in first place stops the posting: "Reimprimir" counts as "R", while "r" and "
// R" post like an empty value. With one receipt queued, each accounting call is counted once or
// not at all.
TEST(Run, RunModeComesFromTheFirstCharacterOfString99) {
  struct Case {
    const char* string99;
    bool posts;
  };
  for (const Case c : {Case{"", true}, Case{"X", true}, Case{"R", false}, Case{"Reimprimir", false},
                       Case{"r", true}, Case{" R", true}}) {
    // A new harness for each case keeps the counts and the generated mark of one case out of the
    // next.
    Harness h;
    h.addReceipt({});
    h.setQueue({"R1"});
    shared()([&](SharedValues& v) { v.GLO.STRING99 = c.string99; });
    ASSERT_EQ(h.run(), 1);
    EXPECT_EQ(h.accounting.count("CONT_CIG"), c.posts ? 1 : 0) << "'" << c.string99 << "'";
    EXPECT_EQ(h.accounting.count("CREAR_MBC"), c.posts ? 1 : 0) << "'" << c.string99 << "'";
  }
}

TEST(Run, LogoShownOnlyWhenTheFileExists) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  h.accounting.logo = h.dir + "/no-existe.jpg";
  h.run();
  EXPECT_TRUE(h.reports.reports()[0].images.empty());

  Harness h2;
  h2.addReceipt({});
  h2.setQueue({"R1"});
  const std::string logo = h2.dir + "/logo.png";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the run. One letter is enough, since the file's existence is what counts here.
  std::ofstream(logo) << "x";
  // The blanks imitate a padded value. The expected image paths have none, so the run must trim
  // the name before using it.
  h2.accounting.logo = logo + "   ";
  h2.run();
  // Once at the start of the run and once for the receipt.
  EXPECT_EQ(h2.reports.reports()[0].images, (std::vector<std::string>{logo, logo}));
}

TEST(Run, SecondCallOnTheSameThreadReusesTheTextFile) {
  Harness h;
  int made = 0;
  Services s = services();
  s.textFiles = [&made] {
    ++made;
    return makeTextFile();
  };
  installServices(s);
  // A fresh thread, so that its text file is made by this test's maker.
  std::thread t([&] {
    // Even with an empty queue a run gets as far as needing its text file, so no receipts are
    // required.
    h.setQueue({});
    ECH31();
    ECH31();
  });
  // The join must come before the check, because the thread writes to made through a reference.
  t.join();
  EXPECT_EQ(made, 1);
}

// The maker calls the procedure again while the outer call is still waiting for its file. The
// inner call must raise 411 and answer 2 instead of calling the maker again, which would recurse
// without end.
TEST(Run, CreatingTheTextFileFromWithinItsCreationRaises411) {
  Harness h;
  // Starts at -1, a value neither answer uses, to show whether the inner call ever came back.
  int inner = -1;
  Services s = services();
  s.textFiles = [&inner] {
    ECH31();
    // Read at once and on this thread, before the outer call goes on to set its own response.
    inner = threadGlobals().GlobalResponse;
    return makeTextFile();
  };
  installServices(s);
  std::thread t([&] {
    h.setQueue({});
    ECH31();
  });
  t.join();
  EXPECT_EQ(inner, 2);
  const auto errors = h.events("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["code"], 411);
}

}  // namespace
}  // namespace ech31::testing
