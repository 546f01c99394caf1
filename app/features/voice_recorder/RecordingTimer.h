#pragma once

#include <QWidget>

class QLabel;

namespace app {

// The large MM:SS clock of the recorder and dictation sheets, with "PAUSED"
// under it while paused. A plain view of the two values. UI thread only.
class RecordingTimer : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingTimer(QWidget* parent = nullptr);

  void setState(int elapsedSeconds, bool paused);
  // Minutes with at least two digits, seconds with two: 3725 → "62:05".
  static QString format(int elapsedSeconds);

  QString text() const;
  bool showsPaused() const;

 private:
  void applyTheme();

  QLabel* clock_;
  QLabel* paused_;
};

}  // namespace app
