/*
 * Stands in front of another file layer and makes chosen calls fail without passing them on. The
 * overrides first ask inject(), which counts the call by kind and decides whether it fails; when
 * it does not, the call goes to FileLayerWrapper through forwarded(). Both paths set ownError_, so
 * errorCode() and errorText() speak for whichever side answered last.
 */
#include "tests/support/faulty_file_layer.h"

namespace ech31 {
namespace {

const char* kindName(FaultKind k) {
  switch (k) {
    case FaultKind::Begin:
      return "BEGIN";
    case FaultKind::Fetch:
      return "FETCH";
    case FaultKind::SetSql:
      return "SETSQL";
    case FaultKind::Next:
      return "NEXT";
    case FaultKind::Update:
      return "UPDATE";
    case FaultKind::Add:
      return "ADD";
    case FaultKind::Commit:
      return "COMMIT";
    case FaultKind::Rollback:
      return "ROLLBACK";
    case FaultKind::Barrier:
      return "BARRIER";
  }
  return "?";
}

}  // namespace

// Used for failures chosen by count; a fault from setRule() brings its own status. clearFaults()
// leaves both values in place.
void FaultyFileLayer::injectState(std::string state, std::string text) {
  state_ = std::move(state);
  text_ = std::move(text);
}
// n is compared with the running count of this kind, not counted from here: with 3 fetches made, n
// = 4 hits the next one. A kind holds one such rule, so a later call replaces it, and n = 0 turns
// it off.
void FaultyFileLayer::failCall(FaultKind k, int n) {
  rules_[static_cast<size_t>(k)] = {n, false};
}
void FaultyFileLayer::failFrom(FaultKind k, int n) {
  rules_[static_cast<size_t>(k)] = {n, true};
}
// Drops the counted rules alone; the function given to setRule() and the call counts stay.
void FaultyFileLayer::clearFaults() {
  rules_ = {};
}
void FaultyFileLayer::setRule(FaultRule rule) {
  rule_ = std::move(rule);
}

bool FaultyFileLayer::inject(LayerCall c, Status& out) {
  size_t i = static_cast<size_t>(c.kind);
  // Counted before the decision, so calls that pass also move the count.
  int call = ++counts_[i];
  const Rule& r = rules_[i];
  // With n = 3, a single failure hits call 3, an onward one calls 3, 4, 5 and so on. A match here
  // wins, and rule_ is then not asked.
  if (r.n > 0 && (r.onward ? call >= r.n : call == r.n)) {
    own_ = {kDatabaseError, std::string("FALLA SIMULADA EN ") + kindName(c.kind) + " (LLAMADA " +
                                std::to_string(call) + ")" + (text_.empty() ? "" : ": " + text_)};
    own_.state = state_;
  } else if (std::optional<InjectedFault> fault = rule_ ? rule_(c) : std::nullopt) {
    // Goes straight to the base class, so this rollback is neither counted nor made to fail by a
    // rule.
    if (fault->targetRolledBack) FileLayerWrapper::rollback();
    own_ = std::move(fault->status);
  } else {
    return false;
  }
  ++injected_;
  ownError_ = true;
  out = own_;
  return true;
}

// The argument is evaluated first, so the real call has already run when the injected error is
// dropped.
Status FaultyFileLayer::forwarded(Status s) {
  ownError_ = false;
  return s;
}

Status FaultyFileLayer::fetch(FileId f, const KeyDesc& k, RecordRef b) {
  Status s;
  if (inject({FaultKind::Fetch, f}, s)) return s;
  return forwarded(FileLayerWrapper::fetch(f, k, b));
}

Status FaultyFileLayer::setSql(FileId f, std::string_view sql) {
  Status s;
  size_t i = static_cast<size_t>(f);
  if (inject({FaultKind::SetSql, f}, s)) {
    // The wrapped layer did not see this statement and may still hold the previous one; the mark
    // keeps next() from returning its rows.
    if (i < noStatement_.size()) noStatement_[i] = true;
    return s;
  }
  s = forwarded(FileLayerWrapper::setSql(f, sql));
  if (i < noStatement_.size()) noStatement_[i] = !s.ok();
  return s;
}

Status FaultyFileLayer::next(FileId f, RecordRef b) {
  Status s;
  if (inject({FaultKind::Next, f}, s)) return s;
  size_t i = static_cast<size_t>(f);
  // Comes after inject(), so the call is counted and an armed failure wins over the end of the
  // rows.
  if (i < noStatement_.size() && noStatement_[i]) {
    ownError_ = true;
    own_ = {kNoRow, std::string("NO HAY MÁS FILAS EN ") + fileLabel(f)};
    return own_;
  }
  return forwarded(FileLayerWrapper::next(f, b));
}

Status FaultyFileLayer::update(FileId f, ConstRecordRef b) {
  Status s;
  if (inject({FaultKind::Update, f}, s)) return s;
  return forwarded(FileLayerWrapper::update(f, b));
}

Status FaultyFileLayer::add(FileId f, ConstRecordRef b) {
  Status s;
  if (inject({FaultKind::Add, f}, s)) return s;
  return forwarded(FileLayerWrapper::add(f, b));
}

Status FaultyFileLayer::begin(std::span<const FileId> fs, std::chrono::milliseconds w) {
  Status s;
  // A transaction call concerns no single file, so a rule receives no file id.
  if (inject({FaultKind::Begin, std::nullopt}, s)) return s;
  return forwarded(FileLayerWrapper::begin(fs, w));
}

Status FaultyFileLayer::commit() {
  Status s;
  if (inject({FaultKind::Commit, std::nullopt}, s)) return s;
  return forwarded(FileLayerWrapper::commit());
}

Status FaultyFileLayer::rollback() {
  Status s;
  if (inject({FaultKind::Rollback, std::nullopt}, s)) return s;
  return forwarded(FileLayerWrapper::rollback());
}

Status FaultyFileLayer::barrier() {
  Status s;
  if (inject({FaultKind::Barrier, std::nullopt}, s)) return s;
  return forwarded(FileLayerWrapper::barrier());
}

int FaultyFileLayer::errorCode() const {
  return ownError_ ? own_.code : FileLayerWrapper::errorCode();
}

std::string FaultyFileLayer::errorText() const {
  return ownError_ ? own_.message : FileLayerWrapper::errorText();
}

}  // namespace ech31
