#include "PlayerFakes.h"
#include "TemplatesTestKit.h"

#include "features/ai_text/FileSharer.h"
#include "features/ai_text/ScreenshotWidget.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/ScrollController.h"
#include "features/player/VideoPlayerManager.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/CitationUtils.h"
#include "features/templates/ResultCopy.h"
#include "features/templates/ResultMarkdownEditor.h"
#include "features/templates/TemplateResponseSection.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"
#include "widgets/ClipboardWriter.h"
#include "widgets/CustomToast.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/ThemeController.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <random>

namespace {

using app::TemplateResponseSection;
using Action = TemplateResponseSection::Action;
using Content = TemplateResponseSection::Content;
using testsupport::waitUntil;

constexpr const char* kFile = "file_a1c4e8f0";
// The full key under which the service's file holds a result. The save test asks for the shorter
// "template_tpl_8c21" and expects it to resolve to this one.
constexpr const char* kStoredKey = "template_tpl_8c21_1709549100000";

// Records the address instead of opening it and reports success, so a test can list what would
// have left the app.
struct Launcher : app::UrlLauncher {
  bool openUrl(const QUrl& url) override {
    opened << url.toString();
    return true;
  }
  QStringList opened;
};

// Keeps the file where it is, like a Save As onto the same path; or the user cancels.
struct Sharer : app::FileSharer {
  QCoro::Task<std::optional<QString>> share(QString path, std::optional<QRect>, QString subject) override {
    shared << path;
    subjects << subject;
    // An empty optional stands for a cancelled dialog. The path is recorded before this point, so
    // a cancelled share still adds to the list.
    if (cancels) co_return std::nullopt;
    co_return path;
  }
  QStringList shared, subjects;
  bool cancels = false;
};

// Log lines of one logger, as "message".
struct LogLines {
  explicit LogLines(QString logger) : logger_(std::move(logger)) {
    // The sink captures this object's address, so the object must stay where it is while
    // registered, and the destructor has to remove the sink by its id.
    id_ = app::Logger::addSink([this](const app::Logger::Record& r) {
      if (r.loggerName == logger_) lines << r.message;
    });
  }
  ~LogLines() { app::Logger::removeSink(id_); }
  // Counts the lines that contain the fragment, so a short piece such as "Playing from" matches
  // whatever time follows it.
  int count(const QString& fragment) const { return int(lines.filter(fragment).size()); }
  QStringList lines;

 private:
  QString logger_;
  int id_ = 0;
};

// Holds what the section works with as members, so that these outlive the window that SetUp
// creates and TearDown deletes. The tests talk to the section directly and use the window for its
// size, its toasts and its pictures.
class ResultSectionTest : public templatestests::TemplatesTest {
 protected:
  void SetUp() override {
    TemplatesTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    // The file is loaded to the end before the section exists, so the section starts with a
    // provider that already has its file.
    QCoro::waitFor(provider.getFile(kFile));
    ASSERT_TRUE(provider.file());
    window = new QWidget;
    window->resize(700, 520);
    // The window is the section's parent and deletes it, which is why the plain section pointer
    // must not be used after TearDown.
    section = new TemplateResponseSection(provider, {api(), app::FileSystemService(&api()), launcher, sharer, folder.path()}, window);
    section->resize(700, 520);
    window->show();
  }
  void TearDown() override {
    // The window goes before the base class tears down, and the drain in between lets events that
    // its deletion queued run while the kit is still up.
    delete window.data();
    testsupport::drainEvents();
    TemplatesTest::TearDown();
  }

  // Sets the section's inputs in one go and lets it settle. Without a map the section has to find
  // the result through the provider by its key; with one, the map supplies it.
  void show(std::optional<QString> key, std::optional<QJsonObject> map = std::nullopt) {
    TemplateResponseSection::Inputs in;
    in.templateKey = std::move(key);
    in.resultMap = std::move(map);
    in.scrollController = &scroll;
    in.playerManager = &player;
    in.recordingId = kFile;
    section->setInputs(in);
    testsupport::drainEvents();
  }
  // Replaces the provider's stored results with the given ones, in the given order, and keeps its
  // file and transcript as they are.
  void hold(std::initializer_list<std::pair<QString, QJsonObject>> entries) {
    app::PostProcess post = provider.postProcess();
    post.userPromptResponses.clear();
    for (const auto& [k, v] : entries) post.userPromptResponses.append(k, v);
    provider.setSharedContentData(*provider.file(), post, provider.transcript());
  }
  // The visible direct children of the column in child order, which the tests read as the order on
  // the page. Hidden ones are left out because a piece may be hidden without being deleted.
  QList<QWidget*> renderedPieces() const {
    QList<QWidget*> out;
    for (QObject* child : section->renderedColumn()->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w && !w->isHidden()) out << w;
    }
    return out;
  }
  // Matches a part of the path and not the whole, so one call can count the requests for
  // thumbnails at different times.
  int requestsUnder(const QString& part) {
    int n = 0;
    for (const QJsonValue& v : service().requests()) n += v.toObject().value("path").toString().contains(part) ? 1 : 0;
    return n;
  }
  // The clipboard after the copy that was started (the last to finish wins).
  const QMimeData* copied() {
    // A rich copy fetches its pictures first and fills the clipboard later. The tests that use
    // this clear the clipboard beforehand, so text in it means that the copy has arrived.
    EXPECT_TRUE(waitUntil([] {
      const QMimeData* d = QGuiApplication::clipboard()->mimeData();
      return d && d->hasText() && !d->text().isEmpty();
    }, 10000));
    return QGuiApplication::clipboard()->mimeData();
  }

