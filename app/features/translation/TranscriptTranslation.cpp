/*
 * Runs a translation from language choice to toast, and the way back to the original transcript.
 * translate() awaits the picker, then the service, and after each wait checks again what may have
 * changed meanwhile: the view may be gone, and the provider may hold another recording. The
 * language preference is sent separately, and neither action waits for it.
 */
#include "features/translation/TranscriptTranslation.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/translation/TranslationException.h"
#include "features/translation/TranslationService.h"
#include "widgets/ShowToast.h"

namespace app {
namespace {

void toast(QWidget* view, const QString& message, bool error) {
  ToastOptions options;
  options.isError = error;
  options.icon = error ? Glyph::errorOutline : Glyph::checkCircle;
  showToast(view, message, options);
}

// A view that is merely hidden counts as gone too.
bool gone(const QPointer<QWidget>& view) { return view.isNull() || !view->isVisible(); }

// The preference is remembered by the service; nobody waits for it.
void savePreference(QString fileId, std::optional<QString> code, ApiClient& api) {
  // The values are parameters, not captures: the lambda object dies at the end of this statement,
  // while parameters live in the coroutine frame. The service is a local of that frame for the
  // same reason, as its own coroutine uses it until the answer comes.
  [](QString fileId, std::optional<QString> code, ApiClient& api) -> QCoro::Task<> {
    TranslationService service(api);
    auto setTranslationLanguagePreferenceCall = service.setTranslationLanguagePreference(fileId, code);
    co_await setTranslationLanguagePreferenceCall;
  }(std::move(fileId), std::move(code), api);
}

}  // namespace

QCoro::Task<> TranscriptTranslation::translate(QPointer<QWidget> view, SelectedVideoProvider& provider, QString fileId,
                                               Picker picker, ApiClient& api) {
  auto picking = picker(provider.translationLanguage());
  const std::optional<QString> code = co_await picking;
  // Leaves before the translating flag is set, so there is nothing to undo.
  if (!code || gone(view)) co_return;
  provider.setTranslating(true);
  const QList<CompactSegment> segments = provider.transcript().compactSegments;
  if (segments.isEmpty()) {
    toast(view, QStringLiteral("No transcript to translate"), true);
    provider.setTranslating(false);
    co_return;
  }
  // Failures are kept as text, so the checks after the request run the same way for success and
  // failure.
  std::optional<QString> failure;
  std::optional<TranslationResult> result;
  TranslationService service(api);
  try {
    auto translating = service.translateSegments(fileId, *code, segments);
    result = co_await translating;
  } catch (const TranslationException& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // The user may have closed or switched the recording during the wait; a late answer must not
  // land in another transcript.
  const bool sameRecording = provider.file() && provider.file()->id == fileId;
  if (result && !gone(view) && sameRecording) {
    const bool cached = result->cached;
    provider.setTranslatedSegments(std::move(result->segments), *code);
    // Saved only once the translation is in place, so a failed attempt leaves the stored
    // preference alone.
    savePreference(fileId, code, api);
    HapticFeedback::mediumImpact();
    toast(view, cached ? QStringLiteral("Translation loaded") : QStringLiteral("Translation complete"), false);
    co_return;
  }
  // The flag is this request's recording's: a recording opened since keeps its own.
  if (!sameRecording) co_return;
  // Reached after a failure, or when the answer came but the view has gone; in the second case the
  // result is dropped without a toast.
  if (provider.isTranslating()) provider.setTranslating(false);
  if (failure && !gone(view)) toast(view, QStringLiteral("Translation failed: ") + *failure, true);
}

// The provider is reset first, so the original is back without waiting for the network; nullopt
// then clears the stored language.
void TranscriptTranslation::clearTranslation(QWidget* view, SelectedVideoProvider& provider, const QString& fileId,
                                             ApiClient& api) {
  provider.clearTranslation();
  HapticFeedback::lightImpact();
  toast(view, QStringLiteral("Showing original transcript"), false);
  savePreference(fileId, std::nullopt, api);
}

}  // namespace app
