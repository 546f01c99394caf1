#pragma once

#include <QCoroTask>

namespace app {

class Preferences;

// The one-time agreement that recordings go to outside AI services, asked by
// AiConsentDialog before the first recording, kept in the store it is given.
// Only acceptance is stored.
class AiConsentService {
 public:
  static constexpr const char* kPreferenceKey = "ai_data_consent_accepted";

  explicit AiConsentService(Preferences& preferences) : preferences_(preferences) {}

  QCoro::Task<bool> hasAcceptedAiConsent() const;
  QCoro::Task<> markAiConsentAccepted();

 private:
  Preferences& preferences_;
};

}  // namespace app
