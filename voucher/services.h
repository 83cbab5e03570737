// The services a run of ECH31 uses, installed once by the host before the first call.
//
// This is the one place where implementations are chosen: the command line installs the
// real ones, tests install fakes or wrappers. Pointers are not owned and must outlive every
// call. A null pointer for a platform service means "silent" (nothing shown).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/accounting/accounting.h"
#include "host/environment/environment.h"
#include "platform/files/files.h"
#include "platform/preview/preview.h"
#include "platform/printer/printer.h"
#include "platform/report/report.h"
#include "platform/signals/stop_requests.h"
#include "platform/textfile/text_file.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"

namespace ech31 {

struct Services {
  Accounting* accounting = nullptr;
  Environment* environment = nullptr;
  MessageBox* messages = nullptr;
  WindowFactory* windows = nullptr;
  ReportFactory* reports = nullptr;
  PreviewFactory* previews = nullptr;
  Printer* printer = nullptr;
  // Asks the batch to stop after the receipt under way (watched from the batch's start to
  // the return step); null: never.
  StopRequests* stops = nullptr;
  // Where page images of a run are written (a fresh folder per run is made inside).
  std::string workDir = "/tmp";
  // Where the error-log lines that RRU refused are written (beside the journal); empty: the
  // folder of the run's output.
  std::string logFallbackDir;
  // Every output file of the run (the text file ASC4, the page-image copies and their index,
  // print-to-file, the report's documents and spool) goes through it; never null.
  Files* files = &posixFiles();
  // Makes a thread's text file ASC4 on the thread's first call; empty: a text file whose
  // calls go to `files` of the services installed at the time of each call.
  std::function<std::unique_ptr<TextFile>()> textFiles;
  // Group durability of the batch (FileLayer::setGroupCommit): the receipts' commits are made
  // durable together by a barrier after every `syncEvery` receipts committed or, between two
  // receipts, once `syncWithin` has passed since the last barrier (or the batch's start)
  // with a commit waiting, whichever comes first, and at the batch's end; a receipt is counted, its
  // voucher kept for printing and its run record marked only after the barrier that follows its
  // commit. 1: every commit durable on its own, nothing waits.
  int syncEvery = 1;
  std::chrono::milliseconds syncWithin{100};
};

void installServices(const Services& s);

// The row locks (FileLayer::setRowLocks) of the receipt's transaction for every file layer a
// run uses: the accounting services' (accountingRowLocks), and the run's own record CIGR,
// added by the receipt's key, which no other run takes while this one holds the receipt.
RowLocks receiptRowLocks();
const Services& services();

}  // namespace ech31