  QTemporaryDir folder;
  app::SelectedVideoProvider provider{&api()};
  // Declared ahead of the player and therefore destroyed after it.
  playertest::FakeFactory factory;
  app::VideoPlayerManager player{[](app::VideoController*) {}, [](bool) {}};
  app::ScrollController scroll;
  Launcher launcher;
  Sharer sharer;
  QPointer<QWidget> window;
  TemplateResponseSection* section = nullptr;
  // A member, so it listens from before SetUp and catches toasts from the whole test.
  LogLines toasts{"CustomToast"};
};

// Builds the full log line of a toast, including its error flag, so a count can tell a plain
// message from an error with the same text.
QString toastLine(const char* text, bool error = false) {
  return QStringLiteral("🔔 Showing toast: \"%1\" (isError: %2)").arg(text, error ? "true" : "false");
}

TEST_F(ResultSectionTest, ContentStatesAndPill) {
  const struct {
    const char* name;
    std::optional<QJsonObject> map;
    Content content;
    bool pill;
    QString caption;
  } cases[] = {
      {"processing without text", QJsonObject{{"isProcessing", true}}, Content::loading, false, {}},
      {"processing with text", QJsonObject{{"isProcessing", true}, {"responseText", "Partial"}}, Content::text, false, {}},
      {"streaming with text", QJsonObject{{"isStreaming", true}, {"responseText", "Live"}}, Content::text, true, {}},
      {"streaming without text", QJsonObject{{"isStreaming", true}}, Content::loading, false, {}},
      {"empty with error", QJsonObject{{"error", true}}, Content::error, false, "Error processing template"},
      {"empty without error", QJsonObject{{"error", "yes"}}, Content::empty, false, "No content available"},
      {"no map", std::nullopt, Content::noResult, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The key stays the same from row to row, so a changed state comes from the map alone.
    show(QString("template_unheld"), c.map);
    EXPECT_EQ(section->content(), c.content);
    EXPECT_EQ(section->showsPill(), c.pill);
    EXPECT_EQ(section->pill()->isVisible(), c.pill);
    if (!c.caption.isEmpty()) EXPECT_EQ(section->findChild<QLabel*>("templateMessageText")->text(), c.caption);
    if (c.content == Content::noResult) EXPECT_TRUE(section->findChild<QLabel*>("templateNoResult")->isVisible());
    // This text has neither links nor screenshot markers, so their two switches are missing from
    // the pill.
    if (c.pill) EXPECT_EQ(section->pillActions(), (QList<Action>{Action::edit, Action::copy, Action::downloadPdf}));
  }
}

TEST_F(ResultSectionTest, StreamingKeyIsFollowedAndScrolledAlong) {
  // A low window and forty lines make the text taller than the view; without that there would be
  // nothing to scroll.
  window->resize(700, 300);
  section->resize(700, 300);
  QString text = "# Notes\n\n";
  for (int i = 0; i < 40; ++i) text += QStringLiteral("Line %1 of the streamed notes.\n\n").arg(i);
  provider.updateStreamingTemplateResponse("abc", text, "Notes");
  show(QString("template_abc_1712345678901"));
  // The key asked for ends in a time stamp, yet the running stream of the same template "abc" is
  // what gets shown.
  EXPECT_EQ(section->resolved().key, "template_abc_streaming");
  EXPECT_EQ(section->content(), Content::text);
  ASSERT_TRUE(scroll.isAttached());
  ASSERT_TRUE(waitUntil([&] { return scroll.maxExtent() > 0 && scroll.offset() == scroll.maxExtent(); }))
      << scroll.offset() << " of " << scroll.maxExtent();
  // More text: still followed.
  provider.updateStreamingTemplateResponse("abc", text + "More.\n\nAnd more.\n\nAnd the end.", "Notes");
  // Read straight after the update and before events run, so it is still the old height. The wait
  // then needs both a greater extent and an offset that has moved to its end.
  const int before = scroll.maxExtent();
  ASSERT_TRUE(waitUntil([&] { return scroll.maxExtent() > before && scroll.offset() == scroll.maxExtent(); }));
  // A reader who went up stays there.
  scroll.jumpTo(0);
  provider.updateStreamingTemplateResponse("abc", text + "Another piece.\n\nMore.\n\nAnd more.\n\nAnd more again.", "Notes");
  // There is no event to wait for when nothing should happen, so the test gives a wrong scroll 300
  // ms to show itself.
  QTest::qWait(300);
  EXPECT_EQ(scroll.offset(), 0);

  // Compared as text, "99" would come after "100", so picking the newest by plain string order
  // would fail here.
  hold({{"template_abc_99", QJsonObject{{"responseText", "older"}}}, {"template_abc_100", QJsonObject{{"responseText", "later"}}}});
  show(QString("abc"));
  EXPECT_EQ(section->resolved().key, "template_abc_100");
  EXPECT_EQ(section->shownText(), "later");
}

// A result streamed in random pieces, the switches turned on and off on the
// way: at every step the bodies hold what the passes of its whole text so
// far give. Labels and parentheses over a line end, markers of every form,
// citations to repair (one starting a line: its spacing repair joins lines).
TEST_F(ResultSectionTest, AResultStreamingInShowsWhatItsWholeTextShows) {
  const QString result = QStringLiteral(
      "# Notes\n\nThe intro [\u2192](12) with a [web link](https://example.test/a) and [\u2192](1:05).\n"
      "A second line [label\nover a line](90s) and (an open\nparenthesis) here.\n\n"
      "[SCREENSHOT](00:30)\nAfter the first picture [at](2:03)   too.\n\n\n"
      "| a | b |\n|---|---|\n| [\u2192](7) | x |\n\n"
      "[SCREENSHOT]( 45 )\n\n- a point [\u2192](->1:10)\n-   [\u2192](8)\n- another\n\n"
      "[SCREENSHOT](soon) stays as written.\n\n  [x](3) \n\n"
      "Cited  [\u2192](14).\n[\u2192](15.5) starts a line, [\u2192](16] squared, [\u2192](17, 18) listed, [\u2192]19 bare.\n\n"
      "  [\u2192](20) indented.\nThe end [\u2192](99).");
  // What the section's column holds for a text: one body per piece that shows something.
  const auto expected = [&](const QString& text) {
    const QList<app::TemplateResultText::Piece> pieces = app::TemplateResultText::splitAtMarkers(
        app::TemplateResultText::displayText(app::CitationUtils::cleanupCitations(text), section->linksHidden(),
                                             section->screenshotsHidden()));
    QStringList out;
    for (const auto& piece : pieces) {
      // A blank piece gets no body, as between two markers in a row. A text that is a single piece
      // keeps its body even when blank.
      if (!piece.markdown.trimmed().isEmpty() || pieces.size() == 1) out << piece.markdown;
    }
    return out;
  };
  const auto shown = [&] {
    QStringList out;
    for (QWidget* w : renderedPieces()) {
      if (auto* body = qobject_cast<app::StreamingMarkdownBody*>(w)) out << body->markdown();
    }
    return out;
  };
  // Fixed seeds repeat the same cuts on a given library, and the trace names the seed of a failing
  // run.
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> chunk(1, 12);
    // The first piece is sent before the section is shown, so that there is a stream for the key
    // to resolve to.
    qsizetype at = std::min<qsizetype>(result.size(), chunk(random));
    provider.updateStreamingTemplateResponse("abc", result.left(at), "Notes");
    show(QString("template_abc_1712345678901"));
    ASSERT_EQ(section->resolved().key, "template_abc_streaming");
    while (at < result.size()) {
      at = std::min(result.size(), at + chunk(random));
      // The switches: screenshots off at a quarter, links off at half, both on again at three quarters.
      const bool shotsOff = at > result.size() / 4 && at < result.size() * 3 / 4;
      const bool linksOff = at > result.size() / 2 && at < result.size() * 3 / 4;
      // A tap flips the switch, so it is sent only when the state differs from the wanted one;
      // tapping at each step would turn it back on.
      if (section->screenshotsHidden() != shotsOff) section->tap(Action::screenshots);
      if (section->linksHidden() != linksOff) section->tap(Action::links);
      provider.updateStreamingTemplateResponse("abc", result.left(at), "Notes");
      testsupport::drainEvents();
      // Checked after each piece and not just at the end, because a wrong intermediate state could
      // be put right by later text. The offset in the message tells where the text was cut.
      ASSERT_EQ(shown(), expected(result.left(at))) << at;
    }
  }
}

