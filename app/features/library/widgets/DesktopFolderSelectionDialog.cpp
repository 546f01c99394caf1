/*
 * Lets the user choose a destination folder for one file or a batch, then moves the files after
 * the dialog has closed. The rows are rebuilt from the library's folders whenever the library or
 * the choice changes, and destinationId_ holds the choice. move() copies what it needs, pops the
 * route and starts runMoves(), which works on those copies, reports by toasts on the window and
 * finally opens the destination in the library. The team and the current folder are read once, at
 * construction, so later changes in the library don't redirect a move.
 */
#include "features/library/widgets/DesktopFolderSelectionDialog.h"

#include "features/library/LibraryMetrics.h"
#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "features/library/widgets/DesktopAddFolderDialog.h"
#include "widgets/DialogBody.h"
#include "features/team/TeamProvider.h"
#include "utils/Logger.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace app {
namespace {

using Metrics = LibraryMetrics::FolderSelection;

// Built on first use and shared by all dialogs.
Logger& log() {
  static Logger logger(QStringLiteral("DesktopFolderSelectionDialog"));
  return logger;
}

// One destination: glyph, name, and at the end "Current" or a check mark.
class FolderOptionRow : public QAbstractButton {
 public:
  FolderOptionRow(DesktopFolderSelectionDialog::Option option, QWidget* parent)
      : QAbstractButton(parent), option_(std::move(option)) {
    setObjectName(QStringLiteral("folderOption_") + option_.id);
    setText(option_.label);
    setFixedHeight(Metrics::rowHeight);
    // Makes Qt repaint the row when the pointer enters or leaves, which the hover tint in
    // paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    // The folder the files are already in is no destination, so its row can't be clicked.
    setEnabled(!option_.isCurrent);
    setCursor(option_.isCurrent ? Qt::ArrowCursor : Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    const Theme::Colors& c = theme.colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    // The selection tint wins over the hover tint, so a selected row looks the same under the
    // pointer.
    if (option_.isSelected) fill = Theme::faded(c.primary, Metrics::selectedTint);
    else if (underMouse() && !option_.isCurrent) fill = Theme::faded(c.onSurface, Metrics::hoverTint);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), Metrics::rowRadius, Metrics::rowRadius);

    QColor ink = option_.isSelected ? c.primary : c.modalBodyText;
    // Comes after the selected colour and overrides it: when the dialog opens on the private
    // folder, that row is both selected and current, and should look inactive.
    if (option_.isCurrent) ink = Theme::faded(c.modalBodyText, Metrics::currentOpacity);
    const Glyph glyph = option_.isPrivate ? Glyph::lock : Glyph::folder;
    paintGlyph(p, glyph, QRectF(Metrics::rowPaddingX, 0, Metrics::rowGlyph, height()), Metrics::rowGlyph, ink);

    const QFont font = Theme::font(Theme::Modal::bodyTextSize,
                                   option_.isSelected ? QFont::Medium : QFont::Normal);
    p.setFont(font);
    p.setPen(ink);
    // Width kept free at the right for "Current" or the check mark, so that a long folder name is
    // elided before it reaches them.
    int trailing = 0;
    if (option_.isCurrent) {
      const QString current = QStringLiteral("Current");
      trailing = QFontMetrics(font).horizontalAdvance(current) + Metrics::rowGap;
      p.drawText(QRect(0, 0, width() - Metrics::rowPaddingX, height()), Qt::AlignRight | Qt::AlignVCenter, current);
    } else if (option_.isSelected) {
      trailing = Metrics::rowGlyph + Metrics::rowGap;
      paintGlyph(p, Glyph::checkCircleSolid,
                 QRectF(width() - Metrics::rowPaddingX - Metrics::rowGlyph, 0, Metrics::rowGlyph, height()), Metrics::rowGlyph, c.primary);
    }
    const int left = Metrics::rowPaddingX + Metrics::rowGlyph + Metrics::rowGap;
    // In a very narrow row the subtraction could go below zero; the box then has no width.
    const QRect textBox(left, 0, qMax(0, width() - left - Metrics::rowPaddingX - trailing), height());
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(option_.label, Qt::ElideRight, textBox.width()));
  }

 private:
  DesktopFolderSelectionDialog::Option option_;
};

