/*
 * Shows the files now selected in the library, with a footer of batch actions, or a hint when
 * nothing is selected. The constructor builds the fixed parts once; rebuild then fills in the
 * title, the button states and the rows from library_, which holds the selection. Clicks do not
 * touch the widgets directly: they call library_ or batch_, and the panel follows when library_
 * emits changed. A theme change goes through applyTheme, which recolours the fixed parts and ends
 * in rebuild, so that the rows get the new colours too.
 */
#include "features/library/desktop/DesktopSelectionActions.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/DesktopSelectionActionButton.h"
#include "widgets/settings_kit/PanelToolbar.h"
#include "features/team/TeamProvider.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/IconButton.h"
#include "widgets/RoundedPanel.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = LibraryMetrics::SelectionActions;

// The 40-point tile: the file's glyph on a tinted square.
class FileTile : public QWidget {
 public:
  explicit FileTile(QWidget* parent) : QWidget(parent) { setFixedSize(Metrics::tile, Metrics::tile); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.imagePlaceholderFill);
    p.drawRoundedRect(QRectF(rect()), Metrics::tileRadius, Metrics::tileRadius);
    paintGlyph(p, Glyph::document, QRectF(rect()), Metrics::tileGlyph, theme.colors.imagePlaceholderGlyph);
  }
};

// A hairline across the top of the footer.
class Separator : public QWidget {
 public:
  explicit Separator(QWidget* parent) : QWidget(parent) { setFixedHeight(Metrics::separator); }

 protected:
  // The temporary painter lives until the end of the statement, which is long enough for the one
  // fill.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ThemeController::current().colors.modalHairline); }
};

// One line, cut with an ellipsis at the end.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Replaces QLabel's own drawing. text() keeps the full name and the cut is worked out at each
  // paint, so a resize shows more or less of it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
  }
};

// Changes one role on a copy of the label's palette. A colour set this way is no longer inherited
// from the panel, so it has to be set again after a theme change.
void tint(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

}  // namespace

// The result follows the order of files, not the order of selection, and ids without a matching
// file are dropped: files a, b, c with ids c, x, a give a, c. The set keeps each lookup cheap in a
// long library.
QList<File> DesktopSelectionActions::chosenFiles(const QList<File>& files, const QStringList& selectedIds) {
  const QSet<QString> chosen(selectedIds.begin(), selectedIds.end());
  QList<File> out;
  for (const File& f : files) {
    if (chosen.contains(f.id)) out << f;
  }
  return out;
}

QString DesktopSelectionActions::titleText(qsizetype count) { return QString::number(count) + QStringLiteral(" Selected"); }

QString DesktopSelectionActions::rowName(const File& file) {
  return file.name.isEmpty() ? QStringLiteral("Untitled") : file.name;
}

