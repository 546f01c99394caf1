#pragma once

#include "features/languages/OutputLanguageUtils.h"
#include "features/dictation/DictationItem.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <utility>

namespace app {

class ApiClient;

struct DictationPagination {
  int total = 0;
  int page = 1;
  int limit = 0;
  int pages = 0;
  // Every key required and an integer; raises AppException otherwise.
  static DictationPagination fromJson(const QJsonObject& json);
};

struct DictationHistoryResponse {
  QList<DictationItem> data;
  DictationPagination pagination;
  // "data" (a list of items) and "pagination" required; raises AppException.
  static DictationHistoryResponse fromJson(const QJsonObject& json);
};

// The service's dictation routes: one recording in, its cleaned text out;
// the history and an edit. UI thread; keeps no state between requests.
class DictationService {
 public:
  explicit DictationService(ApiClient& rest);
  virtual ~DictationService() = default;

  // Without data moving either way for this long, a clean-up request fails:
  // a silent service must not leave a dictation processing for ever.
  static constexpr std::chrono::seconds kIdleTimeout{120};
  // A clean-up answer is the text of one dictation: far below this.
  static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

  struct AudioRequest {
    QByteArray audio;                          // a WAV file
    std::optional<QString> outputLanguage;     // none: found from the settings
    std::optional<QString> customVocabulary;   // sent unless blank
    OutputLanguageUtils::SettingsFetch settings;
    Preferences* preferences = nullptr;        // the stored language's; none: not read
    std::optional<QVariantMap> windowContext;  // the focused window, sent as JSON
    QString mode = QStringLiteral("fast");     // the tray's "fast", "best" or "answer"
  };
  // POST /dictations/process-audio: the cleaned text, possibly empty.
  // Raises on a transport failure or any status but 200.
  virtual QCoro::Task<QString> processAudioDictation(AudioRequest request);
  // GET /dictations/owner/<id>: 404 is an empty history. Raises otherwise.
  QCoro::Task<DictationHistoryResponse> getDictationHistory(QString ownerId);
  // PUT /dictations/<id> {"text"}: the stored item. Raises unless 200.
  QCoro::Task<DictationItem> updateDictation(QString dictationId, QString text);

  // The query of both clean-up routes, in the service's key order, values as
  // they are (encoded once, when the URL is built).
  using Query = QList<std::pair<QString, QString>>;
  static Query cleanupQuery(const QString& mode, const QString& language,
                                const std::optional<QString>& customVocabulary,
                                const std::optional<QVariantMap>& windowContext);
  // A JSON value as text: strings as they are, maps and lists compact, null empty.
  static QString jsonText(const QJsonValue& data);
  // The full URL of a clean-up route ("process-audio", "process-text") with `query`.
  static QString cleanupUrl(const QString& route, const Query& query);

 private:
  ApiClient& rest_;
};

}  // namespace app