// The result's bodies keep their document while it streams: a selection in
// a finished paragraph stays.
TEST_F(ResultSectionTest, ASelectionInAStreamingResultStays) {
  const QString first = "First paragraph, finished.\n\nSecond";
  provider.updateStreamingTemplateResponse("abc", first, "Notes");
  show(QString("template_abc_1712345678901"));
  ASSERT_EQ(renderedPieces().size(), 1);
  auto* body = qobject_cast<app::StreamingMarkdownBody*>(renderedPieces()[0]);
  ASSERT_TRUE(body);
  // Brings the body up to date before selecting, since there must be text to select. The same call
  // precedes the checks in the loop.
  body->flush();
  body->select(0, 5);
  for (const QString& more : {QString(" grows"), QString(" grows\n\n- a point"), QString(" grows\n\n- a point\n- two")}) {
    provider.updateStreamingTemplateResponse("abc", first + more, "Notes");
    testsupport::drainEvents();
    // The pointer must be the same widget. A new body with equal text would pass the text check
    // but would have lost the selection.
    ASSERT_EQ(renderedPieces().value(0), body);
    body->flush();
    EXPECT_EQ(body->markdown(), first + more);
    EXPECT_EQ(body->selectedText(), "First");
  }
}

TEST_F(ResultSectionTest, MarkersSplitTheTextAroundThumbnails) {
  show(QString("template_unheld"), QJsonObject{{"responseText", "Intro\n[SCREENSHOT](1:05)\nStep [at](1:05)"}});
  const QList<QWidget*> pieces = renderedPieces();
  ASSERT_EQ(pieces.size(), 3);
  auto* intro = qobject_cast<app::StreamingMarkdownBody*>(pieces[0]);
  auto* shot = qobject_cast<app::ScreenshotWidget*>(pieces[1]);
  auto* step = qobject_cast<app::StreamingMarkdownBody*>(pieces[2]);
  ASSERT_TRUE(intro && shot && step);
  EXPECT_EQ(intro->markdown(), "Intro\n");
  // The marker says 1:05, which is 60 + 5 = 65 seconds.
  EXPECT_EQ(shot->timestamp(), 65);
  // The written label "at" is shown as an arrow, while the target in the parentheses stays as it
  // was.
  EXPECT_EQ(step->markdown(), "Step [ \u2197 ](1:05)");
  EXPECT_EQ(section->pillActions(),
            (QList<Action>{Action::edit, Action::copy, Action::links, Action::screenshots, Action::downloadPdf}));

  // A tap on the thumbnail seeks there; the thumbnail says so, once.
  player.initializeController("http://h/v.mp4");
  factory.lastController()->finishInit(std::nullopt, 120000);  // long enough for the 1:05 stamps
  shot->tap();
  // The player seeks in milliseconds, so 65 seconds arrive as 65000.
  EXPECT_EQ(factory.lastController()->seeks, std::vector<qint64>{65000});
  EXPECT_EQ(toasts.count("Playing from"), 1);

  section->tap(Action::screenshots);
  ASSERT_EQ(renderedPieces().size(), 1) << "screenshots hidden: one body";
  // The marker goes together with its line end, so "Step" follows "Intro" directly and no blank
  // line is left.
  EXPECT_EQ(qobject_cast<app::StreamingMarkdownBody*>(renderedPieces()[0])->markdown(), "Intro\nStep [ \u2197 ](1:05)");
  EXPECT_DOUBLE_EQ(section->pillAction(Action::screenshots).iconOpacity, 0.5);
  section->tap(Action::links);
  // With links off the citation disappears entirely, label and time, and the space before it
  // stays.
  EXPECT_EQ(qobject_cast<app::StreamingMarkdownBody*>(renderedPieces()[0])->markdown(), "Intro\nStep ");

  // Another key: the switches carry over.
  show(QString("template_other"), QJsonObject{{"responseText", "[SCREENSHOT](00:00) stays a link"}});
  EXPECT_TRUE(section->linksHidden());
  EXPECT_TRUE(section->screenshotsHidden());
}

