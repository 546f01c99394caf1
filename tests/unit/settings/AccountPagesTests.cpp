// The account pages driven like a user against the fake service: sign-out
// and the account deletion, the custom vocabulary's rules and its ordered
// saves.
#include "AccountPagesTest.h"

#include "LogCapture.h"

#include "features/settings/account/AccountDeletionSheet.h"
#include "features/settings/account/AccountFlows.h"
#include "features/settings/account/CustomVocabularyScreen.h"
#include "features/settings/account/DangerSection.h"
#include "features/settings/account/DictationCardDelegate.h"
#include "features/settings/account/DictationEditSheet.h"
#include "features/settings/account/DictationHistoryModel.h"
#include "features/settings/account/DictationHistoryScreen.h"
#include "features/settings/account/ImagePicker.h"
#include "features/settings/account/NotificationsSection.h"
#include "features/settings/account/ProfileScreen.h"
#include "features/settings/account/SupportSection.h"
#include "widgets/TermsConsentText.h"
#include "widgets/settings_kit/SettingsSwitch.h"
#include "widgets/DialogRoute.h"
#include "features/settings/account/DeletionWarningSheet.h"
#include "features/settings/account/VocabularyRow.h"
#include "features/settings/account/VocabularySaver.h"
#include "features/settings/account/VocabularyTerms.h"
#include "features/team/TeamProvider.h"
#include "services/AppException.h"
#include "services/Preferences.h"
#include "services/models/TeamFromAPI.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QClipboard>
#include <QListView>
#include <QPlainTextEdit>
#include <QEnterEvent>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <qcorotimer.h>

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace settingstest {
namespace {

using app::AccountFlows;
using app::VocabularyTerms;

// Each pass builds its own SessionRecord, so the counts start at zero. With `clearFails` set,
// clearToken throws after counting itself, and signOut must still go on to showSignIn exactly
// once.
TEST_F(AccountPages, SignOutEndsOnTheSignInScreenAlsoWhenClearingTheTokenFails) {
  for (const bool fails : {false, true}) {
    SessionRecord r;
    r.clearFails = fails;
    QCoro::waitFor(AccountFlows::signOut(r.session()));
    EXPECT_EQ(r.clears, 1) << fails;
    EXPECT_EQ(r.signIns, 1) << "the sign-in screen is the only route, clearToken failing=" << fails;
  }
}

// The typed word is trimmed and then compared with its case: a tab and a line break around DELETE
// are accepted, while lower case or further words are not. A refused word must send nothing and
// leave the session alone.
TEST_F(AccountPages, DeletionRunsOnlyForTheTrimmedUpperCaseWord) {
  struct Case {
    QString typed;
    bool requested;
  };
  const std::vector<Case> cases = {{"DELETE", true}, {" DELETE ", true}, {"delete", false}, {"", false},
                                   {"DELETE it", false}, {"\tDELETE\n", true}};
  // The fake service keeps its requests through the whole loop while `r` is new for each case, so
  // this total is cumulative: 1 and 2 after the first two cases, still 2 after the three refused
  // ones, 3 after the last.
  int expected = 0;
  for (const Case& c : cases) {
    SessionRecord r;
    const auto outcome = QCoro::waitFor(AccountFlows::deleteAccount(*settings, r.session(), c.typed, nullptr));
    if (c.requested) ++expected;
    EXPECT_EQ(deletionRequests(), expected) << c.typed.toStdString();
    EXPECT_EQ(outcome, c.requested ? AccountFlows::Deletion::scheduled : AccountFlows::Deletion::notConfirmed);
    EXPECT_EQ(r.signIns, c.requested ? 1 : 0) << c.typed.toStdString();
  }
}

// Once the service has accepted the schedule, a failing clearToken changes neither the outcome nor
// the way to the sign-in screen. The failure shows only in the log, which the fixture's LogCapture
// collects, and the request count stays at one.
TEST_F(AccountPages, AScheduledDeletionSignsOutEvenWhenTheSignOutFailsAndIsNotSentTwice) {
  record.clearFails = true;
  const auto outcome = QCoro::waitFor(AccountFlows::deleteAccount(*settings, record.session(), "DELETE", nullptr));
  EXPECT_EQ(outcome, AccountFlows::Deletion::scheduled);
  EXPECT_EQ(deletionRequests(), 1);
  EXPECT_EQ(record.signIns, 1);
  EXPECT_TRUE(log.has("Sign-out did not finish cleanly"));
}

// The order matters here: the session is touched only after the service accepts the schedule. With
// a 500 answer neither clearToken nor showSignIn may run, or the user would be signed out of an
// account that is not going to be deleted.
TEST_F(AccountPages, ARefusedScheduleKeepsTheUserSignedIn) {
  service().scriptFault({.method = "PUT", .path = "/v2/account/deletion-schedule", .status = 500});
  const auto outcome = QCoro::waitFor(AccountFlows::deleteAccount(*settings, record.session(), "DELETE", nullptr));
  EXPECT_EQ(outcome, AccountFlows::Deletion::failed);
  EXPECT_EQ(record.clears, 0);
  EXPECT_EQ(record.signIns, 0);
}

// ownedTeams keeps the order of the input, and mustGiveUpTeams starts to block at two owned teams:
// "me" owns a and c and is blocked, "other" owns only b and is not. Team d has an empty owner,
// which an empty user id must not match.
TEST(AccountFlowRules, OwnedTeamsAreCountedAndListedByOneRule) {
  const auto info = [](const char* id, const char* owner) {
    return app::TeamInfo(team(QString::fromLatin1(id), QStringLiteral("Team ") + QLatin1String(id), QLatin1String(owner)));
  };
  const QList<app::TeamInfo> teams = {info("a", "me"), info("b", "other"), info("c", "me"), info("d", "")};
  const QList<app::TeamInfo> owned = AccountFlows::ownedTeams(teams, "me");
  ASSERT_EQ(owned.size(), 2);
  EXPECT_EQ(owned[0].name, "Team a");
  EXPECT_EQ(owned[1].name, "Team c");
  EXPECT_TRUE(AccountFlows::mustGiveUpTeams(teams, "me"));
  EXPECT_FALSE(AccountFlows::mustGiveUpTeams(teams, "other")) << "one owned team does not block";
  EXPECT_FALSE(AccountFlows::mustGiveUpTeams(teams, "")) << "no user id owns the teams without an owner";
}

// The number of owned teams decides which sheet startDeletion opens. Two of the three teams belong
// to the user here, so the warning comes first, and each retry reloads the data before the same
// decision is made again.
TEST_F(AccountPages, TheWarningSheetListsOnlyOwnedTeamsAndRetryDecidesAgain) {
  teams->setTeams({team("t1", "Personal", me()), team("t2", "Shared", "usr_other"), team("t3", "Studio", me())});
  QWidget host;
  host.resize(800, 600);
  app::DangerSection section(*settings, teams.get(), record.session(), false, true, &host);
  host.show();
  section.startDeletion();
  ASSERT_NE(section.warningSheet(), nullptr);
  EXPECT_EQ(section.warningSheet()->listedTeams(), QStringList({"Personal", "Studio"}));
  EXPECT_EQ(section.deletionSheet(), nullptr);

  // Unchanged teams: the warning again.
  static_cast<QAbstractButton*>(section.warningSheet()->findChild<QWidget*>("warningRetry"))->click();
  // Waiting for the reload count as well as the sheet matters, because a sheet alone could still
  // be the one that was there before the click.
  ASSERT_TRUE(testsupport::waitUntil([&] { return record.reloads == 1 && section.warningSheet(); }));
  EXPECT_EQ(section.warningSheet()->listedTeams(), QStringList({"Personal", "Studio"}));

  // The reload replaced the list: one owned team left, the deletion sheet opens.
  record.onReload = [&] { teams->setTeams({team("t1", "Personal", me()), team("t2", "Shared", "usr_other")}); };
  // `onReload` runs inside reloadInitialData, before that task returns, so the decision after the
  // reload already sees the list with one owned team.
  static_cast<QAbstractButton*>(section.warningSheet()->findChild<QWidget*>("warningRetry"))->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return section.deletionSheet() != nullptr; }));
  EXPECT_EQ(record.reloads, 2);
  // Opening the deletion sheet sends nothing by itself; the request needs the typed word.
  EXPECT_EQ(deletionRequests(), 0);
}

