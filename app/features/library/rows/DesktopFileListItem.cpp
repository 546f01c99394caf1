/*
 * Shows one library file as a row and turns clicks, the menu and an inline name field into actions
 * on that file. Props are the row's state: setProps() swaps them, refresh() rewrites labels,
 * margins and thumbnail from them, and paintEvent() picks the background from them and the hover
 * flag. Editing starts in renameFile() and is closed by endEditing(), reached from submitName(),
 * the event filter or a new name in setProps(). Rename and delete both run through runChange(),
 * which holds on to the window because the row may be gone before the answer arrives.
 */
#include "features/library/rows/DesktopFileListItem.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/library/rows/FileRowText.h"
#include "features/library/rows/RowLabel.h"
#include "features/library/rows/RowDivider.h"
#include "features/library/rows/ThumbnailSquare.h"
#include "widgets/DialogBody.h"
#include "features/library/widgets/FolderSelectionSheet.h"
#include "features/team/TeamProvider.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include "widgets/ContextMenu.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace app {
namespace {

// Built on first use and shared by the code of this file.
Logger& log() {
  static Logger logger(QStringLiteral("DesktopFileListItem"));
  return logger;
}

// The open folder's first page again: it brings back what the service holds.
QCoro::Task<> reloadFirstPage(LibraryProvider& library, const TeamProvider& teams) {
  auto fetching = library.fetchFiles(teams.selectedTeamId(), library.currentFolderId(), LibraryProvider::FetchOptions{});
  co_await fetching;
}

void successToast(QWidget* context, const QString& message) {
  showToast(context, message, {.icon = Glyph::checkCircle});
}

void errorToast(QWidget* context, const QString& message) { showToast(context, message, {.isError = true}); }

// What runChange() reports for one kind of change. The failure text serves a refusal and an
// exception alike, while logLine is written only for an exception, next to its message.
struct ChangeTexts {
  QString success;
  QString failure;
  QString logLine;
};

// An optimistic change of the row's file (the library changes its list
// first, then asks the service); a refusal reloads the open folder's first
// page. The row may be rebuilt away meanwhile (the change itself rebuilds the
// list), so what follows the answer needs only the window.
QCoro::Task<> runChange(QPointer<QWidget> view, LibraryProvider& library, const TeamProvider& teams,
                        std::function<QCoro::Task<bool>()> change, ChangeTexts texts) {
  try {
    auto changing = change();
    const bool accepted = co_await changing;
    // Without the window there is nowhere to show a toast, so neither the toast nor the reload
    // follows.
    if (!view) co_return;
    if (accepted) {
      successToast(view, texts.success);
      co_return;
    }
    // The list still shows the refused change at this point. Reloading before the toast puts the
    // service's state back by the time the user reads the message.
    auto reloading = reloadFirstPage(library, teams);
    co_await reloading;
    if (view) errorToast(view, texts.failure);
  } catch (const std::exception& e) {
    // An exception from the change or from the reload ends here. It has to be caught in this
    // coroutine because submitName() and the menu start their tasks without awaiting them, so no
    // caller would handle it.
    log().severe(texts.logLine, QString::fromUtf8(e.what()));
    if (view) errorToast(view, texts.failure);
  }
}

// The same fill and glyph that refreshThumbnail() gives a file without a picture, so the row keeps
// that look while its image isn't there yet.
ThumbnailSquare* mediaSquare(bool audioOnly) {
  auto* square = new ThumbnailSquare(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnailRadius);
  square->setFill(LibraryMetrics::Row::faintSquare);
  square->setGlyph(audioOnly ? Glyph::audio : Glyph::video, LibraryMetrics::Row::mediaGlyph,
                   [](const Theme& t) { return Theme::faded(t.colors.text, LibraryMetrics::Row::mediaGlyphOpacity); });
  return square;
}

}  // namespace

