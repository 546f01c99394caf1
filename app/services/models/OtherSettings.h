#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// Further recorder settings; only read to check the shape of the initial data.
struct OtherSettings {
  QString webhookUrl;
  bool hideTitleAndDescriptionDialog = false;
  QString formatProfile;
  bool generatePublicUrl = false;
  bool emailAlerts = false;
  std::optional<QString> defaultTranscriptionLanguage;

  static OtherSettings fromJson(const QJsonObject& json);
};

}  // namespace app
