/*
 * Drives the sheet that duplicates a template, from the typed prompt to the request that reaches
 * the test service. The fixture opens a real sheet over a window, and the tests act on it through
 * its field and button, then read back what it left behind: the save callback's counter, the
 * toasts under the window and the posted bodies. Saving is asynchronous, so a test waits for the
 * counter or a toast before it looks at the requests.
 */
#include "TemplatesTestKit.h"

#include "features/templates/CustomTemplateService.h"
#include "features/templates/TemplateEditSheet.h"
#include "features/templates/TemplatesData.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/PanelModal.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using app::TemplateEditSheet;

// The sheet and its route are held by QPointer because closing, or deleting the window, can
// destroy them while the test still looks at them; a destroyed one then reads as null instead of
// dangling.
class TemplateEditSheetTest : public templatestests::TemplatesTest {
 protected:
  void SetUp() override {
    TemplatesTest::SetUp();
    app::CustomTemplateService::setApiClient(&api());
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    // Reset by hand because SubmitCases runs SetUp again on the same fixture object, where the
    // member's initializer does not run a second time.
    saves = 0;
    window = std::make_unique<QWidget>();
    window->resize(1200, 760);
    window->show();
    starting = app::TemplatesData::getTemplates()[1];
    // Set on the copy so that the posted body can show the system prompt being carried over
    // although the test types nothing but the prompt.
    starting.systemPrompt = "Keep it formal";
    route = TemplateEditSheet::open(window.get(), starting, {}, [this] { ++saves; });
    testsupport::drainEvents();
    // The events are drained first, so that what the route queued on opening has run before the
    // sheet is looked up by its object name.
    sheet = window->findChild<TemplateEditSheet*>("templateEditSheet");
    ASSERT_TRUE(sheet);
  }
  void TearDown() override {
    // SetUp handed over the address of the kit's client, so the pointer is withdrawn here and does
    // not stay set after the test.
    app::CustomTemplateService::setApiClient(nullptr);
    window.reset();
    testsupport::drainEvents();
  }

