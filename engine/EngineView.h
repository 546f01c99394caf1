#pragma once

#include "engine/AppEntry.h"
#include "engine/BinaryMessenger.h"
#include "engine/LinkDispatcher.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace engine {

// Hosts the app library: owns the messenger, runs the app's entry point and
// shows the root widget it hands back.
class EngineView : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString appLibraryPath;                // empty: AppLoader::defaultLibraryPath()
    AppMainFunction entry = nullptr;       // when set, used instead of loading a library
    bool loadApp = true;                   // false: an empty engine (tests of the runner)
    QStringList arguments;
  };

  explicit EngineView(Options options, QWidget* parent = nullptr);
  ~EngineView() override;

  BinaryMessenger& messenger() { return *messenger_; }
  LinkDispatcher& links() { return *links_; }
  const BinaryMessenger::Endpoint& runnerMessenger() const { return messenger_->runner(); }

  // Called by the app; the view takes ownership.
  void setRootWidget(QWidget* root);
  QWidget* rootWidget() const { return root_; }

  // Empty when the app started; otherwise why not.
  const QString& loadError() const { return loadError_; }

 private:
  void showLoadError(const QString& text);

  BinaryMessenger* messenger_;
  LinkDispatcher* links_;
  QVBoxLayout* layout_;
  QPointer<QWidget> root_;
  AppHost host_;
  QString loadError_;
};

}  // namespace engine
