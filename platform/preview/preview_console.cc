/*
 * Lists a run's vouchers on the terminal and asks whether to print them or save their PDF. The
 * preview made by the factory either answers at once or, on an interactive terminal, shows the
 * lines through the pager, falls back to a shortened listing, and then hands over to askToPrint().
 * That dialogue knows nothing of the preview: it reads through a ReadLine, writes to a stream and
 * reaches printing checks and saving through the callbacks in PrintQuestion. Listing and question
 * both go to standard error, while the answers are read from standard input.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "data/text.h"
#include "platform/preview/console_preview.h"
#include "platform/preview/preview.h"
#include "platform/window/console_terminal.h"

namespace ech31 {
namespace {

// Within 80 columns: 2 + 12 + 2 + 10 + 2 + 30 + 2 + 16.
constexpr size_t kNumberWidth = 12, kPayerWidth = 30, kAmountWidth = 16;

// Formats cents with dots for thousands and a comma for decimals. 895980000 gives whole "8959800";
// dots go in at 4 and then 1, from the right so that earlier positions stay valid, and the result
// is "8.959.800,00".
std::string amountText(int64_t cents) {
  const bool negative = cents < 0;
  // Negating the lowest int64_t would overflow, so 1 is added before the negation and given back
  // in unsigned arithmetic: -5 becomes 4 + 1 = 5, shown as "-0,05".
  const uint64_t c =
      negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
  std::string whole = std::to_string(c / 100);
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) {
    whole.insert(static_cast<size_t>(i), ".");
  }
  const uint64_t rest = c % 100;
  return (negative ? "-" : "") + whole + "," + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string padded(std::string_view text, size_t width, bool right) {
  std::string cut(cutChars(text, width));
  // The subtraction is unsigned: it needs cutChars() to leave at most `width` characters as
  // charCount() counts them.
  const std::string fill(width - charCount(cut), ' ');
  return right ? fill + cut : cut + fill;
}

// Both "SÍ" and "Sí" are compared because upper-casing ASCII alone leaves the accented letter as
// typed: "sí" becomes "Sí".
bool yes(const std::string& line) {
  const std::string a = toUpperAscii(trimLeft(trimRight(line)));
  return a == "S" || a == "SI" || a == "SÍ" || a == "Sí";
}

// The terminal's height in lines (24 when it does not say).
size_t screenHeight() {
  // Asks about standard error, where the listing is written, so a redirected standard output does
  // not matter.
  winsize w{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row > 0) return w.ws_row;
  return 24;
}

class ConsolePreview : public Preview {
 public:
  explicit ConsolePreview(PreviewAnswer answer) : answer_(answer) {}
  bool showsPages() const override {
    return answer_ == PreviewAnswer::Ask && interactiveTerminal();
  }
  // Print needs no terminal to answer 1; Ask can do so only where it can put the question.
  bool mayPrint() const override { return answer_ == PreviewAnswer::Print || showsPages(); }
  bool listsVouchers() const override { return showsPages(); }

 protected:
  uint8_t doDisplay(const Queue<QPREVIEWEntry>& pages) override {
    switch (answer_) {
      case PreviewAnswer::Print:
        return 1;
      case PreviewAnswer::Close:
        return 0;
      case PreviewAnswer::Ask:
        break;
    }
    // With nobody to ask, the answer is not to print.
    if (!interactiveTerminal()) return 0;
    // The progress line is still on the terminal: the vouchers start on a clean line.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    // Through less when it can be started; otherwise the first and last screens, leaving
    // room for the heading and the question.
    std::vector<std::string> lines;
    lines.reserve(vouchers_.size());
    for (const VoucherSummary& v : vouchers_) lines.push_back(voucherLine(v));
    // An empty list skips the pager. When the pager fails, the lines are listed here; when it
    // worked, the other branch adds only the heading and file names.
    if (lines.empty() || !showInPager(lines)) {
      const size_t height = screenHeight();
      // A height of 24 gives (24 - 6) / 2 = 9 lines at each end; at 16 or below it is 5, which
      // also keeps the subtraction from wrapping.
      listVouchers(std::cerr, vouchers_, pages.count(), document_,
                   height > 16 ? (height - 6) / 2 : 5, true, outputFile_);
    } else {
      listVouchers(std::cerr, vouchers_, pages.count(), document_, 0, false, outputFile_);
    }
    PrintQuestion q;
    q.whyNoPrint = [this] { return whyNoPrint(); };
    // Without a document `save` stays null, which is how askToPrint() knows to leave "g" out.
    if (!document_.empty()) {
      q.save = [this](const std::string& path) {
        const Status st = saveDocumentAs(path);
        return st.ok() ? std::string() : st.message;
      };
    }
    return askToPrint([](std::string& line) { return readLineOrStop(STDIN_FILENO, line); },
                      std::cerr, q);
  }

 private:
  PreviewAnswer answer_;
};

class ConsolePreviews : public PreviewFactory {
 public:
  explicit ConsolePreviews(PreviewAnswer answer) : answer_(answer) {}
  std::unique_ptr<Preview> create() override { return std::make_unique<ConsolePreview>(answer_); }

 private:
  PreviewAnswer answer_;
};

}  // namespace

std::string voucherLine(const VoucherSummary& v) {
  return "  " + padded(v.number, kNumberWidth, false) + "  " + padded(v.date, 10, false) + "  " +
         padded(v.payer, kPayerWidth, false) + "  " +
         padded(amountText(v.cents), kAmountWidth, true);
}

void listVouchers(std::ostream& out, const std::vector<VoucherSummary>& vouchers, size_t pages,
                  const std::string& document, size_t screenLines, bool withLines,
                  const std::string& outputFile) {
  out << "\nVista previa: ";
  if (!vouchers.empty()) {
    out << vouchers.size() << (vouchers.size() == 1 ? " comprobante en " : " comprobantes en ");
  }
  out << pages << (pages == 1 ? " página" : " páginas") << "\n";
  const size_t n = withLines ? vouchers.size() : 0;
  // Shortens only when the two ends cannot overlap, so `left` is at least 1. With 9 lines a
  // screen, 18 vouchers are all shown; 20 are shown as 9, a line saying 2 were left out, and 9.
  if (screenLines == 0 || n <= 2 * screenLines) {
    for (size_t i = 0; i < n; ++i) out << voucherLine(vouchers[i]) << "\n";
  } else {
    for (size_t i = 0; i < screenLines; ++i) out << voucherLine(vouchers[i]) << "\n";
    const size_t left = n - 2 * screenLines;
    out << "  ... " << left << (left == 1 ? " comprobante más" : " comprobantes más") << " ...\n";
    for (size_t i = n - screenLines; i < n; ++i) out << voucherLine(vouchers[i]) << "\n";
  }
  if (!document.empty()) out << "  Documento PDF: " << document << "\n";
  if (!outputFile.empty()) out << "  Archivo de salida: " << outputFile << "\n";
}

ReadLine streamLines(std::istream& in) {
  return [&in](std::string& line) {
    if (!std::getline(in, line)) return LineRead::End;
    // Drops the carriage return of a CRLF line, as readLineOrStop() does, so both readers give the
    // same text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::Line;
  };
}

// Returns 1 from one place only: a yes with no reason against it. A refused print and any attempt
// to save, whether or not it worked, go back to the question.
uint8_t askToPrint(const ReadLine& read, std::ostream& out, const PrintQuestion& q) {
  for (;;) {
    out << (q.save ? "¿Imprimir los comprobantes? [s/N/g=guardar PDF] "
                   : "¿Imprimir los comprobantes? [s/N] ")
        << std::flush;
    std::string line;
    const LineRead got = read(line);
    if (got == LineRead::Interrupted) {
      out << "\nInterrumpido: los comprobantes no se imprimen.\n";
      return 0;
    }
    if (got == LineRead::End) return 0;
    if (yes(line)) {
      // Asked afresh at each yes, so a reason that has gone away no longer blocks printing.
      const std::string why = q.whyNoPrint ? q.whyNoPrint() : std::string();
      if (why.empty()) return 1;
      out << "No se pueden imprimir ahora: " << why << "\n";
      continue;
    }
    const std::string a = toUpperAscii(trimLeft(trimRight(line)));
    // "g" counts only when saving was offered; otherwise it is taken as a no, like other text.
    if (a != "G" || !q.save) return 0;
    out << "Guardar el PDF como: " << std::flush;
    std::string path;
    const LineRead named = read(path);
    // A stop signal or the end of input at the file name ends the whole question, not just the
    // saving.
    if (named == LineRead::Interrupted) {
      out << "\nInterrumpido: los comprobantes no se imprimen.\n";
      return 0;
    }
    if (named == LineRead::End) return 0;
    path = std::string(trimLeft(trimRight(path)));
    if (path.empty()) {
      out << "No se guardó: no se indicó el nombre del archivo.\n";
      continue;
    }
    const std::string why = q.save(path);
    if (why.empty()) {
      out << "Guardado en " << path << "\n";
    } else {
      out << "No se guardó en " << path << ": " << why << "\n";
    }
  }
}

std::unique_ptr<PreviewFactory> makeConsolePreviews(PreviewAnswer answer) {
  return std::make_unique<ConsolePreviews>(answer);
}

}  // namespace ech31