  QStringList toasts() const {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  void type(const QString& text) {
    // The field opens with the starting prompt in it, so it is emptied first; otherwise the typed
    // keys would be added to the old text. An empty argument leaves the field blank.
    sheet->field()->clear();
    if (!text.isEmpty()) QTest::keyClicks(sheet->field(), text);
  }
  void tapCreate() { QTest::mouseClick(sheet->createButton(), Qt::LeftButton); }
  // Keeps just the POSTs, since another request to the same path would not be a save. The body was
  // recorded as a string and is parsed back into an object here.
  QList<QJsonObject> posted() {
    QList<QJsonObject> out;
    for (const QJsonObject& r : requestsTo("/v2/templates")) {
      if (r.value("method").toString() == "POST") out << QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object();
    }
    return out;
  }
  // False both when no route is left under the window and when one is still there but already
  // closed.
  bool routeOpen() const { return window->findChild<app::DialogRoute*>() && !window->findChild<app::DialogRoute*>()->isClosed(); }

  std::unique_ptr<QWidget> window;
  app::Template starting;
  QPointer<app::DialogRoute> route;
  QPointer<TemplateEditSheet> sheet;
  int saves = 0;
};

TEST_F(TemplateEditSheetTest, OpensWithTheStartingPromptOnTheSharedSheet) {
  EXPECT_EQ(sheet->promptText(), starting.prompt);
  EXPECT_EQ(sheet->field()->placeholderText(), "Enter your template prompt here...");
  EXPECT_EQ(sheet->createButton()->label(), "Create Template");
  auto* modal = window->findChild<app::PanelModal*>();
  ASSERT_TRUE(modal);
  EXPECT_EQ(modal->title(), "Duplicate Template");
  EXPECT_TRUE(window->findChild<app::StretchyBottomSheet*>("stretchyBottomSheet"));

  QDir().mkpath("/tmp/shots/templates");
  // Two widths by two themes give four pictures, such as edit_sheet_768_dark.png. They are for
  // looking at and nothing is asserted on them; the light theme is put back after the loop.
  for (int width : {768, 1200}) {
    window->resize(width, 760);
    for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
      app::ThemeController::instance().setBrightness(brightness, false);
      testsupport::drainEvents();
      window->grab().save(QStringLiteral("/tmp/shots/templates/edit_sheet_%1_%2.png")
                              .arg(width)
                              .arg(brightness == app::Theme::Brightness::dark ? "dark" : "light"));
    }
  }
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

TEST_F(TemplateEditSheetTest, CreatesANewPersonalTemplateAndCloses) {
  // The trailing space is deliberate: the posted prompt is compared with it below, so trimming on
  // the way would fail the test.
  type("List the decisions. ");
  tapCreate();
  ASSERT_TRUE(testsupport::waitUntil([&] { return saves == 1; }));
  testsupport::drainEvents();
  const auto bodies = posted();
  ASSERT_EQ(bodies.size(), 1);
  const QJsonObject body = bodies[0];
  EXPECT_TRUE(QRegularExpression("^custom_\\d{13}$").match(body.value("id").toString()).hasMatch());
  // Not typed by the test. The title comes from the completion route, and SubmitCases shows the
  // fallback title that takes its place when that route fails.
  EXPECT_EQ(body.value("title").toString(), "Budget Review");
  EXPECT_EQ(body.value("prompt").toString(), "List the decisions. ");
  EXPECT_EQ(body.value("systemPrompt").toString(), "Keep it formal");
  EXPECT_EQ(body.value("description").toString(), "");
  EXPECT_FALSE(body.value("featured").toBool());
  EXPECT_TRUE(body.value("isCustom").toBool());
  EXPECT_TRUE(body.value("intents").isNull());
  EXPECT_TRUE(toasts().contains("Template created"));
  EXPECT_TRUE(route.isNull() || route->isClosed());
  // The starting template was only read.
  EXPECT_EQ(starting, [] { auto t = app::TemplatesData::getTemplates()[1]; t.systemPrompt = "Keep it formal"; return t; }());
}

TEST_F(TemplateEditSheetTest, SubmitCases) {
  struct Row {
    const char* name;
    QString text;
    std::function<void()> arrange;
    QString toast;
    QString titlePattern;  // of the saved template; empty: nothing saved
  };
  // Makes a POST to the given path answer with status 500, so a row can break either the title
  // request or the save itself.
  const auto refuse = [](const char* path) {
    testsupport::ScriptedFault f;
    f.method = "POST";
    f.path = path;
    f.status = 500;
    service().scriptFault(f);
  };
  const std::vector<Row> rows = {
      {"an empty prompt", "", [] {}, "Please enter a template prompt", ""},
      {"spaces only are saved as typed", "   ", [] {}, "Template created", "^Budget Review$"},
      {"the title route fails", "Notes please", [&] { refuse("/v2/proxy/ai/completion"); }, "Template created",
       "^Custom Template \\d{13}$"},
      {"the save fails", "Notes please", [&] { refuse("/v2/templates"); }, "Error saving template", ""},
  };
  for (const Row& row : rows) {
    // Gives each row a fresh window, sheet and counter. The first pass tears down what gtest had
    // set up, and the last row's set-up is left for gtest to tear down.
    TearDown();
    SetUp();
    row.arrange();
    type(row.text);
    tapCreate();
    // Waits for the toast and not for the counter, because the refused rows save nothing and a
    // toast is the one outcome that the four rows share.
    ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains(row.toast); })) << row.name;
    testsupport::drainEvents();
    const auto bodies = posted();
    if (row.titlePattern.isEmpty()) {
      EXPECT_EQ(saves, 0) << row.name;
      // The sheet stays open with the text as it was.
      ASSERT_TRUE(sheet) << row.name;
      EXPECT_TRUE(routeOpen()) << row.name;
      EXPECT_EQ(sheet->promptText(), row.text) << row.name;
      EXPECT_FALSE(sheet->isSaving()) << row.name;
      EXPECT_FALSE(sheet->createButton()->isLoading()) << row.name;
    } else {
      ASSERT_EQ(bodies.size(), 1) << row.name;
      EXPECT_EQ(bodies[0].value("prompt").toString(), row.text) << row.name;
      EXPECT_TRUE(QRegularExpression(row.titlePattern).match(bodies[0].value("title").toString()).hasMatch())
          << row.name << ": " << bodies[0].value("title").toString().toStdString();
      EXPECT_EQ(saves, 1) << row.name;
    }
  }
}

TEST_F(TemplateEditSheetTest, WhileSavingTheButtonSpinsAndIgnoresTaps) {
  // Holds the title request back for 400 ms, so that the checks after the tap run while the save
  // is still under way.
  testsupport::ScriptedFault slow;
  slow.method = "POST";
  slow.path = "/v2/proxy/ai/completion";
  slow.delayMs = 400;
  service().scriptFault(slow);
  tapCreate();
  EXPECT_TRUE(sheet->isSaving());
  EXPECT_TRUE(sheet->createButton()->isLoading());
  EXPECT_FALSE(sheet->createButton()->acceptsTaps());
  // The tap that has to be ignored. If it were accepted, the count of posted bodies at the end
  // would be two.
  tapCreate();
  ASSERT_TRUE(testsupport::waitUntil([&] { return saves == 1; }));
  testsupport::drainEvents();
  EXPECT_EQ(posted().size(), 1);
}

}  // namespace
