// Group durability on PostgreSQL: the receipts' commits asynchronous, a barrier synchronous.
//
// The server writes its log in commit order. An asynchronous commit returns before its log
// record is flushed, so a crash of the server may lose the latest such commits, whole. A
// commit made synchronously flushes the log up to its own record, and with it every commit
// before it: once it returns, all of them are durable. A transaction that writes nothing has
// no commit record to wait for, so the barrier's writes a logical message (no table, no row;
// any role may).
#include <libpq-fe.h>

#include <cstring>

#include "host/dictionary/postgres/postgres_file_layer.h"

namespace ech31 {
namespace {

constexpr const char* kBarrier =
    "BEGIN; SET LOCAL synchronous_commit = on; "
    "SELECT pg_logical_emit_message(true, 'ech31', ''); COMMIT";

}  // namespace

Status PostgresFileLayer::applyGroupCommit() {
  PGresult* r = PQexec(conn_, group_ ? "SET synchronous_commit = off" : "RESET synchronous_commit");
  ++trips_.roundTrips;
  ++trips_.statements;
  const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
  Status out = done ? Status::Ok() : errorOf(conn_, r, "synchronous_commit", kDatabaseError);
  PQclear(r);
  return out;
}

void PostgresFileLayer::groupCommitReconnected() {
  if (undurable_) lostUndurable_ = true;
  undurable_ = false;
  if (group_) applyGroupCommit();
}

Status PostgresFileLayer::setGroupCommit(bool on) {
  if (inTx_) return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
  if (on == group_) return ok();
  Status first = on ? Status::Ok() : barrier();
  // A connection lost meanwhile is opened again with the setting (groupCommitReconnected).
  group_ = on;
  if (Status s = applyGroupCommit(); !s.ok()) return result(s);
  return result(first);
}

namespace {
// SQLSTATE class 08: the connection (here: lost, and opened again).
constexpr const char* kLostConnectionState = "08006";
}  // namespace

Status PostgresFileLayer::barrier() {
  if (inTx_) return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
  if (lostUndurable_) {
    lostUndurable_ = false;
    // The next barrier flushes the server's log on the new connection: what the lost one
    // committed and the server kept is made durable with it.
    flushNext_ = true;
    Status lost{kDatabaseError,
                "SE PERDIÓ LA CONEXIÓN CON LA BASE DE DATOS ANTES DE ASEGURAR EN EL DISCO LO "
                "CONFIRMADO"};
    lost.state = kLostConnectionState;
    return result(lost);
  }
  if (!undurable_ && !flushNext_) return ok();
  undurable_ = false;
  flushNext_ = false;
  ++trips_.roundTrips;
  trips_.statements += 4;
  PGresult* r = PQexec(conn_, kBarrier);
  const bool done =
      PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
  Status out = Status::Ok();
  if (!done) {
    out = errorOf(conn_, r, "LA SINCRONIZACIÓN", kDatabaseError);
    out.message = "NO SE PUDO ASEGURAR EN EL DISCO LO CONFIRMADO: " + out.message;
  }
  PQclear(r);
  if (!done && PQstatus(conn_) != CONNECTION_BAD && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
    PGresult* undo = PQexec(conn_, "ROLLBACK");
    PQclear(undo);
  }
  return result(out);
}

}  // namespace ech31