DesktopSelectionActions::DesktopSelectionActions(LibraryProvider& library, const TeamProvider& teams, QWidget* parent)
    : QWidget(parent), library_(library), teams_(teams) {
  setObjectName(QStringLiteral("desktopSelectionActions"));
  // Without this the Window colour that applyTheme puts in the palette would not be painted.
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* toolbar = new PanelToolbar(this);
  auto* exit = new IconButton(Glyph::close, QStringLiteral("Exit Selection"), [this] { library_.exitSelectionMode(); }, toolbar);
  exit->setObjectName(QStringLiteral("exitSelectionButton"));
  title_ = toolbar->addTitleRow(exit, QString());
  title_->setObjectName(QStringLiteral("selectionTitle"));
  column->addWidget(toolbar);

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("selectedFilesList"));
  // Keeps the body as wide as the viewport, so rows stretch with the panel and long names are cut
  // there.
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  listBody_ = new QWidget(list_);
  rows_ = new QVBoxLayout(listBody_);
  rows_->setContentsMargins(0, Metrics::listPaddingY, 0, Metrics::listPaddingY);
  rows_->setSpacing(0);
  // This stretch stays the last item for good. It pushes the rows to the top, and rebuild counts
  // on it when clearing and inserting.
  rows_->addStretch();
  list_->setWidget(listBody_);
  column->addWidget(list_, 1);

  // Takes the same place in the column as the list, with the same stretch factor; rebuild shows
  // exactly one of the two.
  emptyState_ = new QWidget(this);
  emptyState_->setObjectName(QStringLiteral("selectionEmptyState"));
  auto* empty = new QVBoxLayout(emptyState_);
  empty->addStretch();
  auto* emptyIcon = new QLabel(emptyState_);
  // applyTheme looks up this icon, the empty text and the hint icon by object name, so the strings
  // in both places must match.
  emptyIcon->setObjectName(QStringLiteral("selectionEmptyIcon"));
  emptyIcon->setAlignment(Qt::AlignCenter);
  empty->addWidget(emptyIcon);
  empty->addSpacing(Metrics::emptyGap);
  auto* emptyText = new QLabel(QStringLiteral("Select files to perform actions"), emptyState_);
  emptyText->setObjectName(QStringLiteral("selectionEmptyText"));
  emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(emptyText);
  empty->addStretch();
  column->addWidget(emptyState_, 1);

  column->addWidget(new Separator(this));
  auto* footer = new QVBoxLayout();
  footer->setContentsMargins(Metrics::footerPadding, Metrics::footerPadding, Metrics::footerPadding, Metrics::footerPadding);
  footer->setSpacing(Metrics::footerGap);
  // The accent-tinted hint box.
  auto* hintBox = new RoundedPanel(Metrics::hintBox, this);
  hintBox->setObjectName(QStringLiteral("askAiHint"));
  auto* hintRow = new QHBoxLayout(hintBox);
  hintRow->setContentsMargins(0, 0, 0, 0);
  hintRow->setSpacing(Metrics::hintPadding);
  auto* hintIcon = new QLabel(hintBox);
  hintIcon->setObjectName(QStringLiteral("askAiHintIcon"));
  hintRow->addWidget(hintIcon, 0, Qt::AlignTop);
  hint_ = new QLabel(QStringLiteral("Ask AI is now available! Type your question above."), hintBox);
  hint_->setWordWrap(true);
  hintRow->addWidget(hint_, 1);
  footer->addWidget(hintBox);
  moveButton_ = new DesktopSelectionActionButton(Glyph::moveTo, QStringLiteral("Move to Folder"), false, this);
  moveButton_->setObjectName(QStringLiteral("moveToFolderButton"));
  // The ids are read at the moment of the click, so the action gets the current selection and not
  // the one from when the button was built. The delete button does the same.
  connect(moveButton_, &QAbstractButton::clicked, this, [this] {
    batch_.moveToFolder(this, library_, teams_, library_.selectedFileIds());
  });
  footer->addWidget(moveButton_);
  deleteButton_ = new DesktopSelectionActionButton(Glyph::trash, QStringLiteral("Delete"), true, this);
  deleteButton_->setObjectName(QStringLiteral("deleteSelectedButton"));
  connect(deleteButton_, &QAbstractButton::clicked, this, [this] {
    batch_.confirmAndDelete(this, library_, teams_, library_.selectedFileIds());
  });
  footer->addWidget(deleteButton_);
  column->addLayout(footer);

  connect(&library_, &LibraryProvider::changed, this, &DesktopSelectionActions::rebuild);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &DesktopSelectionActions::applyTheme);
  // Has to come after the widgets are built: applyTheme looks up labels by name and runs rebuild,
  // which uses the title, the list, the empty state and both buttons.
  applyTheme();
  rebuild();
}

QString DesktopSelectionActions::shownTitle() const { return title_->text(); }
QList<File> DesktopSelectionActions::shownFiles() const { return shown_; }
// Asks for the hidden flag, not isVisible(), so the answer is right even while the panel itself is
// not on screen.
bool DesktopSelectionActions::showsEmptyState() const { return !emptyState_->isHidden(); }

