#pragma once

#include "platform/input/GlobalKeyMonitor.h"

#include <atomic>
#include <memory>
#include <thread>

struct xcb_connection_t;

namespace platform::input {

// The global key monitor of an X display: XInput2 raw key events of every
// master keyboard, selected on the root window, which also see keys that
// other clients inject with XTest. A reader thread of its own blocks on the
// connection's socket (and a wake-up pipe for stop) and posts each event to
// the handler's thread; nothing polls.
// Threads: start/stop/isRunning on one owning thread (the main thread); the
// reader thread only reads the connection and posts.
class XInputKeyMonitor : public GlobalKeyMonitor {
 public:
  XInputKeyMonitor();
  ~XInputKeyMonitor() override;

  bool start(QObject* context, Handler handler) override;
  void stop() override;
  bool isRunning() const override { return reader_.joinable(); }

 private:
  void readLoop(std::shared_ptr<std::atomic<bool>> live);

  xcb_connection_t* connection_ = nullptr;
  std::uint8_t xinputOpcode_ = 0;
  int wakePipe_[2] = {-1, -1};
  QObject* context_ = nullptr;
  Handler handler_;
  // Cleared by stop: events already posted but not yet run are dropped.
  std::shared_ptr<std::atomic<bool>> live_;
  std::thread reader_;
};

}  // namespace platform::input
