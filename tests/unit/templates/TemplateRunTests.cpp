/*
 * Runs the template processor against a scripted service and checks what one run leaves behind:
 * the callbacks, the entries in the recording's holder, the saved output and the toast. A run
 * announces its start, puts a streaming entry into the holder as text arrives, then replaces it
 * with a final entry under a numbered key and posts that to the service. The fixture wires the
 * processor to its own holder, library, window and transcript, which the tests change to steer a
 * run. Time-outs and the toast delay are driven by an installed clock, so those tests advance it
 * by hand and drain events before looking at the outcome.
 */
#include "TemplatesTestKit.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateProcessor.h"
#include "features/templates/TemplateSelectionSheet.h"
#include "features/templates/TemplatesData.h"
#include "widgets/CustomToast.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using app::TemplateProcessor;
using app::TemplateService;
using templatestests::StreamScript;

// Two recordings the service knows: runs are started for the first, the second stands for the user
// having gone elsewhere.
constexpr const char* kFile = "file_a1c4e8f0";
constexpr const char* kOtherFile = "file_b27d913e";
const QString kGeneric = QString::fromLatin1(TemplateService::kGenericFailure);

// Holds everything a run points to, so the processor must go before the other members. The
// processor is given raw pointers to the holder and the library, and closures that capture the
// fixture.
class TemplateRunTest : public templatestests::TemplatesTest {
 protected:
  // Loads the recording last and stops the test if that fails, since a run without an open
  // recording ends in a failure result. One test calls this again for each of its rows, so it must
  // be able to replace its own earlier window, sheet and processor.
  void SetUp() override {
    TemplatesTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(900, 640);
    window->show();
    sheet = new QWidget(window.get());
    sheet->show();
    install();
    QCoro::waitFor(holder.getFile(kFile));
    ASSERT_TRUE(holder.file());
  }
  void TearDown() override {
    runs.reset();  // nothing of this test's outlives it
    testsupport::drainEvents();
  }

  // Builds a new processor in place of the current one; a test calls it again to swap the language
  // source. Without an argument the language is "en".
  void install(TemplateService::LanguageSource language = {}) {
    TemplateService::Dependencies deps;
    deps.selectedVideo = &holder;
    deps.library = &library;
    deps.apiClient = &api();
    // Reads the member when the run asks for it, so a test may change the transcript after the
    // processor is built.
    deps.transcript = [this](const app::SelectedVideoProvider&) { return transcript; };
    deps.outputLanguage = language ? language : []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
    // Looks the window up at each call instead of keeping a pointer, as a repeated SetUp replaces
    // it.
    deps.rootContext = [this] { return window.get(); };
    runs = std::make_unique<TemplateProcessor>(std::move(deps));
  }

  // The tests count on the first template having the id general-notes and the title AI Notes; keys
  // and messages are compared with these.
  static app::Template notes() { return app::TemplatesData::getTemplates().first(); }