class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("folderListDivider"));
    // The widget is as tall as the gap between rows, and its line runs through the middle.
    setFixedHeight(Metrics::rowGap);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(ThemeController::current().colors.modalHairline, Theme::Modal::hairline));
    p.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
  }
};

QString noun(int count) { return count == 1 ? QStringLiteral("file") : QStringLiteral("files"); }

}  // namespace

// Builds the list before filling it: rebuildList() needs list_ and rows_, and refreshMoveButton()
// needs moveButton_, so both calls come after those widgets exist.
DesktopFolderSelectionDialog::DesktopFolderSelectionDialog(File file, QStringList selectedFileIds,
                                                           LibraryProvider& library, const TeamProvider& teams,
                                                           QWidget* parent)
    : QWidget(parent),
      file_(std::move(file)),
      selectedFileIds_(std::move(selectedFileIds)),
      library_(library),
      teams_(teams) {
  setObjectName(QStringLiteral("folderSelectionDialog"));
  teamId_ = teams_.selectedTeamId();
  currentFolderId_ = library_.currentFolderId();
  // Starting on the current folder leaves Move without a handler until another folder is chosen.
  destinationId_ = currentFolderId_;

  auto* column = DialogBody::column(this);
  column->addWidget(DialogBody::line(prompt(file_, selectedFileIds_), QStringLiteral("moveFolderPrompt")));
  column->addSpacing(LibraryMetrics::DialogBody::fieldGap);
  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("folderList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  rows_ = new QVBoxLayout(inner);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  list_->setWidget(inner);
  column->addWidget(list_);

  newFolderButton_ = new DesktopModalActionButton(QStringLiteral("New Folder"), [this] { newFolder(); });
  newFolderButton_->setObjectName(QStringLiteral("newFolderButton"));
  newFolderButton_->setIcon(Glyph::plus);
  // An empty widget that show() places between the two buttons to push them apart.
  spacer_ = new QWidget;
  spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  moveButton_ = new DesktopModalActionButton(QStringLiteral("Move"));
  moveButton_->setObjectName(QStringLiteral("moveButton"));

  rebuildList();
  refreshMoveButton();
  // Keeps the rows in step with the library, for example when a folder is added while the dialog
  // is open. The choice itself isn't touched.
  connect(&library_, &LibraryProvider::changed, this, [this] { rebuildList(); });
}

QCoro::Task<> DesktopFolderSelectionDialog::show(QWidget* context, File file, QStringList selectedFileIds,
                                                 LibraryProvider& library, const TeamProvider& teams) {
  auto* dialog = new DesktopFolderSelectionDialog(std::move(file), std::move(selectedFileIds), library, teams);
  auto* modal = new DesktopModal(QStringLiteral("Move to Folder"), dialog,
                                 {dialog->newFolderButton(), dialog->actionSpacer(), dialog->moveButton()});
  modal->setCardWidth(Metrics::cardWidth);
  // Without a context there is no window to measure, and the card and list get no height limits
  // from here.
  QWidget* window = context ? context->window() : nullptr;
  if (window) {
    modal->setMaxHeight(int(window->height() * Metrics::maxHeightFraction));
    dialog->list_->setMaximumHeight(int(window->height() * Metrics::listHeightFraction));
  }
  // "New Folder" at the left edge, "Move" at the right: the spacer takes the room.
  if (auto* row = qobject_cast<QHBoxLayout*>(modal->actionsRow()->layout())) {
    row->setStretch(0, 0);
    row->setStretchFactor(dialog->actionSpacer(), 1);
  }
  dialog->setModal(modal);
  auto opened = DialogRoute::open(context, modal, {DesktopModal::barrierColor(), true});
  // Only waits for the route to close; the move isn't part of this task and may still be running
  // when it ends.
  co_await opened;
}

QString DesktopFolderSelectionDialog::prompt(const File& file, const QStringList& selectedFileIds) {
  const QString lead = QStringLiteral("Select a destination folder for ");
  // A batch takes precedence over the single file: three ids give "3 files", one id gives "1
  // file", and only an empty list shows the file's name in quotes.
  if (!selectedFileIds.isEmpty()) {
    const int count = int(selectedFileIds.size());
    return lead + QString::number(count) + QLatin1Char(' ') + noun(count);
  }
  return lead + QLatin1Char('"') + file.name + QLatin1Char('"');
}

// The private folder comes first in every case and is current when no folder is shown. The shown
// folder is left out of the rest, so no other row can be current: with folders A and B and B
// shown, the result is the private folder and A.
QList<DesktopFolderSelectionDialog::Option> DesktopFolderSelectionDialog::options(
    const QList<Folder>& folders, const std::optional<Folder>& shownFolder, const QString& destinationId) {
  QList<Option> out;
  out << Option{FolderIds::recents, QStringLiteral("Private Folder"), destinationId == FolderIds::recents,
                !shownFolder.has_value(), true};
  for (const Folder& folder : folders) {
    if (shownFolder && folder.id == shownFolder->id) continue;
    out << Option{folder.id, folder.name, folder.id == destinationId, false, false};
  }
  return out;
}

bool DesktopFolderSelectionDialog::canMove(const QString& destinationId, const QString& currentFolderId) {
  return !destinationId.isEmpty() && destinationId != currentFolderId;
}

// Full success is tested first, so 3 of 3 is allMoved, 0 of 3 is noneMoved, and 2 of 5 is
// someMoved with "2 of 5 files moved".
DesktopFolderSelectionDialog::Outcome DesktopFolderSelectionDialog::batchOutcome(int moved, int count) {
  if (moved == count) {
    return {Outcome::Kind::allMoved,
            QString::number(count) + QLatin1Char(' ') + noun(count) + QStringLiteral(" moved successfully")};
  }
  if (moved == 0) return {Outcome::Kind::noneMoved, QStringLiteral("Failed to move files")};
  return {Outcome::Kind::someMoved,
          QStringLiteral("%1 of %2 files moved").arg(moved).arg(count)};
}

void DesktopFolderSelectionDialog::setModal(DesktopModal* modal) { modal_ = modal; }

// Each change of the choice goes through here, because the rows carry the selection as a copy and
// Move's handler depends on it.
void DesktopFolderSelectionDialog::setDestinationId(const QString& id) {
  destinationId_ = id;
  rebuildList();
  refreshMoveButton();
}

QList<DesktopFolderSelectionDialog::Option> DesktopFolderSelectionDialog::shownOptions() const {
  return options(library_.folders().data, library_.selectedFolder(), destinationId_);
}

QAbstractButton* DesktopFolderSelectionDialog::optionButton(const QString& id) const {
  return findChild<QAbstractButton*>(QStringLiteral("folderOption_") + id);
}

void DesktopFolderSelectionDialog::rebuildList() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // The rebuild may come from this very row's clicked signal, so the row must live until control
    // is back in the event loop. The layout item is separate from the widget and can go at once.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  QWidget* inner = list_->widget();
  const QList<Option> shown = shownOptions();
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const Option& option = shown[i];
    // The divider goes before the second option, directly below the private folder; with a single
    // option there is none.
    if (i == 1) rows_->addWidget(new Divider(inner));
    auto* row = new FolderOptionRow(option, inner);
    // The id is captured by value because option refers to a list that ends with this function.
    connect(row, &QAbstractButton::clicked, this, [this, id = option.id] { setDestinationId(id); });
    rows_->addWidget(row);
  }
  rows_->addStretch(1);
  inner->adjustSize();
  // The list asks for the height of its rows up to its maximum, and scrolls beyond that: with a
  // maximum of 200, rows of 120 give 120 and rows of 300 give 200.
  list_->setMinimumHeight(qMin(inner->sizeHint().height(), list_->maximumHeight()));
}

