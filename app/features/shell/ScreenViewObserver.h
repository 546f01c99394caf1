#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace app {

class AppNavigator;

// Reports each page the root navigator comes to show as a screen view: the
// pushed page, the page that replaced the stack, or the page a pop uncovered.
// Dialogs and sheets are no pages of the navigator and are not reported.
class ScreenViewObserver : public QObject {
  Q_OBJECT

 public:
  using TrackScreen = std::function<void(const QString& name)>;

  // An empty `track` reports nothing.
  ScreenViewObserver(AppNavigator& navigator, TrackScreen track);

  // The route's name when it has one (an empty name too); else the class name
  // of the page ("AuthScreen"); else "Unknown Screen".
  static QString screenName(const QString& routeName, const QWidget* page);

 private:
  void onStackChanged();

  AppNavigator& navigator_;
  TrackScreen track_;
  QPointer<QWidget> lastPage_;
  QString lastName_;
};

}  // namespace app
