#pragma once

#include <QObject>

#include <chrono>

namespace app {

// The playback position (microseconds) that the transcript, segment rows and
// chapters follow; changed() only on a real change. Thread: UI.
class PositionNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  std::chrono::microseconds value() const { return value_; }
  void setValue(std::chrono::microseconds value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value_);
  }

 signals:
  void changed(std::chrono::microseconds value);

 private:
  std::chrono::microseconds value_{0};
};

}  // namespace app
