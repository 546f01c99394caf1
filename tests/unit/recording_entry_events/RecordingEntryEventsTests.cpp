// The runner's recording-entry events as the library's pending items see
// them: sequences through the real channel, buffering and replay, matching of
// failed sessions and the session time-out on virtual time.
#include "LibraryTestKit.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "IdleApiClient.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/recording/RecordingEntryEvents.h"

#include <gtest/gtest.h>

#include <vector>

using app::LibraryProvider;
using app::PendingItem;
using app::PendingItemState;
using app::PendingItemType;
using app::RecordingEntryEvents;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

// kTemp is the id a recording has until sessionReady names kReal as its lasting one. The
// "pending_" prefix matters: initFailed without a tempFileId looks for active items that carry it.
const QString kTemp = QStringLiteral("pending_0b7c");
const QString kReal = QStringLiteral("file_91aa");
const QString kTeam = QStringLiteral("team_4b81d0e2");

// extras is a copy, so the caller's map stays as it was. The name and the id are inserted last and
// replace entries of the same key.
QVariantMap ev(const QString& name, const QString& fileId, QVariantMap extras = {}) {
  extras.insert(QStringLiteral("event"), name);
  extras.insert(QStringLiteral("fileId"), fileId);
  return extras;
}

QVariantMap started(const QString& id = kTemp, const QString& folder = QStringLiteral("fld_1")) {
  return ev(QStringLiteral("started"), id,
            {{"fileName", "Standup"}, {"teamId", kTeam}, {"folderId", folder}, {"recordingStartTimeMs", 1734000000000LL}});
}
// The event's own fileId is the real id, and tempFileId says which item is to take it. With
// nullopt the key is left out altogether, not sent as an empty string.
QVariantMap sessionReady(std::optional<QString> temp = kTemp, const QString& folder = QStringLiteral("fld_1")) {
  QVariantMap extras{{"teamId", kTeam}, {"folderId", folder}, {"localBackupPath", "/tmp/backup.mp4"}};
  if (temp) extras.insert(QStringLiteral("tempFileId"), *temp);
  return ev(QStringLiteral("sessionReady"), kReal, extras);
}
QVariantMap progress(double p) { return ev(QStringLiteral("uploadProgress"), kReal, {{"progress", p}}); }
QVariantMap stopped() { return ev(QStringLiteral("stopped"), kReal); }
QVariantMap complete() { return ev(QStringLiteral("uploadComplete"), kReal); }
// The backup path differs from the one in sessionReady(), so a test can tell which of the two
// events set it last.
QVariantMap uploadFailed() {
  return ev(QStringLiteral("uploadFailed"), kReal, {{"error", "disk full"}, {"localBackupPath", "/tmp/b2.mp4"}});
}
// The fileId is empty because no session, and so no real id, came about. The item has to be found
// by tempFileId or else by team and folder.
QVariantMap initFailed(std::optional<QString> temp, const QString& folder = QStringLiteral("fld_1")) {
  QVariantMap extras{{"teamId", kTeam}, {"folderId", folder}};
  if (temp) extras.insert(QStringLiteral("tempFileId"), *temp);
  return ev(QStringLiteral("initFailed"), QString(), extras);
}

// A progress or error of nullopt means "not compared", not "expected to be absent".
struct Expected {
  QString id;
  PendingItemState state;
  std::optional<double> progress = std::nullopt;
  std::optional<QString> error = std::nullopt;
};

struct Sequence {
  const char* name;
  std::vector<PendingItem> before;  // items already in the library
  std::vector<QVariantMap> events;
  std::vector<Expected> items;      // every item afterwards, in order
  std::optional<QString> active;    // activeRecordingFileId afterwards
  // Number of events still held back for kReal because no sessionReady has claimed them.
  int bufferedForReal = 0;
};

PendingItem activeRecording(const QString& id, const QString& folder) {
  PendingItem item = makePendingItem(id, PendingItemState::active, PendingItemType::recording, folder, kTeam);
  return item;
}

// A failed recording whose retry is uploading it again as a new file.
PendingItem retried(const QString& id) {
  // Tests use it with kReal, so late events of the replaced session address this very row. Its
  // progress of 0.1 must survive a reported 0.9.
  PendingItem item = makePendingItem(id, PendingItemState::uploading, PendingItemType::recording, "fld_1", kTeam);
  item.progress = 0.1;
  item.retryCount = 1;
  return item;
}

