#pragma once

#include "features/settings/SettingsHostServices.h"
#include "features/settings/SettingsRouteStack.h"

#include <QCoroTask>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace app {

class OptionItem;

// The settings list, the root page of both hosts: Account (profile, team),
// Preferences (languages), Meeting Notifications, Storage and About. Rows
// push their pages on the host's navigator; the Team row waits for the team
// the selection page closes with.
class SettingsListPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    SettingsRouteStack::Key key = SettingsRouteStack::Key::desktop;
    bool desktop = true;  // the sections' compact look and the panel's navigator
    bool dark = false;
    int sideMargin = 24;
    int headingInset = 0;
  };

  SettingsListPage(const SettingsHostServices& services, Options options, QWidget* parent = nullptr);

  QScrollArea* scrollArea() const { return scroll_; }
  // "Unknown" until the host has read it; the About card is empty until then.
  void setVersion(const QString& version);

  // What the rows show, decided without a screen.
  static QString profileValue(const SettingsProvider* settings);
  static QString teamValue(const TeamProvider* teams);
  QString shownProfileValue() const;
  QString shownTeamValue() const;
  bool showsVersion() const;

  // The Team row's flow: "/teams" with the selected team, awaited.
  QCoro::Task<> chooseTeam();

 private:
  void addGroup(const QString& heading, QWidget* card, const char* name);
  void refresh();

  const SettingsHostServices& services_;
  Options options_;
  QScrollArea* scroll_;
  QVBoxLayout* list_;
  OptionItem* profileRow_ = nullptr;
  OptionItem* teamRow_ = nullptr;
  QWidget* aboutCard_ = nullptr;
  OptionItem* versionRow_ = nullptr;
};

}  // namespace app
