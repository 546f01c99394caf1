#pragma once

#include "services/RequestStatus.h"

#include <QObject>

namespace app {

// What the link router reads and sets of the signed-in state.
class LinkSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The initial-data load's status.
  virtual RequestStatus status() const = 0;
  // True while an access token is held: a session exists.
  virtual bool hasSession() const = 0;
  // While set, the sign-in screen skips its onboarding sheet.
  virtual void setDeepLinkProcessing(bool processing) = 0;

 signals:
  void changed();
};

}  // namespace app
