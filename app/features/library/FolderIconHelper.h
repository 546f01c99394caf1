#pragma once

#include "features/library/FolderIconData.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

class UseTags;

// The icon the user picked for a folder, from the user tag "folder_icons"
// (a JSON object of folder id to icon name). Never fails: every problem
// gives the plain folder icon.
class FolderIconHelper {
 public:
  static constexpr const char* kTagKey = "folder_icons";

  explicit FolderIconHelper(const UseTags& tags) : tags_(tags) {}

  FolderIconData getFolderIcon(const QString& folderId) const;
  // The same decision on the tag's text.
  static FolderIconData iconFor(const std::optional<QString>& tag, const QString& folderId);

  // In the icon chooser's order; "Folder" first, the fallback.
  static const QList<FolderIconData>& folderIcons();

 private:
  const UseTags& tags_;
};

}  // namespace app
