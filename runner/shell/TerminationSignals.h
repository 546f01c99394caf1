#pragma once

class QCoreApplication;

namespace runner {

// SIGTERM and SIGINT (a desktop session's logout, `systemctl --user stop`,
// Ctrl+C) become the application's quit request on the main thread. The
// handler only writes one byte to a socket pair; a notifier on the main
// thread reads it. Call once, on the main thread, after the application exists.
class TerminationSignals {
 public:
  static void install(QCoreApplication& app);
};

}  // namespace runner
