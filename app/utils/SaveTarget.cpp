/*
 * Turns an untrusted name into one that can stand as a single entry in a folder, and finds the
 * folder to propose it in. A whole name is split into stem and extension; the stem is cleaned
 * first and then cut to the bytes the extension leaves free. The result is joined to the first
 * usable folder.
 */
#include "utils/SaveTarget.h"

#include <QDir>
#include <QFileInfo>

namespace app::SaveTarget {
namespace {

QString cleaned(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'/' || c == u'\\') {
      out += u'-';
    } else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
      out += c;
    }
  }
  // Runs after the filter above, so a dot hidden behind a control character is stripped too.
  qsizetype start = 0;
  while (start < out.size() && (out[start] == u'.' || out[start].isSpace())) ++start;
  return out.mid(start).trimmed();
}

// The longest start of `text` whose UTF-8 fits `bytes`; a surrogate pair stays whole.
QString fitted(const QString& text, qsizetype bytes) {
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    const qsizetype units = pair ? 2 : 1;
    const qsizetype size = QStringView(text).mid(end, units).toUtf8().size();
    // With 3 bytes of room, "aéé" keeps "aé" (1 + 2 bytes) and the second é ends the loop.
    if (used + size > bytes) break;
    used += size;
    end += units;
  }
  return text.left(end).trimmed();
}

}  // namespace

QString bareName(const QString& stem, const QString& suffix, const QString& fallback) {
  // The "x" shields the suffix's own dot from the stripping of leading dots: ".pdf" is cleaned as
  // "x.pdf" and comes back as ".pdf".
  const QString plainSuffix = cleaned(QStringLiteral("x") + suffix).mid(1);
  QString name = fitted(cleaned(stem), kMaxNameBytes - plainSuffix.toUtf8().size());
  if (name.isEmpty()) name = fallback;
  return name + plainSuffix;
}

QString bareName(const QString& name) {
  const QString plain = cleaned(name);
  const qsizetype dot = plain.lastIndexOf(u'.');
  // The 16 counts the dot itself. "notes.v2 final" has a space after its dot, so all of it is
  // treated as stem.
  if (dot > 0 && plain.size() - dot <= 16 && !plain.mid(dot + 1).contains(u' ')) {
    return bareName(plain.left(dot), plain.mid(dot));
  }
  return bareName(plain, QString());
}

QString folder(QStandardPaths::StandardLocation first, QStandardPaths::StandardLocation second) {
  const QString preferred = QStandardPaths::writableLocation(first);
  for (const QString& candidate : {preferred, QStandardPaths::writableLocation(second)}) {
    if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) return candidate;
  }
  if (!preferred.isEmpty() && QDir().mkpath(preferred)) return preferred;
  return QDir::homePath();
}

QString proposedPath(const QString& name, QStandardPaths::StandardLocation first,
                     QStandardPaths::StandardLocation second) {
  return QDir(folder(first, second)).filePath(bareName(name));
}

}  // namespace app::SaveTarget
