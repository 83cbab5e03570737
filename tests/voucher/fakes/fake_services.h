// Fakes of the accounting and environment libraries and of the platform's windows, message
// boxes, previews and reports, for the tests of the procedure. Each records what it was asked
// in order; the scripted answers are public members. All are safe to use from two threads.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/date_time.h"
#include "data/picture.h"
#include "data/shared_values.h"
#include "host/accounting/accounting.h"
#include "host/environment/environment.h"
#include "platform/preview/preview.h"
#include "platform/report/report.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"

namespace ech31::testing {

// Answers the procedure's calls from public members and keeps what was asked. Windows, previews
// and reports come in pairs: a factory hands out objects that hold a reference to it and write
// into its log, so the factory must outlive them, and what they did can still be read once they
// are gone. The factories' reading methods return copies taken under a mutex. A report prints in
// two stages: bands may be held first, and placing them is what fills pages and feeds the attached
// queue.
class FakeAccounting : public Accounting {
 public:
  uint8_t contResult = 0;
  uint8_t mbcResult = 0;
  std::string voucherNumber = "CI-000001";
  std::vector<MCHRecord> movements;          // handed back in QMCH by CONT_CIG
  std::function<void(Dictionary&)> onPost;   // stored effects of posting
  std::function<std::string(double)> words;  // MONTOESC; default: the real wording
  std::string logo;                          // LEERVSV's answer
  DtoGroup lastDto;                          // as CONT_CIG received it

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }
  // Counts the calls that begin with the prefix, since rfind from position 0 can match only at the
  // start. "CONT_CIG" counts postings of any receipt, and "CONT_CIG R1" would count R10 too. An
  // empty prefix counts all calls.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  // lastDto is copied before N_CBTE is filled in, so it shows what the caller passed and not the
  // voucher number given back. contResult is returned only at the end: a run with a nonzero result
  // still finds the movements appended, the number set and onPost applied.
  uint8_t CONT_CIG(Dictionary& dict, Queue<QCIGEntry>& qcig, Queue<QMCHEntry>& qmch,
                   DtoGroup& dto) override {
    // The key is recorded only when the queue holds exactly one entry; with none or several the
    // record reads "CONT_CIG ?".
    record("CONT_CIG " + (qcig.count() == 1 ? qcig.get(1)->CNSCIG.raw() : std::string("?")));
    lastDto = dto;
    for (const auto& m : movements) qmch.append(m);
    dto.N_CBTE = voucherNumber;
    if (onPost) onPost(dict);
    return contResult;
  }
  uint8_t CREAR_MBC(Dictionary& dict, std::string_view kind, uint8_t flag) override {
    record("CREAR_MBC " + dict.CIG.CNSCIG.raw() + " " + std::string(kind) + " " +
           std::to_string(flag));
    return mbcResult;
  }
  std::string FNSQLFMT(std::string_view text) override { return sqlLiteral(text); }
  std::string LEERVSV(Dictionary&, std::string_view key, uint8_t flag,
                      std::optional<std::string_view> description,
                      std::optional<std::string_view> type,
                      std::optional<std::string_view> def) override {
    // An absent optional is logged as "-", which tells it from one passed as an empty string.
    record("LEERVSV " + std::string(key) + " " + std::to_string(flag) + " " +
           std::string(description.value_or("-")) + " " + std::string(type.value_or("-")) + " " +
           std::string(def.value_or("-")));
    return logo;
  }
  std::string MONTOESC(double amount, std::optional<std::string_view>) override {
    return words ? words(amount) : amountInWords(amount);
  }

 private:
  void record(std::string s) {
    std::lock_guard<std::mutex> l(mu_);
    calls_.push_back(std::move(s));
  }
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// The device dialog answers as scripted; the access check answers `grant`.
class FakeEnvironment : public Environment {
 public:
  enum class Dialog { Confirm, Cancel, Decline };
  bool grant = true;
  Dialog dialog = Dialog::Confirm;
  std::string destino = "Pantalla";
  std::string tmpfile;
  std::function<void(QtvValues&)> settings;  // further output settings
  std::vector<std::string> calls;            // read once the runs are over