// A single owned team does not block, so startDeletion goes straight to the deletion sheet. Three
// attempts follow: a wrong word that sends nothing, a right one that the service refuses, and a
// repeat that succeeds.
TEST_F(AccountPages, TheDeletionSheetSendsOnReturnOnlyForTheWordAndKeepsItsTextOnFailure) {
  teams->setTeams({team("t1", "Personal", me())});
  QWidget host;
  host.resize(800, 600);
  app::DangerSection section(*settings, teams.get(), record.session(), false, true, &host);
  host.show();
  section.startDeletion();
  ASSERT_NE(section.deletionSheet(), nullptr);
  QLineEdit* field = section.deletionSheet()->field();
  field->setText("delete");
  QTest::keyClick(field, Qt::Key_Return);
  // Pending events are worked off first, so that a request wrongly queued by the key press would
  // be counted below.
  testsupport::drainEvents();
  EXPECT_EQ(deletionRequests(), 0);

  // The fault applies once: the first PUT gets the 503 and the next one is answered normally.
  service().scriptFault({.method = "PUT", .path = "/v2/account/deletion-schedule", .status = 503, .times = 1});
  field->setText(" DELETE ");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(awaitRequests("PUT", "/v2/account/deletion-schedule"));
  // The request reaching the service does not mean its answer was handled. The button being
  // enabled again marks the end of the failed attempt, and only then are the text and the session
  // checked.
  ASSERT_TRUE(testsupport::waitUntil([&] { return section.deletionSheet()->deleteButton()->isEnabled(); }));
  EXPECT_EQ(field->text(), " DELETE ") << "the sheet stays open with its text";
  EXPECT_EQ(record.signIns, 0);

  // The field still holds the padded word, so the button can send again without new typing.
  // Together with the refused attempt this makes two requests.
  section.deletionSheet()->deleteButton()->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return record.signIns == 1; }));
  EXPECT_EQ(deletionRequests(), 2);
  EXPECT_TRUE(testsupport::waitUntil([&] { return section.deletionSheet() == nullptr; })) << "the sheet closed";
}

// ---- custom vocabulary ----

TEST(VocabularyTermsTable, ReadsAndWritesTheStoredText) {
  struct Case {
    QJsonValue stored;
    QStringList terms;
  };
  // Reading splits at line breaks, trims each line and drops blank ones, but keeps repeated terms
  // and their order, so the first text gives three terms. A value that is not a string, such as
  // null, 42 or an array, gives an empty list.
  const std::vector<Case> reads = {
      {QJsonValue(" Kubernetes\n\n  gRPC  \nKubernetes\n"), {"Kubernetes", "gRPC", "Kubernetes"}},
      {QJsonValue(""), {}},
      {QJsonValue(QJsonValue::Null), {}},
      {QJsonValue(QJsonValue::Undefined), {}},
      {QJsonValue(42), {}},
      {QJsonValue(QJsonArray{"a"}), {}},
      {QJsonValue("one\r\ntwo"), {"one", "two"}},
  };
  for (const Case& c : reads) EXPECT_EQ(VocabularyTerms::read(c.stored), c.terms) << c.stored.toString().toStdString();
  // Writing joins with single line feeds and adds none at the end; a blank inside a term stays, so
  // "a b" and "c" become two lines.
  EXPECT_EQ(VocabularyTerms::write({"a b", "c"}), "a b\nc");
  EXPECT_EQ(VocabularyTerms::write({}), "");
}

