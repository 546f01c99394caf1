/*
 * Paints the open folder's name with a chevron and drops a menu of folders below it. setFolders
 * supplies the folders, the selection and the label, and openDropdown builds the entries afresh
 * from them. A picked or newly created folder leaves through onFolderSelected_; selected_ itself
 * changes when setFolders brings the new state back. open_ decides what a click does, while menu_
 * follows the popup's lifetime and may outlast open_ for as long as the popup takes to go.
 */
#include "features/library/desktop/SidebarFolderPicker.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/library/desktop/SidebarFolderPickerItem.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "features/library/widgets/DesktopAddFolderDialog.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

using M = LibraryMetrics::LibraryLayout;

SidebarFolderPicker::SidebarFolderPicker(LibraryProvider& library, const TeamProvider& teams,
                                         OnFolderSelected onFolderSelected, QWidget* parent,
                                         OnFolderSelected onChangeIcon)
    : QWidget(parent), library_(library), teams_(teams), onFolderSelected_(std::move(onFolderSelected)),
      onChangeIcon_(std::move(onChangeIcon)), chevron_(M::menuAnimationMs) {
  setObjectName(QStringLiteral("folderPicker"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  chevron_.setOnTick([this] { update(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

// The popup's callbacks and the entries' closures hold a bare `this`, so the menu must not outlive
// the picker. If it is already gone, the QPointer is null and the delete does nothing.
SidebarFolderPicker::~SidebarFolderPicker() { delete menu_.data(); }

// openDropdown passes the width of the whole picker here, not that of the painted text, so a short
// name doesn't narrow the menu.
int SidebarFolderPicker::menuWidth(int labelWidth) {
  return std::clamp(labelWidth, M::pickerMenuMinWidth, M::pickerMenuMaxWidth);
}

int SidebarFolderPicker::menuMaxHeight(int windowHeight) { return int(windowHeight * M::pickerMenuMaxHeightFraction); }

QList<SidebarFolderPickerItem*> SidebarFolderPicker::items() const {
  QList<SidebarFolderPickerItem*> out;
  for (const auto& item : items_) {
    // An entry destroyed along with its menu leaves a null pointer in items_ until the next build
    // clears the list.
    if (item) out << item.data();
  }
  return out;
}

void SidebarFolderPicker::setFolders(QList<Folder> folders, std::optional<Folder> selected, QString label) {
  folders_ = std::move(folders);
  selected_ = std::move(selected);
  if (label_ != label) {
    label_ = std::move(label);
    update();
  }
  if (menu_) updateItems();
}

void SidebarFolderPicker::updateItems() {
  // Names change in place; any other change of the list waits for the next opening.
  const QList<SidebarFolderPickerItem*> shown = items();
  // Count, ids and order are all checked before the first entry is touched, so the menu is either
  // renamed as a whole or left as it is. Without this a name could land on the entry of another
  // folder.
  if (shown.size() != folders_.size()) return;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i]->props().folder.id != folders_[i].id) return;
  }
  for (qsizetype i = 0; i < shown.size(); ++i) {
    shown[i]->setFolder(folders_[i]);
  }
}

void SidebarFolderPicker::toggleDropdown() {
  if (open_) {
    closeDropdown();
  } else {
    openDropdown();
  }
}

QWidget* SidebarFolderPicker::buildMenuContent() {
  items_.clear();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("folderMenu"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("folderMenuScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SidebarFileList::makeTransparent(scroll);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (qsizetype i = 0; i < folders_.size(); ++i) {
    // The closures below capture this copy by value, because setFolders may replace folders_ while
    // the menu is open and a reference or an index would then point at the wrong folder.
    const Folder folder = folders_[i];
    SidebarFolderPickerItem::Props props;
    props.folder = folder;
    props.isSelected = SidebarFolderPickerItem::isSelectedEntry(folder.id, selected_);
    props.isFirst = i == 0;
    props.onClick = [this, folder] {
      if (onFolderSelected_) onFolderSelected_(folder);
    };
    props.closeMenu = [this] { closeDropdown(); };
    if (onChangeIcon_) {
      props.onChangeIcon = [this, folder] {
        // The menu closes before the handler runs, so whatever the handler opens doesn't compete
        // with an open popup.
        closeDropdown();
        onChangeIcon_(folder);
      };
    }
    auto* item = new SidebarFolderPickerItem(props, library_, teams_);
    rows->addWidget(item);
    items_ << item;
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  const int listHeight = int(folders_.size()) * M::menuEntryHeight;
  // One entry's height is set aside for "New Folder", which sits below the scroll area and stays
  // visible. With entries 40 high and a limit of 300, ten folders want 400 and get 260, while
  // three get their full 120. In a very low window room can turn negative, hence the floor of 0
  // below.
  const int room = menuMaxHeight(window()->height()) - M::menuEntryHeight;
  scroll->setFixedHeight(std::max(0, std::min(listHeight, room)));
  column->addWidget(scroll);

  auto* newFolder = new SidebarMenuEntry(QStringLiteral("New Folder"), {Glyph::folderPlus, false, true, true, false});
  newFolder->setObjectName(QStringLiteral("newFolderItem"));
  newFolder->setOnClick([this] {
    closeDropdown();
    showAddFolderDialog();
  });
  column->addWidget(newFolder);
  newFolderItem_ = newFolder;
  return content;
}

void SidebarFolderPicker::openDropdown() {
  // closeDropdown leaves menu_ set until the popup reports that it is closed, so a quick reopening
  // can still find the old one here. It is deleted first, so that two menus never stand at once.
  if (menu_) delete menu_.data();
  SidebarPopupMenu::Placement placement;
  placement.gap = M::pickerMenuGap;
  placement.width = menuWidth(width());
  placement.maxHeight = menuMaxHeight(window()->height());
  placement.origin = SidebarPopupMenu::Origin::topCenter;
  menu_ = SidebarPopupMenu::openBelow(
      this, buildMenuContent(), placement, [this] { closeDropdown(); },
      [this](SidebarPopupMenu* closed) {
        // The comparison keeps a late notice from an earlier popup from clearing the pointer to
        // the one that replaced it.
        if (menu_ == closed) menu_ = nullptr;
      });
  open_ = true;
  chevron_.forward();
}

void SidebarFolderPicker::closeDropdown() {
  if (!menu_) return;
  menu_->close();
  open_ = false;
  chevron_.reverse();
}

QCoro::Task<> SidebarFolderPicker::showAddFolderDialog() {
  // The picker may be destroyed while the dialog is open. The guard is taken before the wait and
  // tested before any member is used; a dialog that yields no folder changes nothing.
  QPointer<SidebarFolderPicker> self(this);
  auto asking = DesktopAddFolderDialog::show(this, library_, teams_);
  const std::optional<Folder> created = co_await asking;
  if (self && created && onFolderSelected_) onFolderSelected_(*created);
}

QSize SidebarFolderPicker::sizeHint() const { return {M::pickerMenuMinWidth, M::menuEntryHeight}; }

void SidebarFolderPicker::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(Theme::font(M::pickerLabelSize, QFont::DemiBold));
  p.setPen(theme.colors.text);
  // The chevron's width and gap are taken off before the text is shortened, so a long name can't
  // push the chevron out of the widget. With a short name the chevron follows the text directly
  // instead of standing at the right edge.
  const int room = width() - M::pickerChevron - M::menuEntryGap;
  const QString text = p.fontMetrics().elidedText(label_, Qt::ElideRight, room);
  const QRect textBox(0, 0, p.fontMetrics().horizontalAdvance(text), height());
  p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text);
  // The chevron turns half a turn while the menu is open.
  const QRectF chevronBox(textBox.right() + M::menuEntryGap, (height() - M::pickerChevron) / 2.0, M::pickerChevron,
                          M::pickerChevron);
  // Rotation works around the painter's origin, so the origin moves to the chevron's centre and
  // back again. Halfway through the eased curve, at 0.5, the glyph stands at 90 degrees.
  p.save();
  p.translate(chevronBox.center());
  p.rotate(180 * AnimationController::transform(AnimationController::Curve::easeInOut, chevron_.value()));
  p.translate(-chevronBox.center());
  paintGlyph(p, Glyph::chevronDown, chevronBox, M::pickerChevron, Theme::faded(theme.colors.text, M::menuGlyphOpacity));
  p.restore();
}

void SidebarFolderPicker::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the picker before the release doesn't toggle the menu.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggleDropdown();
}

}  // namespace app
