#pragma once

#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

class QWidget;

namespace app {

class RecordingEntryEvents;

// The state holder of one kind of recording (screen with audio, or audio
// only) as the library's views read it. For now a small stand-in: it keeps
// the flags and the 1 s duration tick; the recording pipeline drives the
// runner's recorder from here.
class MacRecordingProvider : public QObject {
  Q_OBJECT

 public:
  enum class Kind { screen, audio };

  explicit MacRecordingProvider(Kind kind, QObject* parent = nullptr);

  Kind kind() const { return kind_; }
  bool isRecording() const { return flags_.isRecording; }
  bool isStarting() const { return flags_.isStarting; }
  // From the moment a stop begins until the recorder has finished.
  bool isPostProcessing() const { return flags_.isPostProcessing; }
  bool isRecordingModeActive() const { return flags_.isRecordingModeActive; }
  std::chrono::seconds duration() const { return flags_.duration; }

  // Sets the mode, starts the recording and its duration tick.
  virtual QCoro::Task<> activateRecordingMode();
  // Nothing when none runs or a stop is under way.
  virtual QCoro::Task<> stopRecording(QWidget* context);
  // Clears the starting and post-processing flags and notifies.
  void setProcessingState();

  // What the recording pipeline reports; notifies.
  struct Flags {
    bool isRecording = false;
    bool isStarting = false;
    bool isPostProcessing = false;
    bool isRecordingModeActive = false;
    std::chrono::seconds duration{0};
  };
  const Flags& flags() const { return flags_; }
  void setFlags(const Flags& flags);

  // The class-wide part: one receiver of the runner's recording-entry events,
  // made by start-up and shared by both kinds of recording.
  void setEntryEvents(RecordingEntryEvents* events) { entryEvents_ = events; }
  RecordingEntryEvents* entryEvents() const { return entryEvents_; }

 signals:
  void changed();

 private:
  Kind kind_;
  Flags flags_;
  ClockTimer tick_;
  RecordingEntryEvents* entryEvents_ = nullptr;
};

}  // namespace app
