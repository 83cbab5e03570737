// What the file layers on an SQL database share, between `FileLayer` and each backend
// (SQLite, PostgreSQL): the part of a layer that does not depend on the database's library.
//
// It keeps which files are open, whether a transaction is, the values the transaction read
// and could not take (stored_value.h), who writes the error log and for which receipt, how
// many fields the log's table has, and the last error; and it makes the checks every backend
// makes before it acts: a file not open, a transaction already open or none open, a
// transaction spoiled by a value it could not take (its commit rolls it back and fails with
// that value's status), a write by key of a layout without a primary key.
//
// A backend derives from it and supplies what touches its database: whether a file's table
// can be read (`tableFound`, for open), the reads (fetch, setSql, next), add, the write by key
// once checked (`writeByKey`, for update and remove), the transaction once checked
// (`beginTransaction`, `commitTransaction`, `rollbackTransaction`) and the end of a file's
// statement being read (`endStatement`). The texts of its own statements come from
// own_statements.h in the dialect it gives the constructor. Its destructor rolls back a
// transaction left open (`if (inTx_) rollback();`): by the base's, the backend is gone.
//
// Ownership: the layer owns only its state (the record buffers stay the caller's, as in
// FileLayer). Threading: one thread, as every FileLayer. Failure: every check returns the
// failure's Status, leaving it as the last error (`errorCode`, `errorText`); nothing throws.
#pragma once

#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/layout.h"
#include "data/records.h"
#include "data/status.h"
#include "host/dictionary/file_layer.h"
#include "host/dictionary/sql/own_statements.h"
#include "host/dictionary/sql/schema.h"
#include "host/dictionary/sql/stored_value.h"
#include "host/dictionary/sql/values.h"

namespace ech31 {

class SqlFileLayer : public FileLayer {
 public:
  // A file of the files list whose table the backend can read; any other is refused
  // (kFileNotOpen past the list, kDatabaseError with the backend's reason otherwise).
  Status open(FileId f) override;
  // Ends the file's statement being read; refused (kFileNotOpen) for a file not open.
  Status close(FileId f) override;
  Status use(FileId f) override { return open(f); }
  // Checked (the file open, the transaction not spoiled, a primary key), then writeByKey.
  Status update(FileId f, ConstRecordRef buf) override;
  Status remove(FileId f, ConstRecordRef buf) override;
  // Checked (none open, every file open), then beginTransaction.
  Status begin(std::span<const FileId> files, std::chrono::milliseconds wait) override;
  // Checked (one open; one spoiled is rolled back and fails with its fault), then
  // commitTransaction.
  Status commit() override;
  // Checked (one open), then rollbackTransaction.
  Status rollback() override;
  bool inTransaction() const override { return inTx_; }
  int errorCode() const override { return last_.code; }
  std::string errorText() const override { return last_.message; }
  void setLogContext(const LogContext& ctx) override { ctx_ = ctx; }
  void setLogKey(std::string_view key) override { logKey_ = key; }

 protected:
  using Op = OwnOp;
  // One error-log line as the layer writes it: the record's fields, then its own columns.
  struct LogLine {
    int64_t id = 0;
    std::vector<FieldValue> values;  // the record's fields
    std::string fecha, hora, usuario, proceso;
  };

  explicit SqlFileLayer(SqlDialect dialect) : dialect_(dialect) {}

  // Whether the table of `f` can be read; when not, the reason in `why`.
  virtual bool tableFound(FileId f, std::string& why) = 0;
  // Update (Op::Update) or remove (Op::Remove) of the record with `buf`'s primary key, once
  // checked.
  virtual Status writeByKey(Op op, FileId f, ConstRecordRef buf) = 0;
  // The transaction itself, once checked.
  virtual Status beginTransaction(std::span<const FileId> files,
                                  std::chrono::milliseconds wait) = 0;
  virtual Status commitTransaction() = 0;
  virtual Status rollbackTransaction() = 0;
  // Ends the statement of setSql being read for `f`, if any.
  virtual void endStatement(FileId f) = 0;
  void endAllCursors();

  // `s`, kept as the last error.
  Status result(Status s);
  Status ok() { return result(Status::Ok()); }
  // Ok when `f` is open; its failure otherwise.
  Status checkOpen(FileId f);
  // The failures every backend gives in the same words.
  Status alreadyInTransaction();
  Status notFound(FileId f);
  Status noMoreRows(FileId f);
  // The status of a row just read into `rec`: ok, or its first value the fields could not take.
  Status rowRead(FileId f, const RecordLayout& l, const RowFault& fault, const void* rec);
  // The error-log line of `rec` (layout `l`, its first `fields` fields): a CLAVE left empty
  // is the receipt's (setLogKey); the date and time are now's, the user and process the
  // log context's.
  LogLine logLine(const RecordLayout& l, const void* rec, size_t fields) const;

  // Puts the fields of a row into `rec` in layout order, `value(i, kind)` being the stored
  // value of field `i`.
  template <typename Value>
  static RowFault takeFields(FileId f, const RecordLayout& l, void* rec, Value value) {
    RowFault fault;
    for (size_t i = 0; i < l.fields.size(); ++i) {
      const StoredValue v = value(i, l.fields[i].kind);
      fault.note(takeValue(f, l, i, v, rec), i, v);
    }
    return fault;
  }
  // Puts the columns of a row into the fields `columns` matches them to, and clears the fields
  // no column fills; `value(col, kind)` is the value of column `col` for a field of `kind`.
  template <typename Value>
  static RowFault takeColumns(FileId f, const RecordLayout& l, const ColumnMap& columns, void* rec,
                              Value value) {
    RowFault fault;
    for (size_t col = 0; col < columns.fieldOfColumn.size(); ++col) {
      const int fi = columns.fieldOfColumn[col];
      if (fi < 0) continue;
      const size_t i = static_cast<size_t>(fi);
      const StoredValue v = value(col, l.fields[i].kind);
      fault.note(takeValue(f, l, i, v, rec), i, v);
    }
    for (size_t fi : columns.missing) clearField(l, fi, rec);
    return fault;
  }

  const SqlDialect dialect_;
  std::array<bool, kAllFiles> open_{};
  bool inTx_ = false;
  ValueFaults faults_;
  LogContext ctx_;
  // The error log's layout fields its table has (fewer in a log made before CLAVE).
  size_t logFields_ = fileLayout(FileId::RRU).fields.size();
  std::string logKey_;
  Status last_;

 private:
  // update and remove: `verb` names the write in the message of a layout without a primary key.
  Status keyedWrite(Op op, FileId f, ConstRecordRef buf, const char* verb);
};

}  // namespace ech31
