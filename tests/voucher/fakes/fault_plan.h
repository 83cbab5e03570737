// The faults of a procedure test: which calls of the file layer fail, by file and by counts
// shared by the layers of every thread of the run. `rule()` is what each thread's
// FaultyFileLayer asks (tests/support/faulty_file_layer.h); an injected failure becomes the
// layer's last error until the next call.
#pragma once

#include <atomic>
#include <optional>
#include <set>
#include <string>

#include "tests/support/faulty_file_layer.h"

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

  // The rule of a layer: reads these faults and counts the calls. The plan outlives it.
  FaultRule rule() {
    return [this](const LayerCall& c) { return decide(c); };
  }

 private:
  bool lastingHolds() const { return lastingAt > 0 && !lastingOnce && updates >= lastingAt; }
  std::optional<InjectedFault> decide(const LayerCall& c) {
    switch (c.kind) {
      case FaultKind::Fetch:
        if (c.file == FileId::CIG && failCigFetch.count(++cigFetches)) {
          return InjectedFault{{kNotFound, "REGISTRO NO ENCONTRADO"}};
        }
        if (c.file == FileId::CIG && busyCigFetch.count(cigFetches)) {
          return InjectedFault{{kBusy, "BASE DE DATOS OCUPADA EN CIG"}};
        }
        return std::nullopt;
      case FaultKind::SetSql:
        if (refuseSql == c.file) return InjectedFault{{kBadStatement, refuseSqlText}};
        return std::nullopt;
      case FaultKind::Next:
        if (refuseSql == c.file) return InjectedFault{{kNoRow, "NO HAY FILAS"}};
        return std::nullopt;
      case FaultKind::Update:
        if (c.file == FileId::CIG) ++updates;
        if (c.file == FileId::CIG && lastingAt > 0 && (updates == lastingAt || lastingHolds())) {
          return InjectedFault{lasting};
        }
        if (failUpdate && c.file == FileId::CIG) {
          return InjectedFault{{kDatabaseError, "ACTUALIZACION RECHAZADA"}};
        }
        return std::nullopt;
      case FaultKind::Add:
        if (failLog && c.file == FileId::RRU) return InjectedFault{{kDatabaseError, "DISCO LLENO"}};
        return std::nullopt;
      case FaultKind::Begin:
        if (lastingHolds()) return InjectedFault{lasting};
        if (failBegin.count(++begins)) return InjectedFault{{kBusy, "BASE DE DATOS OCUPADA"}};
        return std::nullopt;
      case FaultKind::Commit:
        // The connection is gone: the server dropped the transaction.
        if (lastingHolds()) return InjectedFault{lasting, true};
        if (failCommit.count(++commits)) return InjectedFault{{kDatabaseError, "DISCO LLENO"}};
        return std::nullopt;
      case FaultKind::Rollback:
        ++rollbacks;
        return std::nullopt;
      case FaultKind::Barrier:
        return std::nullopt;
    }
    return std::nullopt;
  }
};

}  // namespace ech31::testing