  // Starts a run; `done` turns true when processTemplate has returned.
  QCoro::Task<> start(bool& done, bool mediaAnalysis = false) {
    // The result callback serves both the streaming notice and the completion, told apart by
    // isStreaming in the map. Both kinds go into one list, so its order shows the order of the
    // notices.
    auto run = runs->processTemplate(
        QPointer<QWidget>(sheet), kFile,
        [this](const QString& key, const QJsonObject& result) {
          calls << (result.value("isStreaming").toBool() ? "streaming " + key : "completed " + key);
        },
        [this](const QString& id, const QString& title) { calls << "started " + id + " " + title; }, notes(),
        mediaAnalysis);
    co_await run;
    done = true;
  }
  // The assertion only leaves this helper, not the test that called it. The flag and the task live
  // here, so the wait has to finish before they go out of scope.
  void runToEnd(bool mediaAnalysis = false) {
    bool done = false;
    auto task = start(done, mediaAnalysis);
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 10000));
  }

  // The holder's entries of the template: key to map.
  QMap<QString, QJsonObject> entries() const {
    QMap<QString, QJsonObject> out;
    for (const auto& [key, value] : holder.postProcess().userPromptResponses) {
      if (key.startsWith("template_general-notes")) out.insert(key, value);
    }
    return out;
  }
  // Takes only the posts of outputs from the recorded requests, in the order they were sent;
  // loading a recording or asking for a completion does not count.
  QList<QJsonObject> saves() const {
    QList<QJsonObject> out;
    for (const QJsonValue& v : service().requests()) {
      const QJsonObject r = v.toObject();
      if (r.value("method").toString() == "POST" && r.value("path").toString().contains("/template-outputs/")) out << r;
    }
    return out;
  }

  QString transcript = QStringLiteral("[0] Maren: Welcome.\n\n[12] Jonas: The budget is agreed.");
  app::SelectedVideoProvider holder{&api()};
  app::LibraryProvider library{app::Preferences::shared(), &api()};
  std::unique_ptr<QWidget> window;
  // Becomes null when the sheet is deleted, alone or with its window, so a test can close the
  // sheet in the middle of a run and later runs simply get a null sheet.
  QPointer<QWidget> sheet;
  std::unique_ptr<TemplateProcessor> runs;
  QStringList calls;
};

TEST_F(TemplateRunTest, ARunGivenAnotherHolderReadsAndWritesOnlyThatOne) {
  // A screen with a holder of its own (the shared recording's): the app's open recording is left alone.
  app::SelectedVideoProvider other{&api()};
  QCoro::waitFor(other.getFile(kFile));
  ASSERT_TRUE(other.file());
  bool done = false;
  // A named closure: the coroutine reads its captures after the first suspension.
  auto body = [&]() -> QCoro::Task<> {
    // The last argument replaces the fixture's holder for this run. Both callbacks are left empty,
    // so a run has to do without them.
    auto running = runs->processTemplate(QPointer<QWidget>(sheet), kFile, {}, {}, notes(), false, &other);
    co_await running;
    done = true;
  };
  auto run = body();
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 10000));
  EXPECT_TRUE(entries().isEmpty());
  // Exactly one entry means that the streaming entry was replaced in this holder too, not left
  // beside the final one.
  int stored = 0;
  for (const auto& entry : other.postProcess().userPromptResponses) stored += entry.first.startsWith("template_general-notes") ? 1 : 0;
  EXPECT_EQ(stored, 1);
}

TEST_F(TemplateRunTest, AScreensHolderClosedDuringItsRunIsLeftAloneAndItsToastStillOffersView) {
  templatestests::InstalledClock installed;
  // The shared recording's screen: a holder of its own, closed while the answer streams.
  auto other = std::make_unique<app::SelectedVideoProvider>(&api());
  QCoro::waitFor(other->getFile(kFile));
  ASSERT_TRUE(other->file());
  // The toast is due only when the app's own holder is no longer on the run's recording, so it is
  // moved away here.
  QCoro::waitFor(holder.getFile(kOtherFile));  // the app shows another recording meanwhile
  // The pause between pieces leaves time to close the screen while the answer is still arriving.
  queue(StreamScript{{"first ", "second ", "third"}, 150});
  bool done = false;
  // A named closure: the coroutine reads its captures after the first suspension.
  auto body = [&]() -> QCoro::Task<> {
    auto running = runs->processTemplate(QPointer<QWidget>(sheet), kFile, {}, {}, notes(), false, other.get());
    co_await running;
    done = true;
  };
  auto run = body();
  // Waits for the streaming entry, so the holder is known to be in use by the run when it is
  // destroyed below.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return other->postProcess().userPromptResponses.contains("template_general-notes_streaming"); }));
  // The sheet goes first, as a sheet still shown would suppress the toast. Then the holder is
  // destroyed with the run still under way: the run must notice that and go on without it.
  delete sheet.data();
  other.reset();
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 10000));
  ASSERT_EQ(saves().size(), 1);  // the result is still stored for its recording
  EXPECT_TRUE(saves()[0].value("path").toString().startsWith(QStringLiteral("/v2/files/actions/%1/").arg(kFile)));
  EXPECT_TRUE(entries().isEmpty());

  const auto toasts = [this] {
    QList<app::CustomToast*> out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t;
    return out;
  };
  // The toast comes 800 ms after the run, measured on the installed clock, so nothing shows until
  // it is advanced.
  installed.clock.advance(std::chrono::milliseconds(800));
  testsupport::drainEvents();
  ASSERT_EQ(toasts().size(), 1);
  EXPECT_EQ(toasts()[0]->content().message, "Template \"AI Notes\" complete");
  EXPECT_EQ(toasts()[0]->content().actionLabel, "View");
  toasts()[0]->content().onActionPressed();
  // "View" selects the run's recording in the library, even though the holder it ran with is gone.
  EXPECT_EQ(library.selectedFileId(), std::optional<QString>(kFile));
}

