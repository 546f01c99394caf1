#pragma once

#include <QColor>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace app {

class DialogRoute;
class PanelModal;

// The height fractions of a sheet in a phone-style presentation.
struct SheetFractions {
  qreal defaultHeight = 0.7;
  qreal minHeight = 0.2;
  qreal maxHeight = 0.8;
};

// The app's one modal sheet. On the desktop it is the centred PanelModal
// (titled card, close dot, scrolling body) on a DialogRoute; the height
// fractions only serve a phone-style presentation and are kept for callers
// that pass them. Every feature's sheet is one of these.
class StretchyBottomSheet : public QWidget {
  Q_OBJECT

 public:
  using Fractions = SheetFractions;

  // The sheet takes `child`. The close dot runs `onClose`; without one it closes the route.
  StretchyBottomSheet(const QString& title, QWidget* child, std::function<void()> onClose, Fractions fractions = {},
                      QWidget* parent = nullptr);

  // Opens the sheet over `context`'s window on a 50 % black barrier that
  // closes it, without running onClose, when clicked. Resolves to the value
  // the sheet was closed with (invalid: none).
  static QCoro::Task<QVariant> show(QWidget* context, QWidget* child, QString title, std::function<void()> onClose,
                                    Fractions fractions = {});
  // Opens without waiting; the caller keeps the route to close it.
  static DialogRoute* push(QWidget* context, QWidget* child, QString title, std::function<void()> onClose,
                           Fractions fractions = {});
  static QColor barrierColor();

  const Fractions& fractions() const { return fractions_; }
  PanelModal* modal() const { return modal_; }
  QSize sizeHint() const override;

 private:
  PanelModal* modal_;
  Fractions fractions_;
};

}  // namespace app
