#pragma once

#include "features/library/FileState.h"
#include "services/FileSystemService.h"
#include "services/models/File.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace app {

class AddFilesListModel;
class FileListItemDelegate;
class LibraryProvider;
class ProgressRing;

// The body of the add-files picker, the same in its dialog and its sheet:
// the header (Selected/All, "Add Files (n)", Clear), the search box and the
// list of recordings to choose from. The whole choice goes to the caller
// after every change. It starts from the list the library has loaded, but
// searches and pages a list of its own: the library's list is never
// changed from here. UI thread only; the library outlives the picker.
class AddFilesPicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kSearchDebounce{300};
  static constexpr int kLoadMoreDistance = 300;

  struct Args {
    QStringList selectedIds;
    std::function<void(const QStringList&)> onSelectionChanged;
    QStringList lockedFileIds;
  };
  struct Sources {
    const LibraryProvider* library = nullptr;  // the loaded list to start from, and the open folder
    QString teamId;                            // the selected team's; empty: no requests
    ApiClient* api = nullptr;                  // required: a null one raises std::invalid_argument
  };

  AddFilesPicker(Args args, Sources sources, bool compact, QWidget* parent = nullptr);
  ~AddFilesPicker() override;

  // --- what is shown, decided without a screen ---
  const QStringList& selectedIds() const { return selected_; }
  bool showSelectedOnly() const { return showSelectedOnly_; }
  QString title() const;
  bool canClear() const { return !selected_.isEmpty(); }
  QList<File> rows() const;
  bool isLoading() const;
  // Empty while there are rows or something loads.
  QString emptyText() const;
  const FileState& list() const;
  bool isLoadingMore() const { return loadingMore_; }
  bool isLoadingSelected() const { return loadingSelected_; }
  const QString& query() const { return query_; }

  // --- what the user does ---
  void toggleSelection(const QString& id);
  void clear();
  void toggleShowSelectedOnly();
  void setSearchText(const QString& text);
  // The list moved: near its end, the next page.
  void onScroll();
  QCoro::Task<> fetchMissingSelectedFiles();

  QListView* listView() const { return view_; }
  QSize sizeHint() const override;
  QLineEdit* searchField() const { return search_; }

 private:
  void build();
  void redraw();
  void report();
  void runSearch(QString text);
  QCoro::Task<> load(QString query, int page);
  QString folderId() const;
  // From the library's list to the picker's own, before its first request.
  void ownTheList();

  Args args_;
  Sources sources_;
  bool compact_;
  FileSystemService fileSystem_;
  QStringList selected_;
  QSet<QString> locked_;
  bool showSelectedOnly_ = false;
  QString query_;  // lower case
  ClockTimer debounce_;
  // Until the picker asks for a list itself it shows the library's.
  bool ownList_ = false;
  FileState list_;
  bool loadingMore_ = false;
  int generation_ = 0;  // an answer to an older request is dropped
  QHash<QString, File> fetched_;
  bool loadingSelected_ = false;

  QPushButton* toggleButton_ = nullptr;
  QLabel* title_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QLineEdit* search_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QListView* view_ = nullptr;
  AddFilesListModel* model_ = nullptr;
  FileListItemDelegate* delegate_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  QLabel* emptyIcon_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  ClockTimer spinnerFrame_;
};

}  // namespace app
