#pragma once

#include <QObject>

#include <optional>

namespace app {

// The id of the transcript segment under the playback position; changed()
// only on a real change, so rows redraw only when the active one moves.
// Thread: UI.
class ActiveSegmentNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  std::optional<qint64> value() const { return value_; }
  void setValue(std::optional<qint64> value) {
    if (value == value_) return;
    value_ = value;
    emit changed();
  }

 signals:
  void changed();

 private:
  std::optional<qint64> value_;
};

}  // namespace app
