#pragma once

#include <QString>

#include <optional>

namespace app {

// A feature flag, used like an enumeration (FeatureFlagKey::featureMeetingDetection);
// each is the user tag of its key.
class FeatureFlagKey {
 public:
  enum Kind { featureSkipOnboardingSurvey, featureMeetingDetection, featureCalendarEventNotifications };

  constexpr FeatureFlagKey(Kind kind) : kind_(kind) {}  // NOLINT: converts like an enum value
  constexpr Kind kind() const { return kind_; }

  QString key() const {
    switch (kind_) {
      case featureSkipOnboardingSurvey: return QStringLiteral("feature_skip_onboarding_survey");
      case featureMeetingDetection: return QStringLiteral("feature_meeting_detection");
      case featureCalendarEventNotifications: return QStringLiteral("feature_calendar_event_notifications");
    }
    return QString();
  }

  // The value fixed in the build, consulted before anything else.
  std::optional<bool> overrideValue() const {
    if (kind_ == featureMeetingDetection) return false;
    return std::nullopt;
  }

  friend constexpr bool operator==(FeatureFlagKey a, FeatureFlagKey b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

}  // namespace app
