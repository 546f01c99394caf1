/*
 * In-memory fakes for the key monitor, the paste keyboard, the focused-window source and the
 * panels. A test sets public fields to choose what the channel will see, fires stored handlers by
 * hand, and reads counters or the journal to learn what was done. The panels write to one
 * HUDJournal that they hold by reference, so the journal must outlive them.
 */
#pragma once

#include "runner/channels/WindowControlServices.h"
#include "runner/hud/DictationHUD.h"
#include "runner/hud/RecordingHUD.h"

#include "platform/input/GlobalKeyMonitor.h"
#include "platform/input/SyntheticKeyboard.h"
#include "platform/windows/ActiveWindowSource.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace windowcontroltest {

// Keys typed by the test, delivered as the real monitor does: on the
// context's thread, through the event loop.
class FakeKeyMonitor : public platform::input::GlobalKeyMonitor {
 public:
  // When false, start() refuses and stores no handler, so isRunning() keeps its earlier value. The
  // attempt is still counted in `starts`.
  bool available = true;
  int starts = 0;

  bool start(QObject* context, Handler handler) override {
    ++starts;
    if (!available) return false;
    context_ = context;
    handler_ = std::move(handler);
    return true;
  }
  void stop() override { handler_ = nullptr; }
  bool isRunning() const override { return bool(handler_); }

  void key(std::uint32_t keycode, bool pressed, bool repeat = false) {
    // The handler runs directly on the caller's stack, before key() returns. Keys typed before a
    // start or after a stop are dropped.
    if (handler_) handler_({keycode, pressed, repeat});
  }

 private:
  QObject* context_ = nullptr;
  Handler handler_;
};

class FakeKeyboard : public platform::input::SyntheticKeyboard {
 public:
  int pastes = 0;
  QList<platform::input::PasteKeys> keys;
  QString windowClass;  // what the focused window is said to be
  // Reports success each time; tests read `pastes` for the number of shortcuts and `keys` for
  // which ones were sent, in order.
  bool pasteShortcut(platform::input::PasteKeys sent) override {
    ++pastes;
    keys << sent;
    return true;
  }
  QString focusedWindowClass() override { return windowClass; }
};

class FakeWindowSource : public platform::windows::ActiveWindowSource {
 public:
  platform::windows::FocusedWindowInfo current;
  std::function<void()> changed;

  platform::windows::FocusedWindowInfo focusedWindow() override { return current; }
  // An empty handler ends the watch, and a test can see that by checking `changed`.
  void watchActivation(std::function<void()> handler) override { changed = std::move(handler); }
};

// Every call a fake panel took, in order, across all panels of a test.
struct HUDJournal {
  QStringList calls;
};

class FakeRecordingHUD : public runner::RecordingHUD {
 public:
  // The tag opens each journal line: an audio panel with serial 2 writes "audio#2 ...".
  FakeRecordingHUD(runner::RecordingType type, int serial, HUDJournal& journal)
      : type_(type), tag_(QStringLiteral("%1#%2").arg(type == runner::RecordingType::audioRecording ? "audio" : "screen").arg(serial)), journal_(journal) {}

  // Records whether onClose was still set at the end, which tells a replaced panel, whose callback
  // was cleared, from one released after a hide.
  ~FakeRecordingHUD() override { log(onClose ? QStringLiteral("destroyed with callback") : QStringLiteral("destroyed")); }

  runner::RecordingType type() const override { return type_; }
  bool isProcessing() const override { return processing_; }
  // A missing start time is written as "none", so it cannot be confused with a start time of 0.
  void show(std::optional<qint64> start) override {
    log(QStringLiteral("show(%1)").arg(start ? QString::number(*start) : QStringLiteral("none")));
  }
  void hide() override { log(QStringLiteral("hide")); }
  void updateRecordingState(bool recording) override { log(QStringLiteral("state(%1)").arg(recording)); }
  void showUploadProgress() override {
    processing_ = true;
    log(QStringLiteral("showUpload"));
  }
  void hideUploadProgress() override {
    processing_ = false;
    log(QStringLiteral("hideUpload"));
  }
  // Leaves processing_ as it was; only hideUploadProgress() ends that state.
  void completeUpload() override { log(QStringLiteral("complete")); }

  // The panel's own close button, as the real panel runs it.
  void userCloses() {
    if (processing_) return;
    log(QStringLiteral("closedByUser"));
    // Keep this last: the callback makes the router let go of this panel, so no member may be
    // touched afterwards.
    if (onClose) onClose();
  }

 private:
  void log(const QString& what) { journal_.calls.append(tag_ + QLatin1Char(' ') + what); }

  runner::RecordingType type_;
  bool processing_ = false;
  QString tag_;
  HUDJournal& journal_;
};

// Its lines carry no serial number, so a test that cares how many were made counts the factory
// calls instead.
class FakeDictationHUD : public runner::DictationHUD {
 public:
  explicit FakeDictationHUD(HUDJournal& journal) : journal_(journal) {}
  void showHUD(bool offset) override { journal_.calls.append(QStringLiteral("dictation show(%1)").arg(offset)); }
  void hideHUD() override { journal_.calls.append(QStringLiteral("dictation hide")); }
  void updateProcessingState(bool p) override { journal_.calls.append(QStringLiteral("dictation processing(%1)").arg(p)); }
  void updateTranscriptionText(const QString& t) override { journal_.calls.append(QStringLiteral("dictation text(%1)").arg(t)); }
  QString description() const override { return QStringLiteral("FakeDictationHUD"); }

 private:
  HUDJournal& journal_;
};

}  // namespace windowcontroltest
