#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace app {

// Said when nothing on this computer could open a page, a mail or a meeting:
// what did not open, and its address, selectable, with a "Copy Address"
// button. The parts are named "unopenedAddressText" and "copyAddressButton".
class UnopenedAddressNotice {
 public:
  // `what` names the thing ("the privacy policy"); resolves when closed.
  static QCoro::Task<> show(QWidget* context, const QString& what, const QString& address);
  // The sentence the notice shows.
  static QString message(const QString& what);
};

}  // namespace app
