#pragma once

#include <QCoroTask>

class QWidget;

namespace app {

class UrlLauncher;

// The one-time agreement that recordings go to outside AI services, asked in
// a desktop modal before the first recording. Only acceptance is stored.
class AiConsentService {
 public:
  static constexpr const char* kPreferenceKey = "ai_data_consent_accepted";

  static QCoro::Task<bool> hasAcceptedAiConsent();
  static QCoro::Task<> markAiConsentAccepted();
  // True when consent was given before or is given now.
  static QCoro::Task<bool> showConsentIfNeeded(QWidget* context);

  // Where "View Privacy Policy" opens; nullptr restores the system browser.
  static void setUrlLauncher(UrlLauncher* launcher);
};

}  // namespace app
