// The layer's own statements on an SQL database: a keyed read, an insert, an update and a
// delete of a file, and the insert of an error-log line; their texts, and the cache of each
// backend's prepared statements made from them.
//
// The texts are the same in every dialect but for the placeholders ("?" bound in order and
// "?N" in SQLite, "$N" in PostgreSQL) and the comparison of a date or a time of a key, which
// may be empty (NULL): "IS" in SQLite, "IS NOT DISTINCT FROM" in PostgreSQL. A backend that
// locks the rows it reads asks for FetchForUpdate, a keyed read ending in FOR UPDATE.
// Texts: pure functions of the layouts, safe from any thread. The cache serves its layer's
// thread only.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "data/layout.h"
#include "data/records.h"
#include "data/status.h"
#include "host/dictionary/sql/schema.h"

namespace ech31 {

// What a statement of the layer's own does; with the file, the layout and the key it makes
// the statement's text.
enum class OwnOp { Fetch, FetchForUpdate, Insert, Update, Remove };

// The text of a statement of `op` on file `f` read into or from layout `l` (a keyed read: by
// `key`, which must then be given), with the fields bound to its parameters in their order.
// An update sets every field but those of the primary key (all of them in a layout made of
// its key alone) and finds its row by the primary key, as a delete does.
struct OwnStatementText {
  std::string sql;
  std::vector<int> key;    // a keyed read's: the fields of the key it reads by
  std::vector<int> binds;  // the fields bound to its parameters, in order
};
OwnStatementText ownStatementText(OwnOp op, FileId f, const RecordLayout& l, const KeyDesc* key,
                                  SqlDialect d);

// "SELECT 1 FROM LABEL LIMIT 0": reads nothing; prepared, it finds whether the table of `f`
// can be read.
std::string tableCheckText(FileId f);

// The insert of an error-log line of layout `l` (RRU): its first `fields` fields, then the
// layer's own columns (kLogOwnColumns; ID only when `withId`), every value a parameter in
// that order.
std::string logInsertText(const RecordLayout& l, size_t fields, bool withId, SqlDialect d);

// One statement of the layer's own, prepared as a backend's `Prepared` (which the backend
// owns; `p` points to it).
template <typename Prepared>
struct OwnStatement {
  OwnOp op;
  const RecordLayout* layout;
  std::vector<int> key;    // a keyed read's: the fields of the key it reads by
  std::vector<int> binds;  // the fields bound to its parameters, in order
  Prepared* p;
};

// The layer's own statements of every file, found again without building their text.
template <typename Prepared>
class OwnStatements {
 public:
  using Statement = OwnStatement<Prepared>;

  // The statement of `op` on `f` for layout `l` (a keyed read: by `key`), made on its first
  // use: `prepare(sql, st)` gives the backend's statement for its text, or null with the
  // failure in `st`. Null (with that failure in `st`) when it could not be prepared. The
  // pointer is valid until the next statement of `f` is made, or clear().
  template <typename Prepare>
  const Statement* get(OwnOp op, FileId f, const RecordLayout& l, const KeyDesc* key, SqlDialect d,
                       Status& st, Prepare&& prepare) {
    std::vector<Statement>& list = byFile_[static_cast<size_t>(f)];
    const bool keyedRead = op == OwnOp::Fetch || op == OwnOp::FetchForUpdate;
    for (const Statement& o : list) {
      if (o.op == op && o.layout == &l && (!keyedRead || o.key == key->fields)) {
        st = Status::Ok();
        return &o;
      }
    }
    OwnStatementText text = ownStatementText(op, f, l, key, d);
    Prepared* p = prepare(text.sql, st);
    if (!p) return nullptr;
    list.push_back({op, &l, std::move(text.key), std::move(text.binds), p});
    return &list.back();
  }
  // The statements of `f` made so far.
  const std::vector<Statement>& of(FileId f) const { return byFile_[static_cast<size_t>(f)]; }
  // Forgets every statement (the backend's prepared ones are gone).
  void clear() {
    for (auto& list : byFile_) list.clear();
  }

 private:
  std::array<std::vector<Statement>, kAllFiles> byFile_;
};

}  // namespace ech31
