#include "host/dictionary/sql/statement_text.h"

#include <cctype>

namespace ech31 {
namespace {

Status refused(std::string_view why, std::string_view statement) {
  std::string shown(statement.substr(0, 200));
  return {kBadStatement, "SENTENCIA RECHAZADA (" + std::string(why) + "): " + shown};
}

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

}  // namespace

Status bindLiterals(std::string_view text, SqlDialect d, BoundStatement& out) {
  out = {};
  out.sql.reserve(text.size());
  bool firstWordSeen = false;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '\'') {
      std::string lit;
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '\'') {
          if (i + 1 < n && text[i + 1] == '\'') {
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
      continue;
    }
    if (c == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) return refused("NOMBRE SIN CERRAR", text);
      out.sql.append(text.substr(i, end - i + 1));
      i = end + 1;
      continue;
    }
    if (isWordChar(c)) {
      size_t start = i;
      while (i < n && isWordChar(text[i])) ++i;
      std::string_view word = text.substr(start, i - start);
      if (i < n && text[i] == '\'') return refused("LITERAL MAL FORMADO", text);
      if (!firstWordSeen) {
        if (!wordIs(word, "SELECT")) return refused("SOLO SE ADMITE SELECT", text);
        firstWordSeen = true;
      } else if (wordIs(word, "INTO")) {
        return refused("SELECT ... INTO NO SE ADMITE", text);
      }
      out.sql.append(word);
      continue;
    }
    if (c == '-' && i + 1 < n && text[i + 1] == '-') return refused("COMENTARIO", text);
    if (c == '/' && i + 1 < n && text[i + 1] == '*') return refused("COMENTARIO", text);
    if (c == '?' || c == '$' || c == ':' || c == '@' || c == '#' || c == '\\' || c == '`' ||
        c == '[' || c == '{' || c == '\0') {
      // Placeholders, dollar quotes, casts by '::' and quoting forms of other dialects.
      if (!(c == ':' && d == SqlDialect::Postgres && i + 1 < n && text[i + 1] == ':')) {
        return refused("CARÁCTER NO ADMITIDO", text);
      }
      out.sql += "::";
      i += 2;
      continue;
    }
    if (c == ';') {
      for (size_t j = i + 1; j < n; ++j) {
        if (!std::isspace(static_cast<unsigned char>(text[j]))) {
          return refused("MÁS DE UNA SENTENCIA", text);
        }
      }
      break;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.sql.empty() && out.sql.back() != ' ') out.sql += ' ';
      ++i;
      continue;
    }
    if (!firstWordSeen && c != '(') return refused("SOLO SE ADMITE SELECT", text);
    out.sql += c;
    ++i;
  }
  if (!firstWordSeen) return refused("SENTENCIA VACÍA", text);
  return Status::Ok();
}

}  // namespace ech31
