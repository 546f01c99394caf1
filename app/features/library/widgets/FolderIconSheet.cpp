/*
 * Shows the icon table as a grid of checkable cells and stores the chosen name for one folder in a
 * tag that holds the entries of other folders too. `selected_` carries the choice: select() sets
 * it, and refresh() brings the cells and the "Save" button in line. save() rewrites the tag,
 * mirrors the new text into the local user record and then asks to be closed; present() answers
 * that signal by popping the modal.
 */
#include "features/library/widgets/FolderIconSheet.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/widgets/FolderDialogs.h"
#include "features/library/FolderIconHelper.h"
#include "features/library/FolderIconTag.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/tags/UseTags.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QGridLayout>
#include <QPainter>
#include <QToolButton>

#include <exception>

namespace app {
namespace {

using M = LibraryMetrics::FolderIconSheet;

const QString kTag = QString::fromLatin1(FolderIconHelper::kTagKey);

// One square of the grid: the glyph, and for the chosen one a light blue fill and a blue ring.
class IconCell : public QToolButton {
 public:
  IconCell(const FolderIconData& icon, QWidget* parent) : QToolButton(parent), icon_(icon) {
    setObjectName(QStringLiteral("folderIcon_") + icon.name);
    setToolTip(icon.name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(M::cell, M::cell);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the rectangle is pulled in by half the border. With a
    // border of 2 that is 1 on each side, and the ring is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(M::border / 2.0, M::border / 2.0, -M::border / 2.0, -M::border / 2.0);
    if (isChecked()) {
      painter.setPen(QPen(theme.colors.primary, M::border));
      painter.setBrush(Theme::faded(theme.colors.primary, M::selectedFillOpacity));
      painter.drawRoundedRect(r, M::cellRadius, M::cellRadius);
    }
    const QColor ink = isChecked() ? theme.colors.primary : theme.colors.statusNeutralGlyph;
    const QPixmap glyph = tintedSvgPixmap(icon_.resource, M::glyph, ink, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - M::glyph) / 2, (height() - M::glyph) / 2), glyph);
  }

 private:
  FolderIconData icon_;
};

}  // namespace

FolderIconSheet::FolderIconSheet(Folder folder, TagsProvider& tags, SettingsProvider& settings,
                                 std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)), tags_(tags), settings_(settings), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("folderIconSheet"));
  selected_ = storedIcon(UseTags(tags_, settings_).getTag(kTag), folder_.id);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(M::gap);
  const QList<FolderIconData>& icons = FolderIconHelper::folderIcons();
  for (int i = 0; i < icons.size(); ++i) {
    auto* cell = new IconCell(icons.at(i), this);
    const QString name = icons.at(i).name;
    // The click has already toggled the cell by itself. select() runs refresh(), which sets the
    // check marks again, so a second click on the chosen cell does not leave it unchecked.
    connect(cell, &QAbstractButton::clicked, this, [this, name] { select(name); });
    // Filled row by row: with 6 columns, icon 8 lands in row 1, column 2, counted from 0. The
    // order of cells_ has to match the table, since refresh() compares indexes.
    grid->addWidget(cell, i / kColumns, i % kColumns);
    cells_ << cell;
  }
  refresh();
}

// Two cases give the default: no tag at all, and a tag without an entry for this folder.
QString FolderIconSheet::storedIcon(const std::optional<QString>& tag, const QString& folderId) {
  if (!tag) return QStringLiteral("Folder");
  return FolderIconTag::nameFor(FolderIconTag::parse(*tag), folderId).value_or(QStringLiteral("Folder"));
}

QString FolderIconSheet::textAfterSave(const std::optional<QString>& tag, const QString& folderId,
                                       const QString& icon) {
  // A missing tag counts as an empty list, so the first icon saved makes the first entry.
  FolderIconTag::Entries entries = tag ? FolderIconTag::parse(*tag) : FolderIconTag::Entries{};
  FolderIconTag::set(entries, folderId, icon);
  return FolderIconTag::write(entries);
}

std::optional<int> FolderIconSheet::selectedCell() const {
  const QList<FolderIconData>& icons = FolderIconHelper::folderIcons();
  for (int i = 0; i < icons.size(); ++i) {
    if (icons.at(i).name == selected_) return i;
  }
  return std::nullopt;
}

void FolderIconSheet::select(const QString& name) {
  selected_ = name;
  refresh();
}

void FolderIconSheet::setSaveButton(DesktopModalActionButton* button) {
  saveButton_ = button;
  refresh();
}

void FolderIconSheet::refresh() {
  const std::optional<int> chosen = selectedCell();
  // For a name outside the table `chosen` is empty; an empty optional equals no index, so no cell
  // is checked.
  for (int i = 0; i < cells_.size(); ++i) cells_.at(i)->setChecked(chosen == i);
  if (saveButton_) saveButton_->setLoading(saving_);
}

void FolderIconSheet::toast(const QString& message, bool isError) {
  FolderDialogs::showToast(this, message, isError);
}

QCoro::Task<> FolderIconSheet::save() {
  if (saving_) co_return;
  const QPointer<FolderIconSheet> self(this);
  saving_ = true;
  refresh();
  try {
    UseTags tags(tags_, settings_);
    // The text is fixed before the wait, so a cell picked meanwhile does not change what is
    // stored, and the local record below gets the same text as the tag.
    const QString text = textAfterSave(tags.getTag(kTag), folder_.id, selected_);
    auto saving = tags.setTag(kTag, text);
    const bool saved = co_await saving;
    if (!self) co_return;
    if (!saved) {
      toast(QStringLiteral("Failed to update folder icon"), true);
    } else {
      if (settings_.user()) {
        UserSettings user = *settings_.user();
        user.tags.insert(kTag, text);
        settings_.setUserSettings(user);
      }
      toast(QStringLiteral("Folder icon updated successfully"), false);
      saving_ = false;
      // The signal can lead to the sheet's deletion, so the callback is copied out first and
      // `self` is checked again before members are touched. The toast comes earlier because it
      // needs this widget to find its window.
      const std::function<void()> onChanged = onChanged_;
      emit closeRequested();
      if (onChanged) onChanged();
      if (!self) co_return;
    }
  } catch (const std::exception& e) {
    if (self) toast(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), true);
  }
  // Reached after a failed save, and after a successful one if the sheet still exists. The button
  // leaves its loading state, so a failed save can be tried again with the same choice.
  if (!self) co_return;
  saving_ = false;
  refresh();
}

QCoro::Task<> FolderIconSheet::present(QWidget* context, Folder folder, TagsProvider& tags, SettingsProvider& settings,
                                    std::function<void()> onChanged) {
  auto* sheet = new FolderIconSheet(std::move(folder), tags, settings, std::move(onChanged));
  auto* save = new DesktopModalActionButton(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("folderIconSaveButton"));
  QPointer<FolderIconSheet> body(sheet);
  // The button is not a child of the sheet, so it reaches the sheet through a weak pointer.
  save->setOnPressed([body] {
    if (body && !body->isSaving()) body->save();
  });
  sheet->setSaveButton(save);
  connect(sheet, &FolderIconSheet::closeRequested, sheet, [sheet] { DialogRoute::pop(sheet, true); });
  auto shown = DesktopModal::show(context, QStringLiteral("Change Folder Icon"), sheet, {save});
  co_await shown;
}

}  // namespace app