// The messenger is shared by all cases of one test, whereas preferences, library and listener are
// built anew for each case.
class RecordingEntryEventsTest : public ::testing::Test {
 protected:
  VirtualTime time;
  LogCapture log;
  engine::BinaryMessenger messenger;
  testsupport::IdleApiClient client;
};

// Sends one event the way the runner does and waits for the answer.
engine::MethodResponse send(const engine::BinaryMessenger& messenger, const QVariantMap& event) {
  engine::MethodChannel runner(messenger.runner(), QLatin1String(engine::channels::kMacRecorderEvents));
  std::optional<engine::MethodResponse> answer;
  runner.invokeMethod(QStringLiteral("recordingEntryUpdate"), event, [&](const engine::MethodResponse& r) { answer = r; });
  EXPECT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
  return answer.value_or(engine::MethodResponse{});
}

}  // namespace

TEST_F(RecordingEntryEventsTest, EventSequencesMoveThePendingItemForwardOnly) {
  // In the buffering case four events wait under kReal until sessionReady re-keys kTemp and
  // replays them. The 0.2 finds an active item and changes nothing, stopped makes it uploading,
  // 0.6 is taken and complete makes it processing, which leaves 0.6. The active id is cleared by
  // stopped and not by uploadComplete, so the case without a stop still expects kReal. Re-keying
  // also moves an item to the end of the list: pending_other stood before kTemp and comes after it
  // as kReal.
  const std::vector<Sequence> cases = {
      {"started, ready, stopped, progress, complete",
       {},
       {started(), sessionReady(), stopped(), progress(0.5), complete()},
       {{kReal, PendingItemState::processing, 0.5}},
       std::nullopt},
      {"events of the real id before sessionReady are buffered, then replayed in order",
       {},
       {started(), progress(0.2), stopped(), progress(0.6), complete(), sessionReady()},
       {{kReal, PendingItemState::processing, 0.6}},
       std::nullopt},
      {"a late uploadComplete does not move a failed row",
       {},
       {started(), sessionReady(), stopped(), uploadFailed(), complete()},
       {{kReal, PendingItemState::failed, std::nullopt, QString("disk full")}},
       std::nullopt},
      {"the session a retry replaced moves its row no more",
       {retried(kReal)},
       {progress(0.9), complete(), uploadFailed()},
       {{kReal, PendingItemState::uploading, 0.1}},
       std::nullopt},
      {"stopped after uploadComplete is skipped",
       {},
       {started(), sessionReady(), complete(), stopped()},
       {{kReal, PendingItemState::processing}},
       std::nullopt},
      {"progress for an item that is not uploading changes nothing and is not buffered",
       {},
       {started(), sessionReady(), complete(), progress(0.9)},
       {{kReal, PendingItemState::processing}},
       kReal},
      {"sessionReady with another temporary id re-keys but keeps the active id",
       {activeRecording(QStringLiteral("pending_other"), QStringLiteral("fld_1"))},
       {started(), sessionReady(QStringLiteral("pending_other"))},
       {{kTemp, PendingItemState::active}, {kReal, PendingItemState::active}},
       kTemp},
      {"sessionReady that finds no item still drops the buffered events",
       {},
       {progress(0.3), stopped(), sessionReady(QStringLiteral("pending_gone"), QStringLiteral("fld_9"))},
       {},
       std::nullopt},
      {"an event of a session that never becomes ready stays buffered",
       {},
       {started(), progress(0.4), complete()},
       {{kTemp, PendingItemState::active}},
       kTemp,
       2},
      {"initFailed matched by tempFileId",
       {activeRecording(QStringLiteral("pending_first"), QStringLiteral("fld_1"))},
       {started(), initFailed(kTemp)},
       {{QStringLiteral("pending_first"), PendingItemState::active},
        {kTemp, PendingItemState::failed, std::nullopt, QString("Upload session initialization failed")}},
       kTemp},
      {"initFailed without tempFileId fails the first active pending_ item of the team and folder",
       {activeRecording(QStringLiteral("pending_elsewhere"), QStringLiteral("fld_2")),
        activeRecording(QStringLiteral("pending_first"), QStringLiteral("fld_1"))},
       {started(), initFailed(std::nullopt)},
       {{QStringLiteral("pending_elsewhere"), PendingItemState::active},
        {QStringLiteral("pending_first"), PendingItemState::failed, std::nullopt, QString("Upload session initialization failed")},
        {kTemp, PendingItemState::active}},
       kTemp},
      {"initFailed with no matching item only logs",
       {},
       {started(), initFailed(std::nullopt, QStringLiteral("fld_2"))},
       {{kTemp, PendingItemState::active}},
       kTemp},
  };
  for (const Sequence& c : cases) {
    // Declared in this order so that the listener is destroyed first: it unregisters from the
    // shared messenger and lets go of the library while that still exists. The next case can then
    // install its own handler.
    OwnPreferences prefs;
    LibraryProvider library{*prefs.store, &client};
    // Added before any event, so these items come first in the list. That order decides which one
    // an initFailed without tempFileId hits: pending_elsewhere is in another folder, pending_first
    // matches and kTemp is left alone.
    for (const PendingItem& item : c.before) library.addPendingItem(item);
    RecordingEntryEvents events(messenger.app());
    events.setLibraryProvider(&library.pendingItemStore());
    events.initializeEventListener();
    // Ignored, buffered and unmatched events must be answered with success too; an error is kept
    // for values of the wrong type.
    for (const QVariantMap& event : c.events) EXPECT_TRUE(send(messenger, event).isSuccess()) << c.name;

    const QList<PendingItem> items = library.pendingItems();
    // Has to stop the test on a mismatch, as the loop below indexes the library's items by the
    // length of the expected list.
    ASSERT_EQ(items.size(), qsizetype(c.items.size())) << c.name;
    for (size_t i = 0; i < c.items.size(); ++i) {
      const PendingItem& item = items.at(qsizetype(i));
      EXPECT_EQ(item.id, c.items[i].id) << c.name;
      EXPECT_EQ(item.state, c.items[i].state) << c.name << " " << item.id.toStdString();
      if (c.items[i].progress) {
        EXPECT_EQ(item.progress, c.items[i].progress) << c.name;
      }
      if (c.items[i].error) {
        EXPECT_EQ(item.errorMessage, c.items[i].error) << c.name;
      }
    }
    EXPECT_EQ(events.activeRecordingFileId(), c.active) << c.name;
    // Asks for kReal alone. The case that never becomes ready holds two, the progress and the
    // uploadComplete.
    EXPECT_EQ(events.bufferedEvents(kReal).size(), qsizetype(c.bufferedForReal)) << c.name;
  }
}

