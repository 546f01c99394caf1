#include "features/shell/ScreenViewObserver.h"

#include "widgets/navigation/AppNavigator.h"

#include <QWidget>

namespace app {

ScreenViewObserver::ScreenViewObserver(AppNavigator& navigator, TrackScreen track)
    : QObject(&navigator), navigator_(navigator), track_(std::move(track)) {
  connect(&navigator, &AppNavigator::stackChanged, this, &ScreenViewObserver::onStackChanged);
  onStackChanged();  // the page the navigator starts with
}

QString ScreenViewObserver::screenName(const QString& routeName, const QWidget* page) {
  if (!routeName.isNull()) return routeName;
  if (page) {
    const QString type = QString::fromLatin1(page->metaObject()->className());
    return type.mid(type.lastIndexOf(QLatin1Char(':')) + 1);
  }
  return QStringLiteral("Unknown Screen");
}

void ScreenViewObserver::onStackChanged() {
  QWidget* page = navigator_.topPage();
  const QString name = navigator_.topRoute();
  // A change that left the same page on top is no new screen.
  if (page && page == lastPage_ && name == lastName_) return;
  lastPage_ = page;
  lastName_ = name;
  if (page && track_) track_(screenName(name, page));
}

}  // namespace app
