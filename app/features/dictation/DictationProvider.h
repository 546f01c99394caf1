#pragma once

#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace app {

// The state holder of dictation as the library's views read it. For now a
// small stand-in: the flags, the elapsed-seconds clock and the last text;
// the dictation pipeline (capture, transcription, paste) grows here.
class DictationProvider : public QObject {
  Q_OBJECT

 public:
  explicit DictationProvider(QObject* parent = nullptr);

  // The capture and transcription behind dictation are not built yet: the
  // entries say so instead of showing a listening clock that yields nothing.
  static bool isAvailable() { return false; }
  static constexpr const char* kNotAvailableText = "Dictation is not available yet";

  bool isDictationActive() const { return flags_.isDictationActive; }
  bool isListening() const { return flags_.isListening; }
  bool isProcessing() const { return flags_.isProcessing; }
  bool isStreaming() const { return flags_.isStreaming; }
  int elapsedSeconds() const { return flags_.elapsedSeconds; }
  const QString& lastDictation() const { return lastDictation_; }
  bool hasLastDictation() const { return !lastDictation_.isEmpty(); }

  // Starts listening and the 1 s elapsed clock.
  virtual QCoro::Task<> activateDictationMode(bool autoPaste);
  virtual QCoro::Task<> deactivateDictationMode();
  // End a batch or a streaming capture; the text is then processed.
  virtual QCoro::Task<> stopListening();
  virtual QCoro::Task<> stopStreamingListening();
  void clearProcessingState();

  struct Flags {
    bool isDictationActive = false;
    bool isListening = false;
    bool isProcessing = false;
    bool isStreaming = false;
    int elapsedSeconds = 0;
  };
  const Flags& flags() const { return flags_; }
  // What the dictation pipeline reports; notifies.
  void setFlags(const Flags& flags);

 signals:
  void changed();

 private:
  void endListening();

  Flags flags_;
  QString lastDictation_;
  bool autoPaste_ = false;
  ClockTimer tick_;
};

}  // namespace app
