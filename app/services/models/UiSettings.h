#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// Interface settings; only read to check the shape of the initial data.
struct UiSettings {
  bool folderListExpanded = false;

  static UiSettings fromJson(const QJsonObject& json);
};

}  // namespace app
