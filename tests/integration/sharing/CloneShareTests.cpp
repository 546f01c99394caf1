/*
 * Tests the clone-share import from link to dialog: reading a token out of a URL, turning the
 * service's HTTP answer into a CloneShareResult, and showing that result on screen. Service tests
 * script an answer for the default token or let the fake service answer by itself, then check the
 * result, the requests sent or the log. Dialog tests follow the screen from its loading view to a
 * result: a success closes by itself and hands the result back, while a failure stays until the
 * user acts.
 */
#include "CloneShareTest.h"
#include "TestWait.h"

#include "features/deep_links/DeepLinkParser.h"
#include "features/sharing/CloneShareScreen.h"
#include "features/sharing/CloneShareService.h"
#include "timing/VirtualClock.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using app::CloneShareResult;
using app::CloneShareScreen;
using app::CloneShareService;
using app::CloneShareStatus;
using namespace librarytest;
using namespace sharingtest;

namespace {

struct TokenCase {
  const char* name;
  const char* link;
  // Empty when the link must not count as a clone-share link at all; the router's classification
  // is held to the same answer.
  std::optional<QString> token;
};

// A custom-scheme link carries the token in its main query, with the host matched in any case. A
// web link carries it in the fragment: x#/clone-share?shareToken=t9 gives t9, while the same route
// and query before a # give nothing. Tokens come back percent-decoded, so ..%2Ffiles%2Factions
// becomes ../files/actions, and keeping that within one path segment is left to the import.
TEST(CloneShareToken, ReadsCustomSchemeAndFragmentLinksOnly) {
  const std::vector<TokenCase> cases = {
      {"custom scheme", "vantrel://clone-share?shareToken=abc", QString("abc")},
      {"host in another case", "vantrel://Clone-Share?shareToken=abc", QString("abc")},
      {"empty token", "vantrel://clone-share?shareToken=", std::nullopt},
      {"no token", "vantrel://clone-share", std::nullopt},
      {"other host", "vantrel://app?shareToken=abc", std::nullopt},
      {"fragment on any host", "https://example.test/x#/clone-share?shareToken=t9", QString("t9")},
      {"main query only", "https://example.test/clone-share?shareToken=t9", std::nullopt},
      {"fragment without clone-share", "https://example.test/#/other?shareToken=t9", std::nullopt},
      {"other scheme", "ftp://example.test/#/clone-share?shareToken=t9", std::nullopt},
      {"encoded slash and dots", "vantrel://clone-share?shareToken=..%2Ffiles%2Factions", QString("../files/actions")},
      {"encoded question mark", "vantrel://clone-share?shareToken=a%3Fb", QString("a?b")},
      {"dot-dot", "vantrel://clone-share?shareToken=..", QString("..")},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(CloneShareService::parseCloneShareToken(QUrl(QString::fromUtf8(c.link))), c.token) << c.name;
    // The router reads links through the same reader.
    const app::DeepLink link = app::DeepLinkParser::classify(QUrl(QString::fromUtf8(c.link)), {});
    EXPECT_EQ(link.kind == app::DeepLinkKind::cloneShare, c.token.has_value()) << c.name;
  }
}

struct AnswerCase {
  const char* name;
  int status;
  QJsonValue body;
  CloneShareStatus expected;
  std::optional<QString> id;
  std::optional<QString> resourceName;
  // Stays empty for a 400 or 404 without a message. Other failures fall back to a default text,
  // which differs between a JSON object without a message and a body that is not JSON.
  std::optional<QString> message;
};

// Among successful answers newFilesCount decides, not the status code: 200 with 1 is a success,
// 201 with 0 means already imported, and a missing count is treated like 0. The id and name are
// read from data.resource, or from flat fields when there is no resource.
TEST_F(CloneShareTest, ReadsEveryAnswerIntoOneResult) {
  const QJsonObject resource{{"id", "f1"}, {"name", "Standup"}, {"type", "file"}};
  const std::vector<AnswerCase> cases = {
      {"200, one new file", 200, QJsonObject{{"data", QJsonObject{{"newFilesCount", 1}, {"resource", resource}}}},
       CloneShareStatus::success, QString("f1"), QString("Standup"), std::nullopt},
      {"201, none new", 201, QJsonObject{{"data", QJsonObject{{"newFilesCount", 0}, {"existingFilesCount", 1}, {"resource", resource}}}},
       CloneShareStatus::alreadyImported, QString("f1"), QString("Standup"), std::nullopt},
      {"flat ids without resource", 200, QJsonObject{{"newFilesCount", 2}, {"resourceId", "f2"}, {"resourceName", "Plan"}},
       CloneShareStatus::success, QString("f2"), QString("Plan"), std::nullopt},
      {"no counts, no id", 200, QJsonObject{{"data", QJsonObject{}}}, CloneShareStatus::alreadyImported,
       std::nullopt, std::nullopt, std::nullopt},
      {"400 with message", 400, QJsonObject{{"message", "expired"}}, CloneShareStatus::invalidToken,
       std::nullopt, std::nullopt, QString("expired")},
      {"400 without message", 400, QJsonObject{}, CloneShareStatus::invalidToken, std::nullopt, std::nullopt, std::nullopt},
      {"403", 403, QJsonObject{{"message", "other email"}}, CloneShareStatus::emailMismatch,
       std::nullopt, std::nullopt, QString("other email")},
      {"404 without message", 404, QJsonObject{}, CloneShareStatus::notFound, std::nullopt, std::nullopt, std::nullopt},
      {"500 with message", 500, QJsonObject{{"message", "db down"}}, CloneShareStatus::error,
       std::nullopt, std::nullopt, QString("db down")},
      {"500 without message", 500, QJsonObject{}, CloneShareStatus::error, std::nullopt, std::nullopt,
       QString("Unexpected error occurred")},
      {"text body", 502, QJsonValue(QString("<html>bad gateway</html>")), CloneShareStatus::error,
       std::nullopt, std::nullopt, QString("Failed to import shared file")},
  };
  for (const AnswerCase& c : cases) {
    answer(c.status, c.body);
    const CloneShareResult result = importToken();
    EXPECT_EQ(result.status, c.expected) << c.name;
    EXPECT_EQ(result.resourceId, c.id) << c.name;
    EXPECT_EQ(result.resourceName, c.resourceName) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

TEST_F(CloneShareTest, TheServiceCopiesOnceThenReportsTheCopyExists) {
  // This token is not the one answer() scripts, so the fake service's own record of earlier
  // imports decides both results.
  const CloneShareResult first = importToken("fresh");
  EXPECT_EQ(first.status, CloneShareStatus::success);
  ASSERT_TRUE(first.resourceId);
  const CloneShareResult second = importToken("fresh");
  EXPECT_EQ(second.status, CloneShareStatus::alreadyImported);
  // The repeated import must point at the copy made the first time, so the caller can still open
  // it.
  EXPECT_EQ(second.resourceId, first.resourceId);
  const QJsonArray sent = requestsTo("/v2/clone-share/");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_TRUE(sent[0].toObject()["headers"].toObject()["Authorization"].toString().startsWith("Bearer "));
}

TEST_F(CloneShareTest, TheTokenNeverReachesTheLog) {
  const QString token = QStringLiteral("cst_9f8e7d6c5b4a");
  for (const bool failing : {false, true}) {
    const int status = failing ? 500 : 200;
    log.clear();
    // Scripted with the token's own path, because answer() covers only tok1. The failing round
    // matters since errors are logged too and could quote the URL.
    if (failing) scriptAnswer("POST", "/v2/clone-share/" + token, 500, QJsonObject{{"message", "db down"}});
    importToken(token);
    // Searching an empty log would pass without proving anything.
    ASSERT_FALSE(log.lines().isEmpty());
    // The route is still logged, with an ellipsis where the token would be.
    EXPECT_TRUE(log.has(QStringLiteral("request to /clone-share/…"))) << status;
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(token)) << status << ": " << qPrintable(line);
  }
}

TEST_F(CloneShareTest, NoAnswerIsAnErrorWithTheFailuresMessage) {
  testsupport::ScriptedFault drop;
  drop.method = "POST";
  drop.path = kPath;
  // The connection ends without an HTTP answer, so there is no status or body to read a message
  // from.
  drop.drop = true;
  service().scriptFault(drop);
  const CloneShareResult result = importToken();
  service().clearFaults();
  EXPECT_EQ(result.status, CloneShareStatus::error);
  ASSERT_TRUE(result.message);
  // The wording comes from the network failure, so the test asks only that there is some.
  EXPECT_FALSE(result.message->isEmpty());
}

TEST_F(CloneShareTest, ATokenIsOneSegmentAndDotsAreRefusedWithoutARequest) {
  // These cannot stand as a path segment: an empty one leaves no token in the URL, and dot
  // segments are resolved away, so /v2/clone-share/.. would become /v2/.
  for (const QString& token : {QString(), QString("."), QString("..")}) {
    const CloneShareResult result = importToken(token);
    EXPECT_EQ(result.status, CloneShareStatus::error) << token.toStdString();
  }
  // The short prefix also catches a request that slipped out to another API route.
  EXPECT_EQ(requestsTo("/v2/").size(), 0);

  // A token that would climb to another route or add a query stays in the clone-share route.
  for (const QString& token : {QString("../files/actions/f1/share"), QString("a?b#c")}) {
    // Unescaped, the first token would resolve to /v2/files/actions/f1/share, and the second would
    // send b as a query and lose c as a fragment.
    importToken(token);
  }
  const QJsonArray sent = requestsTo("/v2/");
  // None were sent for the refused tokens, so the two recorded requests belong to the two tokens
  // just imported.
  ASSERT_EQ(sent.size(), 2);
  for (const QJsonValue& request : sent) {
    EXPECT_TRUE(request.toObject()["path"].toString().startsWith("/v2/clone-share/"))
        << request.toObject()["path"].toString().toStdString();
    EXPECT_TRUE(request.toObject()["query"].toObject().isEmpty());
  }
}

TEST_F(CloneShareDialogTest, ASuccessClosesItselfWithTheResultAndRefreshesTheLibrary) {
  Opened opened;
  open(opened, "first-time");
  // No event loop has run yet: open() itself must already have put up the screen in its loading
  // view.
  ASSERT_NE(screen(), nullptr);
  EXPECT_EQ(screen()->titleText(), "Importing shared file...");
  // A click beside the dialog during loading must not close it; the wait below would fail if it
  // did.
  clickBarrier();
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(screen()->titleText(), "File Imported");
  EXPECT_TRUE(screen()->messageText().endsWith("Opening file..."));
  EXPECT_FALSE(screen()->doneButton()->isVisible());
  // Fixes the order: the library is refreshed once while the success is still on screen, and the
  // outcome arrives only when the dialog closes.
  EXPECT_EQ(opened.refreshes, 1);
  EXPECT_FALSE(opened.outcome->has_value());
  ASSERT_TRUE(testsupport::waitUntil([&] { return opened.outcome->has_value(); }, 5000));
  // The outer optional says that the dialog has closed, the inner one that it closed with a
  // result.
  ASSERT_TRUE(opened.outcome->value());
  EXPECT_EQ(opened.outcome->value()->status, CloneShareStatus::success);
  EXPECT_TRUE(opened.outcome->value()->resourceId);
  EXPECT_EQ(screen(), nullptr);
}

TEST_F(CloneShareDialogTest, ASuccessWithoutAnIdSaysClosing) {
  // No new files and no resource: this counts as already imported but gives no id, so there is no
  // file to open and the text says closing instead.
  answer(201, QJsonObject{{"data", QJsonObject{{"newFilesCount", 0}}}});
  Opened opened;
  open(opened);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(screen()->titleText(), "Already in Your Library");
  EXPECT_EQ(screen()->messageText(), "Closing...");
  ASSERT_TRUE(testsupport::waitUntil([&] { return opened.outcome->has_value(); }, 5000));
  ASSERT_TRUE(opened.outcome->value());
  EXPECT_FALSE(opened.outcome->value()->resourceId);
}

struct ViewCase {
  int status;
  QJsonValue body;
  const char* title;
  const char* text;
  // Of the four failures only the 500 offers a retry; repeating the import would not help an
  // invalid link, a wrong account or a deleted file.
  bool retry;
};

TEST_F(CloneShareDialogTest, FailuresStayUntilDoneAndOnlyAnErrorOffersRetry) {
  const std::vector<ViewCase> cases = {
      {400, QJsonObject{}, "Link Expired or Invalid",
       "This share link is no longer valid. Ask the sender to share the file again.", false},
      {403, QJsonObject{}, "Wrong Account",
       "This file was shared with a different email address. Please sign in with the correct account.", false},
      {404, QJsonObject{}, "File Unavailable",
       "This file is no longer available. It may have been deleted by the owner.", false},
      {500, QJsonObject{{"message", "db down"}}, "Something Went Wrong", "db down", true},
  };
  for (const ViewCase& c : cases) {
    answer(c.status, c.body);
    Opened opened;
    open(opened);
    ASSERT_TRUE(waitForResult()) << c.status;
    EXPECT_EQ(screen()->titleText(), c.title);
    // The first three texts are the dialog's own, as their bodies carry no message; the 500 shows
    // the service's message as it is.
    EXPECT_EQ(screen()->messageText(), c.text);
    EXPECT_TRUE(screen()->doneButton()->isVisible());
    EXPECT_EQ(screen()->retryButton()->isVisible(), c.retry);
    clickBarrier();
    // Waits 200 ms past the delay after which a success dismisses itself, so the check below
    // covers both that timer and the click on the barrier.
    QTest::qWait(CloneShareScreen::kDismissDelayMs + 200);
    ASSERT_NE(screen(), nullptr) << "a failure view closed by itself: " << c.status;
    QTest::mouseClick(screen()->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened.outcome->has_value(); }, 5000));
    // The outcome is set but holds no result, which tells the caller that nothing was imported.
    EXPECT_FALSE(opened.outcome->value()) << "Done closes without a result";
    EXPECT_EQ(opened.refreshes, 0);
  }
}

