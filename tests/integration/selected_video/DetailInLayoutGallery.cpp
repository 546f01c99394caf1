// The detail screen in the library layout: loading, failed, the chat beside and over it, full screen, the transcript and the summary,
// for looking at (scripts/galleries.sh).
#include "DetailInLayoutTest.h"
#include "GalleryShots.h"

#include "TestPaths.h"

#include "features/chat/ChatInterfaceView.h"
#include "features/chat/RecordingChatPage.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/transcript/ChaptersSection.h"
#include "features/transcript/TranscriptSection.h"
#include "widgets/detail_kit/TextController.h"

#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace detailtest {
namespace {

TEST_F(DetailInLayout, Screens) {
  shotsDir = testsupport::galleryDir();
  if (shotsDir.isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  // The chat column is the recording chat over the open recording, as in the program.
  chat = [this](QWidget* parent) -> app::DetailChat* {
    app::ChatInterfaceView::Deps deps;
    deps.selected = &selectedVideo;
    return new app::RecordingChatPage(std::move(deps), {.api = &api()}, parent);
  };
  // Loading: an unlisted recording whose answer is slow, and then fails.
  testsupport::ScriptedFault slow;
  slow.method = "GET";
  slow.path = "/v2/files/file_missing";
  slow.delayMs = 1500;
  slow.status = 500;
  slow.times = 1;
  service().scriptFault(slow);
  world.library.setSelectedFileId(QString("file_missing"));
  testsupport::drainEvents();
  ASSERT_TRUE(shown()->showsLoading());
  shoot(window, "loading", {{1200, 800}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return selectedVideo.status() == app::RequestStatus::failed; }));
  shoot(window, "unable", {{1200, 800}});
  world.library.setSelectedFileId(QString("file_0"));
  testsupport::drainEvents();
  ASSERT_TRUE(detailsOf("file_0"));
  // The panel deletes the view it replaced later, as a running loop would.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The chat column open beside, and as an overlay when narrow.
  shown()->toggleChat();
  shoot(window, "column", {{1200, 800}, {1600, 1000}});
  window->resize(768, 500);
  layout->setGeometry(window->rect());
  testsupport::drainEvents();
  ASSERT_TRUE(shown()->isChatCollapsed()) << "narrowing closed it";
  shown()->toggleChat();
  shoot(window, "overlay", {{768, 500}});
  // Full screen.
  window->resize(1200, 800);
  layout->setGeometry(window->rect());
  world.library.setFullScreen(true);
  shoot(window, "fullscreen", {{1200, 800}});
  world.library.exitFullScreen();
}

TEST_F(DetailInLayout, TranscriptAndSummaryScreens) {
  shotsDir = testsupport::galleryDir();
  if (shotsDir.isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  QFile fixture(testsupport::fixturesDir() + QStringLiteral("/records/file_details_speakers.json"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  const auto answer = service().request("PUT", "/__control/details/file_1",
                                        QJsonDocument(QJsonDocument::fromJson(fixture.readAll())["data"].toObject()).toJson(),
                                        {{"Content-Type", "application/json"}});
  ASSERT_EQ(answer.status, 200);
  world.library.setSelectedFileId(QString("file_0"));
  ASSERT_TRUE(detailsOf("file_0"));
  auto* section = static_cast<app::TranscriptSectionWidget*>(shown()->section());
  section->transcript()->updateActiveSegment(std::chrono::seconds(14));
  shoot(window, "transcript_active", {{768, 600}, {1200, 800}});
  section->search()->setText("upload");
  section->transcript()->setInputs([&] {
    auto in = section->transcript()->inputs();
    in.searchQuery = "upload";
    return in;
  }());
  shoot(window, "transcript_search", {{1200, 800}});
  shown()->handleTabSelection(1);
  section->chapters()->toggleExpandAll();
  testsupport::drainEvents();
  shoot(window, "summary_expanded", {{768, 600}, {1200, 800}});
  world.library.setSelectedFileId(QString("file_1"));
  ASSERT_TRUE(detailsOf("file_1"));
  section = static_cast<app::TranscriptSectionWidget*>(shown()->section());
  section->transcript()->updateActiveSegment(std::chrono::milliseconds(10500));
  shoot(window, "transcript_speakers", {{1200, 800}});
}

}  // namespace
}  // namespace detailtest