TEST_F(ResultSectionTest, TimeStampsSeekThePlayerThatIsThere) {
  show(QString("template_unheld"), QJsonObject{{"responseText", "see [→](65) and [SCREENSHOT](00:00)"}});
  // No player yet: nothing, not even the toast.
  section->handleLink("65");
  EXPECT_EQ(toasts.count("Playing from"), 0);

  player.initializeController("http://h/v.mp4");
  playertest::FakeVideoController* video = factory.lastController();
  ASSERT_TRUE(video);
  video->finishInit(std::nullopt, 120000);
  video->pause();
  section->handleLink("65");
  // The bare "65" is taken as seconds and gives a seek to 65000 ms. The video was paused just
  // before, so the next check shows that following a link also starts playback.
  EXPECT_EQ(video->seeks, std::vector<qint64>{65000});
  EXPECT_TRUE(video->value().playing) << "plays on";
  EXPECT_EQ(toasts.count(toastLine("Playing from 1:05")), 1);
  section->handleLink("00:00");
  // An arrow in front of the time is tolerated: this is the second seek to 65000, while "00:00"
  // before it added none.
  section->handleLink("->1:05");
  EXPECT_EQ(video->seeks, (std::vector<qint64>{65000, 65000})) << "a zero time does nothing";

  player.initializeController("http://h/a.m4a");
  std::vector<std::chrono::microseconds> audio;
  // For an audio file the seek goes through this callback and not to the video controller, and it
  // is given in microseconds.
  player.registerAudioSeekCallback([&](std::chrono::microseconds at) { audio.push_back(at); });
  section->handleLink("42");
  EXPECT_EQ(audio, std::vector<std::chrono::microseconds>{std::chrono::seconds(42)});
  EXPECT_EQ(toasts.count(toastLine("Playing from 0:42")), 1);

  // A file path and an app scheme are passed in first and must not reach the launcher; of the
  // three addresses only the https one does.
  section->handleLink("file:///etc/passwd");
  section->handleLink("vantrel://open");
  section->handleLink("https://example.test/page");
  EXPECT_EQ(launcher.opened, QStringList{"https://example.test/page"});
  // Turning links off silences both kinds, so neither the web address nor the time stamp below
  // adds to its list.
  section->tap(Action::links);
  section->handleLink("https://example.test/other");
  section->handleLink("42");
  EXPECT_EQ(launcher.opened.size(), 1) << "links hidden: no link answers";
  EXPECT_EQ(audio.size(), 1u);
}

