/*
 * Builds the window's menus once, in the constructor, and ties their items to handlers or to the
 * focused text field. Most items go through item(), which copies the handler into the click
 * connection, so the caller's Handlers need not outlive construction. The Edit items take another
 * path: opening that menu records the widget with the focus, and a click hands it to
 * applyTextAction(). The full-screen label is refreshed each time the View menu opens.
 */
#include "features/shell/AppMenuBar.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <memory>

namespace app {

namespace {

// An empty handler leaves the item enabled but without effect. The shortcut works in any window of
// the application, so two items made here must not share keys: Qt treats that as ambiguous and
// triggers neither. The menu is the connection's context, which ends the connection with the menu.
QAction* item(QMenu* menu, const QString& text, const std::function<void()>& handler, const QKeySequence& keys = {}) {
  QAction* action = menu->addAction(text);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(action, &QAction::triggered, menu, [handler] {
    if (handler) handler();
  });
  return action;
}

// A template because Qt's three text field classes offer these calls under the same names but
// share no base class that declares them.
template <typename Field>
void apply(Field* field, AppMenuBar::TextAction action) {
  using A = AppMenuBar::TextAction;
  // There is no default branch, so a compiler that warns about unhandled enum values points here
  // when an action is added.
  switch (action) {
    case A::undo: field->undo(); break;
    case A::redo: field->redo(); break;
    case A::cut: field->cut(); break;
    case A::copy: field->copy(); break;
    case A::paste: field->paste(); break;
    case A::selectAll: field->selectAll(); break;
  }
}

}  // namespace

// Tries the three field classes in turn; subclasses match too. A null `focus` fails all the casts
// and gives false. True means that a field was found, not that its text changed: undo with an
// empty history also returns true.
bool AppMenuBar::applyTextAction(TextAction action, QWidget* focus) {
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    apply(line, action);
    return true;
  }
  if (auto* text = qobject_cast<QTextEdit*>(focus)) {
    apply(text, action);
    return true;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
    apply(plain, action);
    return true;
  }
  return false;
}

QString AppMenuBar::fullScreenLabel(bool isFullScreen) {
  return isFullScreen ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen");
}

QKeySequence AppMenuBar::fullScreenShortcut() {
  const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::FullScreen);
  // A desktop without a binding of its own: F11, as Linux desktops use.
  return platform.isEmpty() ? QKeySequence(Qt::Key_F11) : platform.first();
}

// The entries carry no dot or wildcard; the file dialog's filter adds "*." itself. The list is
// static, so the returned reference stays valid.
const QStringList& AppMenuBar::uploadExtensions() {
  static const QStringList extensions = {"mp4", "mov", "avi", "mkv",  "wmv", "flv",  "webm", "3gp", "m4v", "mp3",
                                         "wav", "aac", "m4a", "ogg",  "opus", "wma", "flac", "aiff", "alac"};
  return extensions;
}

AppMenuBar::AppMenuBar(Handlers h, bool directInstall, QWidget* parent) : QMenuBar(parent) {
  setObjectName(QStringLiteral("appMenuBar"));
  // Keeps the bar inside the window even on desktops that offer a global menu bar.
  setNativeMenuBar(false);

  QMenu* app = addMenu(QStringLiteral("Vantrel"));
  // Qt can move items named like About, Settings or Quit into the macOS application menu by their
  // text. NoRole switches that off, so the item stays where it is added.
  item(app, QStringLiteral("About Vantrel"), h.about)->setMenuRole(QAction::NoRole);
  // Without a direct install both the separator and the item are left out, so no two separators
  // meet.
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
  // Ctrl+Shift+N already belongs to New Audio Recording, hence Alt in place of Shift here.
  item(file, QStringLiteral("New Folder"), h.newFolder, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));

  // The text field with the focus handles these keys itself; the items are
  // for the mouse and show the keys.
  QMenu* edit = addMenu(QStringLiteral("Edit"));
  // The open menu has the keyboard: the field is the one that had it before.
  auto field = std::make_shared<QPointer<QWidget>>();
  // The signal comes before the menu is shown, while the text field still has the focus. The
  // shared pointer keeps the slot alive for all the lambdas after the constructor ends, and the
  // QPointer in it turns null if the field is destroyed, in which case the action does nothing.
  connect(edit, &QMenu::aboutToShow, edit, [field] { *field = QApplication::focusWidget(); });
  const auto text = [edit, field](const QString& label, TextAction action, QKeySequence::StandardKey keys) {
    QAction* a = edit->addAction(label);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WidgetShortcut);  // never steals the keys from a field
    QObject::connect(a, &QAction::triggered, edit, [action, field] { applyTextAction(action, field->data()); });
  };
  text(QStringLiteral("Undo"), TextAction::undo, QKeySequence::Undo);
  text(QStringLiteral("Redo"), TextAction::redo, QKeySequence::Redo);
  edit->addSeparator();
  text(QStringLiteral("Cut"), TextAction::cut, QKeySequence::Cut);
  text(QStringLiteral("Copy"), TextAction::copy, QKeySequence::Copy);
  text(QStringLiteral("Paste"), TextAction::paste, QKeySequence::Paste);
  text(QStringLiteral("Select All"), TextAction::selectAll, QKeySequence::SelectAll);

  QMenu* view = addMenu(QStringLiteral("View"));
  item(view, QStringLiteral("Toggle Compact Mode"), h.toggleCompactMode, QKeySequence(Qt::CTRL | Qt::Key_L));
  view->addSeparator();
  // Starts with the "Enter" label, as the bar may not sit in its final window yet; the real state
  // is read when the menu opens.
  QAction* fullScreen = item(view, fullScreenLabel(false), h.toggleFullScreen, fullScreenShortcut());
  fullScreen->setObjectName(QStringLiteral("fullScreenAction"));
  // The label says what the item does in the window's state of the moment.
  connect(view, &QMenu::aboutToShow, fullScreen, [this, fullScreen] {
    // `window()` is the widget's own method here. The local variable `window` further down would
    // hide it, so this lambda has to stay above that declaration.
    fullScreen->setText(fullScreenLabel(window()->isFullScreen()));
  });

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