// Added, edited and removed return the new list, or nothing when the change is refused, and a
// caller can take "nothing" as "do not save". The starting list already holds a repeated term,
// since stored text may contain one.
TEST(VocabularyTermsTable, AddEditAndDeleteFollowTheDuplicateRules) {
  const QStringList terms = {"Kubernetes", "gRPC", "Kubernetes"};
  EXPECT_EQ(VocabularyTerms::added(terms, "  Postgres "), QStringList({"Kubernetes", "gRPC", "Kubernetes", "Postgres"}));
  EXPECT_FALSE(VocabularyTerms::added(terms, "gRPC")) << "an exact duplicate is refused";
  EXPECT_EQ(VocabularyTerms::added(terms, "GRPC")->last(), "GRPC") << "another case is another term";
  EXPECT_FALSE(VocabularyTerms::added(terms, "   "));

  // Index 1 is gRPC. A blank text, the same term with padding and a term found elsewhere in the
  // list are all refused, as is index 7 in a list of three.
  EXPECT_FALSE(VocabularyTerms::edited(terms, 1, "  "));
  EXPECT_FALSE(VocabularyTerms::edited(terms, 1, " gRPC "));
  EXPECT_FALSE(VocabularyTerms::edited(terms, 1, "Kubernetes"));
  EXPECT_FALSE(VocabularyTerms::edited(terms, 7, "x"));
  EXPECT_EQ(VocabularyTerms::edited(terms, 1, " protobuf "), QStringList({"Kubernetes", "protobuf", "Kubernetes"}));

  // Deleting index 2 also takes the equal term at index 0, so one of three terms remains.
  EXPECT_EQ(VocabularyTerms::removed(terms, 2), QStringList({"gRPC"})) << "a repeated term goes with its copies";
  EXPECT_FALSE(VocabularyTerms::removed(terms, -1));
}

// Checks that the saver runs one save at a time and lets a newer list replace the one still
// waiting. The final stored list then does not depend on how fast each answer comes.
TEST(VocabularySaverOrder, QuickChangesAgainstOutOfOrderAnswersLeaveTheLastList) {
  // A fake service that answers its requests in reverse: were two saves in
  // flight at once, the older one would land last.
  QStringList stored;
  int inFlight = 0;
  int maxInFlight = 0;
  int sends = 0;
  std::vector<std::function<void()>> answers;
  app::VocabularySaver saver(
      [&](QStringList terms) -> QCoro::Task<> {
        ++sends;
        // Raised before the wait and lowered after it, `inFlight` shows how many sends overlap,
        // and its peak is kept for the check at the end.
        maxInFlight = std::max(maxInFlight, ++inFlight);
        // Each save waits for a timer whose length shrinks: later sends answer first.
        QTimer timer;
        timer.setSingleShot(true);
        // The first send waits 60 - 5 = 55 ms and the second 50 ms. Overlapping sends started
        // together would therefore finish newest first, and the oldest list would be stored last.
        timer.start(std::max(1, 60 - sends * 5));
        co_await qCoro(timer).waitForTimeout();
        // The list is stored after the wait, as a service would do on finishing, so the order of
        // completion decides what remains.
        stored = terms;
        --inFlight;
      },
      [](bool) {});
  QStringList list;
  for (int i = 0; i < 10; ++i) {
    list << QStringLiteral("term %1").arg(i);
    // The loop never returns to the event loop, so no timer can fire between the calls: all ten
    // lists are handed over before the first save can finish.
    saver.save(list);
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return !saver.isSaving(); }));
  EXPECT_EQ(stored, list);
  EXPECT_EQ(maxInFlight, 1);
  EXPECT_EQ(sends, 2) << "the first, then the latest of the nine that waited";
}

// Fixture for the vocabulary screen. open() takes a team id from the fake service but puts the
// given text only into the provider, so storedText() shows that text's effect only after a save
// has reached the service. Tests that call path() or saves() need open() first, because it sets
// `teamId`.
class VocabularyScreen : public AccountPages {
 protected:
  // The demo user's first team with `stored` as its vocabulary on screen.
  void open(const QString& stored) {
    teamId = teamsOnService().first()["teamId"].toString();
    teams->setTeams({team(teamId, "Vocab", me(), {{"customVocabulary", stored}})});
    screen = std::make_unique<app::CustomVocabularyScreen>(teams.get(), true, [] {});
    screen->resize(700, 600);
    screen->show();
    testsupport::drainEvents();
  }
  // Asks the service directly, past the app's own clients and caches, so the answer is what the
  // service holds and not what the provider believes.
  QJsonArray teamsOnService() {
    const auto init = service().request("GET", service().apiBaseUrl() + "/init", {},
                                        {{"authorization", "Bearer demo-token"}});
    const QJsonObject data = QJsonDocument::fromJson(init.body).object().value("data").toObject();
    return data.value("team").toObject().value("teams").toArray();
  }
  QString path() const { return "/v2/team/" + teamId + "/settings"; }
  int saves() { return requestsTo("PUT", path()).size(); }
  // What the service holds now, as the next /init gives it.
  QString storedText() {
    for (const QJsonValue& t : teamsOnService()) {
      if (t["teamId"].toString() == teamId) {
        const QJsonValue v = t["fileOptions"]["customVocabulary"];
        return v.isString() ? v.toString() : QStringLiteral("<none>");
      }
    }
    return "<no team>";
  }
  void TearDown() override {
    // The screen holds a plain pointer to the provider, which the base TearDown destroys, so the
    // screen has to go first.
    screen.reset();
    AccountPages::TearDown();
  }
  std::unique_ptr<app::CustomVocabularyScreen> screen;
  QString teamId;
};

