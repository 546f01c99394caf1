#include "features/library/FolderNameRule.h"

namespace app {
namespace {

// The white space of the pattern's "\s" (ECMAScript): ASCII controls, the
// Unicode space separators, line and paragraph separators and the BOM.
bool isPatternSpace(char16_t c) {
  switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// One character of "^[a-zA-Z0-9\s\-_()]+$".
bool isAllowed(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return c == u'-' || c == u'_' || c == u'(' || c == u')' || isPatternSpace(c);
}

}  // namespace

std::optional<QString> FolderNameRule::validateFolderName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Folder name cannot be empty");
  if (trimmed.size() > maxLength) return QStringLiteral("Maximum length is 50 characters");
  for (QChar c : trimmed) {
    if (!isAllowed(c.unicode())) {
      return QStringLiteral("Only letters, numbers, spaces, and basic punctuation (-_()) are allowed");
    }
  }
  return std::nullopt;
}

}  // namespace app
