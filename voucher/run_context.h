// The context of one call of ECH31: the call's working data, the thread's dictionary and
// text file, the services, and the window, report and preview the call created.
//
// A RunContext is created at the entry of ECH31 and destroyed on every way out of it; it is
// used only on the calling thread. It does not own the dictionary, the text file or the
// services; it owns the working data, the progress window, the report and the preview.
#pragma once

#include <memory>
#include <string>

#include "data/working_data.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "host/environment/environment.h"
#include "platform/preview/preview.h"
#include "platform/printer/printer.h"
#include "platform/report/report.h"
#include "platform/textfile/text_file.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"
#include "voucher/run_summary.h"
#include "voucher/services.h"

namespace ech31 {

struct RunContext {
  RunContext(Dictionary& d, TextFile& t, const Services& s) : dict(d), asc4(t), services(s) {}

  WorkingData W;
  Dictionary& dict;
  TextFile& asc4;
  const Services& services;

  // The current entry of the selection queue (its text as the host gave it).
  std::string currentKey;

  std::unique_ptr<ProgressWindow> progress;
  bool progressShown = false;
  std::unique_ptr<Report> report;
  std::unique_ptr<Preview> preview;
  // The run's output folder for page images (under services.workDir).
  std::string workDir;

  RunSummary summary;
  // The last logo problem logged, so that a broken logo is logged once, not per receipt.
  std::string logoProblem;

  Accounting& accounting() { return *services.accounting; }
  FileLayer& files() { return dict.files(); }
  MessageBox& messages();
  Printer* printer() { return services.printer; }

 private:
  std::unique_ptr<MessageBox> silentMessages_;
};

// Adds one line to the error log: RRU.MENSAJE := text (cut to its width), then add.
void logMessage(RunContext& ctx, std::string_view text);

// The logo named by LOC.LOGO, when that file exists, goes to the report's image; otherwise
// the image stays as it was. A file that is not a readable picture leaves the image as it
// was too; its reason is logged (once for the same reason) and kept in the run's warnings.
void showLogo(RunContext& ctx);

// An invoice's total and payments as stored now (0 and 0 when there is no such invoice);
// read into a buffer of its own, so the thread's FCT buffer is left as it was.
struct InvoiceAmounts {
  double total = 0, paid = 0;
};
InvoiceAmounts fetchInvoiceAmounts(RunContext& ctx, std::string_view cnsfct);

// The routines of the procedure, one per file of voucher/.
void batchLoop(RunContext& ctx);
void receiptProgressStep(RunContext& ctx);
void thermometerStep(RunContext& ctx);
void processReceipt(RunContext& ctx);
void paymentDetails(RunContext& ctx);
void voucherLines(RunContext& ctx);
void amountFields(RunContext& ctx);
void observationLines(RunContext& ctx);

// The report's bindings over this call's data (every variable the voucher layout names).
std::vector<Binding> reportBindings(RunContext& ctx);

}  // namespace ech31
