#pragma once

#include "features/translation/TranslationResult.h"
#include "services/models/CompactSegment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace app {

class ApiClient;

// The service's transcript translation and the per-recording translation
// language. Holds nothing but the client; make one per use. UI thread only.
class TranslationService {
 public:
  // Answers with more segments than this are refused.
  static constexpr int kMaxSegments = 20000;

  explicit TranslationService(ApiClient& api);

  // POST "/files/<id>/translate"; every failure is a TranslationException.
  QCoro::Task<TranslationResult> translateSegments(QString fileId, QString languageCode,
                                                   QList<CompactSegment> segments);
  // POST "/files/<id>/actions/setTranslationLanguage"; null returns to the
  // untranslated transcript. Never raises; failures are only logged.
  QCoro::Task<> setTranslationLanguagePreference(QString fileId, std::optional<QString> languageCode);

 private:
  ApiClient& api_;
};

}  // namespace app
