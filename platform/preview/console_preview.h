// The console preview's dialogue, apart from the terminal so it can be driven by streams:
// the vouchers listed one a line, and the question whether to print them or save their PDF.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/preview/preview.h"

namespace ech31 {

// One line of the listing: "  NÚMERO  AAAA-MM-DD  PAGADOR  8.959.800,00", the payer cut or
// padded to a fixed width so the amounts line up.
std::string voucherLine(const VoucherSummary& v);

// The listing: a heading with the count of vouchers and pages, the voucher lines (without
// `withLines`, none: they were shown by the pager; all of them when `screenLines` is 0;
// otherwise, when they do not fit, the first and the last screen of `screenLines` lines with
// how many were left out between them), the PDF's name when there is one, and the output's
// file when it writes one.
void listVouchers(std::ostream& out, const std::vector<VoucherSummary>& vouchers, size_t pages,
                  const std::string& document, size_t screenLines, bool withLines = true,
                  const std::string& outputFile = {});

// How a line of the answer was read: a line, the end of input, or a stop signal (SIGINT,
// SIGTERM, SIGHUP) that came first.
enum class LineRead { Line, End, Interrupted };
using ReadLine = std::function<LineRead(std::string& line)>;

// Lines of `in` (the stream must outlive the reader).
ReadLine streamLines(std::istream& in);

// One line of the file descriptor `fd` (a terminal), returning Interrupted at once when a
// stop signal arrives while it waits: the signal is taken by the question (the process goes
// on), and what was typed and not yet read is discarded, so it never becomes an answer. The
// signals' previous handlers are put back before it returns.
LineRead readLineOrStop(int fd, std::string& line);

// What the question can do besides answering.
struct PrintQuestion {
  // Why printing is refused now (empty: it is not); asked when the user answers print.
  std::function<std::string()> whyNoPrint;
  // Saves the vouchers' PDF as `path`: "" when saved, else why not. Null: there is no PDF,
  // and saving is not offered.
  std::function<std::string(const std::string& path)> save;
};

// Asks "¿Imprimir los comprobantes? [s/N/g=guardar PDF]" (without "g" when nothing can be
// saved) until answered: "s", "si", "sí" (any case, blanks ignored) answer 1 unless
// whyNoPrint() gives a reason, which is told before asking again; "g" asks a file name and
// saves the PDF there, then asks again; anything else, an empty line, the end of input or a
// stop signal answer 0.
uint8_t askToPrint(const ReadLine& read, std::ostream& out, const PrintQuestion& question);

// Shows `lines` through the pager `less` on the terminal (fed through a pipe, the program
// found on PATH and started without a shell); false when it could not be started, and the
// caller lists them itself. Stop signals are ignored meanwhile (less quits on Ctrl-C).
bool showInPager(const std::vector<std::string>& lines);

}  // namespace ech31
