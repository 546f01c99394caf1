#include "features/shell/FirstLibraryFrame.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <list>
#include <memory>
#include <utility>

namespace app {
namespace {

struct Waiter {
  std::function<void()> callback;
  ClockTimer deadline;
};

struct State {
  bool painted = false;
  std::list<std::shared_ptr<Waiter>> waiters;
};

State& state() {
  static State instance;
  return instance;
}

// Runs a waiter once, whichever of the frame and its deadline comes first.
void run(const std::shared_ptr<Waiter>& waiter) {
  state().waiters.remove(waiter);
  waiter->deadline.cancel();
  if (waiter->callback) std::exchange(waiter->callback, nullptr)();
}

class PaintWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    watched->removeEventFilter(this);
    deleteLater();
    if (state().painted) return false;
    state().painted = true;
    static const Logger log(QStringLiteral("Main"));
    log.info(QStringLiteral("🖼️ First library frame"));
    // The turn after the paint: the frame reaches the screen first.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          const auto waiters = state().waiters;
          for (const auto& waiter : waiters) run(waiter);
        },
        Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void FirstLibraryFrame::watch(QWidget& screen) {
  if (!state().painted) screen.installEventFilter(new PaintWatch(&screen));
}

bool FirstLibraryFrame::painted() { return state().painted; }

void FirstLibraryFrame::whenPainted(std::chrono::milliseconds deadline, std::function<void()> callback) {
  if (state().painted) {
    callback();
    return;
  }
  auto waiter = std::make_shared<Waiter>(Waiter{std::move(callback), {}});
  state().waiters.push_back(waiter);
  std::weak_ptr<Waiter> weak = waiter;
  waiter->deadline = Clock::current().singleShot(deadline, [weak] {
    if (auto held = weak.lock()) run(held);
  });
}

}  // namespace app
