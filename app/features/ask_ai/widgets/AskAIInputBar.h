#pragma once

#include "features/ask_ai/widgets/AddFilesPicker.h"
#include "features/dictation/DictationProvider.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace app {

class AskAIMicButton;
class AskAISendButton;
class AskAIStopButton;

// The question bar of the narrow conversation sheet, in one row: the
// add-files button (a spinner while the service chooses, else the number
// chosen, else a plus), the question field, and one right-hand button: stop
// while an answer streams, send while the field holds text, else the
// microphone. A dictated question is put in the field and sent at once.
// Holds no Ask AI state: the owner sets the values. UI thread only.
class AskAIInputBar : public QWidget {
  Q_OBJECT

 public:
  enum class RightButton { stop, send, mic };

  struct Args {
    std::function<void()> onSend;  // the owner reads text()
    QStringList selectedIds;
    std::function<void(const QStringList&)> onFilesChosen;
    bool isStreaming = false;
    bool isAutoSearching = false;
    std::function<void()> onStop;
    QString hint;
    DictationProvider* dictation = nullptr;  // none: no microphone
    AddFilesPicker::Sources pickerSources;
  };

  explicit AskAIInputBar(Args args, QWidget* parent = nullptr);

  void setStreaming(bool streaming);
  void setAutoSearching(bool autoSearching);
  void setSelectedIds(QStringList ids);
  void setHint(QString hint);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* field() const { return field_; }
  AskAIMicButton* micButton() const { return mic_; }
  DictationState micState() const { return micState_; }
  RightButton rightButton() const { return rightButtonFor(args_.isStreaming, hasText_); }
  // The add-files button's count, 0 when it shows a plus or the spinner.
  int shownCount() const { return args_.isAutoSearching ? 0 : int(args_.selectedIds.size()); }

  // --- decided without a screen ---
  static RightButton rightButtonFor(bool streaming, bool hasText);
  static QString hintFor(DictationState mic, bool streaming, const QString& hint);
  static bool fieldEnabled(DictationState mic, bool streaming) { return !streaming && mic == DictationState::idle; }

  // The add-files picker with the ids chosen now.
  void openPicker();
  void submit();

 private:
  void refresh();
  void onTranscript(const QString& text);

  Args args_;
  bool hasText_ = false;
  DictationState micState_ = DictationState::idle;
  QWidget* addFiles_ = nullptr;
  QLineEdit* field_ = nullptr;
  AskAIStopButton* stop_ = nullptr;
  AskAISendButton* send_ = nullptr;
  AskAIMicButton* mic_ = nullptr;
};

}  // namespace app
