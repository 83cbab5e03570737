/*
 * Gives each thread its own record buffers and file layer, and turns a file id plus a key name
 * into a call on that layer with the matching buffer. The caller puts the key values in the
 * buffer, the key name picks the key in the buffer's layout, and the layer reads into that same
 * buffer. The factory is the state that threads share, guarded by a mutex. It has to be installed
 * before a thread first asks for its dictionary, or that request yields null.
 */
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
#define ECH31_REF_CASE(L) \
  case FileId::L:         \
    return L.ref();
    ECH31_REF_CASE(CIG)
    ECH31_REF_CASE(CIGD)
    ECH31_REF_CASE(CIGH)
    ECH31_REF_CASE(MCH)
    ECH31_REF_CASE(PRO)
    ECH31_REF_CASE(EPR)
    ECH31_REF_CASE(BCO)
    ECH31_REF_CASE(BCU)
    ECH31_REF_CASE(IPF)
    ECH31_REF_CASE(CUE)
    ECH31_REF_CASE(FCT)
    ECH31_REF_CASE(RRU)
    ECH31_REF_CASE(MCP)
    ECH31_REF_CASE(CBT)
    ECH31_REF_CASE(CBTN)
    ECH31_REF_CASE(MBC)
    ECH31_REF_CASE(MBCD)
    ECH31_REF_CASE(SBC)
    ECH31_REF_CASE(SAC)
    ECH31_REF_CASE(BCT)
    ECH31_REF_CASE(GCSP)
    ECH31_REF_CASE(GCSS)
    ECH31_REF_CASE(FCTI)
    ECH31_REF_CASE(FPF)
    ECH31_REF_CASE(TRC)
    ECH31_REF_CASE(CUZ)
    ECH31_REF_CASE(CIGN)
    ECH31_REF_CASE(CUI)
    ECH31_REF_CASE(CIGT)
    ECH31_REF_CASE(TDR)
    ECH31_REF_CASE(WDUM)
    ECH31_REF_CASE(WQBS)
    ECH31_REF_CASE(VSV)
    ECH31_REF_CASE(ACC)
    ECH31_REF_CASE(USO)
    ECH31_REF_CASE(CIGR)
#undef ECH31_REF_CASE
  }
  return CIG.ref();
}

bool Dictionary::fetch(FileId f, const char* keyName) {
  RecordRef r = ref(f);
  const KeyDesc* k = r.layout->key(keyName);
  if (!k) return false;
  // False covers both "not found" and a failure of the database; files().errorCode() tells them
  // apart.
  return files_->fetch(f, *k, r).ok();
}

void Dictionary::get(FileId f, const char* keyName) {
  fetch(f, keyName);
}

Status Dictionary::addLogLine(std::string_view text) {
  // The shared RRU buffer is reused for each line, so it is emptied first: no field of an earlier
  // line gets into this one.
  RRU.clear();
  RRU.MENSAJE = text;
  Status st = files_->add(FileId::RRU, RRU.cref());
  if (st.ok()) {
    ++logLinesAdded_;
  } else if (lostLogLine_) {
    // The handler gets the text as the caller gave it, not as cut to the MENSAJE field.
    lostLogLine_(text, st);
  } else {
    // A string_view need not end in a zero byte, so its length is passed with %.*s.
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
      // The factory is copied under the lock and called after it is released, so a slow connection
      // in one thread does not hold up the others.
      std::lock_guard<std::mutex> lock(factoryMutex());
      f = factory();
    }
    Status st;
    if (!f) {
      st = {kDatabaseError, "no database has been configured"};
    } else {
      // When the factory returns null, inst stays empty and the thread's next call tries again.
      inst = f(st);
    }
    // Written only when a creation was attempted; when the instance already exists, the caller's
    // Status is left as it was.
    if (lastError) *lastError = st;
  }
  return inst.get();
}

void Dictionary::resetThisThread() {
  // Pointers obtained earlier from forThisThread() in this thread dangle after this.
  threadInstance().reset();
}

}  // namespace ech31
