#pragma once

#include "features/templates/Template.h"
#include "services/FileSystemService.h"
#include "utils/ClockTimer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <vector>

namespace app {

class ApiClient;
class File;
class LibraryProvider;
class SelectedVideoProvider;

// One template run: builds the prompt from the template, the writing rules,
// the speaker names and the transcript; streams the AI completion into the
// detail state holder; cleans the citations of the finished text; stores the
// result on the service and completes it in the holder under the key it was
// stored under. Every failure becomes a result with "error" true, stored
// and shown like a document.
//
// Writes go to the holder only while it exists and still holds the run's
// recording; the stored copy always goes to the run's recording. A toast
// offered at the end outlives the service. UI thread only.
class TemplateService {
 public:
  // The recording's transcript as the prompt carries it ("[<second>] <speaker>: <text>"
  // blocks), or "No transcript available" / "No transcript segments available".
  using TranscriptSource = std::function<QString(const SelectedVideoProvider&)>;
  // The output language code; may fail.
  using LanguageSource = std::function<QCoro::Task<QString>()>;

  struct Dependencies {
    SelectedVideoProvider* selectedVideo = nullptr;  // required; may be destroyed during a run
    LibraryProvider* library = nullptr;              // for "View"; none: the toast only logs its tap
    ApiClient* apiClient = nullptr;                  // required
    TranscriptSource transcript;                     // none: every run fails for want of a transcript
    LanguageSource outputLanguage;                   // none: the system language
    std::function<QWidget*()> rootContext;           // none: the root navigator's current view
    // No byte of the answer for this long ends the run with the generic failure.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
    std::chrono::milliseconds toastDelay = std::chrono::milliseconds(800);
  };

  explicit TemplateService(Dependencies dependencies);
  ~TemplateService();

  // Given the streaming entry's key ("template_<id>_streaming") after the first piece.
  using StreamingStarted = std::function<void(const QString& key)>;
  // The result map; never fails. `context` is the view that started the run:
  // gone or hidden at the end, a toast offers "View".
  QCoro::Task<QJsonObject> processTemplateWithProvider(QPointer<QWidget> context, QString fileId,
                                                       bool mediaAnalysisEnabled, StreamingStarted streamingStarted,
                                                       Template tmpl);

  // --- the plain steps, public for their tests ---
  static QString preparePrompt(const QString& templatePrompt, const QString& transcript, const QByteArray& speakerMapJson,
                               const QString& languageName, bool audioOnly);
  static bool isAudioFile(const File& file);
  // Speaker id to {"name", "picture", "email", "userId"}, compact; "{}" without speakers.
  static QByteArray speakerMapJson(const File& file);
  // The completion request's body, its keys in the service's order.
  static QByteArray requestBody(const Template& tmpl, const QString& prompt, const File& file, bool mediaAnalysisEnabled);
  static QJsonObject failureResult(const Template& tmpl, const QString& responseText);

  static constexpr const char* kGenericFailure = "Error: Failed to process template. Please try again later.";

  // Toasts offered but not shown yet are dropped (a sign-out, a test's end).
  static void cancelPendingToasts();

 private:
  QCoro::Task<QJsonObject> processTemplateStream(QString fileId, bool mediaAnalysisEnabled,
                                                 StreamingStarted streamingStarted, Template tmpl);
  QCoro::Task<QString> outputLanguageName();
  bool holdsRecording(const QString& fileId) const;
  void showToastForTemplate(const QString& fileId, const QString& title, bool isError);
  static void navigateToTemplateResponse(const QPointer<LibraryProvider>& library, const QString& fileId);

  Dependencies deps_;
  // Checked at every step: a screen's own holder may close during the run.
  QPointer<SelectedVideoProvider> holder_;
  FileSystemService fileSystem_;
};

}  // namespace app