TEST_F(ResultSectionTest, RichCopyEmbedsEveryFetchedScreenshot) {
  QGuiApplication::clipboard()->clear();
  show(QString("template_unheld"),
       QJsonObject{{"responseText", "# Shots\n\nFirst [SCREENSHOT](5)\n\nSecond [SCREENSHOT](65)\n\nThird [SCREENSHOT](1:02:05) [→](42)"}});
  // The thumbnails' own requests come first.
  for (auto* shot : section->findChildren<app::ScreenshotWidget*>()) {
    // A thumbnail may end without a picture, so it counts as done when it has stopped loading and
    // has either no image or one past its loading state.
    ASSERT_TRUE(waitUntil([&] {
      return !shot->isLoading() && (!shot->image() || shot->image()->state() != app::ErrorHandlingNetworkImage::State::loading);
    }));
  }
  testsupport::drainEvents();
  // Clears away the requests that the thumbnails made, so the count at the end covers the copy
  // alone.
  service().clearRequests();
  section->tap(Action::copy);
  // The toast is checked before anything is awaited: it answers the tap and does not wait for the
  // pictures.
  EXPECT_EQ(toasts.count(toastLine("Response copied to clipboard")), 1) << "at once";
  const QMimeData* data = copied();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat("text/html"));
  EXPECT_TRUE(data->hasFormat("text/plain;charset=utf-8") || data->hasFormat("text/plain"));
  EXPECT_TRUE(data->hasFormat("image/png"));
  const QString html = QString::fromUtf8(data->data("text/html"));
  // The alt text spells the time out in units, with zero units left out: 65 becomes 1m 5s and
  // 1:02:05 becomes 1h 2m 5s.
  for (const char* alt : {"Screenshot at 5s", "Screenshot at 1m 5s", "Screenshot at 1h 2m 5s"}) {
    EXPECT_TRUE(html.contains(QStringLiteral("alt=\"%1\"").arg(alt))) << alt;
  }
  EXPECT_TRUE(html.contains("data:image/png;base64,")) << html.left(600).toStdString();
  EXPECT_TRUE(html.contains("href=\"42\"")) << "the citation stays a link";
  EXPECT_FALSE(data->text().contains("SCREENSHOT"));
  // In the plain text a heading is written in capitals, so "# Shots" starts it as "SHOTS".
  EXPECT_TRUE(data->text().startsWith("SHOTS")) << data->text().toStdString();
  EXPECT_TRUE(QImage::fromData(data->data("image/png"), "PNG").width() > 0);
  int frames = 0;
  for (const QJsonValue& v : service().requests()) {
    const QJsonObject r = v.toObject();
    // Counts just the downloads of the pictures; the API calls that go before them use other
    // paths.
    if (!r.value("path").toString().startsWith("/__thumbs/")) continue;
    ++frames;
    EXPECT_FALSE(r.value("headers").toObject().contains("Authorization")) << "a plain GET, no token";
  }
  EXPECT_EQ(frames, 4) << "three markers and the first again for the PNG";
}

TEST_F(ResultSectionTest, AFrameThatFailsKeepsItsMarker) {
  // Breaks the frame at 65 seconds and leaves the one at 5 alone, so a single copy shows both
  // outcomes and one failure must not spoil the rest.
  testsupport::ScriptedFault broken;
  broken.method = "POST";
  broken.path = QStringLiteral("/v2/files/%1/thumb/65").arg(kFile);
  broken.status = 500;
  service().scriptFault(broken);
  QGuiApplication::clipboard()->clear();
  show(QString("template_unheld"), QJsonObject{{"responseText", "A [SCREENSHOT](5)\n\nB [SCREENSHOT](65)"}});
  section->tap(Action::copy);
  const QMimeData* data = copied();
  const QString html = QString::fromUtf8(data->data("text/html"));
  EXPECT_TRUE(html.contains("alt=\"Screenshot at 5s\""));
  // The marker that got no picture remains in the HTML as an ordinary link to its time.
  EXPECT_TRUE(html.contains("href=\"65\">SCREENSHOT</a>")) << html.toStdString();
  EXPECT_TRUE(data->text().contains("SCREENSHOT"));
}