// Starts from untidy stored text. The refused duplicate leaves the add field open with its text,
// so the user can correct it; the accepted term closes the field and saves the whole list, which
// also tidies the old lines.
TEST_F(VocabularyScreen, AddingSavesTheTrimmedListAndADuplicateKeepsTheFieldOpen) {
  open(" Kubernetes\n\n  gRPC  \nKubernetes\n");
  EXPECT_EQ(screen->terms(), QStringList({"Kubernetes", "gRPC", "Kubernetes"}));
  screen->startAddingNew();
  screen->addInput()->setText("gRPC");
  QTest::keyClick(screen->addInput(), Qt::Key_Return);
  EXPECT_TRUE(screen->isAdding());
  EXPECT_EQ(screen->addInput()->text(), "gRPC");
  screen->addInput()->setText("  Postgres ");
  QTest::keyClick(screen->addInput(), Qt::Key_Return);
  EXPECT_FALSE(screen->isAdding());
  ASSERT_TRUE(awaitRequests("PUT", path()));
  // One added term rewrites the full text: the blank line and the padding of the old value are
  // gone, while the repeated Kubernetes stays.
  EXPECT_EQ(storedText(), "Kubernetes\ngRPC\nKubernetes\nPostgres");
  // The service having the new text is not enough: the provider's own copy is updated after the
  // answer, so it is waited for separately.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return VocabularyTerms::read(teams->selectedTeam()->fileOptions["customVocabulary"]).size() == 4;
  })) << "the cached team record follows the save";
}

TEST_F(VocabularyScreen, EditsThatChangeNothingSaveNothingAndARepeatedTermIsDeletedWithOneSave) {
  open("Kubernetes\ngRPC\nKubernetes");
  // An emptied field, the same term with padding and a term that exists elsewhere each close the
  // editor without changing the list.
  for (const QString& typed : {QString(""), QString(" gRPC "), QString("Kubernetes")}) {
    screen->editTerm(1);
    ASSERT_EQ(screen->editingIndex(), 1);
    screen->rows()[1]->editor()->setText(typed);
    screen->saveEdit(1);
    EXPECT_FALSE(screen->editingIndex());
  }
  // Lets queued work run before the zero is checked, otherwise a wrongly started save could go
  // unseen.
  testsupport::drainEvents();
  EXPECT_EQ(saves(), 0);
  EXPECT_EQ(screen->terms(), QStringList({"Kubernetes", "gRPC", "Kubernetes"}));

  // Index 2 and its copy at index 0 disappear together, and the service must get one PUT with the
  // final list, not one for each copy.
  screen->deleteTerm(2);
  EXPECT_EQ(screen->terms(), QStringList({"gRPC"}));
  ASSERT_TRUE(awaitRequests("PUT", path()));
  testsupport::drainEvents();
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(storedText(), "gRPC");

  screen->deleteTerm(0);
  // Waits for the second PUT in total, since the first deletion's request is still in the record.
  ASSERT_TRUE(awaitRequests("PUT", path(), 2));
  EXPECT_EQ(storedText(), "");
  EXPECT_TRUE(screen->showsEmptyNotice());
}

// The same ordering rule as in the saver test, now through the screen and the service. The first
// PUT is held for 300 ms while the other additions are made, so they have to collect behind it.
TEST_F(VocabularyScreen, TenQuickChangesAgainstASlowServiceLeaveTheLastListStored) {
  open("");
  service().scriptFault({.method = "PUT", .path = path(), .delayMs = 300, .times = 1});
  QStringList expected;
  for (int i = 0; i < 10; ++i) {
    screen->startAddingNew();
    screen->addInput()->setText(QStringLiteral("term %1").arg(i));
    // addTerm is called directly and nothing is awaited, so the loop does not slow down to the
    // pace of the saves.
    screen->addTerm();
    expected << QStringLiteral("term %1").arg(i);
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return storedText() == expected.join('\n'); }));
  testsupport::drainEvents();
  // At most two saves: the delayed first one and one more with the latest list. Ten would mean
  // that each change was sent by itself.
  EXPECT_LE(saves(), 2);
  EXPECT_EQ(screen->terms(), expected);
  EXPECT_FALSE(screen->showsErrorBanner());
}

// This test does not call open(), so the provider is given no team and the save has no target. The
// term still appears in the list, and the banner reports the failure.
TEST_F(VocabularyScreen, WithoutATeamTheTermShowsAndTheBannerSaysTheSaveFailed) {
  screen = std::make_unique<app::CustomVocabularyScreen>(teams.get(), true, [] {});
  screen->show();
  EXPECT_TRUE(screen->showsEmptyNotice());
  screen->startAddingNew();
  screen->addInput()->setText("Lone");
  screen->addTerm();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->showsErrorBanner(); }));
  EXPECT_EQ(screen->errorMessage(), "Failed to update custom vocabulary");
  EXPECT_EQ(screen->terms(), QStringList({"Lone"})) << "a failed save keeps the list on screen";
}

// Covers two pointer rules: a press outside the add field counts as finishing it, and a row
// reveals its delete action on hover or by a swipe to the left.
TEST_F(VocabularyScreen, APressOutsideCommitsTheAddFieldAndRowsOfferDeleteOnHoverAndSwipe) {
  open("alpha");
  screen->startAddingNew();
  screen->addInput()->setText("beta");
  // A press on the blank space below the card.
  QTest::mouseClick(screen->findChild<QWidget*>("vocabularyEmptyNotice")->parentWidget(), Qt::LeftButton, {},
                    QPoint(10, screen->height() - 20));
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->terms().size() == 2; }));
  EXPECT_EQ(screen->terms(), QStringList({"alpha", "beta"}));

  app::VocabularyRow* row = screen->rows()[0];
  // The enter event is sent by hand, so the test does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(row, &enter);
  EXPECT_TRUE(row->showsDeleteButton());
  // The drag runs from 10 pixels inside the right edge to x = 10, nearly the full row width, so
  // that it is taken as a swipe. The release must not also count as a click, which would open the
  // editor.
  QTest::mousePress(row, Qt::LeftButton, {}, QPoint(row->width() - 10, 10));
  QTest::mouseMove(row, QPoint(10, 10));
  QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(row->isSwiped());
  EXPECT_FALSE(screen->editingIndex()) << "a drag is not a click";
}

