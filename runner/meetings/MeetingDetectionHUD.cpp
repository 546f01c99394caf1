#include "runner/meetings/MeetingDetectionHUD.h"

#include "runner/shell/ScreenSpace.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtEndian>

#include <cmath>

namespace runner {
namespace {

constexpr auto kPositionKey = "meetingDetectionHUDPosition";

// The panel's look in one place, until the HUD kit's shared style takes it over.
namespace style {
constexpr int cardInset = 10;
constexpr int cardPadding = 12;
constexpr int cardRadius = 16;
constexpr int cardMinimumWidth = 300;
constexpr int iconSize = 40;
constexpr int iconRadius = 8;
constexpr int headerSpacing = 12;
constexpr int actionTopGap = 10;
constexpr int actionSpacing = 6;
constexpr int closeSize = 24;
constexpr int closeOffset = 4;
const QColor card(28, 28, 30, 235);
const QColor border(255, 255, 255, 38);
const QColor buttonBackground(255, 255, 255, 38);
const QColor secondaryText(255, 255, 255, 178);
constexpr int titlePointSize = 14;
constexpr int namePointSize = 12;
}  // namespace style

// A short two-note chime of our own, written once per process.
QString heroSoundFile() {
  static const QString path = [] {
    const QString file = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("vantrel-meeting-prompt.wav"));
    constexpr int rate = 44100;
    constexpr double seconds = 0.45;
    const int frames = int(rate * seconds);
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
      const double t = double(i) / rate;
      const double frequency = t < 0.15 ? 880.0 : 1318.5;
      const double envelope = std::exp(-6.0 * (t < 0.15 ? t : t - 0.15));
      const auto sample = qint16(0.25 * envelope * 32767.0 * std::sin(2 * M_PI * frequency * t));
      qToLittleEndian(sample, pcm.data() + i * 2);
    }
    QByteArray header;
    const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    u32(quint32(36 + pcm.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(quint32(pcm.size()));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(header + pcm);
    return file;
  }();
  return path;
}

// The application's tile: a small white waveform on the button colour.
QPixmap waveformTile() {
  QPixmap tile(style::iconSize, style::iconSize);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(tile.rect()), style::iconRadius, style::iconRadius);
  painter.fillPath(rounded, style::buttonBackground);
  constexpr double heights[] = {6, 12, 18, 10, 14, 6};
  constexpr double barWidth = 2.5;
  constexpr double gap = 2.0;
  const double total = std::size(heights) * barWidth + (std::size(heights) - 1) * gap;
  double x = (style::iconSize - total) / 2;
  for (double h : heights) {
    painter.fillRect(QRectF(x, (style::iconSize - h) / 2, barWidth, h), Qt::white);
    x += barWidth + gap;
  }
  return tile;
}

QString rectText(const QRectF& r) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRectF rectFromText(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral(R"(^\{\{\s*([-\d.eE+]+)\s*,\s*([-\d.eE+]+)\s*\}\s*,\s*\{\s*([-\d.eE+]+)\s*,\s*([-\d.eE+]+)\s*\}\}$)"));
  const auto match = form.match(text.trimmed());
  if (!match.hasMatch()) return {};
  return {match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
          match.captured(4).toDouble()};
}

}  // namespace

