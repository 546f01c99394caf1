/*
 * Reads and writes one boolean preference; a missing entry counts as not accepted, and neither
 * method ever suspends.
 */
#include "services/AiConsentService.h"

#include "services/Preferences.h"

namespace app {

QCoro::Task<bool> AiConsentService::hasAcceptedAiConsent() const {
  co_return preferences_.getBool(QString::fromLatin1(kPreferenceKey)).value_or(false);
}

QCoro::Task<> AiConsentService::markAiConsentAccepted() {
  preferences_.setBool(QString::fromLatin1(kPreferenceKey), true);
  co_return;
}

}  // namespace app
