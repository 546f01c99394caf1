#pragma once

#include <QCoroTask>

class QWidget;

namespace app {

class UrlLauncher;

// The desktop modal that asks, before the first recording, for the one-time
// agreement that recordings go to outside AI services; AiConsentService
// keeps the answer.
class AiConsentDialog {
 public:
  // True when consent was given before or is given now.
  static QCoro::Task<bool> showConsentIfNeeded(QWidget* context);

  // Where "View Privacy Policy" opens; nullptr restores the system browser.
  static void setUrlLauncher(UrlLauncher* launcher);
};

}  // namespace app
