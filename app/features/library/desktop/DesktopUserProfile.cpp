/*
 * Shows the user's avatar and name as one clickable row that toggles the settings panel. Settings
 * changes go through rebuild(), which hides the row or fills it in; theme changes go through
 * applyTheme(). The hover ground is a colour animation that the enter and leave events steer and
 * paintEvent() draws beneath the children. Whether the settings are open is asked of the library,
 * so the widget keeps no copy of that state.
 */
#include "features/library/desktop/DesktopUserProfile.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/settings/SettingsProvider.h"
#include "widgets/ThemeController.h"
#include "widgets/UserAvatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

using Metrics = LibraryMetrics::UserProfile;

// White in either appearance: the text of the dark one, the ground of the light one.
QColor white(const Theme& theme) { return theme.isDark() ? theme.colors.text : theme.colors.windowBackground; }

}  // namespace

DesktopUserProfile::DesktopUserProfile(SettingsProvider& settings, LibraryProvider& library, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      library_(library),
      background_(Metrics::hoverMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
  setObjectName(QStringLiteral("desktopUserProfile"));
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(Metrics::paddingX, Metrics::paddingY, Metrics::paddingX, Metrics::paddingY);
  row->setSpacing(Metrics::gap);
  avatar_ = new UserAvatar(QString(), QString(), Metrics::avatarRadius, this);
  avatar_->setObjectName(QStringLiteral("userProfileAvatar"));
  row->addWidget(avatar_);
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("userProfileName"));
  // Ignored lets the label shrink below its text, so a long name cannot widen the sidebar;
  // elideName() then cuts the text to the width it got.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(name_, 1);
  connect(&settings_, &SettingsProvider::changed, this, &DesktopUserProfile::rebuild);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &DesktopUserProfile::applyTheme);
  background_.jumpTo(Qt::transparent);
  // Theme first: it sets the font with which rebuild() measures the name.
  applyTheme();
  rebuild();
}

bool DesktopUserProfile::showsUser() const { return settings_.user().has_value(); }

QString DesktopUserProfile::shownName() const { return settings_.user() ? settings_.user()->name : QString(); }

void DesktopUserProfile::toggleSettings(LibraryProvider& library) {
  if (library.isShowingSettings()) {
    library.hideSettings();
  } else {
    library.showSettings();
  }
}

QSize DesktopUserProfile::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return showsUser() ? hint : QSize(0, 0);
}

void DesktopUserProfile::rebuild() {
  // Before the user record arrives the button takes no space at all.
  setVisible(showsUser());
  // Guards the dereference below; the previous avatar and name stay in place, hidden.
  if (!showsUser()) return;
  const UserSettings& user = *settings_.user();
  avatar_->setPicture(user.picture);
  avatar_->setName(user.name);
  elideName();
}

void DesktopUserProfile::applyTheme() {
  const Theme& theme = ThemeController::current();
  avatar_->setBackgroundColor(Theme::faded(theme.colors.text, Metrics::avatarGround));
  avatar_->setForegroundColor(theme.colors.text);
  name_->setFont(Theme::systemTextFont(Metrics::nameSize, QFont::Medium));
  QPalette p = name_->palette();
  p.setColor(QPalette::WindowText, theme.colors.text);
  name_->setPalette(p);
  // Jumps instead of animating, so a pointer resting on the button during a theme change gets the
  // new hover colour at once.
  background_.jumpTo(hovered_ ? Theme::faded(white(theme), Metrics::hoverGround) : QColor(Qt::transparent));
  update();
}

void DesktopUserProfile::elideName() {
  const QString name = shownName();
  // The cut is made from the full name each time, so the text grows back when the row widens.
  // Before the layout has run the width may not be final, and resizeEvent() calls this again.
  name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, qMax(0, name_->width())));
  name_->setToolTip(name);
}

void DesktopUserProfile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elideName();
}

void DesktopUserProfile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_.value());
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
}

void DesktopUserProfile::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  background_.animateTo(Theme::faded(white(ThemeController::current()), Metrics::hoverGround));
  QWidget::enterEvent(event);
}

void DesktopUserProfile::leaveEvent(QEvent* event) {
  hovered_ = false;
  background_.animateTo(Qt::transparent);
  QWidget::leaveEvent(event);
}

void DesktopUserProfile::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the button and released outside does nothing: the release still arrives
  // here, but its position is out of rect().
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggleSettings(library_);
  QWidget::mouseReleaseEvent(event);
}

}  // namespace app
