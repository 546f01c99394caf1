/*
 * Draws the dictation panel and turns a click into a close request to the provider. What it shows,
 * clock or "Processing...", is read from the provider at paint time, while the host's channel
 * calls only start or stop the pulse. Repaints come from the provider's changed signal and from
 * the ticks of the fade and the pulse. The provider is held weakly, so the panel still paints
 * after it has gone.
 */
#include "features/dictation_hud/DictationHUD.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation_hud/DictationHudMetrics.h"
#include "features/voice_recorder/RecordingTimer.h"
#include "theme.h"
#include "widgets/Glyph.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QPainter>

#include <cmath>

namespace app {
namespace {

using Metrics = DictationHudMetrics::DictationHud;

SoftShadow shadow() {
  return {ThemeController::current().colors.hudShadow, Metrics::shadowBlur, QPointF(0, Metrics::shadowOffsetY)};
}

}  // namespace

DictationHUD::DictationHUD(DictationProvider& dictation, const engine::BinaryMessenger::Endpoint& messenger,
                           QWidget* parent)
    : QAbstractButton(parent),
      dictation_(&dictation),
      messenger_(&messenger),
      fade_(Metrics::fadeMs),
      pulse_(Metrics::pulseMs, Metrics::pulseFrom, Metrics::pulseTo) {
  setObjectName(QStringLiteral("dictationHud"));
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  // The callbacks below can be called after the panel is destroyed, so they hold this guarded
  // pointer and test it first.
  QPointer<DictationHUD> self(this);
  fade_.setOnTick([self] {
    if (self) self->update();
  });
  pulse_.setOnTick([self] {
    if (self) self->update();
  });
  connect(&dictation, &DictationProvider::changed, this, qOverload<>(&QWidget::update));
  // The click changes nothing in the panel itself; a new look comes with the provider's next
  // changed signal.
  connect(this, &QAbstractButton::clicked, this, [self] {
    if (self && self->dictation_) self->dictation_->handleHUDClose();
  });
  // The mark pulses from the start, before the host has sent any call.
  pulse_.repeatBackAndForth();
  fade_.forward();
  // The handler outlives the view: once it is gone, calls are answered all the same.
  engine::MethodChannel(*messenger_, QString::fromLatin1(engine::channels::kDictationHud))
      .setMethodCallHandler([self](const engine::MethodCall& call, const engine::MethodResult& result) {
        result.respond(self ? self->handleMethodCall(call) : engine::MethodResponse::success());
      });
}

// The tick callbacks are cleared before the animations stop, so that no tick asks a half-destroyed
// widget to repaint.
DictationHUD::~DictationHUD() {
  fade_.setOnTick({});
  fade_.stop();
  pulse_.setOnTick({});
  pulse_.stop();
}

engine::MethodResponse DictationHUD::handleMethodCall(const engine::MethodCall& call) {
  // A missing argument or one of another type counts as false, so such an update stops the pulse
  // and is still answered with success.
  const bool on = call.arguments.typeId() == QMetaType::Bool && call.arguments.toBool();
  if (call.method == QLatin1String("updateRecordingState")) {
    // Both updates drive the same pulse_, so the latest call decides how it runs. Recording swings
    // back and forth for the mark's size; processing runs forward only, so the icon keeps turning
    // one way.
    on ? pulse_.repeatBackAndForth() : pulse_.stop();
  } else if (call.method == QLatin1String("updateProcessingState")) {
    on ? pulse_.repeatForward() : pulse_.stop();
  }
  // "onHUDShown", "onHUDHidden" and anything else: nothing to do.
  return engine::MethodResponse::success();
}

QString DictationHUD::formatDuration(int seconds) { return RecordingTimer::format(seconds); }

bool DictationHUD::showsProcessing() const { return dictation_ && dictation_->isProcessing(); }

// Without a provider the clock shows zero seconds.
QString DictationHUD::clockText() const { return formatDuration(dictation_ ? dictation_->recordingSeconds() : 0); }

// A quarter of the loop, 0.25, gives π/2, which paintEvent() turns into 90 degrees.
qreal DictationHUD::iconTurn() const { return pulse_.progress() * 2 * M_PI; }

qreal DictationHUD::opacity() const {
  return AnimationController::transform(AnimationController::Curve::easeOut, fade_.value());
}

// The widget is larger than the 160 × 80 box by the shadow's margins; without them the shadow
// would be cut off at the edge. paintEvent() insets the box by the same margins.
QSize DictationHUD::sizeHint() const { return QSize(Metrics::width, Metrics::height).grownBy(shadow().margins()); }

void DictationHUD::paintEvent(QPaintEvent*) {
  const Theme::Colors& c = ThemeController::current().colors;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  const QMargins m = shadow().margins();
  const QRectF box(m.left(), m.top(), Metrics::width, Metrics::height);
  shadow().paint(p, box, Metrics::radius);
  p.setPen(Qt::NoPen);
  p.setBrush(isDown() ? Theme::mix(c.hudPanel, c.hudText, 0.08) : c.hudPanel);
  p.drawRoundedRect(box, Metrics::radius, Metrics::radius);

  const QRectF inner = box.adjusted(Metrics::padding, Metrics::padding, -Metrics::padding, -Metrics::padding);
  const bool processing = showsProcessing();
  const QFont font = processing ? Theme::font(Metrics::labelSize, QFont::Medium)
                                : Theme::font(Metrics::clockSize, QFont::DemiBold);
  const QString text = processing ? QStringLiteral("Processing...") : clockText();
  const qreal textHeight = QFontMetricsF(font).height();
  const int figure = processing ? Metrics::icon : Metrics::mark;
  // Figure, gap and text are centred as one block. With a text height of 16 the block is 24 + 8 +
  // 16 = 48, exactly the inner height of 80 - 2 × 16; a taller font reaches equally into the
  // padding above and below.
  const qreal top = inner.center().y() - (figure + Metrics::gap + textHeight) / 2;
  // Processing: the icon above its text; recording: the clock above the mark.
  const qreal figureTop = processing ? top : top + textHeight + Metrics::gap;
  const qreal textTop = processing ? top + figure + Metrics::gap : top;
  const QRectF figureBox(inner.center().x() - figure / 2.0, figureTop, figure, figure);
  const QRectF textBox(inner.left(), textTop, inner.width(), textHeight);
  p.save();
  // With the origin at the figure's centre, turning and scaling leave it in place.
  p.translate(figureBox.center());
  if (processing) {
    p.rotate(iconTurn() * 180 / M_PI);
    paintGlyph(p, Glyph::refresh, QRectF(-figure / 2.0, -figure / 2.0, figure, figure), figure, c.hudSyncIcon);
  } else {
    // Scaling does not move the layout: at 1.2 the 24-pixel mark is 28.8 wide, 2.4 more on each
    // side, which stays within the gap of 8.
    p.scale(markScale(), markScale());
    p.setBrush(c.hudMark);
    p.drawRoundedRect(QRectF(-figure / 2.0, -figure / 2.0, figure, figure), Metrics::markRadius, Metrics::markRadius);
  }
  // Undoes the turn or scale before the text is drawn, which must stay upright and at its own
  // size.
  p.restore();
  p.setPen(c.hudText);
  p.setFont(font);
  p.drawText(textBox, Qt::AlignCenter, text);
}

}  // namespace app
