#pragma once

#include "services/models/RecorderSettings.h"
#include "services/models/UiSettings.h"
#include "services/models/UserSettings.h"

#include <QJsonObject>
#include <QString>

namespace app {

// The "settings" object of the initial data. The app keeps none of it; its
// required keys make an answer with an incomplete "settings" fail the read.
struct SettingsData {
  UserSettings user;
  RecorderSettings recorder;
  UiSettings ui;
  QJsonObject plugin;

  static SettingsData fromJson(const QJsonObject& json);
};

}  // namespace app
