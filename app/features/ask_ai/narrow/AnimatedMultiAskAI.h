#pragma once

#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

namespace app {

// The self-running demonstration of one question over several recordings:
// three sample recordings are ticked one by one, "Find commonalities" is
// typed, and a fixed answer is written out character by character; after a
// pause it starts over. Uses no data of the user and calls no service. Every
// wait and tick is a timer on the app's Clock owned by the view, so nothing
// fires once it is gone. UI thread only.
class AnimatedMultiAskAI : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { choosing = 0, typing = 2, answering = 3 };

  // The waits of the sequence, in ms.
  static constexpr int kResetWaitMs = 800;
  static constexpr int kBeforeTickMs = 600;
  static constexpr int kAfterTickMs = 500;
  static constexpr int kTypeEveryMs = 80;
  static constexpr int kBeforeAnswerMs = 800;
  static constexpr int kRevealEveryMs = 8;
  static constexpr int kLineStartPauseMs = 100;
  static constexpr int kAfterAnswerMs = 300;
  static constexpr int kHoldMs = 3000;
  static constexpr int kCursorMs = 500;
  static constexpr int kPhaseFadeMs = 300;
  static constexpr int kTickSwitchMs = 200;
  static constexpr int kChipFadeMs = 150;

  struct Sample {
    QString id, name, date, duration;
  };
  static const std::array<Sample, 3>& samples();
  static const QString& question();
  static const QString& answer();

  // One line of the formatted answer.
  struct Line {
    enum class Kind { heading, bullet, plain, gap } kind;
    QString text;
    bool arrow = false;  // a bullet's trailing "→", in the accent colour
  };
  static QList<Line> formatLines(const QString& revealed);

  explicit AnimatedMultiAskAI(QColor accent, QWidget* parent = nullptr);
  ~AnimatedMultiAskAI() override;

  Phase phase() const { return phase_; }
  bool isSelected(int i) const { return selected_[size_t(i)]; }
  const QString& typedQuestion() const { return typed_; }
  const QString& revealedAnswer() const { return revealed_; }
  bool cursorVisible() const { return cursorVisible_; }
  // What the question bar shows while the phase is below answering: the question or the hint.
  QString barText() const;

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void startSequence();
  void selectNext(int index);
  void startTyping();
  void startAnswer();
  void revealOne();
  void onAnswerTick();
  void setPhase(Phase phase);
  void after(int ms, std::function<void()> then);

  void paintFileList(QPainter& p, const QRect& area, qreal opacity);
  void paintChips(QPainter& p, const QRect& area, qreal opacity);
  void paintAnswer(QPainter& p, const QRect& area, qreal opacity);
  void paintBar(QPainter& p, const QRect& area);
  void paintPhase(QPainter& p, Phase phase, const QRect& area, qreal opacity);

  QColor accent_;
  bool started_ = false;
  Phase phase_ = Phase::choosing;
  Phase previousPhase_ = Phase::choosing;
  std::array<bool, 3> selected_{};
  QString typed_;
  bool cursorVisible_ = true;
  QString revealed_;

  ClockTimer cursor_;
  ClockTimer step_;
  ClockTimer typing_;
  ClockTimer answer_;
  std::vector<ClockTimer> reveals_;  // at most one per 8 ms tick in a 100 ms pause

  AnimationController phaseFade_{kPhaseFadeMs};
  std::array<AnimationController, 3> ticks_{AnimationController(kTickSwitchMs), AnimationController(kTickSwitchMs),
                                            AnimationController(kTickSwitchMs)};
  AnimationController chipFade_{kChipFadeMs};
};

}  // namespace app
