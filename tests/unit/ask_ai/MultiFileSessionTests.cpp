/*
 * Checks the title and age texts of a session on plain values, then lists and deletes sessions
 * through the API against the fake server. The listing test gets its session by asking a chat
 * question first, while the failure test writes raw sessions with store(). Callers see a failed
 * listing as an empty list and a failed delete as false.
 */
#include "AskAiTestKit.h"

#include "features/ask_ai/MultiFileSessionService.h"

#include <gtest/gtest.h>

namespace {

using app::ConversationMessage;
using app::MultiFileSession;
using app::MultiFileSessionService;

TEST(MultiFileSessionTest, TitleIsTheFirstQuestionCutAfterFiftyCharacters) {
  struct Row {
    const char* name;
    QList<ConversationMessage> conversation;
    QString title;
  };
  const QString fifty(50, 'q');
  // The first user message counts, not the first message, so the greeting "hi" is passed over. 50
  // characters stay whole; with 51 the first 50 are kept and "..." is added, 53 in all.
  const std::vector<Row> rows = {
      {"exactly 50", {{"assistant", "hi"}, {"user", fifty}, {"user", "later"}}, fifty},
      {"51", {{"user", fifty + "r"}}, fifty + "..."},
      {"only assistant messages", {{"assistant", "a"}}, "Untitled"},
      {"empty", {}, "Untitled"},
  };
  for (const Row& row : rows) {
    MultiFileSession session;
    session.conversation = row.conversation;
    EXPECT_EQ(session.title(), row.title) << row.name;
  }
}

TEST(MultiFileSessionTest, TimeAgoInWholeUnits) {
  const QDateTime now = QDateTime::fromString("2025-03-20T12:00:00Z", Qt::ISODate);
  struct Row {
    qint64 secondsAgo;
    const char* text;
  };
  const qint64 minute = 60, hour = 3600, day = 86400;
  // Units are divided down: 61 minutes give 1h, 13 days give 1w, and 14 days are the first 2w. A
  // time 30 seconds in the future still reads "Just now".
  const std::vector<Row> rows = {
      {-30, "Just now"},          {59, "Just now"},        {60, "1m ago"},   {61 * minute, "1h ago"},
      {23 * hour + 59 * minute, "23h ago"}, {6 * day + 23 * hour, "6d ago"}, {7 * day, "1w ago"},
      {13 * day, "1w ago"},       {14 * day, "2w ago"},
  };
  for (const Row& row : rows) {
    MultiFileSession session;
    // The current time is passed in, so the rows do not depend on the machine's clock.
    session.updatedAt = now.addSecs(-row.secondsAgo);
    EXPECT_EQ(session.timeAgo(now), row.text) << row.secondsAgo << " s";
  }
}

class MultiFileSessionServiceTest : public askaitests::AskAiTest {
 protected:
  static void store(const QJsonArray& sessions) {
    const auto answer = service().request("PUT", "/__control/ask/sessions",
                                          QJsonDocument(QJsonObject{{"sessions", sessions}}).toJson());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
  }
  // Builds a session the service accepts, even though the message's timestamp "x" is no date.
  // Passing false leaves out updatedAt, which makes the same session unreadable.
  static QJsonObject session(const char* id, bool withUpdatedAt = true) {
    QJsonObject out{{"_id", id},
                    {"fileIds", QJsonArray{"f1"}},
                    {"conversation", QJsonArray{QJsonObject{{"role", "user"}, {"content", "q"}, {"timestamp", "x"}}}},
                    {"createdAt", "2025-03-01T10:00:00.000Z"},
                    {"teamId", "team_demo"}};
    if (withUpdatedAt) out.insert("updatedAt", "2025-03-02T10:00:00.000Z");
    return out;
  }
};

TEST_F(MultiFileSessionServiceTest, ListsAnAnswerAsASessionAndDeletesIt) {
  // The answered question is what creates the session listed below, so it has to finish first.
  app::StreamingChatService chat(api());
  QCoro::waitFor(chat.sendMessage("Budget?", app::StreamingChatOptions::multiFile({"f1"}, std::nullopt, "team_demo"), {}));

  MultiFileSessionService sessions(api());
  const QList<MultiFileSession> listed = QCoro::waitFor(sessions.getMultiFileSessions());
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].title(), "Budget?");
  EXPECT_EQ(listed[0].fileIds, QStringList{"f1"});
  // One entry for the question and one for the answer, in that order.
  ASSERT_EQ(listed[0].conversation.size(), 2);
  EXPECT_EQ(listed[0].conversation[1].content, "Here is what I found.");
  const auto sent = requestsTo("/v2/files/ask/toolcall-groq/sessions");
  ASSERT_EQ(sent.size(), 1);
  // Query values arrive as texts. The service asks for one page of 50.
  EXPECT_EQ(sent[0].value("query").toObject(), (QJsonObject{{"page", "1"}, {"limit", "50"}}));

  EXPECT_TRUE(QCoro::waitFor(sessions.deleteMultiFileSession(listed[0].id)));
  EXPECT_FALSE(QCoro::waitFor(sessions.deleteMultiFileSession(listed[0].id)));  // 404
  EXPECT_TRUE(QCoro::waitFor(sessions.getMultiFileSessions()).isEmpty());
}

TEST_F(MultiFileSessionServiceTest, OneUnreadableSessionEmptiesTheList) {
  MultiFileSessionService sessions(api());
  // Both sessions read well here, so the empty list after the next store comes from the missing
  // updatedAt alone.
  store({session("a"), session("b")});
  ASSERT_EQ(QCoro::waitFor(sessions.getMultiFileSessions()).size(), 2);
  store({session("a"), session("b", false)});
  EXPECT_TRUE(QCoro::waitFor(sessions.getMultiFileSessions()).isEmpty());
  QJsonObject badMessage = session("c");
  // Replaces the good conversation with a message that has only a role. A fault this deep still
  // empties the whole list.
  badMessage.insert("conversation", QJsonArray{QJsonObject{{"role", "user"}}});
  store({badMessage});
  EXPECT_TRUE(QCoro::waitFor(sessions.getMultiFileSessions()).isEmpty());

  // Comes last because the requests after it go out without a valid sign-in.
  signOut();
  EXPECT_TRUE(QCoro::waitFor(sessions.getMultiFileSessions()).isEmpty());  // 401
  EXPECT_FALSE(QCoro::waitFor(sessions.deleteMultiFileSession("a")));
}

}  // namespace
