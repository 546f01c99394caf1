#pragma once

#include "features/settings/SettingsHostServices.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace app {

class SettingsFade;
class SettingsListPage;
class SettingsRouteStack;

// The settings host of narrow windows (the "/user_profile" page): a
// "Settings" header over the settings list, and the settings pages on the
// sheet's own navigator (the sheet key). The header takes a tint and a
// separator once the list has scrolled.
class UserDetailsScreen : public QWidget {
  Q_OBJECT

 public:
  // `onBack` leaves the page (none: no back control, the sheet closes by its own means).
  UserDetailsScreen(SettingsHostServices services, std::function<void()> onBack = {}, QWidget* parent = nullptr);
  ~UserDetailsScreen() override;

  // The user's display name, or "Unknown" when nobody is signed in.
  static QString userName(const SettingsProvider* settings);
  // The name the Profile row shows.
  QString shownName() const;
  bool isScrolled() const { return scrolled_; }
  QString version() const { return version_; }
  SettingsRouteStack* navigator() const { return stack_; }
  SettingsListPage* listPage() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  SettingsHostServices services_;
  SettingsRouteStack* stack_ = nullptr;
  SettingsFade* fade_ = nullptr;
  QPointer<SettingsListPage> list_;
  bool scrolled_ = false;
  bool desktop_ = false;
  QString version_ = QStringLiteral("Unknown");
};

}  // namespace app