TEST_F(TemplateRunTest, TheStreamingTextGrowsInTheHolderAndGoesWithTheResult) {
  templatestests::InstalledClock installed;
  // The last value keeps the stream open after its three pieces, so the full text can be read from
  // the holder before the run ends.
  queue(StreamScript{{"one ", "two ", "three"}, 20, 0, true});
  bool done = false;
  auto task = start(done);
  const QString key = "template_general-notes_streaming";
  // The text may not be there yet, so the pointer is checked for null before it is compared.
  // Waiting for the joined text shows that pieces are added to each other, not put in place of one
  // another.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const QString* text = holder.streamingText(key);
    return text && *text == "one two three";
  }));
  ASSERT_TRUE(entries().contains(key));
  EXPECT_TRUE(entries().value(key).value("isStreaming").toBool());
  EXPECT_EQ(entries().value(key).value("promptTitle").toString(), "AI Notes");
  installed.clock.advance(std::chrono::seconds(120));  // the stall ends the run
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  EXPECT_EQ(holder.streamingText(key), nullptr);
  EXPECT_FALSE(entries().contains(key));
}

TEST_F(TemplateRunTest, StreamsStoresAndCompletesUnderTheStoredKey) {
  runToEnd();
  const QString streaming = "template_general-notes_streaming";
  ASSERT_EQ(calls.size(), 3) << calls.join(" | ").toStdString();
  EXPECT_EQ(calls[0], "started general-notes AI Notes");
  EXPECT_EQ(calls[1], "streaming " + streaming);
  // The completion names the template by its bare id, while the entry is stored under the id plus
  // a number. A reader therefore has to look for a key containing the id, not for an exact match.
  EXPECT_EQ(calls[2], "completed general-notes");

  const auto local = entries();
  ASSERT_EQ(local.size(), 1);
  // The same key must serve in the holder, in the path of the save and after a reload; otherwise
  // the reloaded recording would show the result twice or under another name.
  const QString key = local.firstKey();
  EXPECT_TRUE(QRegularExpression("^template_general-notes_\\d{13}$").match(key).hasMatch()) << key.toStdString();
  const QJsonObject result = local.first();
  EXPECT_EQ(result.value("responseText").toString(),
            QString::fromUtf8("# Meeting Notes\n\n## Decisions\n\n- The team agreed on the budget.[→](12)"));
  EXPECT_EQ(result.value("promptTitle").toString(), "AI Notes");
  EXPECT_EQ(result.value("promptText").toString(), notes().prompt);
  EXPECT_FALSE(result.contains("error"));
  EXPECT_TRUE(holder.templatesInFlight().isEmpty());

  const auto stored = saves();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0].value("path").toString(), QStringLiteral("/v2/files/actions/%1/template-outputs/%2").arg(kFile, key));

  // After a reload the recording holds that one entry, under the same key.
  QCoro::waitFor(holder.getFile(kFile));
  const auto reloaded = entries();
  EXPECT_EQ(reloaded.keys(), QStringList{key});
  EXPECT_EQ(reloaded.value(key).value("responseText"), result.value("responseText"));
}

