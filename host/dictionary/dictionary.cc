/*
 * Sends a thread's file access through a layer pointer that can be swapped for a watching wrapper,
 * and writes error-log lines through that same pointer. A lasting failure seen by the wrapper
 * becomes the pending stop, which makes addLogLine hold lines back until takeStop clears it or the
 * watch is turned off. Dictionaries are kept per thread and looked up without a lock, while the
 * factory that makes them is shared, so it is read and replaced under a mutex.
 */
#include "host/dictionary/dictionary.h"

#include <cstdio>
#include <mutex>

#include "host/dictionary/failure_reach.h"

namespace ech31 {
namespace {

std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
Dictionary::Factory& factory() {
  static Dictionary::Factory f;
  return f;
}
std::unique_ptr<Dictionary>& threadInstance() {
  thread_local std::unique_ptr<Dictionary> d;
  return d;
}

// Forwards every call and notes, as the dictionary's pending stop, each failure that
// outlasts its receipt.
class FailureWatch final : public FileLayerWrapper {
 public:
  FailureWatch(FileLayer* target, Dictionary& dict) : FileLayerWrapper(target), dict_(dict) {}
  Status open(FileId f) override { return seen(FileLayerWrapper::open(f)); }
  Status close(FileId f) override { return seen(FileLayerWrapper::close(f)); }
  Status use(FileId f) override { return seen(FileLayerWrapper::use(f)); }
  Status fetch(FileId f, const KeyDesc& k, RecordRef b) override {
    return seen(FileLayerWrapper::fetch(f, k, b));
  }
  Status setSql(FileId f, std::string_view s) override {
    return seen(FileLayerWrapper::setSql(f, s));
  }
  Status next(FileId f, RecordRef b) override { return seen(FileLayerWrapper::next(f, b)); }
  Status update(FileId f, ConstRecordRef b) override {
    return seen(FileLayerWrapper::update(f, b));
  }
  Status add(FileId f, ConstRecordRef b) override {
    const Status s = FileLayerWrapper::add(f, b);
    // A refused log line does not become a stop here, because addLogLine has its own fallback for
    // it.
    return f == FileId::RRU ? s : seen(s);
  }
  Status remove(FileId f, ConstRecordRef b) override {
    return seen(FileLayerWrapper::remove(f, b));
  }
  Status begin(std::span<const FileId> fs, std::chrono::milliseconds w) override {
    return seen(FileLayerWrapper::begin(fs, w));
  }
  Status commit() override { return seen(FileLayerWrapper::commit()); }
  Status rollback() override { return seen(FileLayerWrapper::rollback()); }

 private:
  Status seen(Status s) {
    if (!s.ok() && failureReach(s) == FailureReach::kLasting) {
      dict_.noteStop({BatchStop::Kind::kDatabase, s, lastingCauseText(s)});
    }
    return s;
  }
  Dictionary& dict_;
};

}  // namespace

Dictionary::Dictionary(std::unique_ptr<FileLayer> files)
    : owned_(std::move(files)), files_(owned_.get()) {}
Dictionary::Dictionary(FileLayer* files) : files_(files) {}

RecordRef Dictionary::ref(FileId f) {
  switch (f) {
#define ECH31_FILE(LABEL) \
  case FileId::LABEL:     \
    return LABEL.ref();
#include "data/files.def"
  }
  return CIG.ref();
}

bool Dictionary::fetch(FileId f, const char* keyName) {
  RecordRef r = ref(f);
  const KeyDesc* k = r.layout->key(keyName);
  // An unknown key name returns before the layer is called, so errorCode() still tells of an
  // earlier call.
  if (!k) return false;
  return files_->fetch(f, *k, r).ok();
}

void Dictionary::get(FileId f, const char* keyName) {
  fetch(f, keyName);
}

void Dictionary::watchFailures(bool on) {
  // Repeating a call changes nothing, so a watch is never wrapped in another. A reference got from
  // files() does not follow the switch: one taken while watching must not be used once the watch
  // is off, since the wrapper is destroyed.
  if (on && !watch_) {
    unwatched_ = files_;
    watch_ = std::make_unique<FailureWatch>(files_, *this);
    files_ = watch_.get();
  } else if (!on && watch_) {
    files_ = unwatched_;
    watch_.reset();
    unwatched_ = nullptr;
  }
}

void Dictionary::noteStop(BatchStop stop) {
  if (watch_ && !stop_.pending()) stop_ = std::move(stop);
}

BatchStop Dictionary::takeStop() {
  BatchStop out = std::move(stop_);
  // A moved-from stop is not guaranteed to be empty, so it is reset explicitly.
  stop_ = {};
  return out;
}

Status Dictionary::addLogLine(std::string_view text) {
  if (watch_ && stop_.pending()) {
    // The caller gets Ok although nothing was written; only this counter shows it.
    ++heldLogLines_;
    return Status::Ok();
  }
  RRU.clear();
  RRU.MENSAJE = text;
  RRU.CLAVE = logKey_;
  Status st = files_->add(FileId::RRU, RRU.cref());
  if (st.ok()) {
    ++logLinesAdded_;
  } else if (lostLogLine_) {
    lostLogLine_(text, st);
  } else {
    std::fprintf(stderr, "ECH31: no se pudo escribir en el registro de errores RRU (%s): %.*s\n",
                 st.message.c_str(), static_cast<int>(text.size()), text.data());
  }
  return st;
}

void Dictionary::setFactory(Factory f) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factory() = std::move(f);
}

Dictionary* Dictionary::forThisThread(Status* lastError) {
  auto& inst = threadInstance();
  if (!inst) {
    Factory f;
    {
      std::lock_guard<std::mutex> lock(factoryMutex());
      // Copied so that the factory runs outside the lock, and a slow connection in one thread does
      // not hold up the others.
      f = factory();
    }
    Status st;
    if (!f) {
      st = {kDatabaseError, "no database has been configured"};
    } else {
      inst = f(st);
    }
    // Written only by a call that tried to create the instance. After a failure the instance stays
    // null, so the next call tries again.
    if (lastError) *lastError = st;
  }
  return inst.get();
}

void Dictionary::resetThisThread() {
  threadInstance().reset();
}

}  // namespace ech31
