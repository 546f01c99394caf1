#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace app {

// The scrolled flag of a settings screen: true while its one scrolling list
// is scrolled below the top. It follows the list's vertical offset and
// reports only changes of the flag, so scrolling on costs no rebuild.
class ScrollDetection : public QObject {
  Q_OBJECT

 public:
  explicit ScrollDetection(QObject* parent = nullptr);

  // Follows `area` (none: stop following; the flag becomes false).
  void attach(QAbstractScrollArea* area);
  bool isScrolled() const { return scrolled_; }
  // The flag for an offset; false when nothing is attached.
  static bool scrolledAt(bool attached, int offset) { return attached && offset > 0; }

 signals:
  void scrolledChanged(bool scrolled);

 private:
  void update(int offset);

  QPointer<QAbstractScrollArea> area_;
  QMetaObject::Connection following_;
  bool scrolled_ = false;
};

}  // namespace app