// ---- dictation history ----

TEST(DictationHistoryRules, AnEditSavesTheTrimmedTextOnlyWhenItDiffersFromTheStoredOne) {
  struct Case {
    QString stored;
    QString typed;
    std::optional<QString> saved;
  };
  // The typed text is trimmed but the stored one is compared as it is. So "hello" typed with
  // padding over "hello" saves nothing, while an untouched "hello " differs from its trimmed form
  // and is saved as "hello". A blank input never replaces the stored text.
  const std::vector<Case> cases = {
      {"hello", "hello", std::nullopt},
      {"hello", "  hello\n", std::nullopt},
      {"hello ", "hello ", QString("hello")},  // stored edge blanks are saved away
      {"hello", "   ", std::nullopt},
      {"hello", " hi there ", QString("hi there")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::DictationHistoryScreen::textToSave(c.stored, c.typed), c.saved) << c.typed.toStdString();
  }
}

TEST(DictationHistoryRules, AUtcTimeShowsInTheViewersLocalTime) {
  // The time zone is state of the whole process, so the old value is kept here and put back at the
  // end for the tests that follow.
  const QByteArray before = qgetenv("TZ");
  qputenv("TZ", "Asia/Kolkata");
  // The C library keeps the zone it has read, so tzset must follow each change of the variable for
  // the new zone to apply.
  tzset();
  // A time close to midnight makes the date change too: Kolkata is 5:30 ahead, so 23:45 on March 9
  // becomes 05:15 on March 10.
  const QDateTime utc(QDate(2025, 3, 9), QTime(23, 45), QTimeZone::utc());
  EXPECT_EQ(app::DictationHistoryModel::shownTime(utc), "Mar 10, 2025 05:15");
  qputenv("TZ", "UTC");
  tzset();
  EXPECT_EQ(app::DictationHistoryModel::shownTime(utc), "Mar 9, 2025 23:45");
  if (before.isEmpty()) qunsetenv("TZ"); else qputenv("TZ", before);
  tzset();
}

TEST(DictationHistoryRules, ACardShowsThreeLinesAndAnEllipsis) {
  QFont font;
  // A size in pixels keeps the line breaks independent of the screen's resolution.
  font.setPixelSize(13);
  // Two hundred words are far more than three lines of 300 pixels can hold, so the last shown line
  // has to end in an ellipsis.
  const QString longText = QString("word ").repeated(200).trimmed();
  const QStringList lines = app::DictationCardDelegate::shownLines(longText, font, 300);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  // A line break in the text starts a new line on the card, and text that fits gets no ellipsis.
  EXPECT_EQ(app::DictationCardDelegate::shownLines("one\ntwo", font, 300), QStringList({"one", "two"}));
}

class HistoryScreen : public AccountPages {
 protected:
  // Stores an entry by asking the service directly, so the app does not learn of it until it loads
  // the history. The returned id is what the later checks and request paths use.
  QString save(const QString& text) {
    const QJsonObject body{{"text", text}, {"title", ""}};
    const auto saved = service().request("POST", service().apiBaseUrl() + "/dictations", QJsonDocument(body).toJson(),
                                         {{"authorization", "Bearer demo-token"}, {"content-type", "application/json"}});
    return QJsonDocument::fromJson(saved.body).object().value("data").toObject().value("id").toString();
  }
  // The caller owns the screen, while the history belongs to `settings` and outlives it. Tests use
  // this to close a screen and open another over the same cached state.
  std::unique_ptr<app::DictationHistoryScreen> open() {
    auto screen = std::make_unique<app::DictationHistoryScreen>(settings->dictationHistoryHolder(), true, [] {});
    screen->resize(700, 600);
    screen->show();
    testsupport::drainEvents();
    return screen;
  }
  int loads() { return requestsTo("GET", "/v2/dictations/owner/usr_7f3a2c91").size(); }
};

// Opens the screen three times over one history holder. A failed load must not count as loaded, so
// the second opening asks again; after that success the third one uses the cached list.
TEST_F(HistoryScreen, AFailedLoadShowsTheEmptyViewAndTheNextOpeningTriesAgainThenNoMore) {
  save("first");
  service().scriptFault({.method = "GET", .path = "/v2/dictations/owner/usr_7f3a2c91", .status = 503, .times = 1});
  {
    auto screen = open();
    // The request is counted before its answer is handled, so the end of loading is waited for
    // too; otherwise the empty view might just be the time before the answer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return loads() == 1 && !settings->isLoadingDictationHistory(); }));
    testsupport::drainEvents();
    EXPECT_EQ(screen->body(), app::DictationHistoryScreen::Body::empty);
  }
  {
    auto screen = open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return screen->body() == app::DictationHistoryScreen::Body::list; }));
    EXPECT_EQ(loads(), 2);
    EXPECT_EQ(screen->list()->model()->rowCount(), 1);
  }
  auto screen = open();
  testsupport::drainEvents();
  // The count stays at two: one refused load and one successful one.
  EXPECT_EQ(loads(), 2) << "after a success the cached list shows at once";
  EXPECT_EQ(screen->body(), app::DictationHistoryScreen::Body::list);
}

