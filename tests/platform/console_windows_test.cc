/*
 * Checks what a console run prints for progress, message boxes and previews, and which journal
 * events the console and silent versions record. The printing tests compare returned strings or
 * string streams, so no terminal is needed. The journal tests install a local MemoryJournal
 * through setJournal, act on objects made by the factories, and then compare the recorded events.
 * That pointer outlives a single test, so each of them sets it back to nullptr before its journal
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/journal/journal.h"
#include "platform/preview/console_preview.h"
#include "platform/preview/preview.h"
#include "platform/window/console_terminal.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"

namespace ech31 {
namespace {

TEST(ConsoleProgressLine, DrawsCaptionTextBarAndPercentage) {
  struct Case {
    std::string caption, user, pct;
    uint8_t value;
    std::string expected;
  };
  // Parts are joined by two spaces and an empty part leaves no gap. The leading space of " 50%
  // Procesado" does not widen the gap, while the spaces inside the caption stay. The bar has 20
  // cells, one for each full 5 points: 50 fills 10, 4 fills none and 5 fills one.
  const Case cases[] = {
      {"Generando   Reporte", "", "0% Proceso", 0,
       "Generando   Reporte  [....................]  0% Proceso"},
      {"Generando   Reporte", "Generando Recibo 50", " 50% Procesado", 50,
       "Generando   Reporte  Generando Recibo 50  [##########..........]  50% Procesado"},
      {"C", "", "100% Procesado", 100, "C  [####################]  100% Procesado"},
      // A value past the range draws a full bar instead of running off its end.
      {"", "", "", 250, "[####################]"},
      {"", "", "", 4, "[....................]"},
      {"", "", "", 5, "[#...................]"},
  };
  for (const auto& c : cases) {
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(progressLine(c.caption, c.user, c.value, c.pct), c.expected) << int(c.value);
  }
}

TEST(ConsoleMessageBox, LineCarriesCaptionWhenThereIsOne) {
  EXPECT_EQ(formatMessageBox("No existen Comprobantes para Generar", "Revise"),
            "[Revise] No existen Comprobantes para Generar");
  EXPECT_EQ(formatMessageBox("CIGD 80 sentencia rechazada", ""), "CIGD 80 sentencia rechazada");
}

TEST(ConsolePreviewDialogue, AnswersFromTheLineRead) {
  struct Case {
    std::string input;
    uint8_t answer;
  };
  // Outer blanks, letter case, the accent and a carriage return do not matter, but the whole
  // answer is compared: "sin" starts with "si" and still means no. An empty line and the end of
  // input both give 0.
  const Case cases[] = {{"s\n", 1},  {"S\n", 1},   {" si \n", 1},    {"sí\n", 1},
                        {"SÍ\n", 1}, {"s\r\n", 1}, {"\n", 0},        {"n\n", 0},
                        {"", 0},     {"sin\n", 0}, {"imprimir\n", 0}};
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(askToPrint(in, out, {"/tmp/p1.wmf"}, ""), c.answer) << c.input;
  }
}

TEST(ConsolePreviewDialogue, ListsPagesAndDocument) {
  std::istringstream in("n\n");
  std::ostringstream out;
  askToPrint(in, out, {"/w/page001.wmf", "/w/page002.wmf"}, "/w/run.pdf");
  const std::string text = out.str();
  EXPECT_NE(text.find("2 páginas"), std::string::npos) << text;
  EXPECT_NE(text.find("1: /w/page001.wmf"), std::string::npos) << text;
  EXPECT_NE(text.find("2: /w/page002.wmf"), std::string::npos) << text;
  EXPECT_NE(text.find("Documento PDF: /w/run.pdf"), std::string::npos) << text;
  EXPECT_NE(text.find("¿Imprimir los comprobantes? [s/N]"), std::string::npos) << text;
}

TEST(ConsolePreview, FixedAnswersAreJournaled) {
  MemoryJournal j;
  setJournal(&j);
  // Naming std::pair in the first element fixes the list's type; the second pair of braces
  // converts to it.
  for (auto [answer, expected] : {std::pair{PreviewAnswer::Print, 1}, {PreviewAnswer::Close, 0}}) {
    auto previews = makeConsolePreviews(answer);
    auto p = previews->create();
    Queue<QPREVIEWEntry> pages;
    for (const char* name : {"a.wmf", "b.wmf", "c.wmf"})
      pages.append(QPREVIEWEntry{String<256>(name)});
    // The pages reach the preview here, so this has to come before display, whose event reports
    // how many there are.
    p->prepare(pages, "doc.pdf");
    EXPECT_EQ(p->display(0, 1, 1, 1), expected);
  }
  setJournal(nullptr);
  auto events = j.events();
  // One event for each display call; create and prepare add none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "preview.display");
  EXPECT_EQ(events[0]["pages"], 3);
  EXPECT_EQ(events[0]["answer"], 1);
  EXPECT_EQ(events[1]["answer"], 0);
}

TEST(SilentWindows, JournalEveryCallAndStopAfterRelease) {
  MemoryJournal j;
  setJournal(&j);
  WindowLayout layout;
  layout.name = "ProgressWindow";
  layout.caption = "Report Progress...";
  // Starting at 7 lets the first pass show that setThermometer(0) writes through the pointer given
  // to create.
  uint8_t thermometer = 7;
  for (auto& factory : {makeSilentWindows(), makeConsoleWindows()}) {
    j.clear();
    auto w = factory->create(layout, &thermometer);
    w->open();
    w->setThermometer(0);
    w->setCaption("Generando   Reporte");
    w->setText("?PROGRESS:USERSTRING", "Generando Recibo 100");
    w->redraw();
    w->release();
    // Calls after release must leave no event, so window.close stays the last name in the list.
    w->redraw();
    w->setText("?PROGRESS:PCTTEXT", "ignored");
    auto events = j.events();
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e["event"]);
    EXPECT_EQ(names, (std::vector<std::string>{"window.open", "control.value", "window.caption",
                                               "control.text", "window.redraw", "window.close"}));
    EXPECT_EQ(thermometer, 0);
  }
  setJournal(nullptr);
}

TEST(SilentMessageBox, JournalsTextCaptionAndIcon) {
  MemoryJournal j;
  setJournal(&j);
  makeSilentMessageBox()->show("No existen Comprobantes para Generar", "Revise", kIconQuestion);
  setJournal(nullptr);
  auto events = j.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "message");
  EXPECT_EQ(events[0]["text"], "No existen Comprobantes para Generar");
  EXPECT_EQ(events[0]["caption"], "Revise");
  EXPECT_EQ(events[0]["icon"], 32514);
}

}  // namespace
}  // namespace ech31
