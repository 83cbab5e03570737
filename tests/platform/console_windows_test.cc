/*
 * Checks the console and silent versions of the platform's windows: progress line, message box,
 * print question, pager, voucher list and previews. The dialogue tests feed askToPrint from string
 * streams or a lambda and look for phrases in what it writes, so they need no terminal. The signal
 * and pager tests work on the real process: they send it SIGINT, change PATH and run a child
 * script, then check that the SIGINT handler is as before. The journal tests point setJournal at a
 * MemoryJournal on the stack and set it back to null before that object goes, since the pointer is
 * shared by whatever writes events.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "data/text.h"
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
  // The bar has 20 cells of 5 points each, and a part of a cell is not drawn: 4 fills none, 5
  // fills one, 50 fills ten. Parts are joined by two blanks and an empty part brings no blanks of
  // its own. The leading blank of " 50% Procesado" does not widen the gap.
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
    // The cast matters for the failure text: a uint8_t would be streamed as a character, not as a
    // number.
    EXPECT_EQ(progressLine(c.caption, c.user, c.value, c.pct), c.expected) << int(c.value);
  }
}

TEST(ConsoleMessageBox, LineCarriesCaptionWhenThereIsOne) {
  EXPECT_EQ(formatMessageBox("No existen Comprobantes para Generar", "Revise"),
            "[Revise] No existen Comprobantes para Generar");
  // Without a caption the brackets and the blank after them go too.
  EXPECT_EQ(formatMessageBox("CIGD 80 sentencia rechazada", ""), "CIGD 80 sentencia rechazada");
}

TEST(ConsolePreviewDialogue, AnswersFromTheLineRead) {
  struct Case {
    std::string input;
    uint8_t answer;
  };
  // The whole trimmed line has to be the answer, in either case and with or without the accent:
  // "sin" starts like "si" and still means no. An empty line and input that ends at once ("") both
  // give 0, so printing needs an explicit yes.
  const Case cases[] = {{"s\n", 1},  {"S\n", 1},   {" si \n", 1},     {"sí\n", 1},
                        {"SÍ\n", 1}, {"s\r\n", 1}, {"\n", 0},         {"n\n", 0},
                        {"", 0},     {"sin\n", 0}, {"imprimir\n", 0}, {"g\n", 0}};
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    EXPECT_EQ(askToPrint(streamLines(in), out, {}), c.answer) << c.input;
    // Without a PDF nothing can be saved, and "g" is not offered.
    EXPECT_NE(out.str().find("¿Imprimir los comprobantes? [s/N] "), std::string::npos);
  }
}

// Printing refused for a reason is told and asked again; "g" saves the PDF under the name
// given and asks again; a stop signal answers at once, and nothing after it is read.
TEST(ConsolePreviewDialogue, RefusedPrintingSavingAndInterruption) {
  std::vector<std::string> saved;
  PrintQuestion q;
  std::string refusal = "la impresora sala-3 no acepta trabajos";
  // The lambda holds refusal by reference, so clearing the string further down changes what the
  // same question answers. An empty reason means that printing is possible.
  q.whyNoPrint = [&] { return refusal; };
  // The same convention as whyNoPrint: an empty string is success, other text is the reason shown
  // to the user.
  q.save = [&](const std::string& path) {
    saved.push_back(path);
    return path == "/no/hay/carpeta.pdf" ? std::string("la carpeta /no/hay no existe")
                                         : std::string();
  };
  {
    // Read in turn: "s" is refused, "g" takes the next line as a path and fails, the second "g"
    // saves under the path with its blanks trimmed, and "n" ends the dialogue with 0. The question
    // comes back after each refusal or save, so a missing "n" would leave the answer to the end of
    // the input.
    std::istringstream in("s\ng\n/no/hay/carpeta.pdf\ng\n  out/lote.pdf \nn\n");
    std::ostringstream out;
    EXPECT_EQ(askToPrint(streamLines(in), out, q), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("[s/N/g=guardar PDF]"), std::string::npos) << text;
    EXPECT_NE(text.find("No se pueden imprimir ahora: " + refusal), std::string::npos) << text;
    EXPECT_NE(text.find("No se guardó en /no/hay/carpeta.pdf: la carpeta /no/hay no existe"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Guardado en out/lote.pdf"), std::string::npos) << text;
    EXPECT_EQ(saved, (std::vector<std::string>{"/no/hay/carpeta.pdf", "out/lote.pdf"}));
  }
  refusal.clear();
  {
    std::istringstream in("s\n");
    std::ostringstream out;
    EXPECT_EQ(askToPrint(streamLines(in), out, q), 1);
  }
  int reads = 0;
  std::ostringstream out;
  EXPECT_EQ(askToPrint(
                [&](std::string& line) {
                  ++reads;
                  // The line holds a yes on purpose: the Interrupted result has to win over
                  // whatever text came with it, or Ctrl-C could start a print.
                  line = "s";
                  return LineRead::Interrupted;
                },
                out, q),
            0);
  // One read only: an interruption must not lead to the question being asked again.
  EXPECT_EQ(reads, 1);
  EXPECT_NE(out.str().find("no se imprimen"), std::string::npos) << out.str();
}

// The terminal's answer is given up at once when Ctrl-C comes, and what is typed after it is
// left unread; a line typed before is read as it is.
TEST(ConsolePreviewDialogue, ReadingTheAnswerStopsAtASignal) {
  // The pipe stands for the terminal: fds[1] is the typing side, fds[0] the side read.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string line;
  ASSERT_EQ(write(fds[1], "g\n", 2), 2);
  EXPECT_EQ(readLineOrStop(fds[0], line), LineRead::Line);
  EXPECT_EQ(line, "g");

  // With a null new action sigaction changes nothing and only reports the current handler, kept
  // here to compare with the one found after the call.
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  std::thread ctrlC([&] {
    // The pause lets the main thread reach its wait on the empty pipe first, so that the signal
    // interrupts a read in progress. Under the default handler a SIGINT ends the whole process.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGINT);
  });
  EXPECT_EQ(readLineOrStop(fds[0], line), LineRead::Interrupted);
  ctrlC.join();
  // The "g" of the earlier read must not survive in line, or a caller could take it for an answer.
  EXPECT_EQ(line, "");
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // the previous handler is back
  ASSERT_EQ(write(fds[1], "s\n", 2), 2);           // typed after: still waiting in the pipe
  EXPECT_EQ(readLineOrStop(fds[0], line), LineRead::Line);
  EXPECT_EQ(line, "s");
  // This is the pipe's only writing end, so once it is closed a read of the empty pipe finds end
  // of file instead of waiting.
  close(fds[1]);
  EXPECT_EQ(readLineOrStop(fds[0], line), LineRead::End);
  close(fds[0]);
}

// The listing goes to the pager found on PATH through a pipe, with its own arguments and
// no shell; a pager that cannot be started says so, and the caller lists them itself.
TEST(ConsolePreviewDialogue, ThePagerIsFedThroughAPipe) {
  // Not const, because mkdtemp writes the name it chose over the six X's in this very buffer.
  std::string dir = (std::filesystem::temp_directory_path() / "ech31-pager-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string got = dir + "/recibido", args = dir + "/argumentos";
  {
    std::ofstream less(dir + "/less");
    less << "#!/bin/sh\necho \"$@\" > '" << args << "'\ncat > '" << got << "'\n";
  }
  // A file made by ofstream has no execute permission, and without it the script could not be
  // started from PATH.
  std::filesystem::permissions(dir + "/less", std::filesystem::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned; the copy
  // is put back at the end.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder goes first so that this less is found before an installed one. The rest of PATH
  // stays because the script itself needs cat.
  setenv("PATH", (dir + ":" + path).c_str(), 1);
  // The payers carry shell syntax: a command substitution, a semicolon and backquotes. They must
  // arrive as plain text, which the comparison with the received file proves.
  const std::vector<std::string> lines = {
      voucherLine({"CI-1", "2024-03-15", "Café; $(rm -rf x)", 1}),
      voucherLine({"CI-2", "2024-03-16", "`Otro`", 2})};
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // The files written by the script are read right after this, so the call has to return only when
  // the pager has finished.
  EXPECT_TRUE(showInPager(lines));
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  std::ifstream in(got);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), lines[0] + "\n" + lines[1] + "\n");
  std::ifstream a(args);
  std::string given;
  std::getline(a, given);
  EXPECT_EQ(given, "-FXK");
  // No less can be found here, so the call must return false rather than pretend that the list was
  // shown.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(showInPager(lines));
  setenv("PATH", path.c_str(), 1);
  std::filesystem::remove_all(dir);
}

// One line a voucher, the first and last screens of a long batch, and the PDF's name.
TEST(ConsolePreviewDialogue, ListsTheVouchers) {
  std::vector<VoucherSummary> vouchers;
  for (int i = 1; i <= 20000; ++i) {
    // Amounts are whole cents: the first voucher has 895980000 + 1, which prints as 8.959.800,01.
    // The first payer is long and accented to test the cut to the column.
    vouchers.push_back({"CI-" + std::to_string(i), "2024-03-15",
                        i == 1 ? "Ferretería Ñandú de los Andes y del Pacífico" : "Cliente",
                        int64_t{895980000} + i});
  }
  std::ostringstream out;
  // With 5 as the last argument the first five and the last five vouchers are listed, and the line
  // between them counts the rest: 20000 - 10 = 19990.
  listVouchers(out, vouchers, 10000, "/w/run.pdf", 5);
  const std::string text = out.str();
  EXPECT_NE(text.find("20000 comprobantes en 10000 páginas"), std::string::npos) << text;
  EXPECT_NE(text.find(voucherLine(vouchers[0])), std::string::npos) << text;
  EXPECT_NE(text.find(voucherLine(vouchers[4])), std::string::npos) << text;
  EXPECT_EQ(text.find(voucherLine(vouchers[5])), std::string::npos) << text;
  EXPECT_NE(text.find("... 19990 comprobantes más ..."), std::string::npos) << text;
  EXPECT_NE(text.find(voucherLine(vouchers[19999])), std::string::npos) << text;
  EXPECT_NE(text.find("Documento PDF: /w/run.pdf"), std::string::npos) << text;
  // Ten voucher lines and the line for those left out make 11, so at most four line ends remain
  // for heading, blanks and document name.
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 16);
  EXPECT_EQ(text.find(".wmf"), std::string::npos);
  // Number, date, payer (cut to its column) and amount; the amounts line up.
  const std::string first = voucherLine(vouchers[0]), other = voucherLine(vouchers[1]);
  EXPECT_NE(first.find("CI-1 "), std::string::npos) << first;
  EXPECT_NE(first.find("2024-03-15"), std::string::npos) << first;
  EXPECT_NE(first.find("Ferretería Ñandú de los Andes"), std::string::npos) << first;
  EXPECT_NE(first.find("8.959.800,01"), std::string::npos) << first;
  // Compared in characters, not bytes: an accented letter takes two bytes in UTF-8, so lines that
  // align on screen can differ in size().
  EXPECT_EQ(charCount(first), charCount(other));
  std::ostringstream few;
  // One voucher and one page take the singular, and an empty PDF path leaves out its line.
  listVouchers(few, {vouchers[0]}, 1, "", 5, true, "out/lote.pdf");
  EXPECT_NE(few.str().find("1 comprobante en 1 página"), std::string::npos) << few.str();
  EXPECT_EQ(few.str().find("Documento PDF"), std::string::npos) << few.str();
  EXPECT_NE(few.str().find("Archivo de salida: out/lote.pdf"), std::string::npos) << few.str();
  // Shown by the pager: the heading without the lines.
  std::ostringstream paged;
  listVouchers(paged, vouchers, 10000, "", 5, false);
  EXPECT_EQ(paged.str(), "\nVista previa: 20000 comprobantes en 10000 páginas\n");
}

TEST(ConsolePreview, FixedAnswersAreJournaled) {
  MemoryJournal j;
  setJournal(&j);
  for (auto [answer, expected] : {std::pair{PreviewAnswer::Print, 1}, {PreviewAnswer::Close, 0}}) {
    auto previews = makeConsolePreviews(answer);
    auto p = previews->create();
    Queue<QPREVIEWEntry> pages;
    for (const char* name : {"a.wmf", "b.wmf", "c.wmf"})
      pages.append(QPREVIEWEntry{String<256>(name)});
    p->prepare(pages, "doc.pdf");
    // The answer is fixed when the factory is made, so display returns without reading any input.
    // The page count in its event comes from the queue given to prepare.
    EXPECT_EQ(p->display(0, 1, 1, 1), expected);
  }
  setJournal(nullptr);
  auto events = j.events();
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
  // Starts away from 0 so that setThermometer(0) has to write through the pointer given to create.
  uint8_t thermometer = 7;
  for (auto& factory : {makeSilentWindows(), makeConsoleWindows()}) {
    // Both factories share one journal, so it is emptied to judge each one's events alone.
    j.clear();
    auto w = factory->create(layout, &thermometer);
    w->open();
    w->setThermometer(0);
    w->setCaption("Generando   Reporte");
    w->setText("?PROGRESS:USERSTRING", "Generando Recibo 100");
    w->redraw();
    w->release();
    // Eight calls are made but six events are expected: release writes window.close, and the
    // redraw and setText after it must leave no trace.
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
  // The icon is journaled as its number, not as a name.
  EXPECT_EQ(events[0]["icon"], 32514);
}

}  // namespace
}  // namespace ech31
