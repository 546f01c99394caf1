#pragma once

#include <QString>

namespace app {

// A folder icon: the name stored in the "folder_icons" tag and the glyph
// resource it is drawn with.
struct FolderIconData {
  QString name;
  QString resource;

  friend bool operator==(const FolderIconData&, const FolderIconData&) = default;
};

}  // namespace app
