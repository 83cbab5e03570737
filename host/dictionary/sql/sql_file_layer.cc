/*
 * Guards the entry points shared by the SQL backends and hands a call to the backend's virtual
 * method once its checks pass. Outcomes pass through result(), which keeps the latest status for
 * errorCode() and errorText(). The open flags, inTx_ and faults_ link the calls: a stored value
 * that rowRead() refuses inside a transaction makes later keyed writes and the commit fail.
 */
#include "host/dictionary/sql/sql_file_layer.h"

#include "data/date_time.h"

namespace ech31 {
namespace {

size_t idx(FileId f) {
  return static_cast<size_t>(f);
}

}  // namespace

// Successes come here too, by ok(), so a good call replaces the error of an earlier one.
Status SqlFileLayer::result(Status s) {
  last_ = s;
  return s;
}

Status SqlFileLayer::checkOpen(FileId f) {
  // The range test comes first, as it protects both the array and the label lookup from an
  // identifier past the list.
  if (idx(f) >= open_.size() || !open_[idx(f)]) {
    return result({kFileNotOpen, "ARCHIVO NO ABIERTO: " +
                                     std::string(idx(f) < open_.size() ? fileLabel(f) : "?")});
  }
  // Not recorded as the last status: the caller has yet to act and records its own outcome.
  return Status::Ok();
}

Status SqlFileLayer::alreadyInTransaction() {
  return result({kAlreadyInTransaction, "YA HAY UNA TRANSACCIÓN ABIERTA"});
}

Status SqlFileLayer::notFound(FileId f) {
  return result({kNotFound, std::string("REGISTRO NO ENCONTRADO EN ") + fileLabel(f)});
}

Status SqlFileLayer::noMoreRows(FileId f) {
  return result({kNoRow, std::string("NO HAY MÁS FILAS EN ") + fileLabel(f)});
}

Status SqlFileLayer::open(FileId f) {
  if (idx(f) >= open_.size()) return checkOpen(f);
  if (std::string why; !tableFound(f, why)) {
    return result(
        {kDatabaseError, std::string("NO SE PUEDE ABRIR EL ARCHIVO ") + fileLabel(f) + ": " + why});
  }
  // A flag, not a count: after two opens, one close leaves the file closed.
  open_[idx(f)] = true;
  return ok();
}

Status SqlFileLayer::close(FileId f) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  endStatement(f);
  open_[idx(f)] = false;
  return ok();
}

void SqlFileLayer::endAllCursors() {
  for (int i = 0; i < kAllFiles; ++i) endStatement(static_cast<FileId>(i));
}

Status SqlFileLayer::update(FileId f, ConstRecordRef buf) {
  return keyedWrite(Op::Update, f, buf, "ACTUALIZAR");
}

Status SqlFileLayer::remove(FileId f, ConstRecordRef buf) {
  return keyedWrite(Op::Remove, f, buf, "BORRAR");
}

Status SqlFileLayer::keyedWrite(Op op, FileId f, ConstRecordRef buf, const char* verb) {
  if (Status s = checkOpen(f); !s.ok()) return s;
  // A spoiled transaction can only be rolled back, so nothing more is written in it.
  if (inTx_ && faults_.spoiled()) return result(faults_.fault());
  const RecordLayout& l = *buf.layout;
  if (l.keys.empty() || l.keys[0].fields.empty()) {
    return result({kBadStatement, std::string("EL ARCHIVO ") + fileLabel(f) +
                                      " NO TIENE LLAVE PRIMARIA PARA " + verb});
  }
  return writeByKey(op, f, buf);
}

Status SqlFileLayer::begin(std::span<const FileId> files, std::chrono::milliseconds wait) {
  if (inTx_) return alreadyInTransaction();
  // Every file is checked before the backend starts, so a refusal leaves no transaction to undo.
  for (FileId f : files) {
    if (Status s = checkOpen(f); !s.ok()) return s;
  }
  return beginTransaction(files, wait);
}

Status SqlFileLayer::commit() {
  if (!inTx_) return result({kNotInTransaction, "NO HAY TRANSACCIÓN ABIERTA"});
  if (faults_.spoiled()) {
    // Copied first because rollback() may change both the faults and the last status; result()
    // then restores the cause.
    const Status fault = faults_.fault();
    rollback();
    return result(fault);
  }
  return commitTransaction();
}

Status SqlFileLayer::rollback() {
  if (!inTx_) return result({kNotInTransaction, "NO HAY TRANSACCIÓN ABIERTA"});
  return rollbackTransaction();
}

Status SqlFileLayer::rowRead(FileId f, const RecordLayout& l, const RowFault& fault,
                             const void* rec) {
  if (fault.fault == ValueFault::None) return ok();
  return result(badValue(*this, faults_, inTx_,
                         badValueMessage(f, l, fault.field, fault.shown, fault.fault, rec)));
}

SqlFileLayer::LogLine SqlFileLayer::logLine(const RecordLayout& l, const void* rec,
                                            size_t fields) const {
  static const size_t clave = static_cast<size_t>(fileLayout(FileId::RRU).fieldIndex("CLAVE"));
  LogLine line;
  for (size_t i = 0; i < fields; ++i) {
    FieldValue v = l.fields[i].get(rec);
    // An older log with fewer fields may end the loop before CLAVE, and the receipt's key is then
    // left out.
    if (auto* k = std::get_if<std::string>(&v); i == clave && k && k->empty()) *k = logKey_;
    line.values.push_back(std::move(v));
  }
  line.fecha = isoDate(today());
  line.hora = isoTime(timeOfDay());
  line.usuario = ctx_.user;
  line.proceso = ctx_.process;
  return line;
}

}  // namespace ech31
