#include "host/dictionary/dictionary.h"

#include <cstdio>
#include <mutex>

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
  if (!k) return false;
  return files_->fetch(f, *k, r).ok();
}

void Dictionary::get(FileId f, const char* keyName) {
  fetch(f, keyName);
}

Status Dictionary::addLogLine(std::string_view text) {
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
      f = factory();
    }
    Status st;
    if (!f) {
      st = {kDatabaseError, "no database has been configured"};
    } else {
      inst = f(st);
    }
    if (lastError) *lastError = st;
  }
  return inst.get();
}

void Dictionary::resetThisThread() {
  threadInstance().reset();
}

}  // namespace ech31
