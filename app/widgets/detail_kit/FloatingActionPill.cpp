/*
 * Draws a rounded card and lays out in it a search toggle, a text field and a row of action
 * buttons. The props choose the form, and one opening value from 0 to 1 sets the widths of the
 * forms with search; new props, opening, closing and each animation tick all go through relayout.
 * Typed text goes to the search controller and the change callback, and closing clears the one and
 * sends the other an empty text. One timer delays the field's focus, another ignores taps just
 * after a combined pill closes.
 */
#include "widgets/detail_kit/FloatingActionPill.h"

#include "widgets/detail_kit/PillActionButton.h"
#include "widgets/detail_kit/TextController.h"
#include "utils/Clock.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace app {
namespace {

constexpr int kPadding = 4;
constexpr int kFieldGap = 4;

SoftShadow shadow() { return SoftShadow{QColor(0, 0, 0, 40), 12, QPointF(0, 3)}; }

}  // namespace

// Search counts only with both the flag and a controller: (true, false, 2) gives actions, (true,
// true, 0) gives search and (false, true, 0) gives none.
FloatingActionPill::Form FloatingActionPill::formFor(bool searchEnabled, bool hasController, qsizetype actionCount) {
  if (searchEnabled && hasController && actionCount > 0) return Form::combined;
  if (!searchEnabled || !hasController) return actionCount > 0 ? Form::actions : Form::none;
  return Form::search;
}

FloatingActionPill::FloatingActionPill(Props props, QWidget* parent) : QWidget(parent), opening_(kOpenMs) {
  setObjectName(QStringLiteral("floatingActionPill"));
  toggle_ = new PillActionButton(this);
  toggle_->setObjectName(QStringLiteral("pillSearchToggle"));
  toggle_->setAccessibleName(QStringLiteral("Search"));
  connect(toggle_, &QAbstractButton::clicked, this, &FloatingActionPill::tapToggle);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("pillSearchField"));
  field_->setFrame(false);
  field_->setPlaceholderText(QStringLiteral("Search"));
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (props_.searchController) props_.searchController->setText(text);
    if (props_.onSearchChanged) props_.onSearchChanged(text);
  });
  // Enter only gives up the focus; the search stays open with its text.
  connect(field_, &QLineEdit::returnPressed, field_, [this] { field_->clearFocus(); });
  actionRow_ = new QWidget(this);
  actionLayout_ = new QHBoxLayout(actionRow_);
  actionLayout_->setContentsMargins(0, 0, 0, 0);
  actionLayout_->setSpacing(0);
  opening_.setOnTick([this] { relayout(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));

  // Must be read before props is moved from on the next line.
  const bool openAtOnce = props.query && !props.query->isEmpty();
  props_ = std::move(props);
  form_ = formFor(props_.searchEnabled, props_.searchController != nullptr, props_.actions.size());
  rebuildActions();
  applyPalette();
  if (openAtOnce && (form_ == Form::search || form_ == Form::combined)) {
    // setText does not emit textEdited, so a query from the props is not echoed to the controller
    // or to onSearchChanged.
    field_->setText(*props_.query);
    openSearch(false);
  }
  relayout();
}

FloatingActionPill::~FloatingActionPill() = default;

void FloatingActionPill::setProps(Props props) {
  // Compared with the old props, so it comes before the move. The same query passed again does not
  // reopen a search the user has closed.
  const bool queryArrived = props.query && !props.query->isEmpty() && props.query != props_.query;
  props_ = std::move(props);
  form_ = formFor(props_.searchEnabled, props_.searchController != nullptr, props_.actions.size());
  rebuildActions();
  applyPalette();
  if (queryArrived && !searchOpen_ && (form_ == Form::search || form_ == Form::combined)) {
    field_->setText(*props_.query);
    openSearch(true);
  }
  // An emptied query leaves an open search open.
  relayout();
}

// Reuses the buttons and adds or drops them at the end only, so button i carries action i and the
// names count from pillAction0.
void FloatingActionPill::rebuildActions() {
  while (actionButtons_.size() > props_.actions.size()) delete actionButtons_.takeLast();
  while (actionButtons_.size() < props_.actions.size()) {
    auto* button = new PillActionButton(actionRow_);
    button->setObjectName(QStringLiteral("pillAction%1").arg(actionButtons_.size()));
    actionLayout_->addWidget(button);
    actionButtons_.append(button);
  }
  for (qsizetype i = 0; i < props_.actions.size(); ++i) actionButtons_[i]->setAction(props_.actions[i]);
}

void FloatingActionPill::tapToggle() {
  // Taps right after a close (a double tap) are ignored.
  if (closing_) return;
  if (form_ == Form::search) {
    searchOpen_ ? closeSearch() : openSearch(true);
    return;
  }
  if (form_ != Form::combined) return;
  if (!searchOpen_) {
    openSearch(true);
    return;
  }
  // The guard lasts 350 ms, 50 ms more than the opening animation's 300 ms, and until then taps
  // return at the top. The plain search form has no guard.
  closing_ = true;
  field_->clearFocus();
  closeSearch();
  closeGuard_ = Clock::current().singleShot(std::chrono::milliseconds(kCloseGuardMs), [this] { closing_ = false; });
}

