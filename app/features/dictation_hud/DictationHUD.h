#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodCall.h"
#include "engine/MethodResponse.h"
#include "widgets/AnimationController.h"
#include "widgets/PulseAnimation.h"

#include <QAbstractButton>
#include <QPointer>

namespace app {

class DictationProvider;

// The in-engine dictation panel: a 160 × 80 box with the dictation clock and
// a pulsing red mark, or a turning sync icon over "Processing...". A click
// stops the dictation (handleHUDClose). The host orders it on
// "io.vantrel.app/dictation_hud"; every call is answered with nothing. Not
// the runner's own panel (runner::DictationHUD). UI thread only.
class DictationHUD : public QAbstractButton {
  Q_OBJECT

 public:
  DictationHUD(DictationProvider& dictation, const engine::BinaryMessenger::Endpoint& messenger,
               QWidget* parent = nullptr);
  ~DictationHUD() override;

  // One call of the host; unknown methods change nothing.
  engine::MethodResponse handleMethodCall(const engine::MethodCall& call);
  // MM:SS, the sheets' clock rule.
  static QString formatDuration(int seconds);

  // What the panel shows now.
  bool showsProcessing() const;
  QString clockText() const;
  qreal markScale() const { return pulse_.value(); }
  // Radians: one turn per loop of the pulse.
  qreal iconTurn() const;
  qreal opacity() const;
  const PulseAnimation& pulse() const { return pulse_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<DictationProvider> dictation_;
  const engine::BinaryMessenger::Endpoint* messenger_;
  AnimationController fade_;
  PulseAnimation pulse_;
};

}  // namespace app