TEST_F(ResultSectionTest, HiddenScreenshotsAndLinksCopyWithoutThem) {
  QGuiApplication::clipboard()->clear();
  show(QString("template_unheld"), QJsonObject{{"responseText", "see [→](42) here\n[SCREENSHOT](5)\nend"}});
  section->tap(Action::screenshots);
  section->tap(Action::links);
  // Cleared after the switches are set, so the two zero counts below prove that copying without
  // screenshots fetches no frames.
  service().clearRequests();
  section->tap(Action::copy);
  const QMimeData* data = copied();
  // The double space left by the removed citation is closed up, and a blank line stands where the
  // marker was.
  EXPECT_EQ(data->text(), "see here\n\nend");
  EXPECT_FALSE(data->hasFormat("image/png"));
  EXPECT_FALSE(QString::fromUtf8(data->data("text/html")).contains("SCREENSHOT"));
  EXPECT_EQ(requestsUnder("/thumb"), 0);
  EXPECT_EQ(requestsUnder("/__thumbs"), 0);
}

// A clipboard that refuses the rich item.
struct RefusingClipboard : app::ClipboardWriter {
  // Installs itself for as long as it lives and takes itself out in the destructor, so a test gets
  // it by declaring a local and a failed assertion cannot leave it behind.
  RefusingClipboard() { app::ClipboardWriter::setCurrent(this); }
  ~RefusingClipboard() override { app::ClipboardWriter::setCurrent(nullptr); }
  bool writeRich(const app::RichClipboardItem&) override { return false; }
  void writeText(const QString& text) override { texts << text; }
  QStringList texts;
};

TEST_F(ResultSectionTest, ARefusedRichItemLeavesThePlainText) {
  RefusingClipboard clipboard;
  show(QString("template_unheld"), QJsonObject{{"responseText", "# Head\n\nsee [→](42) here"}});
  section->tap(Action::copy);
  ASSERT_TRUE(waitUntil([&] { return !clipboard.texts.isEmpty(); }));
  // The fallback must write once. The text is the readable form, with the heading in capitals and
  // the citation removed.
  ASSERT_EQ(clipboard.texts.size(), 1);
  EXPECT_EQ(clipboard.texts[0], "HEAD\n\nsee here") << "the readable text, not the Markdown";
  EXPECT_EQ(toasts.count(toastLine("Response copied to clipboard")), 1);
}

// These entry points take a key, and a call for a key other than the shown one must change
// nothing. The first half calls them with the wrong key and checks that nothing moved; the second
// half uses the right one.
TEST_F(ResultSectionTest, TheChipBarOperationsAnswerOnlyTheirKey) {
  QGuiApplication::clipboard()->clear();
  show(QString("template_x"), QJsonObject{{"responseText", "a [→](4) b [SCREENSHOT](5)"}});
  section->copyResponse("template_y");
  section->editResponse("template_y");
  section->toggleLinks("template_y");
  section->toggleScreenshots("template_y");
  section->downloadResponse("template_y");
  EXPECT_EQ(toasts.count("Response copied"), 0);
  EXPECT_FALSE(section->isEditing());
  EXPECT_FALSE(section->linksHidden());
  EXPECT_FALSE(section->screenshotsHidden());
  // A started export sets this flag at once, as the PDF test shows, so false right after the call
  // means that nothing began.
  EXPECT_FALSE(section->isDownloading());

  section->toggleLinks("template_x");
  section->toggleScreenshots("template_x");
  EXPECT_TRUE(section->linksHidden());
  EXPECT_TRUE(section->screenshotsHidden());
  // Both switches are off by now, and the editor still gets the text with its link and marker. An
  // edit of the shown text would lose them on saving.
  section->editResponse("template_x");
  EXPECT_TRUE(section->isEditing());
  EXPECT_EQ(section->editor()->text(), "a [→](4) b [SCREENSHOT](5)") << "as stored";
  EXPECT_EQ(section->pillActions(), (QList<Action>{Action::save, Action::cancel, Action::links, Action::screenshots,
                                                   Action::downloadPdf}));
}

