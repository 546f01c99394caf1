#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QAbstractButton;

namespace app {

// Pause or resume, stop and cancel of the phone-style recorder and dictation
// sheets. Cancel asks first; only "discard" runs onCancel.
class RecordingControls : public QWidget {
  Q_OBJECT

 public:
  struct Texts {
    QString cancelTitle;
    QString cancelMessage;
    QString keepText;
    QString discardText;
  };

  RecordingControls(Texts texts, QWidget* parent = nullptr);

  void setPaused(bool paused);
  bool isPaused() const { return paused_; }
  // The stop button's scale while recording (the caller animates it).
  void setPulse(qreal pulse);
  qreal stopGlyphScale() const { return paused_ ? 1.0 : pulse_; }

  void setOnPauseResume(std::function<void()> callback) { onPauseResume_ = std::move(callback); }
  void setOnStop(std::function<void()> callback) { onStop_ = std::move(callback); }
  void setOnCancel(std::function<void()> callback) { onCancel_ = std::move(callback); }

  QAbstractButton* pauseResumeButton() const { return pauseResume_; }
  QAbstractButton* stopButton() const { return stop_; }
  QAbstractButton* cancelButton() const { return cancel_; }

 private:
  QCoro::Task<> confirmCancel();
  void refresh();

  Texts texts_;
  bool paused_ = false;
  qreal pulse_ = 1.0;
  std::function<void()> onPauseResume_;
  std::function<void()> onStop_;
  std::function<void()> onCancel_;
  QAbstractButton* pauseResume_ = nullptr;
  QAbstractButton* stop_ = nullptr;
  QAbstractButton* cancel_ = nullptr;
};

}  // namespace app
