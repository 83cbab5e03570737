/*
 * Answers the procedure's two requests to its surroundings: whether a user may run a process, and
 * where the vouchers go. Access is decided by a scan of the ACC table. The device comes from a
 * window callback, the terminal dialog or the options, in that order of preference, and is handed
 * over through the shared QTV values and the thread's GlobalResponse. Both requests write an event
 * to the journal, and a reason for failure is kept for the calling thread until its next request
 * of the same kind.
 */
#include "host/environment/environment.h"

#include <unistd.h>

#include <iostream>

#include "data/shared_values.h"
#include "data/text.h"
#include "host/environment/device_dialog.h"
#include "platform/journal/journal.h"

namespace ech31 {
namespace {

// Scans the access table: it is small, and comparing here ignores trailing blanks on both
// sides whatever the backend's own comparison does.
// A table that cannot be read refuses, and `problem` says why.
bool accessGranted(Dictionary& dict, std::string_view user, std::string_view app,
                   std::string_view process, std::string& problem) {
  FileLayer& files = dict.files();
  problem.clear();
  Status st = files.use(FileId::ACC);
  if (st.ok()) st = files.setSql(FileId::ACC, "SELECT * FROM ACC");
  if (!st.ok()) {
    problem = st.message.empty() ? "CÓDIGO " + std::to_string(st.code) : st.message;
    return false;
  }
  ACCRecord row;
  while ((st = files.next(FileId::ACC, row.ref())).ok()) {
    // One row must match in all three fields; matches spread over several rows grant nothing.
    if (textEquals(row.USUARIO.view(), user) && textEquals(row.APLICACION.view(), app) &&
        textEquals(row.PROCESO.view(), process)) {
      return true;
    }
  }
  // kNoRow is the normal end of the table: access is denied and `problem` stays empty. Another
  // code means the scan broke off, and its message is passed on.
  if (st.code != kNoRow) problem = st.message;
  return false;
}

class HostEnvironment : public Environment {
 public:
  HostEnvironment(const DeviceChoice& choice, PrinterDirectory* printers)
      : choice_(choice), printers_(printers) {
    // A directory given by the caller is only borrowed and must outlive this object. Without one,
    // the object makes its own, and `ownPrinters_` keeps it alive behind the plain pointer.
    if (!printers_) printers_ = (ownPrinters_ = makeCupsPrinterDirectory()).get();
  }

  std::string abandonReason() const override { return reason_; }
  std::string accessProblem() const override { return accessProblem_; }

 private:
  // One environment serves every thread that runs the procedure: the reasons are the calling
  // thread's.
  static thread_local std::string reason_;
  // Being static, these belong to the thread and not to the object: two environments used on one
  // thread share them, and a reason must be read on the thread that made the request.
  static thread_local std::string accessProblem_;

 public:
  uint8_t O_VERIFI(Dictionary& dict, std::string_view user, std::string_view application,
                   std::string_view process) override {
    bool granted = accessGranted(dict, user, application, process, accessProblem_);
    nlohmann::json event = {{"user", std::string(trimRight(user))},
                            {"app", std::string(trimRight(application))},
                            {"process", std::string(trimRight(process))},
                            {"granted", granted}};
    // Present only when the table could not be read, which sets that case apart in the journal
    // from a user without a matching row.
    if (!accessProblem_.empty()) event["reason"] = accessProblem_;
    journal().event("access", std::move(event));
    return granted ? 1 : 0;
  }

  void O_GETDEV() override {
    // Works on a copy, so each call starts from the configured answers, and threads sharing the
    // object do not see each other's.
    DeviceChoice c = choice_;
    settleDefaultName(c);
    reason_.clear();
    bool abandoned = c.cancel;
    // `decline` alone leaves both flags false: the values are still written below, but
    // GlobalResponse is not set. If the window or the terminal does ask, the user's answer decides
    // instead.
    bool confirmed = !c.cancel && !c.decline;
    if (!c.cancel && c.ask) {
      // Asked again in the window until the output can be delivered or the user abandons.
      auto ask = c.ask;
      for (;;) {
        abandoned = !ask(c);
        if (abandoned) break;
        settleDefaultName(c);
        const Status problem = checkDelivery(c, *printers_, DeliveryAsker::Window);
        if (problem.ok()) break;
        const std::string text =
            "No se puede usar esta salida: " + problem.message + ". Elija otra.";
        if (c.tell) {
          c.tell(text);
        } else {
          std::cerr << text << "\n";
        }
      }
      // The loop ends only by abandonment or with an output that passed the check.
      confirmed = !abandoned;
    } else if (!c.cancel && c.askOnTerminal && isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
      abandoned =
          askDeliverableDevice(std::cin, std::cerr, c, *printers_) == DialogOutcome::Abandoned;
      confirmed = !abandoned;
      // Reported only when a confirmed dialog ended with another printer than the configured one.
      if (confirmed && c.printer != choice_.printer && c.choosePrinter) {
        c.choosePrinter(c.printer);
      }
    } else if (confirmed) {
      // Answered by options: an output that cannot be delivered abandons the dialog.
      if (const Status problem = checkDelivery(c, *printers_); !problem.ok()) {
        reason_ = problem.message;
        abandoned = true;
        confirmed = false;
      }
    }
    std::string proceso, destino;
    shared()([&](SharedValues& v) {
      auto& q = v.QTV;
      if (abandoned) {
        // An empty PROCESO is how abandonment is signalled; the other output values keep what they
        // held.
        q.PROCESO = "";
      } else {
        q.DESTINO = c.destino;
        q.TMPFILE = c.tmpfile;
        q.GENPRINT = c.genprint;
        q.NCOPIAS = static_cast<int16_t>(c.copies);
        q.SLCFONT = c.slcfont ? 1 : 0;
        // Without a chosen font, the earlier typeface, size, style and color stay in place and
        // SLCFONT says 0.
        if (c.slcfont) {
          q.TYPEFACE = c.typeface;
          q.FONTSIZE = c.fontsize;
          q.FONTSTYLE = c.fontstyle;
          q.FONTCOLOR = c.fontcolor;
        }
        q.LANDSCAPE = c.landscape ? 1 : 0;
      }
      // Copied out here so that the journal is written after the access to the shared values has
      // ended. After an abandonment the process is therefore logged as empty.
      proceso = q.PROCESO.trimmed();
      destino = q.DESTINO.trimmed();
    });
    // Set only on confirmation; in the other cases the thread keeps the response it had, and that
    // is what the event records.
    if (confirmed) threadGlobals().GlobalResponse = 1;
    nlohmann::json event = {
        {"process", proceso}, {"response", threadGlobals().GlobalResponse}, {"destino", destino}};
    if (!reason_.empty()) event["reason"] = reason_;
    journal().event("device.dialog", std::move(event));
  }

 private:
  DeviceChoice choice_;
  PrinterDirectory* printers_;
  std::unique_ptr<PrinterDirectory> ownPrinters_;
};

thread_local std::string HostEnvironment::reason_;
thread_local std::string HostEnvironment::accessProblem_;

}  // namespace

std::unique_ptr<Environment> makeEnvironment(const DeviceChoice& choice,
                                             PrinterDirectory* printers) {
  return std::make_unique<HostEnvironment>(choice, printers);
}

}  // namespace ech31