DesktopFileListItem::DesktopFileListItem(Props props, LibraryProvider& library, const TeamProvider& teams,
                                         QWidget* parent)
    : QWidget(parent), props_(std::move(props)), library_(library), teams_(teams) {
  // From here on the file is read from props_, since the parameter has been moved from.
  setObjectName(QStringLiteral("fileListItem"));
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  row->setSpacing(LibraryMetrics::Row::gap);
  thumbnail_ = new ThumbnailSquare(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnailRadius);
  thumbnail_->setObjectName(QStringLiteral("fileThumbnail"));
  // The thumbnail has a cursor of its own because a click on it can run a different callback from
  // the rest of the row.
  thumbnail_->setCursor(Qt::PointingHandCursor);
  row->addWidget(thumbnail_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(LibraryMetrics::Row::lineGap);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(LibraryMetrics::Row::gap / 2);
  titleStack_ = new QStackedWidget;
  titleStack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  title_ = new RowLabel(LibraryMetrics::Row::titleSize, QFont::Medium, [](const Theme& t) { return t.colors.text; });
  title_->setObjectName(QStringLiteral("fileTitle"));
  nameField_ = new QLineEdit(props_.file.name);
  nameField_->setObjectName(QStringLiteral("fileNameField"));
  nameField_->setFrame(false);
  nameField_->setTextMargins(0, 0, 0, 0);
  nameField_->setContentsMargins(0, 0, 0, 0);
  // This filter stays for the row's lifetime and catches the field losing focus; the
  // application-wide one in setWatchingOutside() is there only during an edit.
  nameField_->installEventFilter(this);
  connect(nameField_, &QLineEdit::returnPressed, this, &DesktopFileListItem::submitName);
  // The title goes in first, and a QStackedWidget shows its first page until told otherwise, so a
  // new row starts out not editing.
  titleStack_->addWidget(title_);
  titleStack_->addWidget(nameField_);
  titleLine->addWidget(titleStack_, 1);
  auto* spinner = new ProgressRing(LibraryMetrics::Row::smallSpinner, LibraryMetrics::Row::ringStroke);
  spinner->setObjectName(QStringLiteral("fileTitleSpinner"));
  placeholderSpinner_ = spinner;
  titleLine->addWidget(placeholderSpinner_);
  column->addLayout(titleLine);

  detailLine_ = new QWidget;
  // Presses on the date and duration fall through to the row, which handles them as its own.
  detailLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* detail = new QHBoxLayout(detailLine_);
  detail->setContentsMargins(0, 0, 0, 0);
  date_ = new RowLabel(LibraryMetrics::Row::detailSize, QFont::Normal, LibraryMetrics::Row::detailColor);
  date_->setObjectName(QStringLiteral("fileDate"));
  duration_ = new RowLabel(LibraryMetrics::Row::detailSize, QFont::Normal, LibraryMetrics::Row::detailColor);
  duration_->setObjectName(QStringLiteral("fileDuration"));
  duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  duration_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  detail->addWidget(date_, 1);
  detail->addWidget(duration_);
  column->addWidget(detailLine_);
  row->addLayout(column, 1);

  const auto applyTheme = [this, spinner] {
    const Theme& theme = ThemeController::current();
    QPalette palette = ThemeController::instance().palette();
    // A fully transparent base lets the row's checked, selected or hover tint show behind the name
    // being edited.
    palette.setColor(QPalette::Base, Theme::faded(theme.colors.text, 0));
    palette.setColor(QPalette::Text, theme.colors.text);
    nameField_->setPalette(palette);
    spinner->setColor(LibraryMetrics::Row::accent(theme));
    update();
  };
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, applyTheme);
  // Last, because refresh() touches the layout, the labels, the field and the spinner made above.
  refresh();
}

// A row that is checked, selected and hovered at once is painted as checked; hover shows only on a
// row that is neither of the others.
DesktopFileListItem::Background DesktopFileListItem::backgroundFor(bool isChecked, bool isSelected, bool isHovered) {
  if (isChecked) return Background::checked;
  if (isSelected) return Background::selected;
  if (isHovered) return Background::hovered;
  return Background::none;
}

// Importing outranks the check mark, so a checked file that is still importing keeps its spinner.
// An empty thumbnail address counts as none and leads to a media glyph.
DesktopFileListItem::Thumbnail DesktopFileListItem::thumbnailFor(const File& file, bool isChecked) {
  if (file.isImporting()) return Thumbnail::spinner;
  if (isChecked) return Thumbnail::checkMark;
  if (file.thumbUrl && !file.thumbUrl->isEmpty()) return Thumbnail::image;
  return FileRowText::isAudioOnly(file) ? Thumbnail::musicGlyph : Thumbnail::videoGlyph;
}

// The texts are also the keys that buildContextMenu() compares to choose an action, so a changed
// label must change there too. A file still importing offers no entries.
QStringList DesktopFileListItem::menuEntries(const File& file) {
  if (file.isImporting()) return {};
  return {QStringLiteral("Select"), QString(), QStringLiteral("Move to folder"), QStringLiteral("Rename"), QString(),
          QStringLiteral("Delete")};
}

