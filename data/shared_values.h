// Values shared with the host application.
//
// `GLO` and `QTV` exist once per process. Every access goes through `shared()`, which holds
// a mutex for the duration of the callback, so two threads never see a half-written value.
// Callbacks must be short and must not call `shared()` again (the mutex is not recursive).
// `GlobalRequest` and `GlobalResponse` exist once per thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "data/date_time.h"
#include "data/queue.h"
#include "data/text.h"

namespace ech31 {

// One entry of the selection queue: the receipt key as given by the host (at most 40
// characters are used when it becomes CIG.CNSCIG; the entry itself keeps the whole text).
struct QGCIGEntry {
  std::string CNSCIG;
};

struct GloValues {
  Queue<QGCIGEntry> QGCIG;
  CString<21> CIAUSR;
  CString<31> USUARIO;
  int32_t FECHA = 0;  // day number
  int32_t HORA = 0;   // time of day (hundredths + 1)
  CString<100> STRING99;
  int32_t TREG = 0;
};

struct QtvValues {
  String<25> PROCESO;
  String<12> APLICACION;
  CString<31> USUARIO;
  String<9> DESTINO;
  String<30> SAVPRINTER;
  CString<31> GENPRINT;
  String<60> TMPFILE;
  int16_t NCOPIAS = 0;
  uint8_t SLCFONT = 0;
  String<20> TYPEFACE;
  int32_t FONTSIZE = 0;
  int32_t FONTSTYLE = 0;
  int32_t FONTCOLOR = 0;  // 0x00BBGGRR
  uint8_t LANDSCAPE = 0;
};

struct SharedValues {
  GloValues GLO;
  QtvValues QTV;
};

class SharedAccess {
 public:
  template <typename F>
  auto operator()(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    return f(values_);
  }
  // For the host before and after a call, and for tests: a copy taken under the lock.
  SharedValues snapshot() {
    std::lock_guard<std::mutex> lock(mu_);
    return values_;
  }

 private:
  std::mutex mu_;
  SharedValues values_;
};

// The process's shared values.
SharedAccess& shared();

// Per-thread response codes of the host.
struct ThreadGlobals {
  uint8_t GlobalRequest = 0;
  uint8_t GlobalResponse = 0;
};
ThreadGlobals& threadGlobals();

}  // namespace ech31