// The screen reads the history holder and the sign-out empties it through
// the settings holder, which still notifies its own readers once.
TEST_F(HistoryScreen, AnOpenScreenEmptiesAtSignOutAndShowsTheNextAccountsOwnList) {
  save("first words");
  auto screen = open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->body() == app::DictationHistoryScreen::Body::list; }));
  ASSERT_EQ(screen->list()->model()->rowCount(), 1);

  // The spy starts after the list has loaded, so it counts only the notices that reset() causes.
  QSignalSpy notices(settings.get(), &app::SettingsProvider::changed);
  settings->reset();
  EXPECT_EQ(notices.count(), 1);
  // The screen was open during the reset and is neither rebuilt nor reopened, so it must have
  // followed the holder by itself.
  EXPECT_EQ(screen->body(), app::DictationHistoryScreen::Body::empty);
  EXPECT_EQ(screen->list()->model()->rowCount(), 0);

  // The same demo user signs in again in the role of the next account. The reset has to forget
  // that the list was loaded, or loadDictationHistory would make no second request.
  settings->setUserSettings(demoUser());
  QCoro::waitFor(settings->loadDictationHistory());
  EXPECT_EQ(loads(), 2) << "the next account's list is asked for again";
  EXPECT_EQ(screen->body(), app::DictationHistoryScreen::Body::list);
  EXPECT_EQ(screen->list()->model()->rowCount(), 1);
}

// Two entries show both sides of the rule: "plain words" is stored without edge blanks and
// "trailing blank " with one, so saving without typing changes only the second.
TEST_F(HistoryScreen, TheEditSheetSavesAChangedTextAndAnUnchangedOneOnlyWhenStoredWithEdgeBlanks) {
  const QString padded = save("trailing blank ");
  const QString plain = save("plain words");
  auto screen = open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->body() == app::DictationHistoryScreen::Body::list; }));
  // Looks the entry up anew on each call, so the waits below see the current state. An unknown id
  // gives an empty item, whose text matches none of the expected ones.
  const auto item = [&](const QString& id) {
    for (const app::DictationItem& d : settings->dictationHistory()) {
      if (d.id == id) return d;
    }
    return app::DictationItem{};
  };
  // Goes through the sheet as a user would. Without `typed` the field keeps the text it opened
  // with, which is how an unchanged save is tested. The assertion only leaves this lambda, not the
  // whole test.
  const auto saveSheet = [&](const QString& id, std::optional<QString> typed) {
    screen->showEditDialog(item(id));
    ASSERT_NE(screen->editSheet(), nullptr);
    if (typed) screen->editSheet()->input()->setPlainText(*typed);
    screen->editSheet()->saveButton()->click();
    testsupport::drainEvents();
  };
  saveSheet(plain, std::nullopt);
  saveSheet(plain, QString("   "));
  testsupport::drainEvents();
  EXPECT_EQ(requestsTo("PUT", "/v2/dictations/" + plain).size(), 0);
  EXPECT_EQ(item(plain).text, "plain words") << "an emptied input keeps the old text";

  // Nothing is typed, yet the trimmed text "trailing blank" differs from the stored one with its
  // blank at the end, so a PUT is sent.
  saveSheet(padded, std::nullopt);
  ASSERT_TRUE(awaitRequests("PUT", "/v2/dictations/" + padded));
  ASSERT_TRUE(testsupport::waitUntil([&] { return item(padded).text == "trailing blank"; }));

  saveSheet(plain, QString(" new words "));
  // The padded input arrives in the list without its edge blanks, through the same trimming.
  ASSERT_TRUE(testsupport::waitUntil([&] { return item(plain).text == "new words"; }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return screen->editSheet() == nullptr; })) << "the sheet closed";
}

// One card has two click targets. The copy button must deliver the full text and leave the sheet
// closed; a click elsewhere on the card opens the sheet, again with the full text and not the
// shortened lines of the card.
TEST_F(HistoryScreen, TheCopyButtonCopiesTheWholeTextAndTheRestOfTheCardOpensTheSheet) {
  const QString longText = QString("line of words ").repeated(60).trimmed();
  save(longText);
  auto screen = open();
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->body() == app::DictationHistoryScreen::Body::list; }));
  QListView* list = screen->list();
  const QRect row = list->visualRect(list->model()->index(0, 0));
  // The button is an area that the delegate computes inside the row, not a widget of its own, so
  // the click goes to the list's viewport at that position.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, screen->delegate()->copyButtonRect(row).center());
  ASSERT_TRUE(testsupport::waitUntil([&] { return QGuiApplication::clipboard()->text() == longText; }));
  EXPECT_EQ(screen->editSheet(), nullptr);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_NE(screen->editSheet(), nullptr);
  EXPECT_EQ(screen->editSheet()->input()->toPlainText(), longText);
}

// ---- profile ----

class ScriptedPicker : public app::ImagePicker {
 public:
  // What the next pick returns; without a value the pick counts as cancelled by the user.
  std::optional<QByteArray> next;
  bool camera = false;
  int picks = 0;
  QCoro::Task<std::optional<QByteArray>> pick(Source, QWidget*) override {
    ++picks;
    co_return next;
  }
  bool hasCamera() const override { return camera; }
};

// Notes each address before giving the scripted answer, so an attempt that the system refuses is
// counted as well.
class RecordingLauncher : public app::UrlLauncher {
 public:
  QList<QUrl> opened;
  bool canOpen = false;
  bool openUrl(const QUrl& url) override {
    opened << url;
    return canOpen;
  }
};

// Fixture for the profile page. It joins the recorded session with a scripted picker and launcher,
// which the session refers to by pointer; as fixture members they outlive the screens that the
// tests create.
class Profile : public AccountPages {
 protected:
  std::unique_ptr<app::ProfileScreen> open() {
    // The seed's picture is a remote address tests may not reach.
    app::UserSettings user = demoUser();
    user.picture.clear();
    // The changed user has to be in place before the screen is built, so that the screen never
    // sees the remote picture.
    settings->setUserSettings(user);
    app::AccountSession s = record.session();
    s.picker = &picker;
    s.urls = &urls;
    auto screen = std::make_unique<app::ProfileScreen>(*settings, s, true, [] {});
    screen->resize(700, 600);
    screen->show();
    testsupport::drainEvents();
    return screen;
  }
  QJsonArray profilePuts() { return requestsTo("PUT", "/v2/account/profile"); }
  // The service records a request's body as text, so it is parsed again before its fields can be
  // compared.
  static QJsonObject body(const QJsonValue& request) {
    return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
  }
  ScriptedPicker picker;
  RecordingLauncher urls;
};

