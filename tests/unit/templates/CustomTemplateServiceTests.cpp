/*
 * Runs CustomTemplateService against a scripted test service and checks the returned records, the
 * failure messages and the HTTP requests that went out. The fixture installs its API client for
 * the length of a test. Small factories wrap the service calls as callables that have not started
 * yet, and outcomeOf runs one and reduces it to a string, so success and failure are compared the
 * same way. Tests that need the returned value wait on the service directly.
 */
#include "TemplatesTestKit.h"

#include "features/templates/CustomTemplateService.h"
#include "services/AppException.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using app::CustomTemplateService;
using app::Template;
using testsupport::ScriptedFault;

class CustomTemplateServiceTest : public templatestests::TemplatesTest {
 protected:
  void SetUp() override {
    TemplatesTest::SetUp();
    CustomTemplateService::setApiClient(&api());
  }
  // The client is set through a static function and so outlives the fixture object. Clearing it
  // keeps one test's client from being used by the next.
  void TearDown() override { CustomTemplateService::setApiClient(nullptr); }

  // The failure's message, or "ok".
  // Caught inside a coroutine: QCoro::waitFor never returns from a task that throws.
  static QString outcomeOf(std::function<QCoro::Task<>()> operation) {
    // The lambda captures by reference, and a coroutine lambda's captures live in the closure, not
    // in the coroutine frame. Both guarded and operation must therefore outlive the task, which
    // holds because waitFor blocks until it is finished.
    const auto guarded = [&]() -> QCoro::Task<QString> {
      try {
        co_await operation();
        co_return QStringLiteral("ok");
      } catch (const app::AppException& error) {
        // Operations given to outcomeOf may fail only with AppException. Another exception type
        // would pass this handler and meet the waitFor limit described above.
        co_return error.message();
      }
    };
    return QCoro::waitFor(guarded());
  }
  // The caller picks the id because its prefix decides the request: saving "custom_1" sends a
  // POST, while saving "tpl_9" sends a PUT to that id's own path.
  static Template personal(const QString& id, const QString& prompt = QStringLiteral("Summarize it")) {
    Template t;
    t.id = id;
    t.title = QStringLiteral("Mine");
    t.prompt = prompt;
    t.isCustom = true;
    return t;
  }
  // Scripts one failure or odd answer for a method and path. Without a body argument the answer
  // carries JSON null, which is enough for rows that test only the status.
  static void fault(const char* method, const QString& path, int status, QJsonValue body = {}) {
    ScriptedFault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body = body;
    f.times = 1;
    service().scriptFault(f);
  }
};

// Each factory returns a callable, not a running task, so a table row can hold it until its fault
// is arranged. Arguments are captured by value because the callable is used after the factory call
// has returned.
const auto fetch = [] { return [&]() -> QCoro::Task<> { co_await CustomTemplateService::fetchTemplates(); }; };
const auto save = [](Template t) { return [t]() -> QCoro::Task<> { co_await CustomTemplateService::saveTemplate(t); }; };
const auto remove = [](QString id) { return [id]() -> QCoro::Task<> { co_await CustomTemplateService::deleteTemplate(id); }; };
const auto title = [](QString p) { return [p]() -> QCoro::Task<> { co_await CustomTemplateService::generateTitle(p); }; };

TEST_F(CustomTemplateServiceTest, SavesListsAndDeletesPersonalTemplates) {
  Template mine = personal("custom_1700000000000");
  mine.systemPrompt = "be brief";
  EXPECT_EQ(outcomeOf(save(mine)), "ok");
  EXPECT_EQ(outcomeOf(save(mine)), "ok");  // a "custom_" id always posts
  const QList<Template> listed = QCoro::waitFor(CustomTemplateService::fetchTemplates());
  // Two posts under one id must leave one record, so the repeated save did not add a duplicate.
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0], mine);

  // A stored template's own id is edited in place.
  Template stored = personal("tpl_9", "Old");
  // Stores the record by a direct request, because saving "tpl_9" through the service would send a
  // PUT, and a PUT for an unknown id is refused. The direct request is recorded too, which
  // accounts for the third POST in the expected routes.
  service().request("POST", "/v2/templates", QJsonDocument(stored.toJson()).toJson(), {{"Authorization", "Bearer demo-token"}});
  stored.prompt = "New";
  EXPECT_EQ(outcomeOf(save(stored)), "ok");
  EXPECT_EQ(outcomeOf(remove("custom_1700000000000")), "ok");
  const QList<Template> left = QCoro::waitFor(CustomTemplateService::fetchTemplates());
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left[0].prompt, "New");

  QStringList routes;
  // Gives one "METHOD path" entry per template request and adds the scope only when there is a
  // query. Comparing the whole list checks order and count as well; only the delete carries a
  // scope.
  for (const QJsonValue& v : service().requests()) {
    const QJsonObject r = v.toObject();
    if (r.value("path").toString().startsWith("/v2/templates"))
      routes << r.value("method").toString() + " " + r.value("path").toString() +
                    (r.value("query").toObject().isEmpty() ? "" : "?scope=" + r.value("query").toObject().value("scope").toString());
  }
  EXPECT_EQ(routes, (QStringList{"POST /v2/templates", "POST /v2/templates", "GET /v2/templates", "POST /v2/templates",
                                 "PUT /v2/templates/tpl_9", "DELETE /v2/templates/custom_1700000000000?scope=personal",
                                 "GET /v2/templates"}));
}

