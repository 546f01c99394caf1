/*
 * Finds a folder's icon by parsing the user tag's text, looking up the folder id and matching the
 * stored name against a fixed table. Each step that finds nothing returns the table's first entry,
 * so that entry must stay the plain folder.
 */
#include "features/library/FolderIconHelper.h"

#include "features/library/FolderIconTag.h"
#include "features/tags/UseTags.h"

// Resources of a static library are registered only when something names them.
static void initFolderIconResources() { Q_INIT_RESOURCE(folder_icons); }

namespace app {
namespace {

FolderIconData icon(const QString& name, const QString& glyph) {
  return {name, QStringLiteral(":/icons/folder_icons/%1.svg").arg(glyph)};
}

}  // namespace

const QList<FolderIconData>& FolderIconHelper::folderIcons() {
  static const QList<FolderIconData> table = [] {
    // Runs inside the one-time initializer, so the resources are registered before any path from
    // the table is handed out.
    initFolderIconResources();
    QList<FolderIconData> out;
    for (const char* name :
         {"Folder", "Video", "Youtube", "Mic", "Music", "Radio", "Headphones", "Speaker", "Podcast", "Code",
          "DollarSign", "BarChart", "Settings", "PhoneCall", "Layout", "FileText", "CalendarDays",
          "GraduationCap", "Briefcase", "Building2", "Users", "Lightbulb", "Microscope", "Activity", "Plane",
          "Film", "Home", "Utensils", "Laptop", "Trophy", "ShoppingCart", "Target", "UsersRound", "Scale",
          "ClipboardList"}) {
      // The name doubles as the file name: "Mic" becomes ":/icons/folder_icons/Mic.svg".
      out << icon(QString::fromLatin1(name), QString::fromLatin1(name));
    }
    out << icon(QStringLiteral("BarChart3"), QStringLiteral("BarChart"));  // the same glyph
    // The first entry is drawn with a glyph from outside the folder_icons directory.
    out.first().resource = QStringLiteral(":/icons/folder.svg");
    return out;
  }();
  return table;
}

FolderIconData FolderIconHelper::getFolderIcon(const QString& folderId) const {
  return iconFor(tags_.getTag(QString::fromLatin1(kTagKey)), folderId);
}

FolderIconData FolderIconHelper::iconFor(const std::optional<QString>& tag, const QString& folderId) {
  const FolderIconData& fallback = folderIcons().first();
  if (!tag) return fallback;
  // The sheet's own reader: one unreadable piece costs only that folder its icon.
  const std::optional<QString> name = FolderIconTag::nameFor(FolderIconTag::parse(*tag), folderId);
  if (!name) return fallback;
  // The match is exact and case-sensitive, so "mic" ends at the fallback.
  for (const FolderIconData& data : folderIcons()) {
    if (data.name == *name) return data;
  }
  return fallback;
}

}  // namespace app