// Three picks in a row: a cancelled one, bytes that are no image, and a real picture. Only the
// last may reach the service; the unreadable one leaves a log line, and the cancelled one needs
// none.
TEST_F(Profile, ALargePictureGoesAsAJpegOfAtMost512PixelsAndACancelledOrBadPickSendsNothing) {
  auto screen = open();
  picker.next.reset();
  QCoro::waitFor(screen->pickAvatar(app::ImagePicker::Source::gallery));
  picker.next = QByteArray("not an image");
  QCoro::waitFor(screen->pickAvatar(app::ImagePicker::Source::gallery));
  EXPECT_TRUE(log.has("Error updating avatar"));
  EXPECT_EQ(profilePuts().size(), 0);

  // Scaling keeps the proportions: the longer side goes from 4000 to 512, a factor of 7.8125, and
  // 3000 divided by the same factor gives 384.
  QImage large(4000, 3000, QImage::Format_ARGB32);
  // The colour is half transparent, and JPEG has no transparency, so the conversion has to cope
  // with an alpha channel.
  large.fill(QColor(20, 120, 200, 128));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(large.save(&buffer, "PNG"));
  picker.next = png;
  QCoro::waitFor(screen->pickAvatar(app::ImagePicker::Source::gallery));
  ASSERT_EQ(profilePuts().size(), 1);
  const QJsonObject sent = body(profilePuts()[0]);
  EXPECT_EQ(sent["pictureMime"].toString(), "image/jpeg");
  QByteArray jpeg = QByteArray::fromBase64(sent["picture"].toString().toLatin1());
  QBuffer read(&jpeg);
  // The reader opens the buffer itself and finds the format from the bytes, so the check does not
  // rest on the declared type alone.
  QImageReader reader(&read);
  EXPECT_EQ(reader.format(), "jpeg");
  EXPECT_EQ(reader.size(), QSize(512, 384));
  // After the save the user's picture is a data address with the image inside, which can be shown
  // without another download.
  EXPECT_TRUE(settings->user()->picture.startsWith("data:image/jpeg;base64,"));
}

// The editor treats a blank name as unfinished input: Return keeps the dialog open and sends
// nothing. A name with padding closes it and is sent trimmed.
TEST_F(Profile, TheNameEditorKeepsABlankNameOpenAndSendsAPaddedOneTrimmed) {
  auto screen = open();
  EXPECT_EQ(screen->nameText(), "Demo User");
  EXPECT_EQ(screen->emailText(), "demo@vantrel.test");
  screen->openNameEditor();
  ASSERT_NE(screen->nameEditorField(), nullptr);
  EXPECT_EQ(screen->nameEditorField()->text(), "Demo User");
  screen->nameEditorField()->setText("   ");
  QTest::keyClick(screen->nameEditorField(), Qt::Key_Return);
  testsupport::drainEvents();
  EXPECT_NE(screen->nameEditorField(), nullptr) << "the dialog stays open";
  EXPECT_EQ(profilePuts().size(), 0);

  screen->nameEditorField()->setText("  Ada Lovelace ");
  QTest::keyClick(screen->nameEditorField(), Qt::Key_Return);
  // The dialog closes at once on Return and does not wait for the service; the request and the new
  // name on the page are awaited afterwards.
  EXPECT_EQ(screen->nameEditorField(), nullptr);
  ASSERT_TRUE(awaitRequests("PUT", "/v2/account/profile"));
  EXPECT_EQ(body(profilePuts()[0])["name"].toString(), "Ada Lovelace");
  ASSERT_TRUE(testsupport::waitUntil([&] { return screen->nameText() == "Ada Lovelace"; }));
  EXPECT_EQ(settings->status(), app::SettingsStatus::idle) << "the screen resets the status after its toast";
}

// The first argument of avatarOptions adds the entries that need an existing picture, View and
// Remove; the second adds the camera. Choosing from the gallery is offered in each case.
TEST(ProfileRules, OptionsNamesAndTheInvite) {
  EXPECT_EQ(app::ProfileScreen::avatarOptions(false, false), QStringList({"Choose from Gallery"}));
  EXPECT_EQ(app::ProfileScreen::avatarOptions(false, true), QStringList({"Take Photo", "Choose from Gallery"}));
  EXPECT_EQ(app::ProfileScreen::avatarOptions(true, false),
            QStringList({"View Photo", "Choose from Gallery", "Remove Photo"}));
  // A name of blanks gives no value at all instead of an empty string, so the editor can tell
  // "nothing to save" from a name.
  EXPECT_EQ(app::ProfileScreen::nameToSave(" \t "), std::nullopt);
  EXPECT_EQ(app::ProfileScreen::nameToSave(" Ada "), QString("Ada"));
  // The link inside the message is encoded as well: its ? and = become %3F and %3D, so they stay
  // part of the body and are not read as parts of the sms address.
  EXPECT_EQ(app::ProfileScreen::inviteUrl().toString(QUrl::FullyEncoded),
            "sms:&body=Hey%20you%20have%20to%20try%20this%0A%0Ahttps%3A%2F%2Fvantrel.io%2Fmobile%3Futm_source%3Dmobileshare");
  EXPECT_EQ(app::SupportSection::supportMailUrl().toString(),
            "mailto:support@vantrel.io?subject=Support Request from Mobile App");
}

