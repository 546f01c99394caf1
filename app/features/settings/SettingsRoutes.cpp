/*
 * Keeps a fixed list of settings sub-screen names with their header titles and looks a title up by
 * exact, case-sensitive comparison.
 */
#include "features/settings/SettingsRoutes.h"

namespace app {

const QList<SettingsRoutes::Route>& SettingsRoutes::table() {
  // Built on the first call and kept from then on, so callers may hold on to the returned
  // reference.
  static const QList<Route> routes = {
      {QStringLiteral("/profile"), QStringLiteral("Profile")},
      {QStringLiteral("/teams"), QStringLiteral("Teams")},
      {QStringLiteral("/transcription-language"), QStringLiteral("Transcription Language")},
      {QStringLiteral("/output-language"), QStringLiteral("Output Language")},
      {QStringLiteral("/custom-vocabulary"), QStringLiteral("Custom Vocabulary")},
      {QStringLiteral("/dictation-history"), QStringLiteral("Dictation History")},
      {QStringLiteral("/storage"), QStringLiteral("Storage")},
      {QStringLiteral("/meeting-detection"), QStringLiteral("Meeting Notifications")},
      {QStringLiteral("/my-meetings"), QStringLiteral("My Meetings")},
  };
  return routes;
}

// A title cannot be derived from its name: "/meeting-detection" gives "Meeting Notifications".
std::optional<QString> SettingsRoutes::titleFor(const QString& name) {
  for (const Route& route : table()) {
    if (route.name == name) return route.title;
  }
  return std::nullopt;
}

}  // namespace app
