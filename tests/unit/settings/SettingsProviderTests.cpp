// The settings holder against the fake service on virtual time: the merged
// recorder object, the output-language limits and fallbacks, the optimistic
// toggles, the dictation history and the sign-out reset.
#include "SettingsFixture.h"

#include "services/models/UserSettings.h"

#include <gtest/gtest.h>

namespace settingstest {
namespace {

using app::SettingsProvider;
using app::SettingsStatus;
using namespace std::chrono_literals;

QJsonObject parse(const QJsonValue& loggedRequest) {
  return QJsonDocument::fromJson(loggedRequest[QStringLiteral("body")].toString().toUtf8()).object();
}

// Checks the merge as a pure function, without a service: stored groups win over defaults, and the
// changes go into otherSettings alone.
TEST(MergedRecorderSettings, KeepsWhatIsStoredAndSetsOnlyThePassedKeys) {
  const QJsonObject video{{"webCam", false}, {"screen", true}};
  const QJsonObject audio{{"browserAudio", true}, {"microphoneAudio", true}, {"systemAudio", false}};
  // One row gives the stored object, the changes to merge, and the single group to compare
  // afterwards.
  struct Case {
    const char* name;
    QJsonObject stored;
    QJsonObject changes;
    QString key;
    QJsonValue expected;
  };
  // The beta key is one the merge has no rule for; the rows below expect it to come through
  // untouched.
  const QJsonObject other{{"defaultTranscriptionLanguage", "de"}, {"outputLanguage", "fr"}, {"emailAlerts", false},
                          {"beta", "kept"}};
  const std::vector<Case> cases = {
      {"a missing group is posted with its default", {{"audioSettings", audio}}, {}, "videoSettings", video},
      {"a stored group is posted as it is", {{"audioSettings", audio}}, {}, "audioSettings", audio},
      {"a group that is not an object takes its default", {{"uiSettings", "x"}}, {}, "uiSettings",
       QJsonObject{{"folderListExpanded", false}}},
      {"no otherSettings: only the passed key", {}, {{"outputLanguage", "ja"}}, "otherSettings",
       QJsonObject{{"outputLanguage", "ja"}}},
      {"the passed key changes, every other key stays", {{"otherSettings", other}}, {{"outputLanguage", "ja"}},
       "otherSettings",
       QJsonObject{{"defaultTranscriptionLanguage", "de"}, {"outputLanguage", "ja"}, {"emailAlerts", false},
                   {"beta", "kept"}}},
      {"a null value is posted as null", {{"otherSettings", other}}, {{"defaultTranscriptionLanguage", QJsonValue()}},
       "otherSettings",
       QJsonObject{{"defaultTranscriptionLanguage", QJsonValue()}, {"outputLanguage", "fr"}, {"emailAlerts", false},
                   {"beta", "kept"}}},
  };
  for (const Case& c : cases) {
    const QJsonObject body = SettingsProvider::mergedRecorderSettings(c.stored, c.changes);
    EXPECT_EQ(body.value(c.key), c.expected) << c.name;
    // Five groups come out even when nothing is stored: audio, video, ui, recording control and
    // other. The rows store groups from among these five, so nothing adds to the count.
    EXPECT_EQ(body.size(), 5) << c.name;
    EXPECT_TRUE(body.value("recordingControlSettings").isObject()) << c.name;
  }
}

// The whole object is posted back on a save, so a key dropped in the merge would be lost on the
// service. This covers unknown keys both at the top level and inside a known group.
TEST(MergedRecorderSettings, PostsBackEveryKeyItDoesNotKnow) {
  const QJsonObject future{{"mode", "wide"}, {"level", 3}};
  const QJsonObject ui{{"folderListExpanded", true}, {"sidebarWidth", 240}};
  const QJsonObject stored{{"futureGroup", future},
                           {"schemaVersion", 7},
                           {"uiSettings", ui},
                           {"otherSettings", QJsonObject{{"outputLanguage", "fr"}}}};
  const QJsonObject body = SettingsProvider::mergedRecorderSettings(stored, {{"outputLanguage", "ja"}});
  EXPECT_EQ(body.value("futureGroup"), future) << "an unknown group";
  EXPECT_EQ(body.value("schemaVersion"), 7) << "an unknown plain value";
  EXPECT_EQ(body.value("uiSettings"), ui) << "an unknown key inside a known group";
  EXPECT_EQ(body.value("otherSettings"), QJsonObject({{"outputLanguage", "ja"}}));
  // Stored are two unknown keys and two of the known groups. The three missing groups are filled
  // in with defaults, so 2 + 2 + 3 = 7.
  EXPECT_EQ(body.size(), 7) << "the five groups and the two unknown keys";
}

TEST(SettingsStatusText, NamesEachValue) {
  EXPECT_EQ(app::settingsStatusText(SettingsStatus::idle), "SettingsStatus.idle");
  EXPECT_EQ(app::settingsStatusText(SettingsStatus::succeeded), "SettingsStatus.succeeded");
}

// Gives these tests their own suite name on the shared fixture, and adds nothing to it.
class SettingsProviderTest : public SettingsFixture {};

// Fixes the values seen before any load. Both toggles start on, so later tests use false to prove
// that a value came from the service or from a change.
TEST_F(SettingsProviderTest, ANewHolderShowsBothTogglesOnAnEmptyHistoryNoUserAndIdle) {
  EXPECT_EQ(settings->status(), SettingsStatus::idle);
  EXPECT_FALSE(settings->user());
  EXPECT_TRUE(settings->dictationHistory().isEmpty());
  EXPECT_TRUE(settings->pushNotificationsEnabled());
  EXPECT_TRUE(settings->emailAlerts());
}

TEST_F(SettingsProviderTest, UpdateRecorderSettingsPostsTheStoredObjectWithOneKeyChanged) {
  arrange({{"recorder",
            QJsonObject{{"audioSettings", QJsonObject{{"systemAudio", true}}},
                        {"otherSettings", QJsonObject{{"defaultTranscriptionLanguage", "de"},
                                                      {"outputLanguage", "fr"},
                                                      {"emailAlerts", false},
                                                      {"beta", 3}}}}}});
  // The arguments are the transcription language and the output language. A plain std::nullopt
  // means the key is not passed, so de stays as stored.
  QCoro::waitFor(settings->updateRecorderSettings(std::nullopt, std::optional<QString>(QStringLiteral("ja"))));
  EXPECT_EQ(settings->status(), SettingsStatus::succeeded);
  QJsonObject stored = storedRecorder();
  // A stored group is taken as it is: audioSettings keeps its single key and isn't topped up with
  // defaults. The absent videoSettings group does get its default.
  EXPECT_EQ(stored.value("audioSettings"), QJsonObject({{"systemAudio", true}}));
  EXPECT_EQ(stored.value("videoSettings"), QJsonObject({{"webCam", false}, {"screen", true}}));
  EXPECT_EQ(stored.value("otherSettings"),
            QJsonObject({{"defaultTranscriptionLanguage", "de"}, {"outputLanguage", "ja"}, {"emailAlerts", false},
                         {"beta", 3}}));

  // An empty std::optional<QString> is a passed value, unlike std::nullopt: it posts null for the
  // transcription language. The output language is not passed and stays ja from the save before.
  QCoro::waitFor(settings->updateRecorderSettings(std::optional<QString>(), std::nullopt));
  stored = storedRecorder();
  EXPECT_TRUE(stored.value("otherSettings").toObject().value("defaultTranscriptionLanguage").isNull());
  EXPECT_EQ(stored.value("otherSettings").toObject().value("outputLanguage"), "ja");
  // The status stays until a view makes it idle.
  EXPECT_EQ(settings->status(), SettingsStatus::succeeded);
  settings->makeUpdateStatusIdle();
  EXPECT_EQ(settings->status(), SettingsStatus::idle);
}

// Two different kinds of save run one after the other, and both have to carry the unknown group
// and the extra fps key along.
TEST_F(SettingsProviderTest, ALanguagePickKeepsAGroupThisBuildDoesNotKnow) {
  const QJsonObject future{{"enabled", true}, {"items", QJsonArray{1, 2}}};
  arrange({{"recorder", QJsonObject{{"futureGroup", future},
                                    {"videoSettings", QJsonObject{{"webCam", true}, {"screen", true}, {"fps", 60}}},
                                    {"otherSettings", QJsonObject{{"outputLanguage", "fr"}}}}}});
  QCoro::waitFor(settings->updateRecorderSettings(std::nullopt, std::optional<QString>(QStringLiteral("ja"))));
  // This save reads the stored object afresh, so it keeps the ja just written and adds emailAlerts
  // beside it.
  QCoro::waitFor(settings->setEmailAlertsEnabled(false));
  const QJsonObject stored = storedRecorder();
  EXPECT_EQ(stored.value("futureGroup"), future);
  EXPECT_EQ(stored.value("videoSettings").toObject().value("fps"), 60);
  EXPECT_EQ(stored.value("otherSettings"), QJsonObject({{"outputLanguage", "ja"}, {"emailAlerts", false}}));
}

// A save is a read, a merge and a post. If the read fails there is nothing to merge with, and
// posting anyway would replace the user's stored groups with defaults, so both kinds of save have
// to stop there.
TEST_F(SettingsProviderTest, AFailedReadPostsNothing) {
  service().scriptFault({.method = "GET", .path = "/v2/settings/recorder", .status = 503});
  QCoro::waitFor(settings->updateRecorderSettings(std::optional<QString>(QStringLiteral("de"))));
  EXPECT_EQ(settings->status(), SettingsStatus::failed);
  QCoro::waitFor(settings->setEmailAlertsEnabled(false));
  // The toggle moved before the read failed, so it has to go back to true and the updating flag
  // has to clear.
  EXPECT_TRUE(settings->emailAlerts()) << "rolled back";
  EXPECT_FALSE(settings->isUpdatingEmailAlerts());
  EXPECT_TRUE(requestsTo("POST", "/v2/settings/recorder").isEmpty());
  // Has to come before the check below, because stored() reads the same route that the fault makes
  // fail.
  service().clearFaults();
  EXPECT_EQ(stored("audioSettings", "microphoneAudio"), true) << "the user's settings are untouched";
}

// Pins the limit on both sides: at 4999 ms the holder still waits, and one more millisecond sends
// it on to the recorder settings.
TEST_F(SettingsProviderTest, OutputLanguageReadsAreAbandonedAfterFiveSeconds) {
  arrange({{"recorder", QJsonObject{{"otherSettings", QJsonObject{{"outputLanguage", "pt"}}}}}});
  // The delay is longer than the limit, so the timeout decides and not a late answer.
  service().scriptFault({.method = "GET", .path = "/v2/settings/output-language", .delayMs = 6000, .times = 1});
  auto read = start(settings->fetchOutputLanguage());
  // The clock moves once the request has arrived, so the five seconds run against an open request.
  ASSERT_TRUE(awaitRequests("GET", "/v2/settings/output-language"));
  time.clock.advance(4999ms);
  // Gives a fallback that started too early the chance to go out. Without it the empty list below
  // could pass simply because no event had been handled yet.
  testsupport::drainEvents();
  EXPECT_TRUE(requestsTo("GET", "/v2/settings/recorder").isEmpty()) << "still waiting for the direct answer";
  time.clock.advance(1ms);
  ASSERT_TRUE(finish(read));
  EXPECT_EQ(read->value, "pt") << "the recorder settings answered";
}

// The order is the direct route, then outputLanguage in the recorder settings, then en. An empty
// string counts as no answer, and so does a failed request.
TEST_F(SettingsProviderTest, OutputLanguageFallsBackInOrder) {
  struct Case {
    const char* name;
    QJsonObject arrangement;
    std::vector<testsupport::ScriptedFault> faults;
    QString expected;
  };
  const QJsonObject withPt{{"otherSettings", QJsonObject{{"outputLanguage", "pt"}}}};
  const std::vector<Case> cases = {
      {"the direct route answers", {{"recorder", withPt}}, {}, "pt"},
      {"the direct route is missing: the recorder settings", {{"recorder", withPt}, {"direct_output_language", false}},
       {}, "pt"},
      {"both say nothing: en",
       {{"recorder", QJsonObject{{"otherSettings", QJsonObject{{"outputLanguage", ""}}}}}},
       {}, "en"},
      {"both fail: en",
       {},
       {{.method = "GET", .path = "/v2/settings/output-language", .status = 500},
        {.method = "GET", .path = "/v2/settings/recorder", .status = 500}},
       "en"},
  };
  for (const Case& c : cases) {
    // Each row starts from a reset service, so that an arrangement or a fault from the row before
    // can't answer for it.
    service().reset();
    arrange(c.arrangement);
    for (const auto& fault : c.faults) service().scriptFault(fault);
    EXPECT_EQ(QCoro::waitFor(settings->fetchOutputLanguage()), c.expected) << c.name;
  }
}

// The two reads run one after the other, each with its own five seconds, so the worst case takes
// ten.
TEST_F(SettingsProviderTest, BothOutputLanguageReadsTimingOutGiveEnglish) {
  service().scriptFault({.method = "GET", .path = "/v2/settings/output-language", .delayMs = 6000, .times = 1});
  service().scriptFault({.method = "GET", .path = "/v2/settings/recorder", .delayMs = 6000, .times = 1});
  auto read = start(settings->fetchOutputLanguage());
  ASSERT_TRUE(awaitRequests("GET", "/v2/settings/output-language"));
  time.clock.advance(5s);
  // The second read starts when the first is given up, so the test waits for it to arrive before
  // it moves the clock again. One jump of ten seconds would be over before the second limit had
  // begun.
  ASSERT_TRUE(awaitRequests("GET", "/v2/settings/recorder"));
  time.clock.advance(5s);
  ASSERT_TRUE(finish(read));
  EXPECT_EQ(read->value, "en");
}

// Writes get ten seconds where reads get five. After that the language is saved through the
// recorder settings instead: read, merge, post.
TEST_F(SettingsProviderTest, UpdateOutputLanguageFallsBackAfterTenSeconds) {
  service().scriptFault({.method = "POST", .path = "/v2/settings/output-language", .delayMs = 12000, .times = 1});
  auto write = start(settings->updateOutputLanguage(QStringLiteral("it")));
  // Already pending when start returns, before any answer has come.
  EXPECT_EQ(settings->status(), SettingsStatus::pending);
  ASSERT_TRUE(awaitRequests("POST", "/v2/settings/output-language"));
  time.clock.advance(9999ms);
  testsupport::drainEvents();
  // At 9999 ms the fallback's read has not been sent; the last millisecond sets it off.
  EXPECT_TRUE(requestsTo("GET", "/v2/settings/recorder").isEmpty());
  time.clock.advance(1ms);
  ASSERT_TRUE(finish(write));
  EXPECT_EQ(settings->status(), SettingsStatus::succeeded);
  EXPECT_EQ(stored("otherSettings", "outputLanguage"), "it");
  EXPECT_EQ(stored("otherSettings", "emailAlerts"), true) << "the other keys stay";
}

// With the direct route switched off the write goes to the fallback, whose read then fails. The
// rule for saves holds here too: no post without the stored object.
TEST_F(SettingsProviderTest, UpdateOutputLanguageFailsWhenTheFallbackCannotReadTheStoredObject) {
  arrange({{"direct_output_language", false}});
  service().scriptFault({.method = "GET", .path = "/v2/settings/recorder", .status = 502});
  QCoro::waitFor(settings->updateOutputLanguage(QStringLiteral("it")));
  EXPECT_EQ(settings->status(), SettingsStatus::failed);
  EXPECT_TRUE(requestsTo("POST", "/v2/settings/recorder").isEmpty());
}

TEST_F(SettingsProviderTest, EmailToggleMovesAtOnceAndRollsBackOnFailure) {
  // The delay keeps the change in flight long enough for the second call below to meet it.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .status = 500, .delayMs = 200});
  auto change = start(settings->setEmailAlertsEnabled(false));
  // Checked without waiting: the value and the flag both change before the first suspension.
  EXPECT_FALSE(settings->emailAlerts()) << "optimistic";
  EXPECT_TRUE(settings->isUpdatingEmailAlerts());
  // The same value again while it is in flight: turned away.
  QCoro::waitFor(settings->setEmailAlertsEnabled(false));
  ASSERT_TRUE(finish(change));
  EXPECT_TRUE(settings->emailAlerts()) << "rolled back";
  EXPECT_FALSE(settings->isUpdatingEmailAlerts());
  // One post for two calls shows that the repeated value was dropped, not queued.
  EXPECT_EQ(requestsTo("POST", "/v2/settings/recorder").size(), 1);
}

// Traced through: the toggle starts at true, the first change finds true and sets false, and the
// second finds false and sets true. The second fails and puts back false, and the first then
// succeeds and leaves it there.
TEST_F(SettingsProviderTest, TwoEmailChangesInFlightEachRestoreWhatTheyFound) {
  // Limited to one post, so the first change is still open when the second one has already failed.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .delayMs = 300, .times = 1});
  auto first = start(settings->setEmailAlertsEnabled(false));
  // The other value is not turned away and runs at once.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .status = 500});
  auto second = start(settings->setEmailAlertsEnabled(true));
  EXPECT_TRUE(settings->emailAlerts());
  ASSERT_TRUE(finish(second));
  EXPECT_FALSE(settings->emailAlerts()) << "the failed change puts back the value it found";
  // The flag is a single value shared by both changes and not a count, so it reads false here
  // although the first change is still running.
  EXPECT_FALSE(settings->isUpdatingEmailAlerts()) << "the first to finish clears the flag";
  ASSERT_TRUE(finish(first));
  EXPECT_FALSE(settings->emailAlerts());
}

// Switching on asks for permission before anything is sent, and a denial puts the toggle back
// without a request.
TEST_F(SettingsProviderTest, PushToggleAsksPermissionAndSendsNothingWhenDenied) {
  pushClient.answer = app::NotificationAuthorizationStatus::denied;
  settings->setUserSettings(demoUser());
  // Off first (no permission needed), then on with the permission denied.
  QCoro::waitFor(settings->setPushNotificationsEnabled(false));
  // The toggle starts on, so it has to be off before switching it on is a change at all.
  ASSERT_FALSE(settings->pushNotificationsEnabled());
  // Drops what switching off has logged, so the empty list checked below speaks for the denied
  // attempt alone.
  service().clearRequests();
  QCoro::waitFor(settings->setPushNotificationsEnabled(true));
  // Exactly one request over both calls: switching off didn't ask.
  EXPECT_EQ(pushClient.requests, 1);
  EXPECT_FALSE(settings->pushNotificationsEnabled());
  EXPECT_FALSE(settings->isUpdatingPushNotifications());
  EXPECT_TRUE(requestsTo("POST", "/v2/settings/notifications").isEmpty());

  // Provisional permission is enough to go on. The first attempt then fails at the save and rolls
  // back; the fault is used up after one request, so the same call succeeds the second time.
  pushClient.answer = app::NotificationAuthorizationStatus::provisional;
  service().scriptFault({.method = "POST", .path = "/v2/settings/notifications", .status = 500, .times = 1});
  QCoro::waitFor(settings->setPushNotificationsEnabled(true));
  EXPECT_FALSE(settings->pushNotificationsEnabled()) << "a refused save rolls back";
  QCoro::waitFor(settings->setPushNotificationsEnabled(true));
  EXPECT_TRUE(settings->pushNotificationsEnabled());
}

TEST_F(SettingsProviderTest, NotificationSettingsAreReadOnce) {
  // Both values are stored as false, the opposite of the holder's defaults, so reading false below
  // proves that they came from the service.
  arrange({{"push", false},
           {"recorder", QJsonObject{{"otherSettings", QJsonObject{{"emailAlerts", false}}}}}});
  QCoro::waitFor(settings->loadNotificationSettings());
  EXPECT_FALSE(settings->pushNotificationsEnabled());
  EXPECT_FALSE(settings->emailAlerts());
  EXPECT_TRUE(settings->isNotificationSettingsLoaded());
  QCoro::waitFor(settings->loadNotificationSettings());
  // The second load is skipped because of the loaded flag, so the log holds a single read.
  EXPECT_EQ(requestsTo("GET", "/v2/settings/notifications").size(), 1);
}

// The holder replaces one part of the user at a time; the checks in between make sure that name,
// email and picture don't disturb each other.
TEST_F(SettingsProviderTest, ProfileAndAvatarKeepTheOtherFields) {
  settings->setUserSettings(demoUser());
  QCoro::waitFor(settings->updateUserProfile(QStringLiteral("Dana Demo")));
  EXPECT_EQ(settings->status(), SettingsStatus::succeeded);
  EXPECT_EQ(settings->user()->name, "Dana Demo");
  EXPECT_EQ(settings->user()->email, "demo@vantrel.test");
  // The picture is kept as a data URL put together from the two arguments, the type and the base64
  // text, so no second request is needed to show it.
  QCoro::waitFor(settings->updateAvatar(QStringLiteral("QUJD"), QStringLiteral("image/jpeg")));
  EXPECT_EQ(settings->user()->picture, "data:image/jpeg;base64,QUJD");
  // Empty arguments remove the avatar: the picture becomes an empty string and the name stays.
  QCoro::waitFor(settings->updateAvatar(QString(), QString()));
  EXPECT_EQ(settings->user()->picture, "");
  EXPECT_EQ(settings->user()->name, "Dana Demo");

  service().scriptFault({.method = "PUT", .path = "/v2/account/profile", .status = 400, .times = 1});
  QCoro::waitFor(settings->updateUserProfile(QStringLiteral("Nobody")));
  EXPECT_EQ(settings->status(), SettingsStatus::failed);
  // A refused save leaves the last accepted name in place, and the failure shows in the status
  // alone.
  EXPECT_EQ(settings->user()->name, "Dana Demo");

  // Returns at once with nothing to wait for, and changes the tags without touching the other
  // fields.
  settings->updateUserTagsLocally({{"plan", "team"}});
  EXPECT_EQ(settings->user()->tags.value("plan"), "team");
  EXPECT_EQ(settings->user()->name, "Dana Demo");
}

TEST_F(SettingsProviderTest, AccountDeletionStampsTheUserOrRaises) {
  settings->setUserSettings(demoUser());
  service().scriptFault({.method = "PUT", .path = "/v2/account/deletion-schedule", .status = 500, .times = 1});
  // This call reports failure by throwing, not through the status. start keeps the exception in
  // failure, where waitFor would throw it into the test.
  const auto refused = start(settings->scheduleAccountDeletion());
  ASSERT_TRUE(finish(refused));
  EXPECT_TRUE(refused->failure);
  EXPECT_FALSE(settings->user()->deleteRequestedAt);

  QCoro::waitFor(settings->scheduleAccountDeletion());
  // Asserted and not just expected, because the next line dereferences the optional. The stamp has
  // to parse as an ISO date with milliseconds.
  ASSERT_TRUE(settings->user()->deleteRequestedAt);
  EXPECT_TRUE(QDateTime::fromString(*settings->user()->deleteRequestedAt, Qt::ISODateWithMs).isValid());
  EXPECT_EQ(settings->user()->name, "Demo User");
  EXPECT_EQ(settings->user()->picture, demoUser().picture);
}

// Goes through the life of the list in order: no user, a local entry, the first load, a repeated
// load, an edit and a refresh. The steps build on each other, so their order matters.
TEST_F(SettingsProviderTest, DictationHistoryGuardsAndLocalChanges) {
  // Without a user: a warning, the loaded flag stays false, the next call tries again.
  QCoro::waitFor(settings->loadDictationHistory());
  EXPECT_FALSE(settings->isDictationHistoryLoaded());
  EXPECT_FALSE(settings->isLoadingDictationHistory());

  // An add before any load gives a one-item list.
  settings->addDictationToHistory(QStringLiteral("local-1"), QStringLiteral("first words"));
  // Adding shows the entry but doesn't count as a load, so the first real load below still runs.
  ASSERT_EQ(settings->dictationHistory().size(), 1);
  EXPECT_FALSE(settings->isDictationHistoryLoaded());

  settings->setUserSettings(demoUser());
  // Saved behind the holder's back, so the one way it can get into the list is a load.
  const auto saved = service().request("POST", service().apiBaseUrl() + "/dictations",
                                       R"({"text": "saved words", "title": "t"})",
                                       {{"authorization", "Bearer demo-token"}, {"content-type", "application/json"}});
  ASSERT_EQ(saved.status, 201);
  const QString savedId = QJsonDocument::fromJson(saved.body).object().value("data").toObject().value("id").toString();

  // Left running on purpose, so that the next call finds a load in progress.
  auto first = start(settings->loadDictationHistory());
  QCoro::waitFor(settings->loadDictationHistory());  // turned away while loading
  ASSERT_TRUE(finish(first));
  // One request for both calls: the second returned without asking.
  EXPECT_EQ(requestsTo("GET", "/v2/dictations/owner/usr_7f3a2c91").size(), 1);
  ASSERT_EQ(settings->dictationHistory().size(), 1) << "the service's list replaces the local one";
  // The id shows that local-1 is gone: the loaded list takes the place of the local one and isn't
  // merged with it.
  EXPECT_EQ(settings->dictationHistory()[0].id, savedId);
  QCoro::waitFor(settings->loadDictationHistory());  // loaded: skipped
  EXPECT_EQ(requestsTo("GET", "/v2/dictations/owner/usr_7f3a2c91").size(), 1);

  // An unknown id saves on the service and changes nothing here; a failure is raised.
  const auto unknown = start(settings->updateDictationInHistory(QStringLiteral("nope"), QStringLiteral("x")));
  ASSERT_TRUE(finish(unknown));
  // The text is saved on the service first, so a refusal reaches the caller as an exception.
  EXPECT_TRUE(unknown->failure) << "the fake answers 404 for an id it does not know";
  QCoro::waitFor(settings->updateDictationInHistory(savedId, QStringLiteral("edited")));
  EXPECT_EQ(settings->dictationHistory()[0].text, "edited");

  // A refresh asks again although the list is already loaded, which brings the count to two.
  QCoro::waitFor(settings->refreshDictationHistory());
  EXPECT_EQ(requestsTo("GET", "/v2/dictations/owner/usr_7f3a2c91").size(), 2);
}

// The counterpart to the unknown id above: here the service knows the entry, but the holder's list
// doesn't hold it.
TEST_F(SettingsProviderTest, AnUpdateOfAnIdThatIsNotListedSavesAndChangesNothing) {
  settings->setUserSettings(demoUser());
  const auto saved = service().request("POST", service().apiBaseUrl() + "/dictations", R"({"text": "a", "title": ""})",
                                       {{"authorization", "Bearer demo-token"}, {"content-type", "application/json"}});
  const QString id = QJsonDocument::fromJson(saved.body).object().value("data").toObject().value("id").toString();
  // Added without a load, so the list contains this entry and not the saved one.
  settings->addDictationToHistory(QStringLiteral("other"), QStringLiteral("kept"));
  QCoro::waitFor(settings->updateDictationInHistory(id, QStringLiteral("changed on the service")));
  ASSERT_EQ(settings->dictationHistory().size(), 1);
  EXPECT_EQ(settings->dictationHistory()[0].text, "kept");
  // The save did go out, so the unchanged list isn't the result of a skipped call.
  EXPECT_EQ(requestsTo("PUT", "/v2/dictations/" + id).size(), 1);
}

// A report needs a pending sign-up method and an account less than five minutes old. The limit is
// exclusive: 299 s reports, 300 s doesn't.
TEST_F(SettingsProviderTest, RegistrationIsReportedOnceForANewSocialUser) {
  struct Case {
    const char* name;
    QString createdAt;
    std::optional<QString> method;
    int reports;
  };
  // Taken from the virtual clock, which doesn't move by itself during the test, so the one-second
  // difference between the first two rows is exact.
  const QDateTime now = time.clock.now();
  const std::vector<Case> cases = {
      {"created 4 min 59 s ago", now.addSecs(-299).toString(Qt::ISODateWithMs), QStringLiteral("google"), 1},
      {"created 5 min ago", now.addSecs(-300).toString(Qt::ISODateWithMs), QStringLiteral("google"), 0},
      {"an unparsable date", QStringLiteral("yesterday"), QStringLiteral("google"), 0},
      {"no pending sign-up", now.addSecs(-10).toString(Qt::ISODateWithMs), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // Forgets the user from the row before; otherwise the next record would count as a second one
    // and report nothing.
    settings->reset();
    registrationReports = 0;
    settings->pendingSignUpMethod = c.method;
    app::UserSettings user = demoUser();
    user.createdAt = c.createdAt;
    settings->setUserSettings(user);
    // The report isn't awaited by setUserSettings, so pending events are handled before the count
    // is read.
    testsupport::drainEvents();
    EXPECT_EQ(registrationReports, c.reports) << c.name;
    // Set again so that the method is pending as before. What stops the second report is then the
    // user already being known, not a missing method.
    settings->pendingSignUpMethod = c.method;
    settings->setUserSettings(user);
    testsupport::drainEvents();
    EXPECT_EQ(registrationReports, c.reports) << c.name << ": a second record reports nothing";
  }
}

TEST_F(SettingsProviderTest, SignOutForgetsTheHistoryAndTheNextAccountLoadsItsOwn) {
  settings->setUserSettings(demoUser());
  QCoro::waitFor(settings->loadDictationHistory());
  settings->addDictationToHistory(QStringLiteral("d1"), QStringLiteral("private words"));
  QCoro::waitFor(settings->loadNotificationSettings());
  // Moves the toggle away from its default, so that reading true after the reset shows it was put
  // back.
  QCoro::waitFor(settings->setEmailAlertsEnabled(false));
  ASSERT_TRUE(settings->isDictationHistoryLoaded());

  settings->reset();
  EXPECT_FALSE(settings->user());
  EXPECT_TRUE(settings->dictationHistory().isEmpty());
  EXPECT_FALSE(settings->isDictationHistoryLoaded());
  EXPECT_FALSE(settings->isNotificationSettingsLoaded());
  EXPECT_TRUE(settings->emailAlerts());

  // The same user signs in again, so the new request below can come only from the reset and not
  // from a different id.
  settings->setUserSettings(demoUser());
  QCoro::waitFor(settings->loadDictationHistory());
  // One read for each sign-in. With the loaded flag left standing, the second load would be
  // skipped and the count would stay at one.
  EXPECT_EQ(requestsTo("GET", "/v2/dictations/owner/usr_7f3a2c91").size(), 2) << "a new request";
}

}  // namespace
}  // namespace settingstest
