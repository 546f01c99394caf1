#pragma once

#include <QString>

namespace app {

// Outcome of the last status-reporting settings write.
enum class SettingsStatus { idle, pending, succeeded, failed };

// "SettingsStatus.idle" and so on.
QString settingsStatusText(SettingsStatus status);

}  // namespace app