// Follows one edit through a refused save, a good save and a reload, then covers the two cases in
// which nothing may be stored: a result that is still streaming, and a switch to another result
// while editing.
TEST_F(ResultSectionTest, SaveStoresTheEditUnderTheStoredKey) {
  show(QString("template_tpl_8c21"));
  ASSERT_EQ(section->resolved().key, kStoredKey);
  section->tap(Action::edit);
  ASSERT_TRUE(section->isEditing());
  EXPECT_EQ(section->content(), Content::editor);
  EXPECT_EQ(section->editor()->field()->placeholderText(), "Edit your response...");

  // Refused: the editor stays with its text and says so.
  testsupport::ScriptedFault refused;
  refused.method = "PUT";
  refused.path = QStringLiteral("/v2/files/actions/%1/template-outputs/%2").arg(kFile, kStoredKey);
  refused.status = 500;
  // Refuses a single request, so the second save below goes through with the same editor and the
  // same text.
  refused.times = 1;
  service().scriptFault(refused);
  section->editor()->setText("Edited notes");
  // Runs the save to its end, so the checks after it need no waiting.
  QCoro::waitFor(section->saveEditedResponse());
  EXPECT_TRUE(section->isEditing());
  EXPECT_EQ(section->editor()->text(), "Edited notes");
  EXPECT_EQ(toasts.count(toastLine("Failed to save response", true)), 1);

  QCoro::waitFor(section->saveEditedResponse());
  EXPECT_FALSE(section->isEditing());
  EXPECT_EQ(toasts.count(toastLine("Response saved successfully")), 1);
  // The provider's own copy changes with the save, before the file is loaded again, so the section
  // shows the edit at once.
  EXPECT_EQ(provider.postProcess().userPromptResponses.value(kStoredKey).value("responseText").toString(), "Edited notes");
  EXPECT_EQ(section->shownText(), "Edited notes");

  const auto unknown = QCoro::waitFor(api().put(QStringLiteral("/files/actions/%1/template-outputs/template_none_1").arg(kFile),
                                                QJsonObject{{"responseText", "x"}}));
  EXPECT_EQ(unknown.statusCode, 404) << "the service edits only what it holds";

  // After a reload the service holds the edit once, under the stored key.
  QCoro::waitFor(provider.getFile(kFile));
  // Collects the keys of this template. A save under the short or another key would leave a second
  // entry here.
  QStringList keys;
  for (const QString& k : provider.postProcess().userPromptResponses.keys()) {
    if (k.contains("tpl_8c21")) keys << k;
  }
  EXPECT_EQ(keys, QStringList{kStoredKey});
  EXPECT_EQ(provider.postProcess().userPromptResponses.value(kStoredKey).value("responseText").toString(), "Edited notes");

  // A result still being written has no stored key to save under.
  provider.updateStreamingTemplateResponse("live", "Being written", "Live");
  show(QString("template_live"));
  ASSERT_EQ(section->resolved().key, "template_live_streaming");
  section->tap(Action::edit);
  service().clearRequests();
  // The save fails without asking the service: the error toast is counted a second time, the
  // request count stays zero, and the editor stays open.
  QCoro::waitFor(section->saveEditedResponse());
  EXPECT_TRUE(section->isEditing());
  EXPECT_EQ(toasts.count(toastLine("Failed to save response", true)), 2);
  EXPECT_EQ(requestsUnder("/template-outputs/"), 0);
  show(QString("template_tpl_8c21"));

  // Another result chosen while editing: the edit ends unsaved.
  section->tap(Action::edit);
  section->editor()->setText("never saved");
  // Changing the key ends the editing and empties the editor, so the old text cannot be saved
  // under the new key.
  show(QString("template_other"), QJsonObject{{"responseText", "Other"}});
  EXPECT_FALSE(section->isEditing());
  EXPECT_EQ(section->editor()->text(), "");
}

TEST_F(ResultSectionTest, PdfExportSendsTheShownTextAndShares) {
  show(QString("template_unheld"), QJsonObject{{"responseText", "Title [→](42) text\n[SCREENSHOT](5)\nend"}});
  // Only links are turned off, so the export has to drop the citation and still keep the
  // screenshot marker.
  section->tap(Action::links);
  service().clearRequests();
  section->tap(Action::downloadPdf);
  EXPECT_TRUE(section->isDownloading());
  EXPECT_TRUE(section->pillAction(Action::downloadPdf).isLoading);
  // The flag falls when the whole chain of request, file and share has ended, so the checks below
  // need no further waiting.
  ASSERT_TRUE(waitUntil([&] { return !section->isDownloading(); }, 10000));
  ASSERT_EQ(sharer.shared.size(), 1);
  EXPECT_TRUE(QFile::exists(sharer.shared[0]));
  // Saved is the success; the toast offers the folder, and no viewer is named.
  EXPECT_EQ(toasts.count(toastLine(qPrintable("PDF saved to " + sharer.shared[0]))), 1) << toasts.lines.join(" | ").toStdString();
  EXPECT_EQ(toasts.count("Failed"), 0);
  auto* saved = window->findChild<app::CustomToast*>();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->content().actionLabel, "Show in Folder");
  saved->content().onActionPressed();
  // The toast's action opens the folder and not the file: absolutePath() gives the directory, so
  // for /a/b.pdf it is /a.
  EXPECT_EQ(launcher.opened, QStringList{QUrl::fromLocalFile(QFileInfo(sharer.shared[0]).absolutePath()).toString()});

  const auto posts = requestsTo(QStringLiteral("/v2/files/%1/download-pdf").arg(kFile));
  ASSERT_EQ(posts.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(posts[0].value("body").toString().toUtf8()).object();
  EXPECT_EQ(body.value("customContent").toString().toStdString(), "Title text\n[SCREENSHOT](5)\nend");
  EXPECT_TRUE(body.value("includeScreenshots").toBool());

  // A cancelled Save As says nothing.
  sharer.cancels = true;
  section->tap(Action::downloadPdf);
  ASSERT_TRUE(waitUntil([&] { return !section->isDownloading(); }, 10000));
  // Still the one toast from the first export, and no failure: a cancelled dialog counts neither
  // as saved nor as an error.
  EXPECT_EQ(toasts.count("PDF saved to "), 1);
  EXPECT_EQ(toasts.count("Failed"), 0);
  sharer.cancels = false;

  testsupport::ScriptedFault refused;
  refused.method = "POST";
  refused.path = QStringLiteral("/v2/files/%1/download-pdf").arg(kFile);
  refused.status = 500;
  service().scriptFault(refused);
  section->tap(Action::downloadPdf);
  ASSERT_TRUE(waitUntil([&] { return !section->isDownloading(); }, 10000));
  // Matches just the start of the message, so the test does not depend on the reason written after
  // it.
  EXPECT_EQ(toasts.count("Failed to download PDF: "), 1);
}

}  // namespace

