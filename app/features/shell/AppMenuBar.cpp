#include "features/shell/AppMenuBar.h"

#include <QAction>
#include <QMenu>

namespace app {

namespace {

QAction* item(QMenu* menu, const QString& text, const std::function<void()>& handler, const QKeySequence& keys = {}) {
  QAction* action = menu->addAction(text);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(action, &QAction::triggered, menu, [handler] {
    if (handler) handler();
  });
  return action;
}

}  // namespace

const QStringList& AppMenuBar::uploadExtensions() {
  static const QStringList extensions = {"mp4", "mov", "avi", "mkv",  "wmv", "flv",  "webm", "3gp", "m4v", "mp3",
                                         "wav", "aac", "m4a", "ogg",  "opus", "wma", "flac", "aiff", "alac"};
  return extensions;
}

AppMenuBar::AppMenuBar(Handlers h, bool directInstall, QWidget* parent) : QMenuBar(parent) {
  setObjectName(QStringLiteral("appMenuBar"));
  setNativeMenuBar(false);

  QMenu* app = addMenu(QStringLiteral("Vantrel"));
  item(app, QStringLiteral("About Vantrel"), h.about)->setMenuRole(QAction::NoRole);
  if (directInstall) {
    app->addSeparator();
    item(app, QStringLiteral("Check for Updates…"), h.checkForUpdates);
  }
  app->addSeparator();
  item(app, QStringLiteral("Settings..."), h.settings, QKeySequence(Qt::CTRL | Qt::Key_Comma))
      ->setMenuRole(QAction::NoRole);
  app->addSeparator();
  item(app, QStringLiteral("Quit Vantrel"), h.quit, QKeySequence(Qt::CTRL | Qt::Key_Q))->setMenuRole(QAction::NoRole);

  QMenu* file = addMenu(QStringLiteral("File"));
  item(file, QStringLiteral("New Audio Recording"), h.audioRecording, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  item(file, QStringLiteral("New Screen Recording"), h.screenRecording, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  item(file, QStringLiteral("New Dictation"), h.dictation, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  file->addSeparator();
  item(file, QStringLiteral("Import URL..."), h.importUrl, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
  item(file, QStringLiteral("Upload Recording..."), h.uploadRecording, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
  file->addSeparator();
  item(file, QStringLiteral("New Folder"), h.newFolder, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));

  addMenu(QStringLiteral("Edit"));

  QMenu* view = addMenu(QStringLiteral("View"));
  item(view, QStringLiteral("Toggle Compact Mode"), h.toggleCompactMode, QKeySequence(Qt::CTRL | Qt::Key_L));
  view->addSeparator();
  item(view, QStringLiteral("Enter Full Screen"), h.toggleFullScreen, QKeySequence(QKeySequence::FullScreen));

  QMenu* window = addMenu(QStringLiteral("Window"));
  item(window, QStringLiteral("Minimize"), h.minimize, QKeySequence(Qt::CTRL | Qt::Key_M));
  item(window, QStringLiteral("Zoom"), h.zoom);
  window->addSeparator();
  item(window, QStringLiteral("Bring All to Front"), h.bringAllToFront);

  QMenu* help = addMenu(QStringLiteral("Help"));
  item(help, QStringLiteral("Vantrel Help"), h.help);
  item(help, QStringLiteral("Visit Website"), h.visitWebsite);
}

}  // namespace app
