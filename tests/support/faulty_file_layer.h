// A file layer that fails chosen calls, for tests of how callers handle database faults.
//
// Wraps a layer, owned or not (a target not owned must outlive it); same thread rule as the
// target. `failCall(kind, n)` makes the n-th call of that kind (counted from 1, from the
// wrapper's creation) fail; `failFrom(kind, n)` makes the n-th and every later call fail.
// An injected failure does not reach the target: the call returns {kDatabaseError,
// "FALLA SIMULADA EN <KIND> (LLAMADA n)"}, and errorCode()/errorText() give that until the
// next forwarded call; otherwise they are the target's. A refused setSql leaves the file
// without a statement: its next() answers kNoRow until a setSql succeeds. An injected
// rollback or commit leaves the target's transaction as it was.
//
// A test whose faults depend on the file or on counts of its own (shared by the layers of
// several threads) sets a rule instead (setRule): asked about every call of a kind above
// that the n-th-call choices let through, it answers the failure to inject, with its own
// status, or nothing to forward the call.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/dictionary/file_layer.h"

namespace ech31 {

enum class FaultKind { Begin, Fetch, SetSql, Next, Update, Add, Commit, Rollback, Barrier };
inline constexpr int kFaultKinds = 9;

// A call as a rule sees it: its kind and, for a call on one file, the file.
struct LayerCall {
  FaultKind kind;
  std::optional<FileId> file;  // none for begin, commit, rollback and barrier
};
// What a rule injects: the status the call returns and errorCode()/errorText() give; with
// `targetRolledBack` the target's transaction is rolled back first (a connection lost at
// commit, whose transaction the server dropped).
struct InjectedFault {
  Status status;
  bool targetRolledBack = false;
};
// Called on the thread of the call; a rule shared by several layers keeps its counts
// thread-safe.
using FaultRule = std::function<std::optional<InjectedFault>(const LayerCall&)>;

class FaultyFileLayer : public FileLayerWrapper {
 public:
  explicit FaultyFileLayer(FileLayer* target) : FileLayerWrapper(target) {}
  explicit FaultyFileLayer(std::unique_ptr<FileLayer> target)
      : FileLayerWrapper(target.get()), owned_(std::move(target)) {}

  // The database's code an injected failure carries (Status::state, e.g. "SQLITE_FULL" or
  // "53100"), and the text it adds to the message; empty: none.
  void injectState(std::string state, std::string text = {});
  void failCall(FaultKind k, int n);  // n <= 0: no injected failure of that kind
  void failFrom(FaultKind k, int n);
  void clearFaults();            // the n-th-call choices; the rule stays
  void setRule(FaultRule rule);  // empty: none
  int calls(FaultKind k) const { return counts_[static_cast<size_t>(k)]; }
  int injected() const { return injected_; }

  Status open(FileId f) override { return forwarded(FileLayerWrapper::open(f)); }
  Status close(FileId f) override { return forwarded(FileLayerWrapper::close(f)); }
  Status use(FileId f) override { return forwarded(FileLayerWrapper::use(f)); }
  // Runs alive: always forwarded (no fault is injected there).
  Status markRunAlive(const std::string& id) override {
    return forwarded(FileLayerWrapper::markRunAlive(id));
  }
  void markRunEnded(const std::string& id) override { FileLayerWrapper::markRunEnded(id); }
  Status liveRuns(std::span<const std::string> ids, std::vector<std::string>& out) override {
    return forwarded(FileLayerWrapper::liveRuns(ids, out));
  }
  Status fetch(FileId f, const KeyDesc& k, RecordRef b) override;
  Status setSql(FileId f, std::string_view s) override;
  Status next(FileId f, RecordRef b) override;
  Status update(FileId f, ConstRecordRef b) override;
  Status add(FileId f, ConstRecordRef b) override;
  Status begin(std::span<const FileId> fs, std::chrono::milliseconds w) override;
  Status commit() override;
  Status rollback() override;
  // An injected barrier failure leaves the target's commits as they were (not yet durable).
  Status barrier() override;
  int errorCode() const override;
  std::string errorText() const override;

 private:
  struct Rule {
    int n = 0;
    bool onward = false;
  };
  // Counts the call; true (and the failure recorded) when it is to fail.
  bool inject(LayerCall call, Status& out);
  Status forwarded(Status s);

  std::unique_ptr<FileLayer> owned_;
  FaultRule rule_;
  std::array<Rule, kFaultKinds> rules_{};
  std::array<int, kFaultKinds> counts_{};
  std::array<bool, kAllFiles> noStatement_{};
  int injected_ = 0;
  bool ownError_ = false;
  Status own_;
  std::string state_, text_;
};

}  // namespace ech31
