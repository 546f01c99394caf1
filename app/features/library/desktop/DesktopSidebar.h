#pragma once

#include "features/library/BatchFileOperations.h"
#include "features/library/desktop/LibraryLayoutProviders.h"
#include "features/library/desktop/SidebarFetchController.h"
#include "features/library/desktop/SidebarListPlan.h"
#include "features/library/rows/DesktopFileListItem.h"
#include "features/library/rows/DesktopPendingItemWidget.h"
#include "services/models/Folder.h"
#include "widgets/AnimationController.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;

namespace app {

class DesktopUserProfile;
class IconButton;
class PendingItemRetry;
class SidebarFileList;
class SidebarFolderPicker;
class SidebarNewItemActions;
class SidebarNewItemButton;
class SidebarSearchField;

// The left column of the desktop library: the header (the new-item button,
// or the batch actions in selection mode), the folder picker, the search
// field, the open folder's list and the account button. It keeps no
// library data: every change of the library, the teams or the uploads
// redraws it from them.
class DesktopSidebar : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopSidebar(const LibraryLayoutProviders& providers, QWidget* parent = nullptr);
  ~DesktopSidebar() override;

  // The three built-in views as folders of the team, made afresh each time.
  static QList<Folder> systemFolders(const QString& teamId, const QDateTime& now);
  // The picker's list: the system folders, then the team's in their order.
  static QList<Folder> pickerFolders(const QString& teamId, const QList<Folder>& teamFolders, const QDateTime& now);
  // The picker's label: the open folder's name, "Recents" when none. A team
  // folder's name is taken from the current list, so a rename shows at once.
  static QString pickerLabel(const std::optional<Folder>& selected, const QList<Folder>& teamFolders);

  QString currentTeamId() const;
  QString openFolderId() const;
  SidebarListPlan plan() const;
  bool isAppActive() const { return isAppActive_; }
  qreal shownOpacity() const;

  SidebarFetchController& fetchController() { return fetch_; }
  SidebarFolderPicker* folderPicker() const { return picker_; }
  SidebarSearchField* searchField() const { return search_; }
  SidebarFileList* list() const { return list_; }
  SidebarNewItemButton* newItemButton() const { return newItem_; }
  IconButton* deleteButton() const { return deleteButton_; }
  IconButton* moveButton() const { return moveButton_; }

  // The pending rows' actions.
  void retryPendingItem(const PendingItem& item);
  void deletePendingItem(const PendingItem& item);
  QCoro::Task<> tapPendingItem(PendingItem item);

  // Redraws from the providers; every change of one runs it.
  void rebuild();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setAppActive(bool active);
  void scheduleTeamLoading();
  DesktopFileListItem::Props fileProps(const File& file) const;
  DesktopPendingItemWidget::Props pendingProps(const PendingItem& item, bool isLast);

  LibraryLayoutProviders providers_;
  SidebarFetchController fetch_;
  BatchFileOperations batch_;
  std::unique_ptr<SidebarNewItemActions> newItemActions_;
  std::shared_ptr<PendingItemRetry> pendingRetry_;
  QWidget* column_ = nullptr;
  QWidget* header_ = nullptr;
  SidebarNewItemButton* newItem_ = nullptr;
  IconButton* deleteButton_ = nullptr;
  IconButton* moveButton_ = nullptr;
  SidebarFolderPicker* picker_ = nullptr;
  SidebarSearchField* search_ = nullptr;
  SidebarFileList* list_ = nullptr;
  DesktopUserProfile* profile_ = nullptr;
  QGraphicsOpacityEffect* dim_ = nullptr;
  AnimationController activeFade_;
  bool isAppActive_ = true;
  bool shownOnce_ = false;
};

}  // namespace app
