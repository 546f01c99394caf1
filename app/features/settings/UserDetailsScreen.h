#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace app {

class AppState;
class SettingsProvider;

// The full settings screen of a narrow window (the "/user_profile" route).
// A stand-in until the settings screens are built: a "Settings" toolbar
// whose back button leaves the screen, and the signed-in user's name, kept
// up to date while the session or the settings change.
class UserDetailsScreen : public QWidget {
  Q_OBJECT

 public:
  // `onBack` leaves the screen; either holder may be null.
  UserDetailsScreen(const SettingsProvider* settings, const AppState* appState, std::function<void()> onBack,
                    QWidget* parent = nullptr);

  // The user's display name, or "Unknown" when nobody is signed in.
  static QString userName(const SettingsProvider* settings);
  QString shownName() const;

 private:
  void refresh();

  const SettingsProvider* settings_;
  QLabel* name_ = nullptr;
};

}  // namespace app
