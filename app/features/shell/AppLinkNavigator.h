#pragma once

#include "features/shell/AppProviders.h"
#include "widgets/navigation/RootNavigator.h"

#include <QPointer>

namespace app {

// What links and notification taps do with the root view's navigator.
// Links come in floods: a new one replaces the import dialog or the
// recording screen that a link opened before, so one of each is open at most.
class DialogRoute;

class AppLinkNavigator : public RootNavigator {
 public:
  explicit AppLinkNavigator(const AppProviders& providers);

  QWidget* context() const override;
  void pushSharedContent(const QString& sharedId, std::function<void()> onClosed) override;
  void replaceWithLibraryLayout() override;
  void replaceWithSignIn() override;
  void pushRecording(const QString& fileId) override;
  void showCloneShareDialog(const QString& token, std::function<void(std::optional<CloneShareResult>)> done) override;

 private:
  AppProviders providers_;
  QPointer<DialogRoute> linkDialog_;
  QPointer<QWidget> linkRecording_;
};

}  // namespace app
