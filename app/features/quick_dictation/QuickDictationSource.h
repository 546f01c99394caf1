#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace app {

// What the Quick Dictation sheet reads and asks of a dictation: the live and
// the processed text, the clock, pause, and the start and stop of one
// dictation without auto-paste. The app's is ProviderDictationSource over
// the DictationProvider; tests script their own. UI thread only.
class QuickDictationSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~QuickDictationSource() override = default;

  virtual bool isStreaming() const = 0;
  virtual QString streamingTranscript() const = 0;
  virtual QString transcript() const = 0;
  virtual int recordingSeconds() const = 0;
  virtual bool isPaused() const = 0;
  virtual std::optional<QString> lastDictationId() const = 0;

  virtual QCoro::Task<> activateDictationMode() = 0;
  virtual QCoro::Task<> stopStreamingListening() = 0;
  virtual QCoro::Task<> stopListening() = 0;
  virtual QCoro::Task<> cancelDictation() = 0;
  virtual QCoro::Task<> pauseDictation() = 0;
  virtual QCoro::Task<> resumeDictation() = 0;

 signals:
  void changed();
};

}  // namespace app