TEST_F(RecordingEntryEventsTest, TheStartedItemCarriesTheRunnersValues) {
  OwnPreferences prefs;
  LibraryProvider library{*prefs.store, &client};
  RecordingEntryEvents events(messenger.app());
  events.setLibraryProvider(&library.pendingItemStore());
  events.initializeEventListener();
  send(messenger, started());
  // value(0) gives a default item when the list is empty, so a missing item shows as failed
  // comparisons and not as a crash.
  const PendingItem item = library.pendingItems().value(0);
  EXPECT_EQ(item.type, PendingItemType::recording);
  EXPECT_EQ(item.displayName, "Standup");
  EXPECT_EQ(item.folderId, "fld_1");
  // The start time needs more than 32 bits, so this also shows that it crosses the channel uncut.
  EXPECT_EQ(item.createdAt.toQDateTime().toMSecsSinceEpoch(), 1734000000000LL);
  send(messenger, sessionReady());
  EXPECT_EQ(library.pendingItems().value(0).localBackupPath, QStringLiteral("/tmp/backup.mp4"));
  // Sent without a stopped before it: a recording that is still active can fail directly, and the
  // newer backup path replaces the one from sessionReady.
  send(messenger, uploadFailed());
  const PendingItem failed = library.pendingItems().value(0);
  EXPECT_EQ(failed.state, PendingItemState::failed);
  EXPECT_EQ(failed.localBackupPath, QStringLiteral("/tmp/b2.mp4"));
}

TEST_F(RecordingEntryEventsTest, AWrongTypeFailsTheCallAndChangesNothing) {
  OwnPreferences prefs;
  LibraryProvider library{*prefs.store, &client};
  RecordingEntryEvents events(messenger.app());
  events.setLibraryProvider(&library.pendingItemStore());
  events.initializeEventListener();
  events.initializeEventListener();  // a second call installs nothing new
  send(messenger, started());
  send(messenger, sessionReady());
  send(messenger, stopped());
  // A text where a number belongs, a number where a text belongs, and a time far beyond what
  // 64-bit milliseconds can hold. Each has to be refused before the item is touched.
  const std::vector<QVariantMap> broken = {
      ev(QStringLiteral("uploadProgress"), kReal, {{"progress", "half"}}),
      ev(QStringLiteral("uploadFailed"), kReal, {{"error", 42}}),
      ev(QStringLiteral("started"), QStringLiteral("pending_x"), {{"recordingStartTimeMs", 1e300}}),
  };
  for (const QVariantMap& event : broken) {
    EXPECT_FALSE(send(messenger, event).isSuccess()) << event.value("event").toString().toStdString();
  }
  // One item means that the broken started event did not add pending_x. The state is still
  // uploading, so the broken uploadFailed did not fail the row halfway.
  ASSERT_EQ(library.pendingItems().size(), 1);
  EXPECT_EQ(library.pendingItems().value(0).state, PendingItemState::uploading);
  // Events without a name or an id, and before a library is set, are dropped.
  RecordingEntryEvents orphan(messenger.app());
  // Called directly, since orphan never registers on the channel and the handler there still
  // belongs to events. It has no library, so there is nowhere to put pending_y.
  orphan.handleRecordingEntryUpdate(started(QStringLiteral("pending_y")));
  events.handleRecordingEntryUpdate(ev(QString(), kReal));
  EXPECT_EQ(library.pendingItems().size(), 1);
}

