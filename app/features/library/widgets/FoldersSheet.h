#pragma once

#include "features/library/FolderIconData.h"
#include "services/models/Folder.h"
#include "widgets/Glyph.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <variant>

class QScrollArea;

namespace app {

class FoldersSheetList;
class LibraryProvider;
class SettingsProvider;
class TagsProvider;
class TeamProvider;

// The folder chooser of a narrow library: "Recents", "My Recordings",
// "Shared with Me" and the current team's folders; a tap opens one and
// closes the sheet. Team folders are created ("New"), renamed, given an icon
// and deleted here; their row's actions come from a drag to the left or a
// secondary click. Its toasts are its own, 2 s each. The main window is never
// narrow enough to open it; the body is a plain widget and show() puts it in
// a DesktopModal. Thread: UI.
class FoldersSheet : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    LibraryProvider& library;
    const TeamProvider& teams;
    TagsProvider& tags;
    SettingsProvider& settings;
  };

  // One row as drawn.
  struct Row {
    QString id;  // "recents", "private", "shared" or a team folder's id
    QString name;
    std::variant<Glyph, FolderIconData> icon;
    bool selected = false;
    bool loading = false;
    bool teamFolder = false;
    bool visible = true;       // false while the folder is being deleted
    bool dividerAfter = false;
  };

  explicit FoldersSheet(Services services, QWidget* parent = nullptr);
  ~FoldersSheet() override;

  static QCoro::Task<> present(QWidget* context, Services services);

  // What the list shows.
  QList<Row> rows() const;
  std::optional<QString> loadingFolderId() const { return loadingId_; }
  QString currentTeamId() const;
  // "My Recordings" and "Shared with Me" as the folders they open.
  Folder systemFolder(const QString& id) const;

  // The user's actions.
  QCoro::Task<> opened();  // after the first frame
  QCoro::Task<> openFolder(QString rowId);
  QCoro::Task<> rename(Folder folder, QString text);
  QCoro::Task<> remove(Folder folder);  // after the confirmation
  QCoro::Task<> confirmDelete(Folder folder);
  void openRenameSheet(const Folder& folder);
  void openIconSheet(const Folder& folder);
  void openNewFolder();
  std::optional<Folder> teamFolder(const QString& id) const;

 signals:
  // The holder closes the sheet (a folder was opened).
  void closeRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void toast(const QString& message, bool isError);

  Services services_;
  std::optional<QString> loadingId_;
  QHash<QString, bool> visible_;
  bool closed_ = false;
  bool openedOnce_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  FoldersSheetList* list_ = nullptr;
};

}  // namespace app