namespace {

// The pill floats in the corner over the text, and, with
// VANTREL_RESULT_SHOTS set, pictures of a result and of the editor.
TEST_F(ResultSectionTest, PillSitsOverTheResultAndPictures) {
  show(QString("template_unheld"),
       QJsonObject{{"responseText",
                    "# Weekly sync\n\nThe team agreed on the launch plan [→](65) and the budget [→](1:02:05).\n\n"
                    "[SCREENSHOT](5)\n\n## Next steps\n\n- Ship the beta [→](90)\n- Write the notes\n\n"
                    "[SCREENSHOT](65)\n\nSee [the plan](https://example.test/plan)."}});
  // The pill's place is read after the thumbnails have finished loading, so the layout it is
  // measured in has settled.
  for (auto* shot : section->findChildren<app::ScreenshotWidget*>()) {
    ASSERT_TRUE(waitUntil([&] { return !shot->isLoading(); }));
  }
  const QRect pill = section->pill()->geometry();
  EXPECT_TRUE(section->rect().contains(pill));
  EXPECT_GT(pill.left(), section->width() / 2) << "desktop: the right-hand corner";

  const QString dir = qEnvironmentVariable("VANTREL_RESULT_SHOTS");
  // The checks above run in any case; the pictures need the variable, so a normal run ends here
  // and writes no files.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QTest::qWait(800);  // the pictures' fade-in
  for (int width : {768, 1200}) {
    for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
      app::ThemeController::instance().setBrightness(brightness, false);
      // The detail screen paints the background behind the page.
      QPalette back = window->palette();
      back.setColor(QPalette::Window, app::ThemeController::current().colors.windowBackground);
      window->setPalette(back);
      window->setAutoFillBackground(true);
      window->resize(width, 900);
      // The section is a plain child without a layout, so it has to be resized along with the
      // window.
      section->resize(width, 900);
      testsupport::drainEvents();
      QTest::qWait(50);
      const char* theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
      window->grab().save(QStringLiteral("%1/result_%2_%3.png").arg(dir).arg(width).arg(theme));
      // The editor is pictured in the same size and theme, and the cancel afterwards returns to
      // the result, so that the next round starts from the same state.
      section->tap(Action::edit);
      testsupport::drainEvents();
      window->grab().save(QStringLiteral("%1/editor_%2_%3.png").arg(dir).arg(width).arg(theme));
      section->tap(Action::cancel);
    }
  }
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

}  // namespace

namespace {

// A picture whose transfer ends early must count as missing and not as a damaged image. The test
// switches the service between whole and cut frames and asks ResultCopy directly, without a
// section.
TEST_F(ResultSectionTest, AFrameCutShortIsNoFrameAndItsMarkerStays) {
  const auto setFrames = [](const char* mode) {
    // The status is asserted because a mode that was not accepted would make the checks below test
    // the wrong thing.
    ASSERT_EQ(service().request("POST", "/__control/frames", QJsonDocument(QJsonObject{{"mode", mode}}).toJson(),
                                {{"Content-Type", "application/json"}}).status, 200);
  };
  const app::ResultCopy copy(app::FileSystemService(&api()), [] { return std::optional<QString>(kFile); });
  setFrames("whole");
  // The good case goes first, so that an empty answer later can be put down to the cut and not to
  // a wrong request.
  const std::optional<QByteArray> whole = QCoro::waitFor(copy.fetchScreenshotImage(kFile, 5));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(QImage::fromData(*whole).isNull());

  setFrames("cut");
  // Many times: the close comes right after the bytes.
  for (int run = 0; run < 20; ++run) {
    // Asks for another second in each run, from 5 up to 24, so that an earlier answer for the same
    // frame cannot stand in for a new one.
    EXPECT_EQ(QCoro::waitFor(copy.fetchScreenshotImage(kFile, 5 + run)), std::nullopt) << "run " << run;
  }
  // The text comes back unchanged, marker included, when its frame could not be fetched.
  EXPECT_EQ(QCoro::waitFor(copy.embedScreenshotsInMarkdown("a\n[SCREENSHOT](5)\nb")), "a\n[SCREENSHOT](5)\nb");
  // The mode is held by the service and not by the copier, so it would stay on "cut" until set
  // again.
  setFrames("whole");
}

}  // namespace
