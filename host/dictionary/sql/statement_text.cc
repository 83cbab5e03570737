#include "host/dictionary/sql/statement_text.h"

#include <cctype>

namespace ech31 {
namespace {

Status refused(std::string_view why, std::string_view statement) {
  std::string shown(statement.substr(0, 200));
  return {kBadStatement, "SENTENCIA RECHAZADA (" + std::string(why) + "): " + shown};
}

// Bytes from 0x80 up count as word characters so that a UTF-8 letter does not split a name, which
// could leave a bare INTO at its end.
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool wordIs(std::string_view w, std::string_view upper) {
  if (w.size() != upper.size()) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(w[i])) != upper[i]) return false;
  }
  return true;
}

// One pass over a statement's text: each step below takes what starts at `i` (a literal, a
// quoted name, a word, a mark, a blank, the end) into `out.sql` and moves past it, or refuses
// the whole text.
struct Binder {
  std::string_view text;
  SqlDialect d;
  BoundStatement& out;
  size_t i = 0;
  bool firstWordSeen = false;

  bool at(size_t k, char c) const { return k < text.size() && text[k] == c; }
  Status step();
  Status literal();
  Status quotedName();
  Status word();
  Status mark(char c);
  Status end();
};

Status Binder::step() {
  const char c = text[i];
  if (c == '\'') return literal();
  if (c == '"') return quotedName();
  if (isWordChar(c)) return word();
  if (c == '-' && at(i + 1, '-')) return refused("COMENTARIO", text);
  if (c == '/' && at(i + 1, '*')) return refused("COMENTARIO", text);
  if (c == '?' || c == '$' || c == ':' || c == '@' || c == '#' || c == '\\' || c == '`' ||
      c == '[' || c == '{' || c == '\0') {
    return mark(c);
  }
  if (c == ';') return end();
  if (std::isspace(static_cast<unsigned char>(c))) {
    if (!out.sql.empty() && out.sql.back() != ' ') out.sql += ' ';
    ++i;
    return Status::Ok();
  }
  if (!firstWordSeen && c != '(') return refused("SOLO SE ADMITE SELECT", text);
  out.sql += c;
  ++i;
  return Status::Ok();
}

// A single-quoted literal: its value to `out.literals`, its placeholder to the text.
Status Binder::literal() {
  const size_t n = text.size();
  std::string lit;
  ++i;
  bool closed = false;
  while (i < n) {
    if (text[i] == '\'') {
      if (at(i + 1, '\'')) {
        lit += '\'';
        i += 2;
        continue;
      }
      ++i;
      closed = true;
      break;
    }
    lit += text[i++];
  }
  if (!closed) return refused("LITERAL SIN CERRAR", text);
  out.literals.push_back(std::move(lit));
  if (d == SqlDialect::Sqlite) {
    out.sql += '?';
  } else {
    out.sql += '$';
    out.sql += std::to_string(out.literals.size());
  }
  // A literal glued to a word (E'..', U&'..', B'..') would change its meaning.
  if (i < n && (isWordChar(text[i]) || text[i] == '\'')) {
    return refused("LITERAL MAL FORMADO", text);
  }
  return Status::Ok();
}

// A double-quoted name, kept as it is.
Status Binder::quotedName() {
  size_t close = text.find('"', i + 1);
  if (close == std::string_view::npos) return refused("NOMBRE SIN CERRAR", text);
  out.sql.append(text.substr(i, close - i + 1));
  i = close + 1;
  return Status::Ok();
}

// A word: the first must be SELECT, and no later one INTO.
Status Binder::word() {
  size_t start = i;
  while (i < text.size() && isWordChar(text[i])) ++i;
  std::string_view w = text.substr(start, i - start);
  if (at(i, '\'')) return refused("LITERAL MAL FORMADO", text);
  if (!firstWordSeen) {
    if (!wordIs(w, "SELECT")) return refused("SOLO SE ADMITE SELECT", text);
    firstWordSeen = true;
  } else if (wordIs(w, "INTO")) {
    return refused("SELECT ... INTO NO SE ADMITE", text);
  }
  out.sql.append(w);
  return Status::Ok();
}

// Placeholders, dollar quotes, casts by '::' and quoting forms of other dialects: only
// PostgreSQL's cast is let through.
Status Binder::mark(char c) {
  if (!(c == ':' && d == SqlDialect::Postgres && at(i + 1, ':'))) {
    return refused("CARÁCTER NO ADMITIDO", text);
  }
  out.sql += "::";
  i += 2;
  return Status::Ok();
}

// The ';' that ends the statement: only blanks may follow it.
Status Binder::end() {
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (!std::isspace(static_cast<unsigned char>(text[j]))) {
      return refused("MÁS DE UNA SENTENCIA", text);
    }
  }
  i = text.size();
  return Status::Ok();
}

}  // namespace

Status bindLiterals(std::string_view text, SqlDialect d, BoundStatement& out) {
  out = {};
  out.sql.reserve(text.size());
  Binder b{text, d, out};
  while (b.i < text.size()) {
    Status st = b.step();
    if (!st.ok()) return st;
  }
  if (!b.firstWordSeen) return refused("SENTENCIA VACÍA", text);
  return Status::Ok();
}

}  // namespace ech31
