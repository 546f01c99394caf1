/*
 * Starts the app inside a widget and shows either its root widget or an error text. The
 * constructor does it all in order: it creates the messenger and links, finds the entry point,
 * fills the host structure and calls the entry. Failures end in showLoadError(), which uses the
 * same setRootWidget() as the app.
 */
#include "engine/EngineView.h"

#include "engine/AppLoader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace engine {

EngineView::EngineView(Options options, QWidget* parent)
    : QWidget(parent),
      messenger_(new BinaryMessenger(this)),
      links_(new LinkDispatcher(this)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("engineView"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  if (!options.loadApp) return;

  AppMainFunction entry = options.entry;
  if (!entry) {
    const QString path =
        options.appLibraryPath.isEmpty() ? AppLoader::defaultLibraryPath() : options.appLibraryPath;
    QString error;
    entry = AppLoader::load(path, &error);
    if (!entry) {
      showLoadError(QStringLiteral("Could not load the app library: %1").arg(error));
      return;
    }
    // A mark of the start-up timeline (the start-up benchmark reads it).
    qInfo().noquote() << "📦 App library loaded";
  }
  // The entry gets a pointer to this member, not to a local, so the structure lives as long as the
  // view.
  host_.messenger = &messenger_->app();
  host_.view = this;
  host_.arguments = options.arguments.isEmpty() ? QCoreApplication::arguments() : options.arguments;
  // Set before the entry runs, so the app finds the links from the command line already there.
  links_->setInitialLinks(LinkDispatcher::linksIn(host_.arguments));
  host_.links = links_;
  const int rc = entry(&host_);
  if (rc != 0) showLoadError(QStringLiteral("The app library failed to start (code %1)").arg(rc));
}

EngineView::~EngineView() = default;

void EngineView::setRootWidget(QWidget* root) {
  if (root_) {
    layout_->removeWidget(root_);
    // Deletion waits for the event loop, since the call may come from code of the old widget
    // itself. A null root just removes the old one.
    root_->deleteLater();
  }
  root_ = root;
  if (root) {
    root->setParent(this);
    layout_->addWidget(root);
  }
}

void EngineView::showLoadError(const QString& text) {
  loadError_ = text;
  qCritical().noquote() << "❌ EngineView:" << text;
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("engineLoadError"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  setRootWidget(label);
}

}  // namespace engine
