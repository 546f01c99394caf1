/*
 * Builds a page as one scrolling column with an action pill floating over it, and lets a subclass
 * fill and switch it. The constructor stacks the status, the two message states, the end space and
 * a stretch; addBody slips content in before the end space, and showStates decides what is
 * visible. The pill is in no layout, so placePill positions it by hand after each resize of the
 * page and each show or resize of the pill. pillProps_ holds the last properties given, so a theme
 * change can send them again.
 */
#include "features/transcript/SectionPage.h"

#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/ProcessingStatus.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {
namespace {

// Sets no text colour: applyTheme does that for the labels made here.
QLabel* centred(const QString& name, const QString& text, int size, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setFont(Theme::font(size));
  return label;
}

}  // namespace

SectionPage::SectionPage(SelectedVideoProvider& provider, const QString& name, const QString& emptyTitle,
                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(name + QStringLiteral("Section"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  area_ = new QScrollArea(this);
  area_->setObjectName(name + QStringLiteral("List"));
  area_->setFrameShape(QFrame::NoFrame);
  area_->setWidgetResizable(true);
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(area_);
  // Made without a parent because setWidget below hands it to the scroll area.
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 8, 0, 0);
  column_->setSpacing(0);
  // The provider is captured by reference and has to outlive the panel.
  status_ = new ProcessingStatus([&provider] { return provider.processingStatus(); }, content);
  connect(&provider, &SelectedVideoProvider::changed, status_, &ProcessingStatus::refresh);
  column_->addWidget(status_);
  empty_ = new QWidget(content);
  auto* emptyColumn = new QVBoxLayout(empty_);
  // Equal stretches above and below hold the two lines at mid-height.
  emptyColumn->addStretch(1);
  emptyTitle_ = centred(name + QStringLiteral("EmptyTitle"), emptyTitle, 18, empty_);
  emptyMessage_ = centred(name + QStringLiteral("EmptyMessage"), QStringLiteral("Check back in a few minutes"), 13, empty_);
  emptyColumn->addWidget(emptyTitle_);
  emptyColumn->addSpacing(6);
  emptyColumn->addWidget(emptyMessage_);
  emptyColumn->addStretch(1);
  column_->addWidget(empty_, 1);
  noMatches_ = centred(name + QStringLiteral("NoMatches"), QStringLiteral("No matches found"), 14, content);
  column_->addWidget(noMatches_, 1);
  endSpace_ = new QWidget(content);
  column_->addWidget(endSpace_);
  // Takes the height the rows leave, so the status panel keeps its own.
  column_->addStretch(1);
  area_->setWidget(content);
  SidebarFileList::makeTransparent(area_);

  // A child of the page rather than of the content, so it does not scroll away.
  pill_ = new FloatingActionPill(FloatingActionPill::Props{}, this);
  pill_->setObjectName(name + QStringLiteral("Pill"));
  pill_->installEventFilter(this);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &SectionPage::applyTheme);
  applyTheme();
}

void SectionPage::addBody(QWidget* body, int stretch, Qt::Alignment alignment) {
  // Several bodies stack in the order they are added, and the stretch stays the last item, which
  // showStates relies on.
  column_->insertWidget(column_->indexOf(endSpace_), body, stretch, alignment);
}

// `hidden` overrides the other flags and leaves the column empty.
void SectionPage::showStates(bool hidden, bool empty, bool noMatches, bool body, bool pillShown, bool pillVisible) {
  status_->setVisible(!hidden && status_->showsContent());
  empty_->setVisible(!hidden && empty);
  noMatches_->setVisible(!hidden && noMatches);
  // A centred state takes the rest of the height alone.
  column_->setStretch(column_->count() - 1, !hidden && (empty || noMatches) ? 0 : 1);
  // With the pill in use the last row can scroll clear of it (80), else a small gap stays (16),
  // and without a body there is none. It follows pillShown alone, so the content does not shift
  // when only pillVisible changes.
  endSpace_->setFixedHeight(!hidden && body ? (pillShown ? kPillSpace : kEndSpace) : 0);
  pill_->setVisible(!hidden && pillShown && pillVisible);
}

void SectionPage::placePill(bool desktopLayout) {
  // Stored before the visibility check, so the Show event can later place the pill for the right
  // layout.
  desktopLayout_ = desktopLayout;
  if (!pill_->isVisible()) return;
  const QSize hint = pill_->sizeHint();
  // On a page 400 wide with a pill of 120, the desktop layout gives x = 400 - 16 - 120 = 264, the
  // other centres it at 140.
  const int x = desktopLayout ? width() - kPillInset - hint.width() : (width() - hint.width()) / 2;
  pill_->setGeometry(x, height() - kPillInset - hint.height(), hint.width(), hint.height());
  pill_->raise();
}

void SectionPage::setPill(bool desktopLayout, TextController* searchController, const QString& query,
                          std::function<void(const QString&)> onSearchChanged, QList<PillAction> actions) {
  // A reference to the stored properties, not a copy: applyTheme resends what is written here.
  FloatingActionPill::Props& pill = pillProps_;
  pill.dark = ThemeController::current().isDark();
  pill.embedded = desktopLayout;
  // Passing no controller is how a page turns the search off.
  pill.searchEnabled = searchController != nullptr;
  pill.searchController = searchController;
  pill.query = query;
  pill.onSearchChanged = std::move(onSearchChanged);
  pill.actions = std::move(actions);
  pill_->setProps(pill);
}

void SectionPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePill(desktopLayout_);
}

bool SectionPage::eventFilter(QObject* watched, QEvent* event) {
  // The pill widens as its search opens: it keeps its corner.
  if (watched == pill_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    // Setting the geometry can send another Resize through here; with an unchanged size hint that
    // pass changes nothing and the chain ends.
    placePill(desktopLayout_);
  }
  return QWidget::eventFilter(watched, event);
}

void SectionPage::applyTheme() {
  const Theme& theme = ThemeController::current();
  // The pill is set again only when dark and light really swap; the label colours are renewed on
  // each theme change.
  if (pillProps_.dark != theme.isDark()) {
    pillProps_.dark = theme.isDark();
    pill_->setProps(pillProps_);
  }
  for (QLabel* label : {emptyTitle_, emptyMessage_, noMatches_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, 0.55));
    label->setPalette(p);
  }
}

}  // namespace app
