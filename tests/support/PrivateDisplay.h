#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// An X server of one test program (Xvfb, the size of the shared test
// display), for tests that play a full-screen picture and record it: they
// then run beside the tests that drive the shared display's pointer and focus.
class PrivateDisplay {
 public:
  PrivateDisplay() = default;
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // Starts the server on a display number it picks itself (no race with
  // other test environments); false with the reason in error().
  bool start(int timeoutMs = 10000);
  QString name() const { return name_; }  // e.g. ":93"
  QString error() const { return error_; }

 private:
  QProcess server_;
  QString name_;
  QString error_;
};

}  // namespace testsupport