QString DesktopFileListItem::titleText() const { return FileRowText::title(props_.file); }

QString DesktopFileListItem::dateText() const {
  return FileRowText::date(props_.file.createdAt.toQDateTime(), Clock::current().now());
}

QString DesktopFileListItem::durationText() const { return FileRowText::duration(props_.file.duration); }

// A compact row hides its thumbnail, and with it the spinner drawn there, so the one after the
// title takes its place.
bool DesktopFileListItem::showsSpinnerAfterTitle() const { return props_.isCompact && isPlaceholder(); }

void DesktopFileListItem::setProps(Props props) {
  // Compared before props_ is overwritten, while the old name is still at hand.
  const bool renamed = props.file.name != props_.file.name;
  props_ = std::move(props);
  // An unchanged name leaves the field alone, so a rebuild in the middle of typing keeps what was
  // typed. A changed name is also how a submitted rename finishes: the library's new name arrives
  // here and closes the field. endEditing() copies the name from props_, which is why props_ is
  // replaced first.
  if (renamed) {
    nameField_->setText(props_.file.name);
    if (editing_) endEditing();
  }
  refresh();
}

void DesktopFileListItem::refresh() {
  const bool compact = props_.isCompact;
  const int padY = compact ? LibraryMetrics::Row::compactPaddingY : LibraryMetrics::Row::paddingY;
  layout()->setContentsMargins(LibraryMetrics::Row::paddingX, padY, LibraryMetrics::Row::paddingX, padY);
  thumbnail_->setVisible(!compact);
  detailLine_->setVisible(!compact);
  placeholderSpinner_->setVisible(showsSpinnerAfterTitle());
  // Title and field get the same font, so the text doesn't change size or weight when editing
  // starts.
  const QFont titleFont = Theme::font(LibraryMetrics::Row::titleSize, compact ? QFont::Normal : QFont::Medium);
  title_->setFont(titleFont);
  nameField_->setFont(titleFont);
  title_->setText(titleText());
  date_->setText(dateText());
  duration_->setText(durationText());
  setCursor(isPlaceholder() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  refreshThumbnail();
  update();
}

void DesktopFileListItem::refreshThumbnail() {
  const Thumbnail kind = shownThumbnail();
  const QString url = props_.file.thumbUrl.value_or(QString());
  // Skips the work when the picture would come out the same, so a mere rebuild of the list doesn't
  // create the image or spinner anew. The address matters only for an image: image with address A
  // to image with address B is rebuilt, while two video glyphs in a row are not. shownKind_ starts
  // empty, so the first call gets past this check.
  if (shownKind_ == kind && (kind != Thumbnail::image || shownImageUrl_ == url)) return;
  shownKind_ = kind;
  shownImageUrl_ = url;
  // Back to a bare square first, because each case below sets only what it needs; a check mark
  // would otherwise share the square with the previous image.
  thumbnail_->setCenter(nullptr);
  thumbnail_->setGlyph(std::nullopt);
  thumbnail_->setFill(LibraryMetrics::Row::faintSquare);
  switch (kind) {
    case Thumbnail::spinner: {
      auto* spinner = new ProgressRing(LibraryMetrics::Row::smallSpinner, LibraryMetrics::Row::ringStroke);
      spinner->setColor(LibraryMetrics::Row::accent(ThemeController::current()));
      thumbnail_->setCenter(spinner);
      break;
    }
    case Thumbnail::checkMark:
      thumbnail_->setFill(LibraryMetrics::Row::accent);
      thumbnail_->setGlyph(Glyph::check, LibraryMetrics::Row::checkGlyph,
                           [](const Theme& t) { return t.colors.onPrimary; });
      break;
    case Thumbnail::image: {
      auto* image = new ErrorHandlingNetworkImage(url);
      image->setObjectName(QStringLiteral("fileThumbnailImage"));
      image->setBoxSize(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnail);
      image->setFit(ErrorHandlingNetworkImage::Fit::cover);
      image->setPlaceholder(mediaSquare(FileRowText::isAudioOnly(props_.file)));
      QPainterPath path;
      // The image is a widget of its own with square corners, so it is masked to the thumbnail's
      // rounded shape.
      path.addRoundedRect(QRectF(0, 0, LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnail),
                          LibraryMetrics::Row::thumbnailRadius, LibraryMetrics::Row::thumbnailRadius);
      image->setMask(QRegion(path.toFillPolygon().toPolygon()));
      thumbnail_->setCenter(image);
      break;
    }
    case Thumbnail::musicGlyph:
    case Thumbnail::videoGlyph:
      thumbnail_->setGlyph(
          kind == Thumbnail::musicGlyph ? Glyph::audio : Glyph::video, LibraryMetrics::Row::mediaGlyph,
          [](const Theme& t) { return Theme::faded(t.colors.text, LibraryMetrics::Row::mediaGlyphOpacity); });
      break;
  }
}

// The tint goes down first and the divider on top of it; a compact row has no divider.
void DesktopFileListItem::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  switch (background()) {
    case Background::checked:
      p.fillRect(rect(), LibraryMetrics::Row::checkedTint(theme));
      break;
    case Background::selected:
      p.fillRect(rect(), LibraryMetrics::Row::selectedTint(theme));
      break;
    case Background::hovered:
      p.fillRect(rect(), LibraryMetrics::Row::hoverTint(theme));
      break;
    case Background::none: break;
  }
  if (props_.isCompact) return;
  paintRowDivider(p, *this, theme);
}