void FloatingActionPill::openSearch(bool animated) {
  searchOpen_ = true;
  if (animated) {
    opening_.forward();
  } else {
    opening_.setValue(1);
  }
  QPointer<QLineEdit> field(field_);
  // The focus comes 150 ms after opening, and by then the search may be closed or the pill hidden.
  // The field is the pill's child, so testing its pointer first also keeps the callback from using
  // a destroyed pill.
  focusTimer_ = Clock::current().singleShot(std::chrono::milliseconds(kFocusDelayMs), [this, field] {
    if (field && isVisible() && searchOpen_) field->setFocus(Qt::OtherFocusReason);
  });
  relayout();
}

// clear() on the field does not emit textEdited, so the controller is cleared and the callback
// told here by hand.
void FloatingActionPill::closeSearch() {
  searchOpen_ = false;
  focusTimer_.cancel();
  opening_.reverse();
  if (props_.searchController) props_.searchController->clear();
  field_->clear();
  if (props_.onSearchChanged) props_.onSearchChanged(QString());
  field_->clearFocus();
  relayout();
}

void FloatingActionPill::setVisible(bool visible) {
  // Remembers the refused request, so that relayout can show the pill once it gets a form.
  if (visible && form_ == Form::none) hiddenByForm_ = true;
  QWidget::setVisible(visible && form_ != Form::none);
}

QSize FloatingActionPill::sizeHint() const {
  const QMargins m = props_.embedded ? QMargins() : shadow().margins();
  const int button = PillActionButton::kSize;
  const int actions = int(props_.actions.size()) * button;
  const qreal open = opening_.value();
  int inner = 0;
  switch (form_) {
    case Form::none: return {0, 0};
    case Form::actions: inner = actions; break;
    case Form::search: inner = int(std::lround(button + (kOpenSearchWidth - button) * open)); break;
    case Form::combined:
      inner = int(std::lround(button + actions * (1 - open) + (kOpenSearchWidth - button) * open));
      break;
  }
  const int bottom = props_.embedded ? 0 : kBottomSpacing;
  return {inner + 2 * kPadding + m.left() + m.right(), kHeight + m.top() + m.bottom() + bottom};
}

void FloatingActionPill::relayout() {
  if (form_ == Form::none) {
    hiddenByForm_ = true;
    hide();
    return;
  }
  // Only a pill marked as hidden for want of a form is shown again here.
  if (hiddenByForm_) {
    hiddenByForm_ = false;
    show();
  }
  setFixedSize(sizeHint());
  const QMargins m = props_.embedded ? QMargins() : shadow().margins();
  const int top = m.top() + (kHeight - PillActionButton::kSize) / 2;
  int x = m.left() + kPadding;
  const qreal open = opening_.value();
  const bool hasSearch = form_ == Form::search || form_ == Form::combined;
  toggle_->setVisible(hasSearch);
  if (hasSearch) {
    // The cross also stays while the pill is still narrowing.
    toggle_->setGlyph(searchOpen_ || opening_.isAnimating() ? Glyph::close : Glyph::search);
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->move(x, top);
    x += PillActionButton::kSize;
  }
  // Fully open this is 244 - 4 = 240, so the field is 236 wide with a gap of 4 on each side.
  // Closed it is -4, which hides the field, and the qMax below then adds nothing to x.
  const int fieldWidth = int(std::lround((kOpenSearchWidth - PillActionButton::kSize) * open)) - kFieldGap;
  const bool showField = hasSearch && open > 0 && fieldWidth > kFieldGap;
  field_->setVisible(showField);
  if (showField) field_->setGeometry(x + kFieldGap, top, fieldWidth - kFieldGap, PillActionButton::kSize);
  if (hasSearch) x += qMax(0, fieldWidth + kFieldGap);
  const int actionsWidth = int(props_.actions.size()) * PillActionButton::kSize;
  // In the combined form the actions shrink by the share the field has opened; elsewhere they keep
  // their full width.
  const qreal shown = form_ == Form::combined ? 1 - open : 1;
  actionRow_->setVisible(!props_.actions.isEmpty() && shown > 0);
  actionRow_->setGeometry(x, top, int(std::lround(actionsWidth * shown)), PillActionButton::kSize);
  update();
}

bool FloatingActionPill::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(watched, event);
}

void FloatingActionPill::applyPalette() {
  // The dark prop picks the theme here and in paintEvent, so setProps has to reapply the palette.
  const Theme& theme = props_.dark ? darkTheme() : lightTheme();
  QPalette p = field_->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, theme.colors.text);
  p.setColor(QPalette::PlaceholderText, theme.colors.textFieldPlaceholder);
  field_->setPalette(p);
}

void FloatingActionPill::paintEvent(QPaintEvent*) {
  if (form_ == Form::none) return;
  const Theme& theme = props_.dark ? darkTheme() : lightTheme();
  const QMargins m = props_.embedded ? QMargins() : shadow().margins();
  // The card leaves out the spacing below it, which sizeHint adds to the height only.
  const QRectF card(m.left(), m.top(), width() - m.left() - m.right(), kHeight);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!props_.embedded) shadow().paint(p, card, kHeight / 2.0);
  p.setPen(QPen(theme.colors.modalHairline, 0.5));
  p.setBrush(theme.colors.modalBackground);
  p.drawRoundedRect(card, kHeight / 2.0, kHeight / 2.0);
}

}  // namespace app
