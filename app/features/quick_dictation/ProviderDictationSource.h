#pragma once

#include "features/quick_dictation/MobileDictationSheet.h"
#include "features/quick_dictation/QuickDictationSource.h"

#include <QPointer>

namespace app {

class DictationProvider;

// The Quick Dictation sheet's source over the app's DictationProvider; it
// tells of every change of the holder. A holder that is gone reads as idle.
// UI thread only.
class ProviderDictationSource : public QuickDictationSource {
  Q_OBJECT
 public:
  explicit ProviderDictationSource(DictationProvider& provider, QObject* parent = nullptr);

  bool isStreaming() const override;
  QString streamingTranscript() const override;
  QString transcript() const override;
  int recordingSeconds() const override;
  bool isPaused() const override;
  std::optional<QString> lastDictationId() const override;

  QCoro::Task<> activateDictationMode() override;
  QCoro::Task<> stopStreamingListening() override;
  QCoro::Task<> stopListening() override;
  QCoro::Task<> cancelDictation() override;
  QCoro::Task<> pauseDictation() override;
  QCoro::Task<> resumeDictation() override;
  // The sheet's Save: the holder's history; raises without a holder.
  QCoro::Task<> updateDictationInHistory(QString id, QString text);
  // The sheet's services over this source: its dictation and its Save.
  MobileDictationSheet::Services sheetServices();

 private:
  QPointer<DictationProvider> provider_;
};

}  // namespace app