TEST_F(CustomTemplateServiceTest, EachRefusalFailsWithItsMessage) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::function<QCoro::Task<>()> operation;
    QString message;
  };
  // The arrange lambdas capture this string by reference and run later in the loop, so it has to
  // stay in scope for the whole test.
  const QString templates = "/v2/templates";
  const std::vector<Row> rows = {
      {"fetch without success and data", [&] { fault("GET", templates, 200, QJsonObject{{"items", QJsonArray{}}}); }, fetch(),
       "Error fetching templates: Exception: Invalid response format"},
      {"fetch with null data", [&] { fault("GET", templates, 200, QJsonObject{{"success", true}, {"data", QJsonValue()}}); }, fetch(),
       "Error fetching templates: Exception: Invalid response format"},
      {"fetch with success false", [&] { fault("GET", templates, 200, QJsonObject{{"success", false}, {"data", QJsonArray{}}}); }, fetch(),
       "Error fetching templates: Exception: Invalid response format"},
      {"fetch refused", [&] { fault("GET", templates, 500); }, fetch(), "Error fetching templates: Exception: Failed to fetch templates"},
      {"fetch of a broken record", [&] { fault("GET", templates, 200, QJsonObject{{"success", true}, {"data", QJsonArray{QJsonObject{{"id", "x"}}}}}); },
       fetch(), "Error fetching templates: Exception: data[0].title: "},
      {"save refused", [&] { fault("POST", templates, 500); }, save(personal("custom_1")),
       "Error saving template: Exception: Failed to save template"},
      {"save of an unknown stored id", [] {}, save(personal("tpl_unknown")), "Error saving template: Exception: Failed to save template"},
      {"delete answered 204", [&] { fault("DELETE", templates + "/custom_2", 204); }, remove("custom_2"), "ok"},
      {"delete of an unknown id", [] {}, remove("custom_3"), "Error deleting template: Exception: Failed to delete template"},
      {"title refused", [&] { fault("POST", "/v2/proxy/ai/completion", 500); }, title("p"),
       "Error generating title: Exception: Failed to generate title"},
      {"fetch signed out", [] { signOut(); }, fetch(), "Error fetching templates: Exception: Authentication required"},
      {"save signed out", [] { signOut(); }, save(personal("custom_1")), "Error saving template: Exception: Authentication required"},
      {"delete signed out", [] { signOut(); }, remove("custom_1"), "Error deleting template: Exception: Authentication required"},
      {"title signed out", [] { signOut(); }, title("p"), "Error generating title: Exception: Authentication required"},
  };
  for (const Row& row : rows) {
    // Every row begins with a new set-up and a reset service, so that a sign-out or fault from one
    // row does not carry over to the next. Both must come before arrange, since they could undo
    // what it prepares.
    SetUp();
    service().reset();
    row.arrange();
    const QString outcome = outcomeOf(row.operation);
    // Compares the beginning only, because the message for the broken record continues after
    // "data[0].title: " with detail that the table leaves open.
    EXPECT_TRUE(outcome.startsWith(row.message)) << row.name << ": " << outcome.toStdString();
  }
}

TEST_F(CustomTemplateServiceTest, TitleComesBackWithoutAsterisks) {
  // The input is padded with two spaces at each end, while the prompt quoted in the request below
  // has none, so the service must trim before it builds the text.
  EXPECT_EQ(QCoro::waitFor(CustomTemplateService::generateTitle("  Summarize the budget talk  ")), "Budget Review");
  const auto sent = requestsTo("/v2/proxy/ai/completion");
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(sent[0].value("body").toString().toUtf8()).object();
  // Comparing parsed objects ignores key order but still fails on an extra or missing key.
  EXPECT_EQ(body, (QJsonObject{{"prompt", "Generate a concise title (max 15 characters, use complete words, no abbreviations) "
                                          "for this template prompt: \"Summarize the budget talk\". Return only plain text "
                                          "without any formatting, asterisks, or markdown."},
                               {"model", "fast"}}));
}

}  // namespace
