#pragma once

#include "features/templates/DocumentGenerationInputSlot.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace app {

class FileSystemService;
class SelectedVideoProvider;

// The shared recording's title block: "Shared with you", the name on one
// line (a click opens the "Edit Title" sheet) and the free-prompt input for
// the recording. A saved name goes to the service with the user's token;
// only the name the service answers reaches the owner. UI thread only.
class SharedMediaMeta : public QWidget {
  Q_OBJECT

 public:
  using TitleUpdated = std::function<void(const QString& newName)>;
  // The sheet's answer: the text to save, or none for Cancel. Tests answer it.
  using AskTitle = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString current)>;

  using RunStarted = std::function<void(const QString& templateId, const QString& title)>;
  using RunUpdated = std::function<void(const QString& keyOrId, const QJsonObject& result)>;

  // The free-prompt input, made by `promptInput` (none: no input), reads
  // and runs in `holder` (the screen's own).
  SharedMediaMeta(QString recordingId, QString name, TitleUpdated onTitleUpdated, FileSystemService& files,
                  SelectedVideoProvider* holder, const DocumentGenerationInputSlot::Factory& promptInput,
                  RunStarted onRunStarted = {}, RunUpdated onRunUpdated = {}, QWidget* parent = nullptr);

  void setName(const QString& name);
  const QString& name() const { return name_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QWidget* promptInput() const { return prompt_; }
  void setAskTitle(AskTitle ask) { ask_ = std::move(ask); }

  // The "Edit Title" sheet: a field with the name, "Cancel" and "Save"; Return saves.
  static QCoro::Task<std::optional<QString>> showEditSheet(QWidget* context, QString current);
  // Saves a text that is not blank, as typed.
  QCoro::Task<> updateTitle(QString text);
  QCoro::Task<> editTitle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();
  void showName();

  QString recordingId_;
  QString name_;
  TitleUpdated onTitleUpdated_;
  FileSystemService& files_;
  AskTitle ask_;
  QLabel* badge_;
  QLabel* caption_;
  QLabel* nameLabel_;
  QWidget* prompt_ = nullptr;
};

}  // namespace app
