/*
 * Puts the meeting prompt on a floating panel and turns clicks on it into callbacks to its owner.
 * A child widget draws the card and places the controls, while a view object, made afresh at each
 * show, holds the name, the hover state and the countdown. A click goes from the control to the
 * view, from the view to the actions built in viewActions, and from there to the owner's
 * callbacks. The widget keeps a bare pointer to the view, so the view has to be swapped or cleared
 * there before it is destroyed.
 */
#include "runner/meetings/MeetingDetectionHUD.h"

#include "runner/hud/HUDActionButton.h"
#include "runner/hud/HUDContainerStyle.h"
#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDIcons.h"
#include "runner/hud/HUDMenuButton.h"
#include "runner/hud/HUDPromptSound.h"
#include "runner/hud/HUDStyle.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

namespace runner {

namespace S = HUDStyle::calendar;  // the prompt panels' shared metrics
namespace M = HUDStyle::meeting;

namespace {

const QString kLog = QStringLiteral("🎯 MeetingDetectionHUD: ");

QFont titleFont() { return HUDStyle::font(S::kTitleFontSize, QFont::DemiBold); }
QFont nameFont() { return HUDStyle::font(S::kTimeFontSize, QFont::Normal); }

// The "waveform" tile that stands in when the app's own image is missing.
void paintWaveformTile(QPainter& p, const QRectF& tile, const QPainterPath& rounded) {
  p.fillPath(rounded, HUDStyle::buttonBackground());
  constexpr double heights[] = {0.15, 0.3, 0.45, 0.25, 0.35, 0.15};
  // Six bars and five gaps are centred in the tile. A tile 48 wide gives bars of 3 and gaps of
  // 2.4, 30 in all, so the first bar starts 15 left of the centre; the tallest is 0.45 × 48 = 21.6
  // high.
  const double bar = tile.width() / 16;
  const double gap = bar * 0.8;
  const double total = std::size(heights) * bar + (std::size(heights) - 1) * gap;
  double x = tile.center().x() - total / 2;
  for (double h : heights) {
    const double height = h * tile.height();
    p.fillRect(QRectF(x, tile.center().y() - height / 2, bar, height), HUDStyle::titleColor());
    x += bar + gap;
  }
}

}  // namespace

// The panel's content: the card with the app tile, "Meeting detected" and
// the application's name, the options menu, and, under the pointer only,
// the close control and the two record buttons. What it shows comes from
// the view; it only draws and places.
class MeetingHUDContent : public QWidget {
 public:
  // The child controls belong to this widget through Qt's parent link. No view is set yet, so the
  // refresh at the end hides the close and record buttons.
  explicit MeetingHUDContent(QWidget* parent = nullptr)
      : QWidget(parent),
        menu_(new HUDMenuButton([this](QMenu& menu) { fillMenu(menu); }, this)),
        close_(new HUDControlButton(HUDControlButton::ButtonType::close, S::kCloseSize, this)),
        recordScreen_(new HUDActionButton(QCoreApplication::translate("MeetingDetectionHUD", "Record Screen"), this)),
        recordAudio_(new HUDActionButton(QCoreApplication::translate("MeetingDetectionHUD", "Record Audio"), this)) {
    setObjectName(QStringLiteral("meetingDetectionHUDView"));
    menu_->setObjectName(QStringLiteral("meetingOptionsButton"));
    close_->setObjectName(QStringLiteral("meetingCloseButton"));
    recordScreen_->setObjectName(QStringLiteral("meetingRecordScreenButton"));
    recordAudio_->setObjectName(QStringLiteral("meetingRecordAudioButton"));
    setAttribute(Qt::WA_Hover);
    // The actions look up view_ at the moment of the click, because each show replaces the view
    // and teardown clears it.
    close_->setAction([this] {
      if (view_) view_->dismiss();
    });
    recordScreen_->setAction([this] {
      if (view_) view_->recordScreen();
    });
    recordAudio_->setAction([this] {
      if (view_) view_->recordAudio();
    });
    resize(QSizeF(M::kMinPanelWidth, M::kMinPanelHeight).toSize());
    refresh();
  }

