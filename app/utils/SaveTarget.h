#pragma once

#include <QString>
#include <QStandardPaths>

namespace app {

// Where a save dialog starts and which name it proposes. A name from a
// server or a recording is only ever a bare file name: the dialog never
// takes it as a path.
namespace SaveTarget {

// Room for a temporary twin ("<name>.XXXXXX") under the common 255-byte
// limit of one name in a folder.
inline constexpr qsizetype kMaxNameBytes = 240;

// `stem` made a bare name: path separators become "-", control characters
// go, leading dots and spaces go, and it is cut (never inside a character)
// so that stem and `suffix` fit kMaxNameBytes of UTF-8 together; `suffix`
// (".pdf", "-document.pdf") is kept whole. An empty stem becomes `fallback`.
QString bareName(const QString& stem, const QString& suffix, const QString& fallback = QStringLiteral("file"));

// The same for a whole name: its extension (after the last dot, when it is
// short and plain) is kept whole.
QString bareName(const QString& name);

// The first of the user's folders that exists, in the order given; the
// first one is made when neither exists; the home folder when that fails.
QString folder(QStandardPaths::StandardLocation first, QStandardPaths::StandardLocation second);

// `name` made bare, inside folder(first, second).
QString proposedPath(const QString& name, QStandardPaths::StandardLocation first,
                     QStandardPaths::StandardLocation second);

}  // namespace SaveTarget
}  // namespace app
