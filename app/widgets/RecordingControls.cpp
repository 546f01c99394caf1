/*
 * Lays out three round buttons in a centred row and turns their clicks into the owner's callbacks.
 * Paused state, pulse and theme changes all go through one refresh that sets the look of every
 * button again. Pause and stop call straight out and change nothing here, so the owner has to
 * report the new state through setPaused. Cancel first opens a dialog and waits for its answer in
 * a coroutine.
 */
#include "widgets/RecordingControls.h"

#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace app {
namespace {

using Metrics = Theme::Recording;

// A round button: a disc with a centred glyph, optionally with a shadow.
class DiscButton : public QAbstractButton {
 public:
  DiscButton(int diameter, bool shadow, QWidget* parent)
      : QAbstractButton(parent), diameter_(diameter), shadow_(shadow) {
    setCursor(Qt::PointingHandCursor);
    // The size is fixed once, from the diameter and the shadow margins at construction; later
    // theme changes recolour the shadow but do not resize the button.
    setFixedSize(sizeHint());
  }

  void setLook(Glyph glyph, int glyphSize, qreal scale, const QColor& disc, const QColor& tint) {
    glyph_ = glyph;
    glyphSize_ = glyphSize;
    scale_ = scale;
    disc_ = disc;
    tint_ = tint;
    update();
  }

  QSize sizeHint() const override {
    // A button with a shadow is larger than its disc by the margins, since a widget cannot paint
    // outside its own rectangle.
    const QMargins m = shadow_ ? shadowSpec().margins() : QMargins();
    return QSize(diameter_, diameter_).grownBy(m);
  }

 protected:
  bool hitButton(const QPoint& pos) const override {
    // Only the disc takes clicks. The corners and the shadow margin lie farther from the centre
    // than the radius and are ignored.
    return QLineF(discRect().center(), pos).length() <= diameter_ / 2.0;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = discRect();
    if (shadow_) shadowSpec().paint(p, disc, diameter_ / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(disc_);
    p.drawEllipse(disc);
    // The scale changes the glyph and not the disc: a glyph of 24 at scale 0.9 is 21.6, drawn at
    // 22. The lower bound keeps a scale near zero from giving an empty size.
    const int size = qMax(1, qRound(glyphSize_ * scale_));
    paintGlyph(p, glyph_, disc, size, tint_);
  }

 private:
  static SoftShadow shadowSpec() {
    return {ThemeController::current().colors.recordingStopShadow, Metrics::shadowBlur,
            QPointF(0, Metrics::shadowOffsetY)};
  }
  QRectF discRect() const {
    // Must use the same margins as sizeHint, or the disc would sit off centre and its shadow would
    // be cut off.
    const QMargins m = shadow_ ? shadowSpec().margins() : QMargins();
    return QRectF(m.left(), m.top(), diameter_, diameter_);
  }

  int diameter_;
  bool shadow_;
  Glyph glyph_ = Glyph::stop;
  int glyphSize_ = 0;
  qreal scale_ = 1;
  QColor disc_;
  QColor tint_;
};

}  // namespace

RecordingControls::RecordingControls(Texts texts, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)) {
  setObjectName(QStringLiteral("recordingControls"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The stop button's shadow margin is part of its gap to the neighbours.
  auto* pause = new DiscButton(Metrics::sideDisc, false, this);
  auto* stop = new DiscButton(Metrics::stopDisc, true, this);
  auto* cancel = new DiscButton(Metrics::sideDisc, false, this);
  pauseResume_ = pause;
  stop_ = stop;
  cancel_ = cancel;
  pauseResume_->setObjectName(QStringLiteral("recordingPauseResume"));
  stop_->setObjectName(QStringLiteral("recordingStop"));
  cancel_->setObjectName(QStringLiteral("recordingCancel"));
  // The margins are equal left and right, so half the extra width is the shadow on one side. With
  // a gap of 24 and a shadow of 10 the row spacing is 14, and the discs still stand 24 apart; a
  // shadow wider than the gap gives spacing 0.
  const int stopShadow = (stop->sizeHint().width() - Metrics::stopDisc) / 2;
  row->setSpacing(qMax(0, Metrics::gap - stopShadow));
  row->addStretch(1);
  row->addWidget(pause);
  row->addWidget(stop);
  row->addWidget(cancel);
  row->addStretch(1);

  connect(pauseResume_, &QAbstractButton::clicked, this, [this] {
    if (onPauseResume_) onPauseResume_();
  });
  connect(stop_, &QAbstractButton::clicked, this, [this] {
    if (onStop_) onStop_();
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { confirmCancel(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(); });
  refresh();
}

void RecordingControls::setPaused(bool paused) {
  paused_ = paused;
  refresh();
}

void RecordingControls::setPulse(qreal pulse) {
  pulse_ = pulse;
  refresh();
}

void RecordingControls::refresh() {
  const Theme::Colors& c = ThemeController::current().colors;
  // The header knows only QAbstractButton because DiscButton is local to this file. The casts hold
  // as long as the constructor puts nothing but DiscButtons into these three members.
  auto* pause = static_cast<DiscButton*>(pauseResume_);
  if (paused_) {
    pause->setLook(Glyph::play, Metrics::pauseGlyph, 1, c.recordingResumeDisc, c.recordingResumeGlyph);
  } else {
    pause->setLook(Glyph::pause, Metrics::pauseGlyph, 1, c.recordingNeutralDisc,
                   c.recordingNeutralGlyph);
  }
  // stopGlyphScale() is 1 while paused, so a pulse set during a pause is stored but shows only
  // after resuming.
  static_cast<DiscButton*>(stop_)->setLook(Glyph::stop, Metrics::stopGlyph, stopGlyphScale(),
                                           c.recordingStopDisc, c.recordingStopGlyph);
  static_cast<DiscButton*>(cancel_)->setLook(Glyph::close, Metrics::cancelGlyph, 1,
                                             c.recordingNeutralDisc, c.recordingNeutralGlyph);
}

QCoro::Task<> RecordingControls::confirmCancel() {
  // The controls can be destroyed while the dialog is open, so this guarded pointer is checked
  // after the wait and before any member is read.
  QPointer<RecordingControls> self(this);
  auto* message = new QLabel(texts_.cancelMessage);
  message->setObjectName(QStringLiteral("recordingCancelMessage"));
  message->setWordWrap(true);
  message->setFont(Theme::font(Theme::Modal::bodyTextSize));
  auto* keep = new DesktopModalActionButton(texts_.keepText);
  keep->setObjectName(QStringLiteral("recordingCancelKeep"));
  // Each button closes the dialog it sits in with its own answer: false keeps the recording, true
  // discards it.
  keep->setOnPressed([keep] { DialogRoute::pop(keep, false); });
  auto* discard = new DesktopModalActionButton(texts_.discardText);
  discard->setObjectName(QStringLiteral("recordingCancelDiscard"));
  discard->setDestructive(true);
  discard->setOnPressed([discard] { DialogRoute::pop(discard, true); });

  const QString title = texts_.cancelTitle;
  const QList<QWidget*> actions{keep, discard};
  auto shown = DesktopModal::show(this, title, message, actions);
  const QVariant answer = co_await shown;
  if (!self) co_return;
  // A dialog that ends without a value counts as keep; only an explicit true reaches the callback.
  if (answer.isValid() && answer.toBool() && onCancel_) onCancel_();
}

}  // namespace app