// The window itself: draws the card, keeps the view's controls in step with
// the pointer, fades. Never activates: clicks reach it without the focus.
class MeetingHUDWindow : public QWidget {
 public:
  MeetingHUDWindow() : QWidget(nullptr) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("meetingDetectionHUD"));
    setWindowTitle(QStringLiteral("Meeting detected"));
    resize(MeetingDetectionHUD::kMinimumWidth, MeetingDetectionHUD::kMinimumHeight);
  }

  std::function<void()> onCloseRequest;
  MeetingDetectionHUDView* view = nullptr;

  // Builds the controls for the view it is given.
  void build(MeetingDetectionHUDView* shown) {
    view = shown;
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(style::cardInset + style::cardPadding, style::cardInset + style::cardPadding,
                              style::cardInset + style::cardPadding, style::cardInset + style::cardPadding);
    auto* header = new QHBoxLayout;
    header->setSpacing(style::headerSpacing);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("meetingAppIcon"));
    icon->setFixedSize(style::iconSize, style::iconSize);
    icon->setPixmap(waveformTile());
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QCoreApplication::translate("MeetingDetectionHUD", "Meeting detected"), this);
    title->setObjectName(QStringLiteral("meetingTitleLabel"));
    QFont titleFont = title->font();
    titleFont.setPointSize(style::titlePointSize);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color:white;"));
    auto* name = new QLabel(view->appName(), this);
    name->setObjectName(QStringLiteral("meetingAppNameLabel"));
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setPointSize(style::namePointSize);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color:%1;").arg(style::secondaryText.name(QColor::HexArgb)));
    texts->addWidget(title);
    texts->addWidget(name);
    header->addLayout(texts, 1);
    auto* options = new QToolButton(this);
    options->setObjectName(QStringLiteral("meetingOptionsButton"));
    options->setText(QStringLiteral("•••"));
    options->setPopupMode(QToolButton::InstantPopup);
    options->setFocusPolicy(Qt::NoFocus);
    options->setStyleSheet(QStringLiteral("QToolButton{color:white; background:%1; border-radius:6px; padding:2px 6px;}"
                                          "QToolButton::menu-indicator{image:none;}")
                               .arg(style::buttonBackground.name(QColor::HexArgb)));
    auto* menu = new QMenu(options);
    menu->setObjectName(QStringLiteral("meetingOptionsMenu"));
    for (const auto& entry : view->menuEntries()) {
      QAction* action = menu->addAction(entry.text);
      action->setObjectName(QStringLiteral("meetingMenu_") + entry.symbol);
      QObject::connect(action, &QAction::triggered, this, [action = entry.action] { action(); });
    }
    options->setMenu(menu);
    header->addWidget(options, 0, Qt::AlignTop);
    outer->addLayout(header);

    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("meetingActionRow"));
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, style::actionTopGap, 0, 0);
    row->setSpacing(style::actionSpacing);
    row->addStretch(1);
    for (const auto& [object, text, press] :
         {std::tuple{"meetingRecordScreenButton", "Record Screen", &MeetingDetectionHUDView::recordScreen},
          std::tuple{"meetingRecordAudioButton", "Record Audio", &MeetingDetectionHUDView::recordAudio}}) {
      auto* button = new QPushButton(QCoreApplication::translate("MeetingDetectionHUD", text), actions_);
      button->setObjectName(QString::fromLatin1(object));
      button->setFocusPolicy(Qt::NoFocus);
      button->setStyleSheet(QStringLiteral("QPushButton{color:white; background:%1; border-radius:8px; padding:5px 10px;}")
                                .arg(style::buttonBackground.name(QColor::HexArgb)));
      QObject::connect(button, &QPushButton::clicked, this, [this, press = press] {
        if (view) (view->*press)();
      });
      row->addWidget(button);
    }
    outer->addWidget(actions_);
    outer->addStretch(1);

    close_ = new QPushButton(QStringLiteral("✕"), this);
    close_->setObjectName(QStringLiteral("meetingCloseButton"));
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setFixedSize(style::closeSize, style::closeSize);
    close_->setStyleSheet(QStringLiteral("QPushButton{color:white; background:%1; border:1px solid rgba(255,255,255,38);"
                                         " border-radius:%2px; font-size:10px; font-weight:bold;}")
                              .arg(style::buttonBackground.name(QColor::HexArgb))
                              .arg(style::closeSize / 2));
    QObject::connect(close_, &QPushButton::clicked, this, [this] {
      if (view) view->dismiss();
    });
    close_->move(style::cardInset - style::closeOffset, style::cardInset - style::closeOffset);
    close_->raise();
    refresh();
  }

  // Which controls exist follows the view (the pointer is over the panel or not).
  void refresh() {
    if (!view) return;
    if (actions_) actions_->setVisible(view->showsActionButtons());
    if (close_) close_->setVisible(view->showsCloseButton());
  }

  void fadeIn() {
    setWindowOpacity(0.0);
    QWidget::show();
    raise();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(MeetingDetectionHUD::kShowMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }

  // Fades out, then leaves the screen; `release` deletes the window afterwards.
  void fadeOut(bool release) {
    releaseAfterFade_ = releaseAfterFade_ || release;
    if (fading_) return;
    fading_ = true;
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(MeetingDetectionHUD::kHideMs);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InQuad);
    QObject::connect(fade, &QPropertyAnimation::finished, this, [this] {
      QWidget::hide();
      fading_ = false;
      if (releaseAfterFade_) deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  bool isFading() const { return fading_; }
  void releaseWhenDone() {
    releaseAfterFade_ = true;
    if (!fading_) deleteLater();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(style::cardInset, style::cardInset, -style::cardInset, -style::cardInset);
    QPainterPath path;
    path.addRoundedRect(card, style::cardRadius, style::cardRadius);
    painter.fillPath(path, style::card);
    painter.setPen(QPen(style::border, 0.5));
    painter.drawPath(path);
  }
  void enterEvent(QEnterEvent*) override {
    if (view) view->setHovering(true);
    refresh();
  }
  void leaveEvent(QEvent*) override {
    if (view) view->setHovering(false);
    refresh();
  }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (onCloseRequest) onCloseRequest();
  }

 private:
  QPointer<QWidget> actions_;
  QPointer<QPushButton> close_;
  bool fading_ = false;
  bool releaseAfterFade_ = false;
};

MeetingDetectionHUD::MeetingDetectionHUD(RunnerSettings& settings)
    : settings_(settings), window_(new MeetingHUDWindow), self_(std::make_shared<MeetingDetectionHUD*>(this)) {
  const std::weak_ptr<MeetingDetectionHUD*> weak = self_;
  window_->onCloseRequest = [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->close();
  };
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Panel setup complete"));
  updateContentView();
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Panel setup complete - view content set"));
  restorePosition();
}

MeetingDetectionHUD::~MeetingDetectionHUD() {
  *self_ = nullptr;
  if (view_) view_->stopDismissTimer();
  if (window_) {
    window_->view = nullptr;
    window_->releaseWhenDone();
  }
}

QWidget* MeetingDetectionHUD::window() const { return window_.data(); }

MeetingPanel::Callbacks MeetingDetectionHUD::viewActions() {
  const std::weak_ptr<MeetingDetectionHUD*> weak = self_;
  const auto reach = [weak](const char* line, auto act) {
    return [weak, line, act] {
      consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: ") + QString::fromUtf8(line));
      if (const auto self = weak.lock(); self && *self) act(**self);
    };
  };
  const auto call = [](std::function<void()> MeetingPanel::Callbacks::*member) {
    return [member](MeetingDetectionHUD& panel) {
      if (const auto& f = panel.callbacks_.*member) f();
    };
  };
  Callbacks actions;
  actions.onRecordScreenPressed = reach("Record Screen button pressed", call(&Callbacks::onRecordScreenPressed));
  actions.onRecordAudioPressed = reach("Record Audio button pressed", call(&Callbacks::onRecordAudioPressed));
  actions.onDismissPressed = reach("Dismiss button pressed", [](MeetingDetectionHUD& panel) {
    panel.hide();
    if (panel.callbacks_.onDismissPressed) panel.callbacks_.onDismissPressed();
  });
  actions.onOpenApp = reach("Open app pressed", call(&Callbacks::onOpenApp));
  actions.onTurnOffNotifications = [weak](const QString& name) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Turn off notifications for ") + name);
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
  view_ = std::make_unique<MeetingDetectionHUDView>(currentAppName_, viewActions());
  if (!window_) return;
  window_->build(view_.get());
  const QSize fitting = window_->sizeHint();
  window_->resize(std::max(fitting.width(), kMinimumWidth), std::max(fitting.height(), kMinimumHeight));
}

void MeetingDetectionHUD::show(const QString& appName) {
  currentAppName_ = appName;
  updateContentView();
  positionTopRight();
  if (!window_) return;
  static QSoundEffect* hero = [] {
    auto* effect = new QSoundEffect(qApp);
    effect->setSource(QUrl::fromLocalFile(heroSoundFile()));
    return effect;
  }();
  hero->play();
  window_->fadeIn();
  view_->startDismissTimer();
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Showing for app: ") + appName);
}

void MeetingDetectionHUD::hide() {
  savePosition();
  if (view_) view_->stopDismissTimer();
  if (window_) window_->fadeOut(false);
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Hiding"));
}

void MeetingDetectionHUD::close() {
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Close requested"));
  hide();
  if (callbacks_.onDismissPressed) callbacks_.onDismissPressed();
}

void MeetingDetectionHUD::positionTopRight() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !window_) {
    consoleLine(QStringLiteral("❌ MeetingDetectionHUD: Could not get main screen"));
    return;
  }
  const QRect visible = screen->availableGeometry();
  const QSize size = window_->size();
  window_->move(visible.x() + visible.width() - size.width() - kEdgeMargin, visible.y() + kEdgeMargin);
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Positioned at top-right: ") +
              rectText(toScreenSpace(QRectF(window_->geometry()))));
}

void MeetingDetectionHUD::savePosition() {
  if (!window_) return;
  settings_.setValue(QString::fromLatin1(kPositionKey), rectText(toScreenSpace(QRectF(window_->geometry()))));
}

void MeetingDetectionHUD::restorePosition() {
  const QRectF stored = rectFromText(settings_.string(QString::fromLatin1(kPositionKey)).value_or(QString()));
  if (stored.isEmpty() || !window_) {
    positionTopRight();
    return;
  }
  window_->setGeometry(fromScreenSpace(stored).toRect());
  consoleLine(QStringLiteral("🎯 MeetingDetectionHUD: Position restored: ") + rectText(stored));
}

}  // namespace runner