// A language source that fails must not fail the run: the prompt then asks for English.
TEST_F(TemplateRunTest, SendsTheBuiltPromptWithTheLanguageFallback) {
  install([]() -> QCoro::Task<QString> {
    throw std::runtime_error("settings unavailable");
    // Never reached, but it makes the lambda a coroutine. The exception is then kept in the task
    // and thrown where the task is awaited, not at the call itself.
    co_return QString();
  });
  runToEnd(true);
  const auto sent = requestsTo("/v2/proxy/ai/completion");
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(sent[0].value("body").toString().toUtf8()).object();
  EXPECT_TRUE(body.value("prompt").toString().contains("- First of all, the English language should be used"));
  EXPECT_TRUE(body.value("prompt").toString().contains(transcript));
  EXPECT_EQ(body.value("feature").toString(), "templates");
  EXPECT_TRUE(body.value("args").toObject().contains("mediaAnalysisOptions"));
  EXPECT_EQ(sent[0].value("headers").toObject().value("Authorization").toString(), "Bearer demo-token");
}

// Runs one scripted answer per row and checks the same result in the holder, in the callbacks and
// in the save. Failures are results as well: they get an entry and are saved, but the completion
// callback stays silent.
TEST_F(TemplateRunTest, EveryAnswerBecomesTheRightResult) {
  struct Row {
    const char* name;
    StreamScript script;
    QString responseText;
    bool error;
    bool streamed;  // the streaming notice came
  };
  // In the first row the two bytes of "é" arrive in separate pieces, so decoding has to hold back
  // an unfinished character. That row also cuts 3.5 to 3 and moves the full stop in front of the
  // link. A JSON answer counts as a failure only with success false; otherwise it is kept as the
  // document. For status 503 the service's own message is not shown, and after a break the pieces
  // already received are dropped.
  const std::vector<Row> rows = {
      {"a character split across pieces", StreamScript{{"Caf\xC3", "\xA9 [→](3.5)."}, 20}, QString::fromUtf8("Café.[→](3)"), false, true},
      {"invalid UTF-8", StreamScript{{"ok", "\xFF"}, 20}, kGeneric, true, true},
      {"only white space", StreamScript{{"  \n", "\t "}, 10}, "No response received from AI.", true, true},
      {"success false with a message", StreamScript{{R"({"success": false, "message": "Model overloaded"})"}}, "Model overloaded", true, true},
      {"success false without a message", StreamScript{{R"({"success":false})"}}, "Template processing failed.", true, true},
      {"success true is the document", StreamScript{{R"({"success": true, "data": "x"})"}}, R"({"success": true, "data": "x"})", false, true},
      {"status 503", StreamScript{{}, 0, 0, false, 503, QJsonObject{{"message", "busy"}}}, "Error: Failed to process template (code 503).", true, false},
      {"a break after three pieces", StreamScript{{"one ", "two ", "three ", "four"}, 20, 3}, kGeneric, true, true},
  };
  for (const Row& row : rows) {
    // Notices and requests pile up over the rows, so both are emptied before each run.
    calls.clear();
    service().clearRequests();
    queue(row.script);
    runToEnd();
    const auto local = entries();
    // The holder is not emptied between rows, so a single entry shows that a new run replaces the
    // template's earlier result.
    ASSERT_EQ(local.size(), 1) << row.name;
    const QJsonObject result = local.first();
    EXPECT_EQ(result.value("responseText").toString(), row.responseText) << row.name;
    EXPECT_EQ(result.value("error").toBool(), row.error) << row.name;

    // A failed run is offered again by the sheet; a good one is reopened.
    EXPECT_EQ(app::TemplateSelectionSheet::reopensExisting(holder.findExistingTemplateResponse("general-notes")), !row.error)
        << row.name;

    QStringList expected{"started general-notes AI Notes"};
    if (row.streamed) expected << "streaming template_general-notes_streaming";
    if (!row.error) expected << "completed general-notes";
    EXPECT_EQ(calls, expected) << row.name;

    // Failures are stored like documents.
    const auto stored = saves();
    ASSERT_EQ(stored.size(), 1) << row.name;
    const QJsonObject saved = QJsonDocument::fromJson(stored[0].value("body").toString().toUtf8()).object();
    EXPECT_EQ(saved, result) << row.name;
    EXPECT_TRUE(stored[0].value("path").toString().endsWith(local.firstKey())) << row.name;
  }
}

