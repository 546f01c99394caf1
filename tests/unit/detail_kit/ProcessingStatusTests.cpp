/*
 * Checks how the processing status of a file is worked out and how the status panel shows it. The
 * status comes from a function of the file, its system outputs and, optionally, the service's
 * jobs, so the first tests run it over tables. The panel test then drives a real provider: its
 * changed signal calls refresh(), and the panel gets the status through the callback it was given.
 * The steps there share one provider and one panel, so their order matters.
 */
#include "ViewKitTest.h"

#include "widgets/detail_kit/ProcessingStatus.h"
#include "IdleApiClient.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/ProgressRing.h"

#include <QLabel>

#include <gtest/gtest.h>

using app::AVMediaType;
using app::FileProcessingStatus;

namespace {

// textData is set when a completion time or speakers are asked for; otherwise it stays empty,
// which stands for a file without a transcript. An absent stream list and an empty one are kept
// apart here, though the tables expect the same status for both.
app::File fileWith(std::optional<QList<AVMediaType>> streams, std::optional<QString> completedAt, bool speakers) {
  app::File f;
  f.id = "f1";
  f.streams = std::move(streams);
  if (completedAt || speakers) {
    app::TranscriptDataProps text;
    text.transcriptCompletedAt = completedAt;
    if (speakers) text.speakers = QMap<QString, app::Speaker>{{"S1", app::Speaker{"Ann", "", "", ""}}};
    f.textData = text;
  }
  return f;
}

TEST(FileProcessingStatus, FirstMatchWins) {
  const QJsonObject none;
  const QJsonObject outputs{{"SUMMARY_AND_PROMPTS", QJsonObject()}};
  const QString done = "2024-03-04T10:33:02Z";
  struct Case {
    const char* name;
    std::optional<app::File> file;
    QJsonObject system;
    FileProcessingStatus status;
  };
  // The rows fix the order of the checks. Video without audio wins even over a finished transcript
  // with speakers and outputs; then an absent completion time gives transcribing even with
  // speakers and outputs; then absent speakers give transcribed even with outputs. Outputs are
  // looked at last, and an empty object under a key is enough to count.
  const std::vector<Case> cases{
      {"no file", std::nullopt, none, FileProcessingStatus::pending},
      {"video only", fileWith(QList{AVMediaType::video}, done, true), outputs, FileProcessingStatus::noAudio},
      {"no stream list", fileWith(std::nullopt, std::nullopt, false), none, FileProcessingStatus::transcribing},
      {"empty stream list: not probed yet", fileWith(QList<AVMediaType>{}, std::nullopt, false), none,
       FileProcessingStatus::transcribing},
      {"audio and video", fileWith(QList{AVMediaType::video, AVMediaType::audio}, std::nullopt, false), none,
       FileProcessingStatus::transcribing},
      {"completed without speakers", fileWith(std::nullopt, done, false), outputs, FileProcessingStatus::transcribed},
      {"speakers without system outputs", fileWith(std::nullopt, done, true), none,
       FileProcessingStatus::processingTemplates},
      {"speakers and system outputs", fileWith(std::nullopt, done, true), outputs, FileProcessingStatus::completed},
      {"speakers but no completion", fileWith(std::nullopt, std::nullopt, true), outputs,
       FileProcessingStatus::transcribing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::fileProcessingStatus(c.file, c.system), c.status);
  }
}

TEST(FileProcessingStatus, FollowsTheServicesJobs) {
  const QJsonObject none;
  const auto jobs = [](std::optional<QString> transcribe, std::optional<QString> postProcess) {
    app::Jobs j;
    j.transcribe = std::move(transcribe);
    j.postProcess = std::move(postProcess);
    return j;
  };
  struct Case {
    const char* name;
    app::File file;
    std::optional<app::Jobs> jobs;
    FileProcessingStatus status;
  };
  // An uploaded MKV or a cloned recording: a whole transcript, no completion time on the record.
  const app::File uploaded = fileWith(std::nullopt, std::nullopt, false);
  // The file has no completion time in any row, so the jobs alone make the difference. A completed
  // transcription gives transcribed, and completed post-processing on top gives completed although
  // there are no speakers and no system outputs.
  const std::vector<Case> cases{
      {"transcription running", uploaded, jobs("processing", std::nullopt), FileProcessingStatus::transcribing},
      {"transcription completed", uploaded, jobs("completed", std::nullopt), FileProcessingStatus::transcribed},
      {"all jobs completed", uploaded, jobs("completed", "completed"), FileProcessingStatus::completed},
      {"no jobs known", uploaded, std::nullopt, FileProcessingStatus::transcribing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::fileProcessingStatus(c.file, none, c.jobs), c.status);
  }
}

class ProcessingStatusPanel : public viewkit::ViewKitTest {};

TEST_F(ProcessingStatusPanel, FollowsTheProviderToCompletion) {
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  auto* panel = new app::ProcessingStatus([&provider] { return provider.processingStatus(); }, window());
  QObject::connect(&provider, &app::SelectedVideoProvider::changed, panel, &app::ProcessingStatus::refresh);
  panel->show();
  auto* ring = panel->findChild<app::ProgressRing*>();
  ASSERT_NE(ring, nullptr);
  struct Step {
    const char* name;
    std::function<void()> change;
    QString title;
    bool spinner;
  };
  const QString done = "2024-03-04T10:33:02Z";
  // The first step changes nothing, so it tests the state the panel starts with. The last step has
  // to be the one without audio, because the message and the neutral title colour are read from
  // the panel after the loop.
  const std::vector<Step> steps{
      {"nothing held", [] {}, "Preparing to Transcribe...", true},
      {"a file without a transcript", [&] { provider.setFile(fileWith(std::nullopt, std::nullopt, false)); },
       "Transcribing...", true},
      {"transcript completed", [&] { provider.setFile(fileWith(std::nullopt, done, false)); }, "Transcription Ready", false},
      {"speakers found", [&] { provider.setFile(fileWith(std::nullopt, done, true)); }, "Enhancing your Transcription...", true},
      {"no audio", [&] { provider.setFile(fileWith(QList{AVMediaType::video}, std::nullopt, false)); },
       "No Audio Track Available", false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->titleText(), s.title);
    EXPECT_EQ(ring->isVisible(), s.spinner);
  }
  EXPECT_EQ(panel->findChild<QLabel*>("processingStatusMessage")->text(),
            "We cannot transcribe without audio. Please try again with a different file.");
  // noAudio is neutral, the others accent.
  const QColor neutralTitle = panel->findChild<QLabel*>("processingStatusTitle")->palette().color(QPalette::WindowText);
  provider.setFile(fileWith(std::nullopt, std::nullopt, false));
  const QColor accentTitle = panel->findChild<QLabel*>("processingStatusTitle")->palette().color(QPalette::WindowText);
  EXPECT_EQ(accentTitle, app::ThemeController::current().colors.primary);
  EXPECT_NE(neutralTitle, accentTitle);

  // Completed hides the panel; a later status shows it again.
  provider.setSharedContentData(fileWith(std::nullopt, done, true),
                                app::PostProcess{QJsonObject{{"CHAPTERS", QJsonObject()}}, {}}, app::Transcript::empty());
  // The shared content brings a completion time, speakers and one system output together, the
  // combination that gives completed. After cleanupAll() the panel comes back with the title it
  // had when no file was held.
  EXPECT_EQ(panel->status(), FileProcessingStatus::completed);
  EXPECT_FALSE(panel->isVisible());
  provider.cleanupAll();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->titleText(), "Preparing to Transcribe...");
}

}  // namespace
