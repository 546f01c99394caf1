#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace app {

// The text of the "folder_icons" user tag: a JSON object of folder id to
// icon name, kept in entry order (stored entries keep their places, a new
// folder goes last). Written as escaped JSON strings, so any id or name
// survives; read by a tolerant reader that keeps the order, takes blanks
// anywhere, and skips a piece it cannot read (a piece without a colon, a
// nested value) instead of dropping every folder's icon.
class FolderIconTag {
 public:
  using Entries = QList<QPair<QString, QString>>;

  // Text from outside: at most this much is read.
  static constexpr qsizetype kMaxTextLength = 256 * 1024;

  static Entries parse(const QString& text);
  static QString write(const Entries& entries);
  // Replaces the folder's entry in place, else appends it.
  static void set(Entries& entries, const QString& folderId, const QString& iconName);
  static std::optional<QString> nameFor(const Entries& entries, const QString& folderId);
};

}  // namespace app
