#pragma once

#include <QCoroTask>

class QWidget;

namespace app {

class Preferences;
class UrlLauncher;

// The desktop modal that asks, before the first recording, for the one-time
// agreement that recordings go to outside AI services; AiConsentService
// keeps the answer.
class AiConsentDialog {
 public:
  struct Services {
    Preferences& preferences;  // where the answer is kept
    UrlLauncher& browser;      // where "View Privacy Policy" opens
  };

  // True when consent was given before or is given now.
  static QCoro::Task<bool> showConsentIfNeeded(QWidget* context, Services services);
};

}  // namespace app
