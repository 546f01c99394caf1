#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace app {

// The named routes of the settings hosts' navigators and the title the
// panel's header shows for each. "/" is the settings list; a name outside
// the table opens the list as well.
struct SettingsRoutes {
  static constexpr const char* kRoot = "/";
  struct Route {
    QString name;
    QString title;
  };
  static const QList<Route>& table();
  // The panel header's title of a sub-screen route; none for "/" and unknown names.
  static std::optional<QString> titleFor(const QString& name);
};

}  // namespace app