void DesktopFileListItem::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  update();
}

void DesktopFileListItem::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  update();
}

void DesktopFileListItem::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // The press decides which callback the release will run. A hidden thumbnail keeps its old
  // geometry, hence the visibility check: in a compact row the press counts for the row.
  pressedOnThumbnail_ = thumbnail_->isVisible() && thumbnail_->geometry().contains(event->position().toPoint());
}

void DesktopFileListItem::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || isPlaceholder()) return;
  // Letting go outside the row cancels the click. A press on the thumbnail released over the title
  // still runs onThumbnailTap, as only the press position chooses.
  if (!rect().contains(event->position().toPoint())) return;
  const auto& callback = pressedOnThumbnail_ ? props_.onThumbnailTap : props_.onTap;
  if (callback) callback();
}

void DesktopFileListItem::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && !isPlaceholder()) renameFile();
}

void DesktopFileListItem::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() returns at once, so the menu can't be a local object; it deletes itself when closed.
  menu->popup(event->globalPos());
}

QMenu* DesktopFileListItem::buildContextMenu() {
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("fileItemMenu"));
  for (const QString& entry : menuEntries(props_.file)) {
    if (entry.isEmpty()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(entry);
    // The entry is captured by value because the loop variable is gone by the time the user
    // chooses. The row as context object drops the connection if the row is destroyed first.
    connect(action, &QAction::triggered, this, [this, entry] {
      if (entry == u"Select") handleSelect();
      if (entry == u"Move to folder") moveFile();
      if (entry == u"Rename") renameFile();
      if (entry == u"Delete") showDeleteConfirmation();
    });
  }
  return menu;
}

void DesktopFileListItem::handleSelect() {
  // Selection mode has to be on before the file is toggled, and entering it is skipped when other
  // files are already being selected.
  if (!library_.isSelectionMode()) library_.enterSelectionMode();
  library_.toggleFileSelection(props_.file.id);
}

QCoro::Task<> DesktopFileListItem::moveFile() {
  if (teams_.selectedTeamId().isEmpty()) {
    errorToast(this, QStringLiteral("No team selected"));
    co_return;
  }
  auto moving = FolderSelectionSheet::show(this, props_.file, {}, library_, teams_);
  co_await moving;
}

void DesktopFileListItem::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  update();
}

// With onRename set, the row hands the edit over and its own editing state stays untouched.
// Otherwise the field replaces the title and clicks elsewhere are watched until endEditing().
void DesktopFileListItem::renameFile() {
  if (isPlaceholder()) return;
  if (props_.onRename) {
    props_.onRename();
    return;
  }
  editing_ = true;
  titleStack_->setCurrentWidget(nameField_);
  setWatchingOutside(true);
  // Once the field is on screen.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The edit may have ended between queuing and running, and then the field must not take
        // the focus.
        if (!editing_) return;
        nameField_->setFocus(Qt::OtherFocusReason);
        nameField_->selectAll();
      },
      Qt::QueuedConnection);
}

