#pragma once

#include "services/models/File.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QStackedWidget;

namespace app {

class LibraryProvider;
class RowLabel;
class TeamProvider;
class ThumbnailSquare;

// The sidebar's row of one library file: thumbnail or media glyph, title,
// date and duration, with inline rename and the menu Select / Move to
// folder / Rename / Delete. Rename and delete go through the library, which
// changes the list first and asks the service after; a refusal reloads the
// open folder's first page.
class DesktopFileListItem : public QWidget {
  Q_OBJECT

 public:
  // What the sidebar hands over on every rebuild.
  struct Props {
    File file;
    bool isSelected = false;  // the recording the content panel shows
    bool isChecked = false;   // chosen in selection mode
    bool isCompact = false;
    std::function<void()> onTap;
    std::function<void()> onThumbnailTap;
    // Set: "Rename" asks for it instead of editing this row (the list's editor does).
    std::function<void()> onRename;
  };

  enum class Background { none, hovered, selected, checked };
  enum class Thumbnail { spinner, checkMark, image, musicGlyph, videoGlyph };

  DesktopFileListItem(Props props, LibraryProvider& library, const TeamProvider& teams, QWidget* parent = nullptr);

  // A rebuild: keeps hover and editing, except that a new name ends editing.
  void setProps(Props props);
  const Props& props() const { return props_; }

  // Decisions, first match wins.
  static Background backgroundFor(bool isChecked, bool isSelected, bool isHovered);
  static Thumbnail thumbnailFor(const File& file, bool isChecked);
  // The menu's entries in order; an empty text is a separator.
  static QStringList menuEntries(const File& file);

  bool isPlaceholder() const { return props_.file.isImporting(); }
  bool isHovered() const { return hovered_; }
  // The list that draws this row tells it where the pointer is.
  void setHovered(bool hovered);
  bool isEditing() const { return editing_; }
  Background background() const { return backgroundFor(props_.isChecked, props_.isSelected, hovered_); }
  QString titleText() const;
  QString dateText() const;
  QString durationText() const;
  QLineEdit* nameField() const { return nameField_; }
  ThumbnailSquare* thumbnail() const { return thumbnail_; }
  Thumbnail shownThumbnail() const { return thumbnailFor(props_.file, props_.isChecked); }
  bool showsSpinnerAfterTitle() const;

  // The actions of the menu.
  void handleSelect();
  QCoro::Task<> moveFile();
  void renameFile();
  QCoro::Task<> updateFileName(QString text);
  QCoro::Task<> showDeleteConfirmation();
  // Built afresh each time; the caller owns it.
  QMenu* buildContextMenu();

 signals:
  // The inline rename is over, whether sent or dropped.
  void editingEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void refreshThumbnail();
  void endEditing();
  void submitName();
  void setWatchingOutside(bool on);
  QCoro::Task<> deleteRecording();

  Props props_;
  LibraryProvider& library_;
  const TeamProvider& teams_;
  bool hovered_ = false;
  bool editing_ = false;
  bool pressedOnThumbnail_ = false;
  std::optional<Thumbnail> shownKind_;
  QString shownImageUrl_;
  ThumbnailSquare* thumbnail_ = nullptr;
  QStackedWidget* titleStack_ = nullptr;
  RowLabel* title_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  QWidget* placeholderSpinner_ = nullptr;
  QWidget* detailLine_ = nullptr;
  RowLabel* date_ = nullptr;
  RowLabel* duration_ = nullptr;
};

}  // namespace app
