#pragma once

#include "services/models/Folder.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QGridLayout;

namespace app {

class DesktopModalActionButton;
class SettingsProvider;
class TagsProvider;

// Gives one team folder one of the 36 folder icons: the grid in table order,
// "Save" writes the "folder_icons" tag (the tag's other entries kept in
// their places) and puts the new text into the local user record so every
// reader shows it at once. Its toasts are its own, 2 s each. The body is a
// plain widget; show() puts it in a DesktopModal. Thread: UI.
class FolderIconSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 6;

  FolderIconSheet(Folder folder, TagsProvider& tags, SettingsProvider& settings, std::function<void()> onChanged,
                  QWidget* parent = nullptr);

  // Opens the sheet over `context`'s window and resolves when it closes.
  static QCoro::Task<> present(QWidget* context, Folder folder, TagsProvider& tags, SettingsProvider& settings,
                            std::function<void()> onChanged = {});

  // The name the sheet opens with: the stored one, "Folder" without one.
  static QString storedIcon(const std::optional<QString>& tag, const QString& folderId);
  // The tag's text after saving `icon` for the folder.
  static QString textAfterSave(const std::optional<QString>& tag, const QString& folderId, const QString& icon);

  QString selectedIcon() const { return selected_; }
  // The cell of the selected name; none for a name not in the table.
  std::optional<int> selectedCell() const;
  bool isSaving() const { return saving_; }
  void select(const QString& name);
  // "Save"; the modal's button (when there is one) shows the activity meanwhile.
  QCoro::Task<> save();
  void setSaveButton(DesktopModalActionButton* button);

 signals:
  // A save succeeded: the holder closes the sheet.
  void closeRequested();

 private:
  void refresh();
  void toast(const QString& message, bool isError);

  Folder folder_;
  TagsProvider& tags_;
  SettingsProvider& settings_;
  std::function<void()> onChanged_;
  QString selected_ = QStringLiteral("Folder");
  bool saving_ = false;
  QList<QAbstractButton*> cells_;
  QPointer<DesktopModalActionButton> saveButton_;
};

}  // namespace app
