/*
 * Tells waiting code when the library window has painted for the first time in the process, or
 * that its deadline passed first. An event filter on the screen notices the paint, sets a
 * process-wide flag and queues the waiters for a later event-loop turn. Each waiter also has a
 * timer, and both ways end in runWaiter.
 */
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

struct FrameWaiter {
  std::function<void()> callback;
  ClockTimer deadline;
};

struct FirstFrameState {
  bool painted = false;
  std::list<std::shared_ptr<FrameWaiter>> waiters;
};

FirstFrameState& firstFrameState() {
  static FirstFrameState instance;
  return instance;
}

// Runs a waiter once, whichever of the frame and its deadline comes first.
void runWaiter(const std::shared_ptr<FrameWaiter>& waiter) {
  firstFrameState().waiters.remove(waiter);
  waiter->deadline.cancel();
  // The callback is cleared before it is called, so a second arrival while it runs finds nothing
  // to do.
  if (waiter->callback) std::exchange(waiter->callback, nullptr)();
}

class FirstPaintWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    watched->removeEventFilter(this);
    // Deletion is deferred because the object is still inside its own event filter.
    deleteLater();
    if (firstFrameState().painted) return false;
    firstFrameState().painted = true;
    static const Logger log(QStringLiteral("Main"));
    log.info(QStringLiteral("🖼️ First library frame"));
    // The turn after the paint: the frame reaches the screen first.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          // Iterates over a copy, since runWaiter removes entries from the shared list.
          const auto waiters = firstFrameState().waiters;
          for (const auto& waiter : waiters) runWaiter(waiter);
        },
        Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void FirstLibraryFrame::watch(QWidget& screen) {
  if (!firstFrameState().painted) screen.installEventFilter(new FirstPaintWatch(&screen));
}

bool FirstLibraryFrame::painted() { return firstFrameState().painted; }

void FirstLibraryFrame::whenPainted(std::chrono::milliseconds deadline, std::function<void()> callback) {
  if (firstFrameState().painted) {
    callback();
    return;
  }
  auto waiter = std::make_shared<FrameWaiter>(FrameWaiter{std::move(callback), {}});
  firstFrameState().waiters.push_back(waiter);
  // The waiter owns its timer, so a strong reference in the timer's callback would form a cycle.
  std::weak_ptr<FrameWaiter> weak = waiter;
  waiter->deadline = Clock::current().singleShot(deadline, [weak] {
    if (auto held = weak.lock()) runWaiter(held);
  });
}

}  // namespace app