  // Takes a view it does not own, or null to detach. A new view starts without hover, so the
  // refresh hides the close and record buttons until the pointer enters again.
  void setView(MeetingDetectionHUDView* view) {
    view_ = view;
    placeControls();
    refresh();
    update();
  }

  // The smallest panel that holds the content: at least 360 × 130.
  QSize fittingPanelSize() const {
    // The record buttons count even while hidden, so the panel keeps its size when the pointer
    // brings them up. The header is as tall as the larger of the icon and the two text lines.
    const qreal header = std::max(S::kIconSize, textBlockHeight());
    const qreal height = 2 * HUDStyle::kPanelMargin + 2 * S::kInset + header + S::kActionsTopGap + recordScreen_->height();
    const qreal width = 2 * HUDStyle::kPanelMargin + 2 * S::kInset +
                        std::max(recordScreen_->width() + S::kActionsSpacing + recordAudio_->width(),
                                 S::kIconSize + S::kHeaderSpacing + nameWidth() + S::kHeaderSpacing +
                                     HUDStyle::kMenuButtonSize);
    return QSizeF(std::max(M::kMinPanelWidth, std::ceil(width)), std::max(M::kMinPanelHeight, std::ceil(height)))
        .toSize();
  }

  QRectF cardRect() const {
    const qreal m = HUDStyle::kPanelMargin;
    return QRectF(rect()).adjusted(m, m, -m, -m);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    HUDContainerStyle::paint(p, card);

    const QRectF icon(card.left() + S::kInset, card.top() + S::kInset, S::kIconSize, S::kIconSize);
    HUDIcons::paintTile(p, HUDIcons::named(QStringLiteral("AppIcon")), icon, S::kIconRadius,
                        [&](const QPainterPath& rounded) { paintWaveformTile(p, icon, rounded); });

    const qreal left = icon.right() + S::kHeaderSpacing;
    const qreal width = std::max(0.0, card.right() - S::kInset - HUDStyle::kMenuButtonSize - S::kHeaderSpacing - left);
    const QFontMetricsF title(titleFont()), name(nameFont());
    // Centres the two lines against the icon: with a 48 high icon and 40 high text they start 4
    // lower. Text taller than the icon starts at the inset.
    qreal y = card.top() + S::kInset + (std::max(S::kIconSize, textBlockHeight()) - textBlockHeight()) / 2;
    p.setFont(titleFont());
    p.setPen(HUDStyle::titleColor());
    // The title is never shortened; the name is shown as it came.
    p.drawText(QRectF(left, y, std::max(width, title.horizontalAdvance(shownTitle())), title.height()),
               Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    y += title.height() + S::kLineSpacing;
    p.setFont(nameFont());
    p.setPen(HUDStyle::white(S::kTimeOpacity));
    // A name wider than the room left ends in an ellipsis.
    p.drawText(QRectF(left, y, width, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
               name.elidedText(view_ ? view_->appName() : QString(), Qt::ElideRight, width));
  }
  void resizeEvent(QResizeEvent* event) override {
    placeControls();
    QWidget::resizeEvent(event);
  }
  void enterEvent(QEnterEvent* event) override {
    setHovering(true);
    QWidget::enterEvent(event);
  }
  // While the menu is open the view stays in its hover state, which also keeps the countdown
  // frozen.
  void leaveEvent(QEvent* event) override {
    // Into the open menu is not away from the panel.
    if (!menu_->openMenu()) setHovering(false);
    QWidget::leaveEvent(event);
  }

 private:
  static QString shownTitle() { return QCoreApplication::translate("MeetingDetectionHUD", "Meeting detected"); }
  qreal textBlockHeight() const {
    return QFontMetricsF(titleFont()).height() + S::kLineSpacing + QFontMetricsF(nameFont()).height();
  }
  qreal nameWidth() const {
    return std::max(QFontMetricsF(titleFont()).horizontalAdvance(shownTitle()),
                    QFontMetricsF(nameFont()).horizontalAdvance(view_ ? view_->appName() : QString()));
  }

  void fillMenu(QMenu& menu) {
    if (!view_) return;
    for (const auto& entry : view_->menuEntries()) {
      // The action is copied into the menu entry, so it does not depend on the view that made it
      // still being there.
      QAction* action = menu.addAction(entry.text, this, [run = entry.action] { run(); });
      action->setObjectName(QStringLiteral("meetingMenu_") + entry.symbol);
    }
  }

  void setHovering(bool hovering) {
    if (view_) view_->setHovering(hovering);
    refresh();
  }

  // Which controls exist follows the view.
  void refresh() {
    const bool under = view_ && view_->showsActionButtons();
    recordScreen_->setVisible(under);
    recordAudio_->setVisible(under);
    close_->setVisible(view_ && view_->showsCloseButton());
  }

  // Works from the right edge inwards, so the record buttons end at the inset whatever their
  // translated width. With the card's right edge at 350, an inset of 16 and an audio button 100
  // wide, that button starts at 234.
  void placeControls() {
    const QRectF card = cardRect();
    menu_->move(QPointF(card.right() - S::kInset - HUDStyle::kMenuButtonSize, card.top() + S::kInset).toPoint());
    close_->move(QPointF(card.left() - S::kCloseOffset, card.top() - S::kCloseOffset).toPoint());
    const qreal row = card.top() + S::kInset + std::max(S::kIconSize, textBlockHeight()) + S::kActionsTopGap;
    const qreal audioLeft = card.right() - S::kInset - recordAudio_->width();
    recordAudio_->move(QPointF(audioLeft, row).toPoint());
    recordScreen_->move(QPointF(audioLeft - S::kActionsSpacing - recordScreen_->width(), row).toPoint());
  }

  MeetingDetectionHUDView* view_ = nullptr;
  HUDMenuButton* menu_;
  HUDControlButton* close_;
  HUDActionButton* recordScreen_;
  HUDActionButton* recordAudio_;
};

// The panel takes over the content widget; content_ is a QPointer, so it turns null once the panel
// has destroyed it. The first view is built here, before the owner has set its callbacks, and the
// panel must have its size before a position is restored.
MeetingDetectionHUD::MeetingDetectionHUD(RunnerSettings& settings)
    : settings_(settings),
      panel_(std::make_unique<HUDFloatingPanel>()),
      content_(new MeetingHUDContent),
      self_(std::make_shared<MeetingDetectionHUD*>(this)) {
  panel_->setObjectName(QStringLiteral("meetingDetectionHUD"));
  panel_->setWindowTitle(QStringLiteral("Meeting detected"));
  panel_->setContent(content_);
  const std::weak_ptr<MeetingDetectionHUD*> weak = self_;
  panel_->onCloseRequest = [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->close();
  };
  consoleLine(kLog + QStringLiteral("Panel setup complete"));
  updateContentView();
  consoleLine(kLog + QStringLiteral("Panel setup complete - view content set"));
  restorePosition();
}

// Clearing *self_ first silences callbacks that still hold it. The panel lives on until its fade
// ends, with the content inside it, so the content must let go of the view that is destroyed here.
MeetingDetectionHUD::~MeetingDetectionHUD() {
  *self_ = nullptr;
  if (content_) content_->setView(nullptr);
  if (view_) view_->stopDismissTimer();
  HUDFloatingPanel::retire(std::move(panel_), S::kHideFade, S::kFadeScale, QEasingCurve::InQuad);
}

QWidget* MeetingDetectionHUD::window() const { return panel_.get(); }

QWidget* MeetingDetectionHUD::content() const { return content_.data(); }

MeetingPanel::Callbacks MeetingDetectionHUD::viewActions() {
  const std::weak_ptr<MeetingDetectionHUD*> weak = self_;
  // Wraps an act so that the log line is written even when the panel is gone, and the act runs
  // while it lives.
  const auto reach = [weak](const char* line, auto act) {
    return [weak, line, act] {
      consoleLine(kLog + QString::fromUtf8(line));
      if (const auto self = weak.lock(); self && *self) act(**self);
    };
  };
  // Looks the callback up at the click, by member pointer, so that setCallbacks also takes effect
  // for a view built earlier.
  const auto call = [](std::function<void()> MeetingPanel::Callbacks::*member) {
    return [member](MeetingDetectionHUD& panel) {
      if (const auto& f = panel.callbacks_.*member) f();
    };
  };
  Callbacks actions;
  actions.onRecordScreenPressed = reach("Record Screen button pressed", call(&Callbacks::onRecordScreenPressed));
  actions.onRecordAudioPressed = reach("Record Audio button pressed", call(&Callbacks::onRecordAudioPressed));
  // Hides at once and then reports; the other actions leave hiding to the owner.
  actions.onDismissPressed = reach("Dismiss button pressed", [](MeetingDetectionHUD& panel) {
    panel.hide();
    if (panel.callbacks_.onDismissPressed) panel.callbacks_.onDismissPressed();
  });
  actions.onOpenApp = reach("Open app pressed", call(&Callbacks::onOpenApp));
  actions.onTurnOffNotifications = [weak](const QString& name) {
    consoleLine(kLog + QStringLiteral("Turn off notifications for ") + name);
    if (const auto self = weak.lock(); self && *self && (*self)->callbacks_.onTurnOffNotifications) {
      (*self)->callbacks_.onTurnOffNotifications(name);
    }
  };
  actions.onOpenSettings = reach("Open settings pressed", call(&Callbacks::onOpenSettings));
  return actions;
}

void MeetingDetectionHUD::setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

void MeetingDetectionHUD::updateContentView() {
  if (view_) view_->stopDismissTimer();
  auto view = std::make_unique<MeetingDetectionHUDView>(currentAppName_, viewActions());
  // The content gets the new view before the assignment below destroys the old one.
  if (content_) content_->setView(view.get());
  view_ = std::move(view);
  if (!content_) return;
  const QPoint origin = panel_->pos();
  panel_->setGeometry(QRect(origin, content_->fittingPanelSize()));
  panel_->setCardShape(content_->cardRect(), HUDStyle::kContainerRadius);
}

// The name decides the panel's width and the width its place, so the content is rebuilt before
// positioning; the countdown starts on the view made by this call.
void MeetingDetectionHUD::show(const QString& appName) {
  currentAppName_ = appName;
  updateContentView();
  positionTopRight();
  HUDPromptSound::play();
  panel_->showAnimated(S::kShowFade, S::kFadeScale, QEasingCurve::OutQuad);
  view_->startDismissTimer();
  consoleLine(kLog + QStringLiteral("Showing for app: ") + appName);
}

// The frame is stored before the fade begins, as the fade scales the panel. No callback is made
// here, so an owner may call it from one.
void MeetingDetectionHUD::hide() {
  savePosition();
  if (view_) view_->stopDismissTimer();
  panel_->hideAnimated(S::kHideFade, S::kFadeScale, QEasingCurve::InQuad);
  consoleLine(kLog + QStringLiteral("Hiding"));
}

void MeetingDetectionHUD::close() {
  consoleLine(kLog + QStringLiteral("Close requested"));
  hide();
  if (callbacks_.onDismissPressed) callbacks_.onDismissPressed();
}

void MeetingDetectionHUD::positionTopRight() {
  const QScreen* screen = mainScreen();
  if (!screen) {
    consoleLine(QStringLiteral("❌ MeetingDetectionHUD: Could not get main screen"));
    return;
  }
  const QRect visible = screen->availableGeometry();
  const QSize size = panel_->size();
  // A work area starting at (0, 30) and 1920 wide, with a panel 360 wide and a gap of 16, puts it
  // at x = 1544, y = 46.
  panel_->move(int(visible.x() + visible.width() - size.width() - S::kEdgeGap), int(visible.y() + S::kEdgeGap));
  consoleLine(kLog + QStringLiteral("Positioned at top-right: ") + frameText(panel_->frameInScreenSpace()));
}

void MeetingDetectionHUD::savePosition() { settings_.setValue(kPositionKey, frameText(panel_->frameInScreenSpace())); }

void MeetingDetectionHUD::restorePosition() {
  // Nothing stored, or a frame without width or height, falls back to the top right corner.
  const QRectF saved = frameFromText(settings_.string(kPositionKey).value_or(QString()));
  if (saved.isEmpty()) {
    positionTopRight();
    return;
  }
  panel_->setFrameInScreenSpace(saved);
  consoleLine(kLog + QStringLiteral("Position restored: ") + frameText(saved));
}

}  // namespace runner