  uint8_t O_VERIFI(Dictionary&, std::string_view user, std::string_view app,
                   std::string_view process) override {
    std::lock_guard<std::mutex> l(mu_);
    calls.push_back("O_VERIFI " + std::string(user) + " " + std::string(app) + " " +
                    std::string(process));
    return grant ? 1 : 0;
  }
  // Confirm and Decline both write the destination, the file name and the extra settings; Cancel
  // blanks PROCESO and leaves the rest as it was. The response is 1 for Confirm and 0 for the
  // other two, so only the shared values tell Cancel from Decline.
  void O_GETDEV() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      calls.push_back("O_GETDEV");
    }
    shared()([&](SharedValues& v) {
      if (dialog == Dialog::Cancel) {
        v.QTV.PROCESO = "";
        return;
      }
      v.QTV.DESTINO = destino;
      v.QTV.TMPFILE = tmpfile;
      if (settings) settings(v.QTV);
    });
    threadGlobals().GlobalResponse = dialog == Dialog::Confirm ? 1 : 0;
  }

 private:
  std::mutex mu_;
};

struct MessageRecord {
  std::string text, caption;
  int icon = -1;
};
class RecordingMessageBox : public MessageBox {
 public:
  std::vector<MessageRecord> shown() const {
    std::lock_guard<std::mutex> l(mu_);
    return shown_;
  }

 protected:
  void doShow(std::string_view text, std::string_view caption, int icon) override {
    std::lock_guard<std::mutex> l(mu_);
    shown_.push_back({std::string(text), std::string(caption), icon});
  }

 private:
  mutable std::mutex mu_;
  std::vector<MessageRecord> shown_;
};

// What the progress windows of the runs did, in order: "open", "caption <t>",
// "text <control>=<t>", "redraw <thermometer>", "release".
class RecordingWindows : public WindowFactory {
 public:
  std::vector<std::string> ops() const {
    std::lock_guard<std::mutex> l(mu_);
    return ops_;
  }
  // The "=" in the prefix keeps control "?A" from matching "?A1". Only the prefix is cut off, so a
  // text that itself contains "=" comes back whole.
  std::vector<std::string> textsOf(const std::string& control) const {
    std::vector<std::string> out;
    const std::string prefix = "text " + control + "=";
    for (const auto& op : ops())
      if (op.rfind(prefix, 0) == 0) out.push_back(op.substr(prefix.size()));
    return out;
  }
  bool opened() const {
    for (const auto& op : ops())
      if (op == "open") return true;
    return false;
  }
  void add(std::string op) {
    std::lock_guard<std::mutex> l(mu_);
    ops_.push_back(std::move(op));
  }
  std::unique_ptr<ProgressWindow> create(const WindowLayout& layout, uint8_t* thermometer) override;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> ops_;
};

// Windows of one factory write to one log without an identifier, so the operations of two windows
// open at once come out interleaved.
class RecordingWindow : public ProgressWindow {
 public:
  RecordingWindow(const WindowLayout& layout, uint8_t* thermometer, RecordingWindows& log)
      : ProgressWindow(layout, thermometer), log_(log) {}

 protected:
  void doOpen() override { log_.add("open"); }
  void doText(std::string_view c, std::string_view t) override {
    log_.add("text " + std::string(c) + "=" + std::string(t));
  }
  void doCaption(std::string_view t) override { log_.add("caption " + std::string(t)); }
  void doRedraw(uint8_t v) override { log_.add("redraw " + std::to_string(v)); }
  void doRelease() override { log_.add("release"); }

 private:
  RecordingWindows& log_;
};

// Defined here, after RecordingWindow, because make_unique needs the complete type.
inline std::unique_ptr<ProgressWindow> RecordingWindows::create(const WindowLayout& layout,
                                                                uint8_t* thermometer) {
  return std::make_unique<RecordingWindow>(layout, thermometer, *this);
}

// The previews answer `answer` and record the pages they were shown.
class FakePreviews : public PreviewFactory {
 public:
  uint8_t answer = 0;
  std::vector<std::vector<std::string>> shown() const {
    std::lock_guard<std::mutex> l(mu_);
    return shown_;
  }
  void add(std::vector<std::string> pages) {
    std::lock_guard<std::mutex> l(mu_);
    shown_.push_back(std::move(pages));
  }
  std::unique_ptr<Preview> create() override;

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> shown_;
};

