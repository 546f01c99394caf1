/*
 * Reads and writes the tag that maps folder ids to icon names. parse cuts the text into word and
 * colon tokens, gathers them into pieces between commas and stores each piece of the form word,
 * colon, word through set; write turns the entries back into text that parse can read. The entries
 * stay a list, so their order survives the round trip.
 */
#include "features/library/FolderIconTag.h"

namespace app {
namespace {

struct Token {
  enum Kind { word, colon } kind;
  QString text;
};

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool isStructural(QChar c) { return c == u',' || c == u':' || c == u'{' || c == u'}' || c == u'"'; }

// Gives -1 for a character that is no hex digit.
int hexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// A JSON string from just after its opening quote; `ok` false when it is
// unterminated or holds a bad escape.
QString readString(const QString& text, qsizetype& i, bool& ok) {
  QString out;
  ok = false;
  while (i < text.size()) {
    const QChar c = text.at(i++);
    if (c == u'"') {
      ok = true;
      return out;
    }
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (i >= text.size()) return out;
    const QChar e = text.at(i++);
    switch (e.unicode()) {
      case u'"': out += u'"'; break;
      case u'\\': out += u'\\'; break;
      case u'/': out += u'/'; break;
      case u'b': out += u'\b'; break;
      case u'f': out += u'\f'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'u': {
        if (i + 4 > text.size()) return out;
        int code = 0;
        for (int k = 0; k < 4; ++k) {
          const int h = hexValue(text.at(i + k));
          if (h < 0) return out;
          code = code * 16 + h;
        }
        i += 4;
        out += QChar(char16_t(code));  // surrogate halves pair up on their own
        break;
      }
      default: return out;
    }
  }
  return out;
}

}  // namespace

FolderIconTag::Entries FolderIconTag::parse(const QString& input) {
  // A quoted string cut by the limit counts as unterminated, so its piece is dropped rather than
  // stored shortened.
  const QString text = input.left(kMaxTextLength);
  Entries entries;
  QList<Token> piece;
  bool broken = false;
  int depth = 0;  // braces: the outer object is depth 1; anything deeper is a value we cannot use
  // Closes the current piece and clears the state for the next. Anything but word, colon, word
  // adds nothing, and a repeated id overwrites the earlier name but keeps the earlier place.
  auto endPiece = [&] {
    if (!broken && piece.size() == 3 && piece[0].kind == Token::word && piece[1].kind == Token::colon &&
        piece[2].kind == Token::word) {
      set(entries, piece[0].text, piece[2].text);
    }
    piece.clear();
    broken = false;
  };
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (isBlank(c)) {
      ++i;
    } else if (c == u'{') {
      ++depth;
      if (depth > 1) broken = true;
      ++i;
    } else if (c == u'}') {
      // Held at 0, so a surplus closing brace cannot push the depth negative and hide a later
      // nested object.
      depth = qMax(0, depth - 1);
      ++i;
    } else if (c == u',') {
      // Commas inside a nested object do not end the piece. In {"a":{"x":1,"y":2},"b":"Mic"} the
      // whole value of "a" is thus one broken piece, and "b" is still read.
      if (depth <= 1) endPiece();
      ++i;
    } else if (c == u':') {
      piece << Token{Token::colon, {}};
      ++i;
    } else if (c == u'"') {
      ++i;
      bool ok = false;
      const QString s = readString(text, i, ok);
      if (!ok) broken = true;
      piece << Token{Token::word, s};
    } else {
      // A bare word: what a writer that forgot the quotes left.
      const qsizetype start = i;
      while (i < text.size() && !isBlank(text.at(i)) && !isStructural(text.at(i))) ++i;
      // At least one character is taken, since blanks and structural characters were handled
      // above, so the outer loop always advances. {a:Mic} reads like its quoted form.
      piece << Token{Token::word, text.mid(start, i - start)};
    }
  }
  // No comma follows the last piece, so it is closed here; for empty text this adds nothing.
  endPiece();
  return entries;
}

namespace {

QString quoted(const QString& s) {
  QString out;
  out.reserve(s.size() + 2);
  out += u'"';
  for (const QChar c : s) {
    switch (c.unicode()) {
      case u'"': out += QStringLiteral("\\\""); break;
      case u'\\': out += QStringLiteral("\\\\"); break;
      case u'\n': out += QStringLiteral("\\n"); break;
      case u'\r': out += QStringLiteral("\\r"); break;
      case u'\t': out += QStringLiteral("\\t"); break;
      default:
        if (c.unicode() < 0x20) {
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
          out += c;
        }
    }
  }
  out += u'"';
  return out;
}

}  // namespace

// No entries give "{}", which parses back to an empty list.
QString FolderIconTag::write(const Entries& entries) {
  QStringList parts;
  parts.reserve(entries.size());
  for (const auto& [id, name] : entries) parts << quoted(id) + u':' + quoted(name);
  return u'{' + parts.join(u',') + u'}';
}

void FolderIconTag::set(Entries& entries, const QString& folderId, const QString& iconName) {
  for (auto& entry : entries) {
    if (entry.first == folderId) {
      entry.second = iconName;
      return;
    }
  }
  entries.append({folderId, iconName});
}

// Tells a folder without an entry (nullopt) from one stored with an empty name.
std::optional<QString> FolderIconTag::nameFor(const Entries& entries, const QString& folderId) {
  for (const auto& [id, name] : entries) {
    if (id == folderId) return name;
  }
  return std::nullopt;
}

}  // namespace app