TEST_F(RecordingEntryEventsTest, ASessionThatNeverArrivesFailsAfterThirtySecondsUnlessTheItemMovedOn) {
  struct Case {
    const char* name;
    std::vector<QVariantMap> events;
    PendingItemState after;
  };
  const QString next = QStringLiteral("pending_next");
  // What counts at the time-out is whether the item is still active and whether it is still the
  // current recording. In the second case pending_next has taken over as the active id, so kTemp
  // fails; in the third the stop had already moved kTemp to uploading.
  const std::vector<Case> cases = {
      // The runner may have no upload of its own: the stop settles the item.
      {"no sessionReady, still recording: stays active", {started()}, PendingItemState::active},
      {"no sessionReady, another recording started since: failed", {started(), started(next)},
       PendingItemState::failed},
      {"stopped earlier: stays uploading", {started(), ev(QStringLiteral("stopped"), kTemp)}, PendingItemState::uploading},
  };
  for (const Case& c : cases) {
    OwnPreferences prefs;
    LibraryProvider library{*prefs.store, &client};
    RecordingEntryEvents events(messenger.app());
    events.setLibraryProvider(&library.pendingItemStore());
    // Handed over directly, so the time-out is tested without the channel and no listener has to
    // be installed.
    for (const QVariantMap& event : c.events) events.handleRecordingEntryUpdate(event);
    // 29 s and then 1 s put the checks on both sides of the 30 s limit: nothing may have failed at
    // 29 s, and the outcome must stand at exactly 30 s.
    time.clock.advance(29s);
    EXPECT_NE(library.getPendingItem(kTemp)->state, PendingItemState::failed) << c.name;
    time.clock.advance(1s);
    const PendingItem item = *library.getPendingItem(kTemp);
    EXPECT_EQ(item.state, c.after) << c.name;
    if (c.after == PendingItemState::failed) {
      EXPECT_EQ(item.errorMessage, QStringLiteral("Upload session timed out. Check your network connection.")) << c.name;
    }
  }
  // A re-keyed item is no longer found under its temporary id.
  OwnPreferences prefs;
  LibraryProvider library{*prefs.store, &client};
  RecordingEntryEvents events(messenger.app());
  events.setLibraryProvider(&library.pendingItemStore());
  events.handleRecordingEntryUpdate(started());
  events.handleRecordingEntryUpdate(sessionReady());
  // The time-out started for kTemp has passed by now. The item lives on as kReal, so the look-up
  // finds nothing and the recording stays active.
  time.clock.advance(31s);
  EXPECT_EQ(library.pendingItems().value(0).state, PendingItemState::active);
}

TEST(RecordingEntryEventsLifetime, OutlivingTheEngineAtShutdownIsSafe) {
  // At shutdown the engine goes before the start-up objects that listen on it.
  auto messenger = std::make_unique<engine::BinaryMessenger>();
  auto events = std::make_unique<app::RecordingEntryEvents>(messenger->app());
  events->initializeEventListener();
  // Shows that a handler was really installed; without one, the reversed destruction below would
  // prove nothing.
  EXPECT_TRUE(messenger->app().hasHandler(engine::channels::kMacRecorderEvents));
  // Takes the app end away while events still refers to it, so the destructor of events has to
  // notice that it is gone.
  messenger.reset();
  events.reset();  // must not reach into the gone engine

  // The usual order still unregisters.
  engine::BinaryMessenger alive;
  {
    // The inner scope ends the listener before the messenger, and the check after it sees what the
    // destructor left behind.
    app::RecordingEntryEvents listening(alive.app());
    listening.initializeEventListener();
  }
  EXPECT_FALSE(alive.app().hasHandler(engine::channels::kMacRecorderEvents));
}
