#pragma once

#include <QCoroTask>
#include <QString>

namespace app {

// What dictation asks of the settings state holder: the output language the
// clean-up writes in, and the history a saved dictation joins. The settings
// holder answers; dictation does not know it.
class DictationSettings {
 public:
  virtual ~DictationSettings() = default;

  virtual QCoro::Task<QString> fetchOutputLanguage() = 0;
  virtual void addDictationToHistory(const QString& id, const QString& text) = 0;
  // Raises the service's failure.
  virtual QCoro::Task<> updateDictationInHistory(QString id, QString text) = 0;
};

}  // namespace app