TEST_F(CloneShareDialogTest, RetryImportsAgainWithTheSameToken) {
  // One failure is scripted, and the first import uses it up; the retry then gets the fake
  // service's own successful answer.
  answer(500, QJsonObject{});
  Opened opened;
  open(opened);
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(screen()->messageText(), "Unexpected error occurred");
  QTest::mouseClick(screen()->retryButton(), Qt::LeftButton);
  // Checked right after the click: the screen must be loading again at once, or waitForResult()
  // could take the old failure view for the new result.
  EXPECT_EQ(screen()->titleText(), "Importing shared file...");
  ASSERT_TRUE(waitForResult());
  EXPECT_EQ(screen()->titleText(), "File Imported");
  // Both requests went to kPath, which contains the token, so the retry used the same one.
  EXPECT_EQ(countRequests("POST", kPath), 2);
  ASSERT_TRUE(testsupport::waitUntil([&] { return opened.outcome->has_value(); }, 5000));
  EXPECT_TRUE(opened.outcome->value());
}

}  // namespace

namespace {

TEST_F(CloneShareDialogTest, TheTextsFollowAThemeSwitchWhileOpen) {
  answer(404, QJsonObject{{"message", "gone"}});
  Opened opened;
  open(opened);
  ASSERT_TRUE(waitForResult());
  // The labels are looked up once, before the switch, so these same widgets have to take on the
  // new colours while the dialog stays open.
  auto* title = screen()->findChild<QLabel*>("cloneShareTitle");
  auto* message = screen()->findChild<QLabel*>("cloneShareMessage");
  // Going through both values guarantees at least one real change, whichever brightness was active
  // at the start.
  for (const auto brightness : {app::Theme::Brightness::dark, app::Theme::Brightness::light}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    const app::Theme& theme = app::ThemeController::current();
    EXPECT_EQ(title->palette().color(QPalette::WindowText), theme.colors.modalTitle);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), theme.colors.modalBodyText);
  }
  // A failure view does not close by itself, so the test takes it down.
  app::DialogRoute::pop(screen());
}

}  // namespace