class FakePreview : public Preview {
 public:
  explicit FakePreview(FakePreviews& owner) : owner_(owner) {}

 protected:
  // Copies only the trimmed file names and does not open the files. The answer is read at the time
  // of display, so a test can change it between previews.
  uint8_t doDisplay(const Queue<QPREVIEWEntry>& pages) override {
    std::vector<std::string> names;
    for (const auto& e : pages) names.push_back(e.FILENAME.trimmed());
    owner_.add(names);
    return owner_.answer;
  }

 private:
  FakePreviews& owner_;
};
inline std::unique_ptr<Preview> FakePreviews::create() {
  return std::make_unique<FakePreview>(*this);
}

// One printed band: every bound variable with its value as text (amounts with two
// decimals, dates as YYYY-MM-DD).
using Band = std::map<std::string, std::string>;

struct ReportRecord {
  bool opened = false, closed = false;
  std::vector<Band> bands;
  std::vector<std::string> images;  // files set on ?LOGO
  std::vector<int> fontControls;
  std::string fontFace;
  bool landscape = false;
  bool queueAttached = false;
  int pagesMade = 0;
  int printCalls = 0;
  std::string workDir;
  std::vector<std::string> variables;  // every bound name
};

// Reports that keep what they print. Every second band, and endPage, finishes a page: a
// small page-image file is written into the run folder and listed in the attached queue.
class RecordingReports : public ReportFactory {
 public:
  int highest = 40;
  std::vector<ReportRecord> reports() const {
    std::lock_guard<std::mutex> l(mu_);
    return reports_;
  }
  // Joins the bands report by report in order of creation, so with several reports the result need
  // not be the order in which the bands were printed.
  std::vector<Band> bands() const {
    std::vector<Band> all;
    for (const auto& r : reports())
      for (const auto& b : r.bands) all.push_back(b);
    return all;
  }
  // Runs f on one record with the mutex held. The mutex is not recursive, so f must not call back
  // into this factory. Records are named by index because reports_ may move its elements when
  // another report is created.
  template <typename F>
  void update(size_t i, F&& f) {
    std::lock_guard<std::mutex> l(mu_);
    f(reports_[i]);
  }
  std::unique_ptr<Report> create(const ReportLayout& layout, std::vector<Binding> bindings,
                                 const std::string& workDir) override;

 private:
  mutable std::mutex mu_;
  std::vector<ReportRecord> reports_;
};

