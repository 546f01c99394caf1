/*
 * Shows the plus button and builds its menu anew each time it opens. A press on the face toggles
 * the menu; a click on an entry closes it and passes the entry's action to SidebarNewItemActions.
 * open_ tells what the user asked for, while menu_ points to the popup for as long as it exists,
 * so during the closing fade open_ is false and menu_ is still set.
 */
#include "features/library/desktop/SidebarNewItemButton.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/desktop/SidebarMenuEntry.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "widgets/IconButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace app {

using M = LibraryMetrics::LibraryLayout;
using Action = SidebarNewItemActions::Action;

// The flags cross over: a busy screen recording disables the audio entry, and a busy audio
// recording the screen entry.
QList<SidebarNewItemButton::Entry> SidebarNewItemButton::entries(bool screenBusy, bool audioBusy) {
  return {
      {Action::audioRecording, QStringLiteral("New Audio Recording"), Glyph::mic, screenBusy},
      {Action::screenRecording, QStringLiteral("New Screen Recording"), Glyph::monitor, audioBusy},
      {Action::importUrl, QStringLiteral("Import URL"), Glyph::link, false},
      {Action::dictation, QStringLiteral("New Dictation"), Glyph::audio, false},
      {Action::uploadRecording, QStringLiteral("Upload Recording"), Glyph::upload, false},
      {Action::newFolder, QStringLiteral("New Folder"), Glyph::folderPlus, false},
  };
}

SidebarNewItemButton::SidebarNewItemButton(SidebarNewItemActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions) {
  setObjectName(QStringLiteral("newItemButton"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  face_ = new IconButton(Glyph::plus, QString(), [this] { toggleDropdown(); });
  face_->setObjectName(QStringLiteral("newItemFace"));
  layout->addWidget(face_);
}

// The popup is a child of the window, not of this button, and its callbacks hold this, so it must
// not outlive the button. Deleting a null pointer does nothing.
SidebarNewItemButton::~SidebarNewItemButton() { delete menu_.data(); }

QList<SidebarMenuEntry*> SidebarNewItemButton::entryWidgets() const {
  QList<SidebarMenuEntry*> out;
  for (const auto& e : entries_) {
    // Entries die with their menu, which leaves null pointers here until the next menu is built.
    if (e) out << e.data();
  }
  return out;
}

void SidebarNewItemButton::toggleDropdown() {
  if (open_) {
    closeDropdown();
  } else {
    openDropdown();
  }
}

QWidget* SidebarNewItemButton::buildMenuContent() {
  entries_.clear();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("newItemMenu"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Whether an entry is disabled is read when the menu is drawn.
  const QList<Entry> list = entries(actions_.isScreenBusy(), actions_.isAudioBusy());
  for (qsizetype i = 0; i < list.size(); ++i) {
    const Entry entry = list[i];
    auto* w = new SidebarMenuEntry(entry.label, {entry.icon, i == 0, i == list.size() - 1, false, false});
    w->setObjectName(QStringLiteral("newItem_%1").arg(int(entry.action)));
    w->setDisabled(entry.isDisabled);
    w->setOnClick([this, action = entry.action] {
      // The action gets the window as its context, because the entry and its menu are about to go
      // away. closeDropdown only starts the fade, so the entry survives its own click handler.
      QPointer<QWidget> context(window());
      closeDropdown();
      actions_.run(action, context);
    });
    column->addWidget(w);
    entries_ << w;
  }
  return content;
}

void SidebarNewItemButton::openDropdown() {
  // A menu that is still fading out is removed at once, so two popups never overlap.
  if (menu_) delete menu_.data();
  SidebarPopupMenu::Placement placement;
  placement.gap = M::newMenuGap;
  placement.width = M::newMenuWidth;
  placement.origin = SidebarPopupMenu::Origin::topLeft;
  menu_ = SidebarPopupMenu::openBelow(
      this, buildMenuContent(), placement, [this] { closeDropdown(); },
      [this](SidebarPopupMenu* closed) {
        // Clears the pointer only if it still refers to the popup that closed, not to a newer one.
        if (menu_ == closed) menu_ = nullptr;
      });
  open_ = true;
}

void SidebarNewItemButton::closeDropdown() {
  if (!menu_) return;
  menu_->close();
  open_ = false;
}

}  // namespace app