void DesktopSelectionActions::applyTheme() {
  const Theme& theme = ThemeController::current();
  // Starts from the shared theme palette and replaces just the window colour.
  QPalette palette = ThemeController::instance().palette();
  palette.setColor(QPalette::Window, theme.colors.windowBackground);
  setPalette(palette);
  auto* emptyIcon = findChild<QLabel*>(QStringLiteral("selectionEmptyIcon"));
  // A pixmap has its colour and pixel density baked in, so the icons must be rendered again for
  // each theme.
  emptyIcon->setPixmap(glyphPixmap(Glyph::checkbox, Metrics::emptyGlyph, Theme::faded(theme.colors.text, Metrics::fadedInk), devicePixelRatioF()));
  auto* emptyText = findChild<QLabel*>(QStringLiteral("selectionEmptyText"));
  emptyText->setFont(Theme::font(Metrics::emptyTextSize));
  tint(emptyText, Theme::faded(theme.colors.text, Metrics::emptyTextOpacity));
  auto* hintIcon = findChild<QLabel*>(QStringLiteral("askAiHintIcon"));
  hintIcon->setPixmap(glyphPixmap(Glyph::sparkle, Metrics::hintGlyph, theme.colors.primary, devicePixelRatioF()));
  hint_->setFont(Theme::font(Metrics::hintTextSize, QFont::Medium));
  tint(hint_, theme.colors.primary);
  // Row names get their font and colour when they are created, so the rows are made anew. Tiles
  // and the separator read the theme while painting.
  rebuild();
}

void DesktopSelectionActions::rebuild() {
  const QStringList ids = library_.selectedFileIds();
  // Counts the selected ids, while the rows below come from the files the library holds; an id
  // without a file there adds to the number but gets no row.
  title_->setText(titleText(ids.size()));
  const bool enabled = actionsEnabled(ids.size());
  moveButton_->setEnabled(enabled);
  deleteButton_->setEnabled(enabled);
  list_->setVisible(!ids.isEmpty());
  emptyState_->setVisible(ids.isEmpty());

  shown_ = chosenFiles(library_.files().data, ids);
  // Stops at one item to spare the trailing stretch: three rows and the stretch make 4, and three
  // rounds leave 1.
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    delete item->widget();
    delete item;
  }
  const Theme& theme = ThemeController::current();
  int index = 0;
  for (const File& file : shown_) {
    auto* row = new QWidget(listBody_);
    row->setObjectName(QStringLiteral("selectedFileRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(Metrics::rowPaddingX, Metrics::rowPaddingY, Metrics::rowPaddingX, Metrics::rowPaddingY);
    h->setSpacing(Metrics::rowGap);
    // A missing address and an empty one both lead to the plain tile.
    if (file.thumbUrl && !file.thumbUrl->isEmpty()) {
      auto* image = new ErrorHandlingNetworkImage(*file.thumbUrl, row);
      // The same square as FileTile, so names line up whether or not a file has a thumbnail.
      image->setBoxSize(Metrics::tile, Metrics::tile);
      image->setFit(ErrorHandlingNetworkImage::Fit::cover);
      image->setPlaceholder(new FileTile(nullptr));
      h->addWidget(image);
    } else {
      h->addWidget(new FileTile(row));
    }
    auto* name = new ElidedLabel(row);
    name->setObjectName(QStringLiteral("selectedFileName"));
    name->setFont(Theme::font(Metrics::nameSize, QFont::Medium));
    tint(name, theme.colors.text);
    name->setMinimumWidth(0);
    // The layout ignores the width of the text, so a long name cannot widen the row; the label
    // gets the space left over and cuts the name to fit. The tooltip has it in full.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setText(rowName(file));
    name->setToolTip(rowName(file));
    h->addWidget(name, 1);
    const QString id = file.id;
    auto* drop = new IconButton(Glyph::close, QStringLiteral("Remove from selection"),
                                     [this, id] { library_.toggleFileSelection(id); }, row);
    drop->setObjectName(QStringLiteral("deselectFileButton"));
    h->addWidget(drop);
    // Counting up from 0 keeps the order of shown_ and puts each row ahead of the stretch.
    rows_->insertWidget(index++, row);
  }
}

}  // namespace app
