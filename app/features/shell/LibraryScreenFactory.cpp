/*
 * Builds the library window through a replaceable factory, with a built-in screen when none is
 * set. Each window gets an event filter, and a flag shared by all filters lets only the first
 * paint of the process be logged.
 */
#include "features/shell/LibraryScreenFactory.h"

#include "features/shell/StandInLibraryScreen.h"
#include "utils/Logger.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace app {

namespace {
// A function-local static is constructed on first use, so setFactory works however early it is
// called.
LibraryScreenFactory::Factory& factory() {
  static LibraryScreenFactory::Factory f;
  return f;
}
}  // namespace

void LibraryScreenFactory::setFactory(Factory f) { factory() = std::move(f); }

namespace {

// Logs the first frame the library window paints in this process, for the
// start-up timing.
class FirstFrameLog : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !logged()) {
      logged() = true;
      static const Logger log(QStringLiteral("Main"));
      log.info(QStringLiteral("🖼️ First library frame"));
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  static bool& logged() {
    static bool once = false;
    return once;
  }
};

}  // namespace

QWidget* LibraryScreenFactory::create(const AppProviders& providers) {
  QWidget* screen = factory() ? factory()(providers) : new StandInLibraryScreen(providers);
  // The filter is a child of the screen, so one that never logs goes away with it.
  if (screen) screen->installEventFilter(new FirstFrameLog(screen));
  return screen;
}

}  // namespace app
