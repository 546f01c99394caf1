#pragma once

#include "widgets/Glyph.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace app {

class ProgressRing;
class SettingsProvider;
class SettingsSwitch;

// The push and e-mail toggles. Each row shows an indicator until the holder
// has read them, then a switch that is inert while its own change is in
// flight; the values and every request are the holder's.
class NotificationsSection : public QWidget {
  Q_OBJECT

 public:
  NotificationsSection(SettingsProvider& settings, bool dark, bool desktop, QWidget* parent = nullptr);

  SettingsSwitch* pushSwitch() const { return pushSwitch_; }
  SettingsSwitch* emailSwitch() const { return emailSwitch_; }
  bool showsIndicators() const;

 private:
  void refresh();
  // The rows' texts and icons follow the theme once it changes.
  void applyTheme();

  SettingsProvider& settings_;
  SettingsSwitch* pushSwitch_ = nullptr;
  SettingsSwitch* emailSwitch_ = nullptr;
  ProgressRing* pushIndicator_ = nullptr;
  ProgressRing* emailIndicator_ = nullptr;
  struct Texts {
    QLabel* icon;
    Glyph glyph;
    QLabel* title;
    QLabel* subtitle;
  };
  QList<Texts> texts_;
};

}  // namespace app