void DesktopFolderSelectionDialog::refreshMoveButton() {
  // Without a valid destination the handler is taken away; move() repeats the check for itself.
  if (canMove(destinationId_, currentFolderId_)) moveButton_->setOnPressed([this] { move(); });
  else moveButton_->setOnPressed({});
}

QCoro::Task<> DesktopFolderSelectionDialog::newFolder() {
  QPointer<DesktopFolderSelectionDialog> self(this);
  // Called before the other dialog closes, so the new folder is already selected when this one is
  // visible again. The guard covers this dialog being gone by then.
  auto adding = DesktopAddFolderDialog::show(this, library_, teams_, [self](const Folder& folder) {
    if (self) self->setDestinationId(folder.id);
  });
  const std::optional<Folder> created = co_await adding;
  if (self && created) self->setDestinationId(created->id);
}

// The order matters: everything the move needs is copied into locals before the pop, since the
// dialog may not outlive its route. The window is taken first too, while the dialog still sits in
// it.
void DesktopFolderSelectionDialog::move() {
  // isMoving_ is never reset: one dialog starts one move at most.
  if (isMoving_ || !canMove(destinationId_, currentFolderId_)) return;
  isMoving_ = true;
  QPointer<QWidget> window(this->window());
  LibraryProvider& library = library_;
  const QString teamId = teamId_, fileId = file_.id, destination = destinationId_;
  const QStringList batch = selectedFileIds_;
  DialogRoute::pop(this);
  runMoves(window, library, teamId, fileId, batch, destination);  // runs on after the dialog
}

