#pragma once

#include "engine/BinaryMessenger.h"
#include "timing/ClockTimer.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <functional>

namespace engine {
class EngineView;
}

namespace runner {

// Holds the app's channel calls until the runner's services have started, so
// a call never finds a service that is not there yet. Opens once: on the
// first event-loop turn after the app paints its first frame, or at a
// deadline on the runner clock when no frame comes (the app did not load).
// Opening runs the start; once it reports that it is done (or after
// kStartWait, so a keyring prompt in it holds no call for long) the held work
// runs in the order it arrived; work that comes once open runs at once.
// Thread: main thread.
class ServiceStartGate : public QObject {
  Q_OBJECT

 public:
  // Gets a function to call once it is done; it may call it at once.
  using Start = std::function<void(std::function<void()> done)>;
  static constexpr std::chrono::seconds kStartWait{2};

  explicit ServiceStartGate(Start start, QObject* parent = nullptr);
  ~ServiceStartGate() override;

  bool isOpen() const { return open_; }
  // Work waiting for the start.
  int heldCount() const { return int(held_.size()); }

  // Now when open; otherwise after the start and the work held before it.
  void run(std::function<void()> work);
  // Runs the start, then (when it is done) the held work; later calls do nothing.
  void open();

  // Every message to the runner's side of `messenger` passes the gate,
  // whichever channel it is for and whenever its handler was registered.
  void holdDeliveries(engine::BinaryMessenger& messenger);
  // Opens on the turn after the first paint of a widget that the app shows
  // in `engine` (not the engine's own load-error text), or at `deadline`.
  void openAfterFirstFrame(engine::EngineView& engine, std::chrono::milliseconds deadline);

 signals:
  void opened();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchForPaint(QObject* widget);
  void release();

  Start start_;
  bool starting_ = false;
  bool open_ = false;
  bool frameSeen_ = false;
  std::deque<std::function<void()>> held_;
  QPointer<engine::BinaryMessenger> messenger_;
  QPointer<engine::EngineView> engine_;
  timing::ClockTimer deadline_;
  timing::ClockTimer startWait_;
};

}  // namespace runner
