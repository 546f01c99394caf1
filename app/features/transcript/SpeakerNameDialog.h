#pragma once

#include "services/FileSystemService.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace app {

class DesktopModal;
class DesktopModalActionButton;
class DesktopModalTextField;
class SelectedVideoProvider;

// The "Rename Speaker" sheet of a transcript row: stores the trimmed name on
// the service, then in the open recording, and closes; a failure shows an
// error toast and keeps the sheet open for another try. UI thread only.
class SpeakerNameDialog : public QWidget {
  Q_OBJECT

 public:
  struct Args {
    QString currentName;
    QString speakerId;  // "SPEAKER" for a segment without one
    QString fileId;     // empty when no file is open
    std::function<void(const QString& name)> onUpdated;
  };

  static constexpr int kSnackBarMs = 4000;

  SpeakerNameDialog(Args args, SelectedVideoProvider& provider, FileSystemService files, QWidget* parent = nullptr);

  // Opens the sheet over `context`'s window; it closes itself.
  static SpeakerNameDialog* show(QWidget* context, Args args, SelectedVideoProvider& provider, FileSystemService files);

  QLineEdit* field() const;
  bool isSaving() const { return saving_; }
  DesktopModalActionButton* saveButton() const { return save_; }
  // What "Save" and Enter do.
  QCoro::Task<> updateSpeakerName();
  void close();

 private:
  Args args_;
  QPointer<SelectedVideoProvider> provider_;
  FileSystemService files_;
  bool saving_ = false;
  DesktopModalTextField* text_;
  DesktopModalActionButton* save_;
};

}  // namespace app
