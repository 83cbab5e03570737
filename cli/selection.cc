/*
 * Gathers the receipt keys of a batch from single keys, lines of text or the pending rows of CIG.
 * Each way appends to the caller's list after the same check by keyFault, and a refusal gives the
 * position the key would have had there. addKey and readKeyLines stop at the first bad key, while
 * pendingKeys leaves it out and goes on.
 */
#include "cli/selection.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/options.h"
#include "data/records.h"
#include "data/text.h"
#include "host/accounting/accounting.h"

namespace ech31::cli {

namespace {

// A key as it can be shown in a message: control characters and bytes that are not UTF-8
// written as \xHH, cut after 60 characters.
std::string shownKey(const std::string& key) {
  std::string out;
  size_t chars = 0;
  // i counts bytes and chars counts characters, so the cut at 60 does not split a multibyte
  // character.
  for (size_t i = 0; i < key.size() && chars < 60; ++chars) {
    const std::string one(cutChars(std::string_view(key).substr(i), 1));
    if (textFault(one)) {
      // Unsigned, because a negative char would be widened with its sign: byte E9 would print as
      // FFFFFFE9.
      for (unsigned char b : one) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    } else {
      out += one;
    }
    i += one.size();
  }
  if (chars < charCount(key)) out += "...";
  return out;
}

// Why `key` cannot be a receipt key, "" when it can.
std::string keyFault(const std::string& key, bool storedLonger) {
  if (auto f = textFault(key)) return *f;
  if (size_t n = charCount(key); n > kMaxKeyChars) {
    return "tiene " + std::to_string(n) + " caracteres; una clave tiene a lo sumo " +
           std::to_string(kMaxKeyChars);
  }
  // Such a key arrives already cut to the limit, so the count above cannot catch it and its real
  // length is not known here.
  if (storedLonger) {
    return "tiene más de " + std::to_string(kMaxKeyChars) +
           " caracteres; una clave tiene a lo sumo " + std::to_string(kMaxKeyChars);
  }
  return {};
}

std::string refusal(size_t position, const std::string& where, const std::string& fault) {
  return "la clave " + std::to_string(position) + " (" + where + ") " + fault;
}

}  // namespace

LineRead readBoundedLine(std::istream& in, std::string& line, size_t limit) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (!buf) return LineRead::End;
  // Tells an unterminated last line from the end: "a" without a newline gives Line and then End,
  // and a lone newline gives an empty Line.
  bool any = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any ? LineRead::Line : LineRead::End;
    }
    any = true;
    if (c == '\n') return LineRead::Line;
    // Tested after the newline, so a line of exactly limit bytes is accepted. With limit 3, "abcd"
    // is TooLong once the d is consumed, and what follows stays in the stream.
    if (line.size() >= limit) return LineRead::TooLong;
    line.push_back(static_cast<char>(c));
  }
}

std::optional<std::string> addKey(std::vector<QGCIGEntry>& out, std::string key,
                                  const std::string& where) {
  // A refused key leaves the list as it was.
  if (std::string fault = keyFault(key, false); !fault.empty()) {
    return refusal(out.size() + 1, where, fault);
  }
  out.push_back(QGCIGEntry{std::move(key)});
  return std::nullopt;
}

std::optional<std::string> readKeyLines(std::istream& in, const std::string& source,
                                        std::vector<QGCIGEntry>& out) {
  std::string line;
  size_t number = 0;
  for (;;) {
    const LineRead r = readBoundedLine(in, line, kMaxKeyLineBytes);
    if (r == LineRead::End) break;
    ++number;
    // Reading cannot just go on: the rest of this line would be taken as the next key.
    if (r == LineRead::TooLong) {
      return "la línea " + std::to_string(number) + " de " + source + " tiene más de " +
             std::to_string(kMaxKeyLineBytes) + " bytes: no es una clave de recibo";
    }
    // Lines ended by CR LF keep the CR, as only the LF is consumed by the reader.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string key(trimRight(line));
    if (key.empty()) continue;
    if (std::string fault = keyFault(key, false); !fault.empty()) {
      return refusal(out.size() + 1, "línea " + std::to_string(number) + " de " + source, fault);
    }
    out.push_back(QGCIGEntry{std::move(key)});
  }
  return std::nullopt;
}

Status pendingKeys(FileLayer& files, const std::string& company, std::vector<QGCIGEntry>& out,
                   std::optional<std::string>& refused) {
  // Two separate results: the Status tells of database failures, refused of the first bad key,
  // which can be set with an Ok status. On a failure the list is untouched, since keys are
  // appended only after both queries finish.
  refused.reset();
  Status st = files.use(FileId::CIG);
  if (!st.ok()) return st;
  const std::string where =
      " FROM CIG WHERE RTRIM(CIG.COMPANIA) = " + sqlLiteral(std::string(trimRight(company)));
  const std::string max = std::to_string(kMaxKeyChars);
  // (key, stored longer than the field): the file layer refuses such a key, so its first
  // characters (which may be another receipt's key) are asked for, to name it when refused.
  std::vector<std::pair<std::string, bool>> keys;
  for (bool longer : {false, true}) {
    st = files.setSql(FileId::CIG,
                      (longer ? "SELECT SUBSTR(CIG.CNSCIG, 1, " + max + ") AS CNSCIG, CIG.GENERADO"
                              : std::string("SELECT CIG.CNSCIG, CIG.GENERADO")) +
                          where + " AND LENGTH(RTRIM(CIG.CNSCIG)) " + (longer ? ">" : "<=") + " " +
                          max);
    if (!st.ok()) return st;
    for (;;) {
      CIGRecord row;
      st = files.next(FileId::CIG, row.ref());
      if (st.code == kNoRow) break;
      if (!st.ok()) return st;
      // Anything but "1" counts as pending.
      if (!(row.GENERADO == "1")) keys.emplace_back(row.CNSCIG.trimmed(), longer);
    }
  }
  // Sorting puts equal keys side by side, which std::unique needs, and false before true, so of
  // two equal texts the one stored within the limit is kept.
  std::sort(keys.begin(), keys.end());  // std::string compares bytes as unsigned char
  // Stored keys that differ only by trailing blanks name one receipt: it is selected once.
  keys.erase(std::unique(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }),
             keys.end());
  out.reserve(out.size() + keys.size());
  for (auto& [k, longer] : keys) {
    if (std::string fault = keyFault(k, longer); !fault.empty()) {
      // Only the first refusal is kept. With an empty list and sorted keys A, a bad one and C, the
      // message names key 2 and the list ends as A, C.
      if (!refused) {
        refused = refusal(
            out.size() + 1,
            "recibo pendiente \"" + shownKey(k) + (longer ? "..." : "") + "\" de la base de datos",
            fault);
      }
      continue;
    }
    out.push_back(QGCIGEntry{std::move(k)});
  }
  // st still holds kNoRow from the last fetch, so success is returned explicitly.
  return Status::Ok();
}

}  // namespace ech31::cli