// The strings and lists come by value so that they live in the coroutine across its waits. The
// library comes by reference and must outlive the move. The window may vanish meanwhile, which its
// pointer then shows.
QCoro::Task<> DesktopFolderSelectionDialog::runMoves(QPointer<QWidget> window, LibraryProvider& library,
                                                     QString teamId, QString fileId, QStringList batchIds,
                                                     QString destinationId) {
  const bool isBatch = !batchIds.isEmpty();
  const int count = isBatch ? int(batchIds.size()) : 1;
  QPointer<CustomToast> notice;
  if (window) {
    CustomToast::Content content;
    content.message = QStringLiteral("Moving ") + noun(count) + QStringLiteral("...");
    notice = new CustomToast(std::move(content), window);
    notice->setObjectName(QStringLiteral("movingNotice"));
    notice->setMaximumCardWidth(window->width());
    const QSize hint = notice->sizeHint();
    // Centred across the window. The widget includes its shadow, so the top margin is subtracted
    // to put the card itself at noticeTop.
    notice->setGeometry((window->width() - hint.width()) / 2, Metrics::noticeTop - notice->shadowMargins().top(),
                        hint.width(), hint.height());
    notice->show();
    notice->raise();
  }
  // The notice belongs to the window and may die with it; the guarded pointer is null then, as it
  // is after the first call, so the catch block can call this again.
  const auto removeNotice = [&notice] {
    if (notice) delete notice.data();
  };
  // The user sees this general text; the exception's own text goes only to the log.
  const QString failure = QStringLiteral("Failed to move ") + noun(count);
  try {
    if (!isBatch) {
      auto moving = library.moveFile(fileId, destinationId, teamId);
      const bool moved = co_await moving;
      removeNotice();
      // Throwing sends a refused move down the same path as an exception from the library.
      if (!moved) throw std::runtime_error("Failed to move file");
      showToast(window, QStringLiteral("File moved successfully"), {.icon = Glyph::checkCircle});
    } else {
      auto moving = library.moveFiles(batchIds, destinationId, teamId);
      const int moved = co_await moving;
      removeNotice();
      const Outcome outcome = batchOutcome(moved, count);
      // Only a batch with nothing moved counts as failed. A partial one gets a warning icon and
      // still goes on to open the destination.
      if (outcome.kind == Outcome::Kind::noneMoved) throw std::runtime_error("Failed to move files");
      showToast(window, outcome.message,
                {.icon = outcome.kind == Outcome::Kind::allMoved ? Glyph::checkCircle : Glyph::warning});
    }
    // Open the destination.
    std::optional<Folder> target;
    // For the private folder the target stays empty, which is how the library's selection
    // expresses it.
    if (destinationId != FolderIds::recents) {
      for (const Folder& folder : library.folders().data) {
        if (folder.id == destinationId) {
          target = folder;
          break;
        }
      }
      if (!target) co_return;  // not in the list: the library stays where it is
    }
    // The selection is switched before the contents are loaded, so the library already points at
    // the destination during the wait.
    library.setSelectedFolder(target);
    auto loading = library.loadFolderContents(teamId, target);
    co_await loading;
  } catch (const std::exception& e) {
    log().severe(QStringLiteral("❌ Move failed: %1").arg(QString::fromUtf8(e.what())));
    removeNotice();
    showToast(window, failure, {.icon = Glyph::cancelOutline, .isError = true});
  }
}

}  // namespace app
