#include "services/AiConsentService.h"

#include "services/Preferences.h"

namespace app {

QCoro::Task<bool> AiConsentService::hasAcceptedAiConsent() {
  co_return Preferences::shared().getBool(QString::fromLatin1(kPreferenceKey)).value_or(false);
}

QCoro::Task<> AiConsentService::markAiConsentAccepted() {
  Preferences::shared().setBool(QString::fromLatin1(kPreferenceKey), true);
  co_return;
}

}  // namespace app