// These runs stop before a completion is requested, yet still store a result that says why.
TEST_F(TemplateRunTest, FailuresBeforeTheRequestSendNothing) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    QString responseText;
  };
  // The transcript is a member that SetUp does not restore, so the last row sets a usable one;
  // otherwise it would fail on the transcript of the row before it and not on the missing token.
  const std::vector<Row> rows = {
      {"no transcript", [this] { transcript = "No transcript available"; }, "Unable to process template: No transcript available."},
      {"no segments", [this] { transcript = "No transcript segments available"; }, "Unable to process template: No transcript available."},
      {"no token", [this] { transcript = "[0] A: hi"; signOut(); }, "Unable to process template: Authentication required."},
  };
  for (const Row& row : rows) {
    SetUp();
    calls.clear();
    row.arrange();
    runToEnd();
    EXPECT_TRUE(requestsTo("/v2/proxy/ai/completion").isEmpty()) << row.name;
    ASSERT_EQ(entries().size(), 1) << row.name;
    EXPECT_EQ(entries().first().value("responseText").toString(), row.responseText) << row.name;
    EXPECT_TRUE(entries().first().value("error").toBool()) << row.name;
    // The start is announced before the checks, so it is the one notice a run of this kind gives.
    EXPECT_EQ(calls, QStringList{"started general-notes AI Notes"}) << row.name;
  }
}

// The result is kept in the holder without regard to the save: a refused post neither removes it
// nor marks it as an error, and the completion is still reported.
TEST_F(TemplateRunTest, AFailedSaveLeavesTheResultShown) {
  testsupport::ScriptedFault fault;
  fault.method = "POST";
  fault.pathPrefix = QStringLiteral("/v2/files/actions/%1/template-outputs/").arg(kFile);
  fault.status = 500;
  service().scriptFault(fault);
  runToEnd();
  ASSERT_EQ(entries().size(), 1);
  EXPECT_FALSE(entries().first().contains("error"));
  EXPECT_TRUE(entries().first().value("responseText").toString().startsWith("# Meeting Notes"));
  EXPECT_EQ(calls.last(), "completed general-notes");
}

// The limit is 120 seconds without a new piece, tried from both sides: at 119 the run still waits,
// one second more ends it.
TEST_F(TemplateRunTest, AStalledStreamEndsAfterTheIdleTimeOut) {
  templatestests::InstalledClock installed;
  queue(StreamScript{{"partial text"}, 0, 0, true});
  bool done = false;
  auto task = start(done);
  ASSERT_TRUE(testsupport::waitUntil([&] { return entries().contains("template_general-notes_streaming"); }));
  installed.clock.advance(std::chrono::seconds(119));
  // Gives a timer that is already due the chance to fire; without this the check below would pass
  // even if the run ended too early.
  testsupport::drainEvents();
  EXPECT_FALSE(done);
  installed.clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  const auto local = entries();
  ASSERT_EQ(local.size(), 1);
  EXPECT_FALSE(local.contains("template_general-notes_streaming"));
  // The partial text is discarded in favour of the general failure message, and that failure is
  // saved like other results.
  EXPECT_EQ(local.first().value("responseText").toString(), kGeneric);
  EXPECT_EQ(saves().size(), 1);
}

