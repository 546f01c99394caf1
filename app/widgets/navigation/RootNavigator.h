#pragma once

#include "services/models/CloneShareResult.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace app {

// The root view's navigator as links and notification taps need it. The
// root view implements it; each call acts at once (callers already waited
// for the next frame and checked context()).
class RootNavigator {
 public:
  virtual ~RootNavigator() = default;

  // The navigator's current context; null before the first frame or when none.
  virtual QWidget* context() const = 0;

  // Pushes route "/shared" {"sharedId": id} with the shared-content screen,
  // first popping the "/shared" pages on top of the stack; `onClosed` runs
  // when that page is closed.
  virtual void pushSharedContent(const QString& sharedId, std::function<void()> onClosed) = 0;
  // Replaces the whole stack by one page of the library layout.
  virtual void replaceWithLibraryLayout() = 0;
  // Replaces the whole stack by one page of the sign-in screen.
  virtual void replaceWithSignIn() = 0;
  // Pushes the recording detail screen for a file, outside the desktop layout.
  virtual void pushRecording(const QString& fileId) = 0;
  // Opens the import dialog of a shared copy over the context; `done` gets
  // its result, none when it closed without one.
  virtual void showCloneShareDialog(const QString& token,
                                    std::function<void(std::optional<CloneShareResult>)> done) = 0;
};

}  // namespace app
