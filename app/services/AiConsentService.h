#pragma once

#include <QCoroTask>

namespace app {

// The one-time agreement that recordings go to outside AI services, asked by
// AiConsentDialog before the first recording. Only acceptance is stored.
class AiConsentService {
 public:
  static constexpr const char* kPreferenceKey = "ai_data_consent_accepted";

  static QCoro::Task<bool> hasAcceptedAiConsent();
  static QCoro::Task<> markAiConsentAccepted();
};

}  // namespace app
