// A file layer that forwards to a real one and fails chosen calls, for the tests of the
// procedure. The faults are read from a `Faults` the test owns; an injected failure becomes
// the layer's last error until the next call.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include "host/dictionary/file_layer.h"

namespace ech31::testing {

struct Faults {
  std::set<int> failBegin;          // begin() calls (1-based) that cannot get the lock
  std::set<int> failCommit;         // commit() calls (1-based) that fail
  std::set<int> failCigFetch;       // fetches of CIG (1-based) that find nothing
  std::set<int> busyCigFetch;       // fetches of CIG (1-based) whose row another run holds
  std::optional<FileId> refuseSql;  // setSql on this file is refused, with this text:
  std::string refuseSqlText = "SENTENCIA RECHAZADA POR LA PRUEBA";
  bool failUpdate = false;
  bool failLog = false;  // every add to RRU is refused
  // A failure of the database (`lasting`, its `state` saying which): the `lastingAt`-th
  // update of CIG fails with it, and from then on, unless `lastingOnce` (a connection lost
  // and opened again), every begin, update of CIG and commit too; 0: none.
  int lastingAt = 0;
  bool lastingOnce = false;
  Status lasting;
  // Counters.
  std::atomic<int> begins = 0, commits = 0, rollbacks = 0, cigFetches = 0,
                   updates = 0;  // updates: of CIG
};

class FaultyLayer : public FileLayerWrapper {
 public:
  FaultyLayer(std::unique_ptr<FileLayer> target, Faults& faults)
      : FileLayerWrapper(target.get()), owned_(std::move(target)), faults_(faults) {}

  Status fetch(FileId f, const KeyDesc& k, RecordRef b) override {
    if (f == FileId::CIG && faults_.failCigFetch.count(++faults_.cigFetches)) {
      return inject({kNotFound, "REGISTRO NO ENCONTRADO"});
    }
    if (f == FileId::CIG && faults_.busyCigFetch.count(faults_.cigFetches)) {
      return inject({kBusy, "BASE DE DATOS OCUPADA EN CIG"});
    }
    return pass(FileLayerWrapper::fetch(f, k, b));
  }
  Status setSql(FileId f, std::string_view s) override {
    if (faults_.refuseSql == f) return inject({kBadStatement, faults_.refuseSqlText});
    return pass(FileLayerWrapper::setSql(f, s));
  }
  Status next(FileId f, RecordRef b) override {
    if (faults_.refuseSql == f) return inject({kNoRow, "NO HAY FILAS"});
    return pass(FileLayerWrapper::next(f, b));
  }
  Status update(FileId f, ConstRecordRef b) override {
    if (f == FileId::CIG) ++faults_.updates;
    if (f == FileId::CIG && faults_.lastingAt > 0 &&
        (faults_.updates == faults_.lastingAt || lastingHolds())) {
      return inject(faults_.lasting);
    }
    if (faults_.failUpdate && f == FileId::CIG)
      return inject({kDatabaseError, "ACTUALIZACION RECHAZADA"});
    return pass(FileLayerWrapper::update(f, b));
  }
  Status add(FileId f, ConstRecordRef b) override {
    if (faults_.failLog && f == FileId::RRU) return inject({kDatabaseError, "DISCO LLENO"});
    return pass(FileLayerWrapper::add(f, b));
  }
  Status begin(std::span<const FileId> fs, std::chrono::milliseconds w) override {
    if (lastingHolds()) return inject(faults_.lasting);
    if (faults_.failBegin.count(++faults_.begins)) {
      return inject({kBusy, "BASE DE DATOS OCUPADA"});
    }
    return pass(FileLayerWrapper::begin(fs, w));
  }
  Status commit() override {
    if (lastingHolds()) {
      FileLayerWrapper::rollback();
      return inject(faults_.lasting);
    }
    if (faults_.failCommit.count(++faults_.commits)) {
      return inject({kDatabaseError, "DISCO LLENO"});
    }
    return pass(FileLayerWrapper::commit());
  }
  Status rollback() override {
    ++faults_.rollbacks;
    return pass(FileLayerWrapper::rollback());
  }
  int errorCode() const override { return injected_ ? injected_->code : target()->errorCode(); }
  std::string errorText() const override {
    return injected_ ? injected_->message : target()->errorText();
  }

 private:
  bool lastingHolds() const {
    return faults_.lastingAt > 0 && !faults_.lastingOnce && faults_.updates >= faults_.lastingAt;
  }
  Status inject(Status s) {
    injected_ = s;
    return s;
  }
  Status pass(Status s) {
    injected_.reset();
    return s;
  }
  std::unique_ptr<FileLayer> owned_;
  Faults& faults_;
  std::optional<Status> injected_;
};

}  // namespace ech31::testing
