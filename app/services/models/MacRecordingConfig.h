/*
 * Carries two audio source switches and a quality name into a QVariantMap; a default-constructed
 * value asks for both sources at "high", and toMap passes on whatever quality text it holds
 * without checking it.
 */
#pragma once

#include <QString>
#include <QVariantMap>

namespace app {

// The recorder settings of one start.
struct MacRecordingConfig {
  bool includeSystemAudio = true;
  bool includeMicrophone = true;
  QString audioQuality = QStringLiteral("high");

  // {"includeSystemAudio", "includeMicrophone", "audioQuality"}.
  QVariantMap toMap() const {
    return {{QStringLiteral("includeSystemAudio"), includeSystemAudio},
            {QStringLiteral("includeMicrophone"), includeMicrophone},
            {QStringLiteral("audioQuality"), audioQuality}};
  }

  friend bool operator==(const MacRecordingConfig&, const MacRecordingConfig&) = default;
};

}  // namespace app