void DesktopFileListItem::submitName() {
  if (!editing_) return;
  // Read before the focus is given up, since losing it can end the edit and reset the field.
  const QString text = nameField_->text();
  nameField_->clearFocus();
  // Trimming only tests for a blank name; the text is sent as typed. With the name "Talk", a field
  // holding spaces falls through and restores "Talk", while "Talk 2" is sent and the field stays
  // open until setProps() brings the new name.
  if (text != props_.file.name && !text.trimmed().isEmpty()) {
    updateFileName(text);  // editing ends when the new name comes back
    return;
  }
  endEditing();
}

void DesktopFileListItem::endEditing() {
  // Cleared before anything else, because clearFocus() below sends a FocusOut through
  // eventFilter(), which would call this method again if editing_ were still set.
  editing_ = false;
  setWatchingOutside(false);
  nameField_->setText(props_.file.name);
  if (nameField_->hasFocus()) nameField_->clearFocus();
  titleStack_->setCurrentWidget(title_);
  emit editingEnded();
}

// A click elsewhere is delivered to some other widget, so only a filter on the application sees
// it. It sees the application's other events too, hence it is installed just for the edit.
// Installing it twice doesn't stack, so one removal is enough.
void DesktopFileListItem::setWatchingOutside(bool on) {
  if (on) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool DesktopFileListItem::eventFilter(QObject* watched, QEvent* event) {
  // Only presses sent to widgets count, as Qt delivers the same press to the native window object
  // as well. The target can be anywhere in the application, so position and field are compared in
  // global coordinates. For a field 200 wide starting at x = 100, a press at x = 320 is outside.
  if (editing_ && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* press = static_cast<QMouseEvent*>(event);
    const QRect field(nameField_->mapToGlobal(QPoint(0, 0)), nameField_->size());
    if (!field.contains(press->globalPosition().toPoint())) endEditing();  // a click outside discards the edit
  }
  // Losing focus ends the edit only if nothing was changed. A differing text keeps it open, which
  // submitName() relies on: it clears the focus before sending the new name.
  if (watched == nameField_ && event->type() == QEvent::FocusOut && editing_ &&
      nameField_->text() == props_.file.name) {
    endEditing();
  }
  // The base class returns false, so the event goes on to its target and a click that ends the
  // edit still does its own work.
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<> DesktopFileListItem::updateFileName(QString text) {
  if (text.trimmed().isEmpty()) co_return;
  // The id and the library reference are copied out of the row, so the change doesn't reach back
  // into a row that may have been rebuilt away.
  const QString fileId = props_.file.id;
  LibraryProvider& library = library_;
  std::function<QCoro::Task<bool>()> change = [&library, fileId, text] { return library.renameFile(fileId, text); };
  ChangeTexts texts{QStringLiteral("File renamed successfully"), QStringLiteral("Failed to rename file"),
                    QStringLiteral("❌ Renaming file failed")};
  // The window stands in for the row as the toast's place, because it survives the list's rebuild.
  QPointer<QWidget> view(window());
  auto changing = runChange(view, library, teams_, change, texts);
  co_await changing;
}

QCoro::Task<> DesktopFileListItem::showDeleteConfirmation() {
  auto* text = DialogBody::line(FileRowText::deletePrompt(props_.file.name), QStringLiteral("deleteRecordingText"));
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("deleteRecordingCancel"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteRecordingConfirm"));
  confirm->setDestructive(true);
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  // The row can disappear while the dialog is open, so it is checked before it is used again.
  QPointer<DesktopFileListItem> self(this);
  auto asking = DesktopModal::show(this, QStringLiteral("Delete Recording"), text, {cancel, confirm});
  const QVariant answer = co_await asking;
  // Only the confirm button answers true; an empty answer converts to false and deletes nothing.
  if (self && answer.toBool()) self->deleteRecording();  // not awaited
}

QCoro::Task<> DesktopFileListItem::deleteRecording() {
  // Everything needed from the row is read before the first wait, because deleting the file may
  // take this row out of the list.
  const QString fileId = props_.file.id;
  LibraryProvider& library = library_;
  std::function<QCoro::Task<bool>()> change = [&library, fileId] { return library.deleteFile(fileId); };
  ChangeTexts texts{QStringLiteral("Recording deleted"), QStringLiteral("Failed to delete recording"),
                    QStringLiteral("❌ Deleting recording failed")};
  QPointer<QWidget> view(window());
  auto changing = runChange(view, library, teams_, change, texts);
  co_await changing;
}

}  // namespace app