// The same rule as for signOut itself, but reached through the dialog: the failing clearToken must
// not leave the user on the profile page.
TEST_F(Profile, TheSignOutDialogEndsOnTheSignInScreenEvenWhenClearingTheTokenFails) {
  record.clearFails = true;
  auto screen = open();
  screen->confirmSignOut();
  testsupport::drainEvents();
  // The dialog is looked up from the screen's window, as it is not reachable through the screen's
  // own methods.
  auto* confirm = screen->window()->findChild<QAbstractButton*>("signOutConfirm");
  ASSERT_NE(confirm, nullptr);
  confirm->click();
  ASSERT_TRUE(testsupport::waitUntil([&] { return record.signIns == 1; }));
  EXPECT_EQ(record.clears, 1);
}

TEST_F(Profile, TheInviteOpensTheMessageWhenItCanAndOtherwiseDoesNothing) {
  auto screen = open();
  screen->invite();
  // `canOpen` is false by default, so the launcher refuses this address, but the attempt is
  // recorded and its scheme can be checked.
  ASSERT_EQ(urls.opened.size(), 1);
  EXPECT_EQ(urls.opened[0].scheme(), "sms");
}

// Without a browser or a mail client each of these says so, with the address to copy.
TEST_F(Profile, NothingToOpenALinkSaysSoWithTheAddressToCopy) {
  struct Case {
    const char* name;
    const char* row;  // none: the profile's invite
    QString address;
  };
  // The expected address is the one a person can use. For the support mail that is the bare
  // mailbox without scheme and subject, and for the invite it is the web address from the message,
  // not the sms link around it.
  const std::vector<Case> cases = {
      {"support", "contactSupportRow", "support@vantrel.io"},
      {"privacy", "privacyPolicyRow", app::TermsConsentText::privacyPolicyUrl().toString()},
      {"terms", "termsOfServiceRow", app::TermsConsentText::termsUrl().toString()},
      {"invite", nullptr, "https://vantrel.io/mobile?utm_source=mobileshare"},
  };
  // Four cases with two answers each make eight passes. The launcher is shared by them all, so its
  // answer is set and its record cleared at the start of each pass.
  for (const bool canOpen : {true, false}) {
    for (const Case& c : cases) {
      urls.canOpen = canOpen;
      urls.opened.clear();
      // Keeps either the support section or the profile screen, so the code below can search both
      // in the same way.
      std::unique_ptr<QWidget> host;
      if (c.row) {
        host = std::make_unique<app::SupportSection>(&urls, false, true);
        host->resize(600, 400);
        host->show();
        testsupport::drainEvents();
        auto* row = host->findChild<QWidget*>(c.row);
        ASSERT_NE(row, nullptr) << c.name;
        QTest::mouseClick(row, Qt::LeftButton);
      } else {
        auto screen = open();
        screen->invite();
        host = std::move(screen);
      }
      // The result of the click is worked off before the search, so that a missing field means no
      // dialog and not one still to come.
      testsupport::drainEvents();
      EXPECT_EQ(urls.opened.size(), 1) << c.name;
      auto* field = host->window()->findChild<QLineEdit*>("unopenedAddressText");
      // When the address opened, no dialog may appear, and the rest of the pass, which needs one,
      // is skipped.
      if (canOpen) {
        EXPECT_EQ(field, nullptr) << c.name << ": opened, nothing to say";
        continue;
      }
      ASSERT_NE(field, nullptr) << c.name;
      EXPECT_EQ(field->text(), c.address) << c.name;
      // The text can be selected and copied but not altered, so what the user copies is the real
      // address.
      EXPECT_TRUE(field->isReadOnly()) << c.name;
      auto* copy = host->window()->findChild<QAbstractButton*>("copyAddressButton");
      ASSERT_NE(copy, nullptr) << c.name;
      QTest::mouseClick(copy, Qt::LeftButton);
      EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address) << c.name;
      // Closes the dialog while `host` is still alive, since `host` is destroyed at the end of the
      // pass. `field` must not be used after this.
      app::DialogRoute::pop(field);
      testsupport::drainEvents();
    }
  }
}

// ---- notification rows ----

TEST_F(AccountPages, NotificationRowsShowAnIndicatorUntilLoadedAndOnlyTheUpdatingSwitchIsInert) {
  app::NotificationsSection section(*settings, false, false);
  // Showing the section is needed for the later isVisible check, because a child of a hidden
  // widget does not count as visible.
  section.show();
  EXPECT_TRUE(section.showsIndicators());
  QCoro::waitFor(settings->loadNotificationSettings());
  EXPECT_FALSE(section.showsIndicators());
  ASSERT_TRUE(section.pushSwitch()->isVisible());

  // The 300 ms delay keeps the update running long enough to check the switches in the meantime.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .delayMs = 300, .times = 1});
  const bool before = section.emailSwitch()->isChecked();
  section.emailSwitch()->click();
  EXPECT_EQ(section.emailSwitch()->isChecked(), !before) << "the new value shows at once";
  // The switch flips at once, so its value does not prove that a request is under way; the
  // holder's updating flag does.
  ASSERT_TRUE(testsupport::waitUntil([&] { return settings->isUpdatingEmailAlerts(); }));
  EXPECT_FALSE(section.emailSwitch()->isEnabled());
  section.emailSwitch()->click();  // inert: no second change
  // Each switch has its own updating state, so a slow save of one does not lock the other.
  EXPECT_TRUE(section.pushSwitch()->isEnabled()) << "the other switch stays usable";
  ASSERT_TRUE(testsupport::waitUntil([&] { return !settings->isUpdatingEmailAlerts(); }));
  EXPECT_TRUE(section.emailSwitch()->isEnabled());
  // One request and the flipped value together show that the second click was ignored. Had it
  // counted, the switch would be back at `before`.
  EXPECT_EQ(requestsTo("POST", "/v2/settings/recorder").size(), 1);
  EXPECT_EQ(section.emailSwitch()->isChecked(), !before);
}

}  // namespace
}  // namespace settingstest
