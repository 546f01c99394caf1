#pragma once

#include "features/settings/SettingsHostServices.h"
#include "features/settings/SettingsRouteStack.h"

#include <QVariantMap>

namespace app {

// The sub-screens of the settings routes, the same for both hosts. A route
// whose holder or screen is missing opens a plain page with its title.
struct SettingsPages {
  // `wide`: the sidebar variant, without a header of its own.
  static QWidget* make(const QString& name, const QVariantMap& arguments, const SettingsHostServices& services,
                       bool wide, SettingsRouteStack::Key key);
  // The plain page of a route whose screen is not built yet.
  static QWidget* placeholder(const QString& title, bool wide, std::function<void()> onBack);
};

}  // namespace app
