#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace app {

// The app's titled panel for secondary content. On the desktop it is always
// the centred MacOSModal; the height fractions only serve a phone-style
// presentation.
class StretchyBottomSheet : public QWidget {
  Q_OBJECT

 public:
  struct Fractions {
    qreal defaultHeight = 0.7;
    qreal minHeight = 0.2;
    qreal maxHeight = 0.8;
  };

  // The sheet takes `child`.
  StretchyBottomSheet(const QString& title, QWidget* child, std::function<void()> onClose, Fractions fractions,
                      QWidget* parent = nullptr);

  // Opens the panel over `context`'s window on a 50 % black barrier that
  // closes it, without running onClose, when clicked. Resolves to the value
  // the panel was closed with (invalid: none).
  static QCoro::Task<QVariant> show(QWidget* context, QWidget* child, QString title, std::function<void()> onClose,
                                    Fractions fractions);
  // With the default fractions.
  static QCoro::Task<QVariant> show(QWidget* context, QWidget* child, QString title, std::function<void()> onClose);
  static QColor barrierColor();

  const Fractions& fractions() const { return fractions_; }
  QSize sizeHint() const override;

 private:
  QWidget* modal_;
  Fractions fractions_;
};

}  // namespace app