class RecordingReport : public Report {
 public:
  RecordingReport(RecordingReports& owner, size_t index, std::vector<Binding> bindings,
                  std::string workDir, int highest)
      : owner_(owner),
        index_(index),
        bindings_(std::move(bindings)),
        dir_(std::move(workDir)),
        highest_(highest) {}
  void open() override {
    owner_.update(index_, [](ReportRecord& r) { r.opened = true; });
  }
  // Reads the bound variables at once, so a held band keeps the values of this moment even if the
  // records behind them change before it is placed. A variable bound twice keeps its last value.
  void printDetail(std::string_view) override {
    Band band;
    for (const auto& b : bindings_) {
      const BoundValue v = b.get();
      if (const auto* s = std::get_if<std::string>(&v)) {
        band[b.variable] = *s;
      } else if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", *d);
        band[b.variable] = buf;
      } else {
        band[b.variable] = isoDate(Date{std::get<DateValue>(v).day});
      }
    }
    if (holding_) {
      held_.push_back(std::move(band));
      return;
    }
    place(band);
  }
  // held_ has two parts: the first waiting_ bands were kept earlier and wait to be placed, and
  // those after them belong to the group being held now. Cutting back to waiting_ starts a new
  // group without losing the waiting bands.
  void holdDetails() override {
    held_.resize(waiting_);
    holding_ = true;
  }
  // Accepts the current group. With waiting on, the bands stay and the boundary moves: 2 waiting
  // and 1 new make waiting_ 3. With waiting off, waiting_ is 0 and the group is placed at once, in
  // printing order.
  void keepDetails() override {
    holding_ = false;
    if (waitOn_) {
      waiting_ = held_.size();
      return;
    }
    for (const Band& b : held_) place(b);
    held_.clear();
  }
  // Gives up the current group only: with 2 waiting and 1 new, the third band is removed and the 2
  // stay.
  void dropDetails() override {
    holding_ = false;
    held_.resize(waiting_);
  }
  // Placing the waiting bands before the switch goes off keeps them ahead of later ones and brings
  // waiting_ back to 0, which keepDetails counts on.
  void waitKept(bool on) override {
    if (!on) placeWaiting();
    waitOn_ = on;
  }
  void placeWaiting() override {
    for (const Band& b : held_) place(b);
    held_.clear();
    waiting_ = 0;
  }
  void dropWaiting() override {
    held_.clear();
    waiting_ = 0;
  }
  // The one way a band reaches the record. Of three bands, the second finishes page 1; the third
  // stays on an open page until endPage is called or a fourth arrives.
  void place(const Band& band) {
    owner_.update(index_, [&](ReportRecord& r) { r.bands.push_back(band); });
    if (++onPage_ == 2) endPage();
  }
  // Does nothing on an empty page, so a call right after the second band makes no blank page.
  // Without a queue the page is still counted in pages_, but no file is written and pagesMade
  // stays as it is.
  void endPage() override {
    if (onPage_ == 0) return;
    onPage_ = 0;
    ++pages_;
    if (!queue_) return;
    const std::string file = dir_ + "/page" + std::to_string(pages_) + ".wmf";
    std::ofstream(file) << "page " << pages_;
    QPREVIEWEntry e;
    e.FILENAME = file;
    queue_->append(e);
    owner_.update(index_, [](ReportRecord& r) { ++r.pagesMade; });
  }
  void close() override {
    owner_.update(index_, [](ReportRecord& r) { r.closed = true; });
  }
  Status setImage(std::string_view, const std::string& path) override {
    owner_.update(index_, [&](ReportRecord& r) { r.images.push_back(path); });
    return Status::Ok();
  }
  void setText(std::string_view, std::string_view) override {}
  int highestControl() const override { return highest_; }
  void setFont(int number, std::string_view face, int, int, int) override {
    owner_.update(index_, [&](ReportRecord& r) {
      r.fontControls.push_back(number);
      r.fontFace = std::string(face);
    });
  }
  void setLandscape(bool on) override {
    owner_.update(index_, [&](ReportRecord& r) { r.landscape = on; });
  }
  // The queue belongs to the caller and must outlive the last page finished here.
  void attachPageQueue(Queue<QPREVIEWEntry>* q) override {
    queue_ = q;
    owner_.update(index_, [](ReportRecord& r) { r.queueAttached = true; });
  }
  Status printPages(Printer& printer) override {
    owner_.update(index_, [](ReportRecord& r) { ++r.printCalls; });
    return printer.print(dir_ + "/document.pdf", "Comprobantes");
  }
  int pagesDone() const override { return pages_; }
  std::string documentPath() const override { return dir_ + "/document.pdf"; }

 private:
  RecordingReports& owner_;
  size_t index_;
  std::vector<Binding> bindings_;
  std::string dir_;
  int highest_;
  Queue<QPREVIEWEntry>* queue_ = nullptr;
  int onPage_ = 0;
  int pages_ = 0;
  bool holding_ = false;
  std::vector<Band> held_;
  bool waitOn_ = false;
  size_t waiting_ = 0;
};

inline std::unique_ptr<Report> RecordingReports::create(const ReportLayout&,
                                                        std::vector<Binding> bindings,
                                                        const std::string& workDir) {
  // Held until the new report has its index, so two threads creating reports cannot get the same
  // one.
  std::lock_guard<std::mutex> l(mu_);
  ReportRecord r;
  r.workDir = workDir;
  for (const auto& b : bindings) r.variables.push_back(b.variable);
  reports_.push_back(r);
  return std::make_unique<RecordingReport>(*this, reports_.size() - 1, std::move(bindings), workDir,
                                           highest);
}

}  // namespace ech31::testing
