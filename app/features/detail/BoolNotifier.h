#pragma once

#include <QObject>

namespace app {

// A boolean that tells its listeners when it changes (and only then).
class BoolNotifier : public QObject {
  Q_OBJECT

 public:
  explicit BoolNotifier(bool value = false, QObject* parent = nullptr) : QObject(parent), value_(value) {}

  bool value() const { return value_; }
  void setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value_);
  }

 signals:
  void changed(bool value);

 private:
  bool value_;
};

}  // namespace app