// Opening another recording in the same holder does not stop the run. Its result goes to the
// service under the file it was started for and is kept out of the recording now shown.
TEST_F(TemplateRunTest, ARunWritesOnlyIntoItsOwnRecording) {
  queue(StreamScript{{"first ", "second ", "third"}, 150});
  bool done = false;
  auto task = start(done);
  ASSERT_TRUE(testsupport::waitUntil([&] { return entries().contains("template_general-notes_streaming"); }));
  QCoro::waitFor(holder.getFile(kOtherFile));
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
  EXPECT_EQ(holder.file()->id, kOtherFile);
  EXPECT_TRUE(entries().isEmpty());
  ASSERT_EQ(saves().size(), 1);
  EXPECT_TRUE(saves()[0].value("path").toString().startsWith(QStringLiteral("/v2/files/actions/%1/").arg(kFile)));
  // The screen's callbacks still hear of it; the screen finds no such result in the holder.
  EXPECT_EQ(calls, (QStringList{"started general-notes AI Notes", "streaming template_general-notes_streaming",
                                "completed general-notes"}));
}

// Three runs, each changing one condition: sheet open, sheet closed on the same recording, sheet
// closed on another one. Only the last may show a toast.
TEST_F(TemplateRunTest, TheToastOffersViewOnlyWhenTheSheetClosedAndTheUserLeft) {
  templatestests::InstalledClock installed;
  const auto toasts = [this] {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message + "|" + t->content().actionLabel;
    return out;
  };
  // The sheet stays shown: no toast.
  runToEnd();
  installed.clock.advance(std::chrono::seconds(1));
  testsupport::drainEvents();
  EXPECT_TRUE(toasts().isEmpty());

  // The sheet closed, the user still on the recording: no toast.
  delete sheet.data();
  runToEnd();
  installed.clock.advance(std::chrono::seconds(1));
  testsupport::drainEvents();
  EXPECT_TRUE(toasts().isEmpty());

  // The sheet closed, the user elsewhere 800 ms later: "View" opens the run's recording.
  runToEnd();
  // The user leaves after the run has ended but before the delay is over, so where the user is
  // gets checked when the delay ends, not when the run does.
  QCoro::waitFor(holder.getFile(kOtherFile));
  // 799 ms shows nothing and the next one completes the 800, which pins the delay to the
  // millisecond.
  installed.clock.advance(std::chrono::milliseconds(799));
  testsupport::drainEvents();
  EXPECT_TRUE(toasts().isEmpty());
  installed.clock.advance(std::chrono::milliseconds(1));
  testsupport::drainEvents();
  ASSERT_EQ(toasts(), QStringList{"Template \"AI Notes\" complete|View"});
  auto* toast = window->findChild<app::CustomToast*>();
  toast->content().onActionPressed();
  EXPECT_EQ(library.selectedFileId(), std::optional<QString>(kFile));
}

}  // namespace

namespace {

// With no recording open the holder has nowhere to keep the result, so the outcome is read from
// the saved request instead. The save is possible because the run was given the file's id at its
// start and does not need the holder for it.
TEST_F(TemplateRunTest, WithoutARecordingTheFailureIsStoredForTheRunsFile) {
  holder.cleanupAll();
  ASSERT_FALSE(holder.file());
  runToEnd();
  EXPECT_TRUE(requestsTo("/v2/proxy/ai/completion").isEmpty());
  const auto stored = saves();
  ASSERT_EQ(stored.size(), 1);
  const QJsonObject saved = QJsonDocument::fromJson(stored[0].value("body").toString().toUtf8()).object();
  EXPECT_EQ(saved.value("responseText").toString(), "Unable to process template: File information not available.");
  EXPECT_TRUE(saved.value("error").toBool());
}

}  // namespace
