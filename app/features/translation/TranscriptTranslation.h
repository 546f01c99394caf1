#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class ApiClient;
class SelectedVideoProvider;

// The translate and show-original actions of the detail content, apart from
// its drawing. The translating flag is cleared on every path, also when the
// view has gone before the answer came. UI thread only.
class TranscriptTranslation {
 public:
  // Asks the user for a language, given the one held; none: closed without a choice.
  using Picker = std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> current)>;

  // Picks a language, translates the open transcript and holds the result;
  // toasts go over `view`. Never fails.
  static QCoro::Task<> translate(QPointer<QWidget> view, SelectedVideoProvider& provider, QString fileId,
                                 Picker picker, ApiClient& api);
  // Back to the untranslated transcript; the preference goes out unawaited.
  static void clearTranslation(QWidget* view, SelectedVideoProvider& provider, const QString& fileId, ApiClient& api);
};

}  // namespace app
