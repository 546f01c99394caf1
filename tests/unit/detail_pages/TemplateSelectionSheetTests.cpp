/*
 * Tests the template picker from search to stored result, with a fake service behind it. The
 * manager opens the sheet; choosing a template either hands back a result the holder already has
 * or starts a run through the processor. Both ways end in the completion callback, which records
 * the key and passes a finished result to the manager as the selection. Tests then compare the
 * recorded keys, the holder's results and the number of completion requests. The personal
 * templates come from a static service class, which the fixture must connect before a sheet opens
 * and disconnect afterwards.
 */
#include "PagesTestKit.h"

#include "features/library/LibraryProvider.h"
#include "features/templates/CustomTemplateService.h"
#include "features/templates/TemplateListItem.h"
#include "features/templates/TemplateManager.h"
#include "features/templates/TemplateProcessor.h"
#include "features/templates/TemplateSelectionSheet.h"
#include "features/templates/TemplatesData.h"
#include "widgets/ContextMenu.h"
#include "widgets/DesktopModalActionButton.h"

#include <QJsonArray>
#include <QAction>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using app::Template;
using app::TemplateSelectionSheet;
using pagestests::kFile;

// Marks the template as custom, though the search test also passes such templates to the built-in
// filter to compare both filters on the same data.
Template personal(QString id, QString title, QString description, QString prompt) {
  Template t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.description = std::move(description);
  t.prompt = std::move(prompt);
  t.isCustom = true;
  return t;
}

QStringList ids(const QList<Template>& list) {
  QStringList out;
  for (const Template& t : list) out << t.id;
  return out;
}

// Both sides are lower-cased but spaces count. "budget " finds "budget review" in a and "budget
// talk" in b, and finds c only when the prompt is searched. With two leading spaces only b
// matches, as its description has a double space.
TEST(TemplateSearch, MatchesAsTypedLowerCasedNotTrimmed) {
  const QList<Template> all{personal("a", "Budget Review", "Numbers of the quarter", "Summarise the costs"),
                            personal("b", "Standup", "Daily  budget talk", "List the blockers"),
                            personal("c", "Hiring", "", "Write the budget memo")};
  struct Case {
    const char* name;
    QString query;
    QStringList builtIn;   // title and description
    QStringList personal;  // also the prompt
  };
  const std::vector<Case> cases{
      {"empty shows all", "", {"a", "b", "c"}, {"a", "b", "c"}},
      {"upper case query", "BUDGET", {"a", "b"}, {"a", "b", "c"}},
      {"two leading spaces only match two spaces", "  budget", {"b"}, {"b"}},
      {"a trailing space counts", "budget ", {"a", "b"}, {"a", "b", "c"}},
      {"prompt only", "blockers", {}, {"b"}},
      {"nothing", "xyz", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(TemplateSelectionSheet::filterTemplates(all, c.query)), c.builtIn) << c.name;
    EXPECT_EQ(ids(TemplateSelectionSheet::filterCustomTemplates(all, c.query)), c.personal) << c.name;
  }
}

TEST(TemplateSearch, StoredAndStreamingResultsReopenFailedOnesRunAgain) {
  using Existing = std::optional<std::pair<QString, QJsonObject>>;
  // Without an earlier result there is nothing to reopen, so the template has to run.
  EXPECT_FALSE(TemplateSelectionSheet::reopensExisting(Existing{}));
  EXPECT_TRUE(TemplateSelectionSheet::reopensExisting(Existing{{"template_x_1", QJsonObject{{"responseText", "t"}}}}));
  EXPECT_TRUE(TemplateSelectionSheet::reopensExisting(Existing{{"template_x_streaming", QJsonObject{{"isStreaming", true}}}}));
  EXPECT_FALSE(TemplateSelectionSheet::reopensExisting(Existing{{"template_x_1", QJsonObject{{"error", true}}}}));
  // The value of "error" decides, not its presence: false still counts as a good result.
  EXPECT_TRUE(TemplateSelectionSheet::reopensExisting(Existing{{"template_x_1", QJsonObject{{"error", false}}}}));
}

TEST(TemplateListItemText, APersonalTemplateWithoutDescriptionShowsItsPrompt) {
  EXPECT_EQ(app::TemplateListItem::secondLine(personal("a", "T", "", "The prompt")), "The prompt");
}

class TemplateSheetTest : public pagestests::PagesTest {
 protected:
  // The client is set and the processor made before any sheet opens, since opening one starts
  // loading the personal templates and open() passes the processor on.
  void SetUp() override {
    PagesTest::SetUp();
    app::CustomTemplateService::setApiClient(&api());
    installRuns();
    manager.setContext(window.get());
    load();
  }
  // The processor goes first, while the holder and window it works with still exist. The client
  // pointer is static and would otherwise outlast this fixture's service. Queued events are then
  // handled before the members are destroyed.
  void TearDown() override {
    runs.reset();
    app::CustomTemplateService::setApiClient(nullptr);
    testsupport::drainEvents();
  }
  // Opens the picker as the detail screen does.
  TemplateSelectionSheet* open() {
    // The first callback runs for partial and finished results alike. Both are recorded, but only
    // a finished one becomes the manager's selection; the second callback selects the placeholder
    // when a run starts.
    manager.showTemplateSelectionSheet(
        runs.get(),
        [this](const QString& key, const QJsonObject& result) {
          completed << key;
          if (!result.value("isStreaming").toBool()) manager.setSelectedResult(key, result);
          lastResult = result;
        },
        [this](const QString& id, const QString& title) { manager.onTemplateProcessingStarted(id, title); });
    TemplateSelectionSheet* sheet = nullptr;
    // A closed sheet may still be a child of the window, so the visible one is looked for instead
    // of the first one found.
    for (auto* s : window->findChildren<TemplateSelectionSheet*>()) {
      if (s->isVisible()) sheet = s;
    }
    // Returns once the personal templates have loaded, so tests can read the lists at once. The
    // result is null if no sheet is visible, as for a recording without a transcript.
    if (sheet) testsupport::waitUntil([&] { return !sheet->isLoadingCustom(); }, 5000);
    return sheet;
  }
  // Goes by visibility for the same reason as open(): a closed sheet can remain in the window for
  // a while.
  bool sheetOpen() const {
    for (auto* sheet : window->findChildren<TemplateSelectionSheet*>()) {
      if (sheet->isVisible()) return true;
    }
    return false;
  }
  // Saves to the service without telling an open sheet, which shows the template only after
  // loadCustomTemplates().
  void addPersonal(const Template& t) {
    QCoro::waitFor(app::CustomTemplateService::saveTemplate(t));
  }
  // Several tests pair this with keys that contain "general-notes", so they depend on the
  // catalogue's first template having that id.
  static Template notes() { return app::TemplatesData::getTemplates().first(); }
  QStringList completionRequests() { return {QString::number(requestsTo("/v2/proxy/ai/completion").size())}; }

  app::TemplateManager manager{kFile, holder, {}, {}, nullptr, &api()};
  QStringList completed;
  QJsonObject lastResult;
};

TEST_F(TemplateSheetTest, ShowsTheCatalogueAndFiltersOnlyOnAChange) {
  TemplateSelectionSheet* sheet = open();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->tabs()->tabText(0), "Templates");
  EXPECT_EQ(sheet->tabs()->tabText(1), "History");
  EXPECT_EQ(sheet->tabs()->currentIndex(), 0);
  EXPECT_EQ(sheet->shownTemplates(), app::TemplatesData::getTemplates());
  auto* search = sheet->findChild<QLineEdit*>("templatesSearch");
  ASSERT_TRUE(search);
  QTest::keyClicks(search, "Notes");
  // Read after typing, because each of the five letters changes the query and may filter again.
  // Setting the same query once more must then leave the count as it is.
  const int runs = sheet->filterRuns();
  EXPECT_EQ(sheet->shownTemplates(), TemplateSelectionSheet::filterTemplates(app::TemplatesData::getTemplates(), "Notes"));
  sheet->setTemplateQuery("Notes");
  EXPECT_EQ(sheet->filterRuns(), runs);
  // The letters are added to the text already in the field, so the query becomes "Noteszzzz",
  // which no template matches.
  QTest::keyClicks(search, "zzzz");
  EXPECT_TRUE(sheet->shownTemplates().isEmpty());
  EXPECT_TRUE(sheet->findChild<QWidget*>("templatesEmpty")->isVisible());
}

TEST_F(TemplateSheetTest, BothSearchFieldsShowTheMagnifierWithoutAnIconTheme) {
  // The leading icon is room the field keeps either way; with no system icon
  // theme (the test platform has none) it must not be a blank gap.
  TemplateSelectionSheet* sheet = open();
  ASSERT_TRUE(sheet);
  for (const char* name : {"templatesSearch", "historySearch"}) {
    SCOPED_TRACE(name);
    auto* search = sheet->findChild<QLineEdit*>(name);
    ASSERT_TRUE(search);
    // Checked first because first() must not be called on an empty list.
    ASSERT_FALSE(search->actions().isEmpty());
    EXPECT_FALSE(search->actions().first()->icon().isNull());
  }
}

TEST_F(TemplateSheetTest, AnExistingResultReopensAndIsNeverRunTwice) {
  const QString stored = "template_general-notes_1709549100123";
  // Places a finished result in the holder directly, so any completion request seen later must
  // come from the selection itself.
  holder.completeTemplateProcessing("general-notes", QJsonObject{{"responseText", "# Done"}}, stored);
  TemplateSelectionSheet* sheet = open();
  ASSERT_TRUE(sheet);
  QCoro::waitFor(sheet->handleTemplateSelection(notes()));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !sheetOpen(); }, 2000));
  EXPECT_EQ(completed, QStringList{stored});
  // Reopening passes on the stored result with "switchToTab" added, which sets it apart from the
  // result of a new run.
  EXPECT_EQ(lastResult, (QJsonObject{{"responseText", "# Done"}, {"switchToTab", true}}));
  EXPECT_TRUE(requestsTo("/v2/proxy/ai/completion").isEmpty());

  // A result still streaming in reopens too.
  holder.updateStreamingTemplateResponse("other", "partial", "Other");
  Template other = notes();
  // Only the id differs from the first template, which has a finished result of its own. Getting
  // the "other" key back shows that the lookup goes by id.
  other.id = "other";
  completed.clear();
  sheet = open();
  QCoro::waitFor(sheet->handleTemplateSelection(other));
  EXPECT_EQ(completed, QStringList{"template_other_streaming"});
  EXPECT_TRUE(requestsTo("/v2/proxy/ai/completion").isEmpty());
}

TEST_F(TemplateSheetTest, ARunFromTheSheetEndsWithOneStoredResultSelected) {
  TemplateSelectionSheet* sheet = open();
  ASSERT_TRUE(sheet);
  auto* row = sheet->findChild<app::TemplateListItem*>(QStringLiteral("templateRow_") + notes().id);
  ASSERT_TRUE(row);
  // Goes through a real click on the row rather than calling the handler, so the row's connection
  // to the sheet is covered as well.
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !sheetOpen(); }, 2000));
  // The sheet closes before the run is over. An empty in-flight list alone could be seen too
  // early, so at least two completion calls are required as well.
  ASSERT_TRUE(testsupport::waitUntil([&] { return holder.templatesInFlight().isEmpty() && completed.size() >= 2; }, 10000));
  QStringList mine;
  // A leftover "template_general-notes_streaming" entry would match this prefix too, so a count of
  // one also shows that the partial result was replaced and not kept beside the final one.
  for (const QString& k : holder.postProcess().userPromptResponses.keys()) {
    if (k.startsWith("template_general-notes")) mine << k;
  }
  ASSERT_EQ(mine.size(), 1);
  EXPECT_EQ(requestsTo("/v2/proxy/ai/completion").size(), 1);
  // The screen selects the completed run under the key it was stored under.
  EXPECT_FALSE(lastResult.value("responseText").toString().isEmpty());
  ASSERT_TRUE(manager.selectedResultKey());

  // Picking it again reopens it.
  completed.clear();
  sheet = open();
  QCoro::waitFor(sheet->handleTemplateSelection(notes()));
  // The same stored key comes back, and the request count below stays at one, so the second choice
  // started no run.
  EXPECT_EQ(completed, QStringList{mine[0]});
  EXPECT_EQ(requestsTo("/v2/proxy/ai/completion").size(), 1);
}

TEST_F(TemplateSheetTest, AFailedResultRunsAgainAndTheNewOneReplacesIt) {
  const QString failed = "template_general-notes_1709549100000";
  // Saved on the service and then loaded, so the failed result exists on both sides and has to be
  // removed from both.
  saveOutput(failed, QJsonObject{{"responseText", "Failed"}, {"error", true}});
  load();
  ASSERT_TRUE(holder.postProcess().userPromptResponses.contains(failed));
  TemplateSelectionSheet* sheet = open();
  ASSERT_TRUE(sheet);
  QCoro::waitFor(sheet->handleTemplateSelection(notes()));
  EXPECT_EQ(requestsTo("/v2/proxy/ai/completion").size(), 1);
  EXPECT_FALSE(holder.postProcess().userPromptResponses.contains(failed));
  // After a reload the recording holds the new result only.
  load();
  QStringList mine;
  for (const QString& k : holder.postProcess().userPromptResponses.keys()) {
    if (k.startsWith("template_general-notes")) mine << k;
  }
  ASSERT_EQ(mine.size(), 1);
  EXPECT_NE(mine[0], failed);
  // A new key alone would not prove success, as a second failure would have one too.
  EXPECT_FALSE(holder.postProcess().userPromptResponses.find(mine[0])->value("error").toBool());
}

TEST_F(TemplateSheetTest, HistoryListsPersonalTemplatesOnlyAndDeletesAfterAConfirm) {
  testsupport::ScriptedFault listed;
  listed.method = "GET";
  listed.path = "/v2/templates";
  listed.status = 200;
  // One use only: it answers the load made by opening the sheet, and the later reload reaches the
  // service's own list. It must be scripted before open() for that reason.
  listed.times = 1;
  listed.body = QJsonObject{
      {"success", true},
      {"data", QJsonArray{QJsonObject{{"id", "p1"}, {"title", "Mine"}, {"prompt", "Do it"}, {"isCustom", true}},
                          QJsonObject{{"id", "s1"}, {"title", "Shared"}, {"prompt", "No"}, {"isCustom", false}}}}};
  service().scriptFault(listed);
  TemplateSelectionSheet* sheet = open();
  ASSERT_TRUE(sheet);
  // The answer holds p1 and s1, and s1 is dropped because its isCustom is false.
  EXPECT_EQ(ids(sheet->shownCustomTemplates()), QStringList{"p1"});

  addPersonal(personal("custom_1", "Weekly memo", "", "Write the memo"));
  QCoro::waitFor(sheet->loadCustomTemplates());
  // p1 is gone because it existed only in the scripted answer, which shows that a reload replaces
  // the list and does not add to it.
  ASSERT_EQ(ids(sheet->shownCustomTemplates()), QStringList{"custom_1"});
  // Kept but not waited for: the dialog needs the click made further down, so waiting here would
  // block the test.
  auto deleting = sheet->showDeleteTemplateDialog(sheet->shownCustomTemplates().first());
  app::DesktopModalActionButton* confirm = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    confirm = window->findChild<app::DesktopModalActionButton*>("deleteTemplateConfirmButton");
    return confirm != nullptr;
  }, 2000));
  EXPECT_TRUE(window->findChild<QLabel*>("deleteTemplateText")->text().contains("\"Weekly memo\""));
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return toasts().contains("Template deleted"); }, 5000));
  // The toast reports the deletion, not the state of the list, so the sheet's reload gets a wait
  // of its own before the list is read.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet->isLoadingCustom(); }, 5000));
  EXPECT_TRUE(sheet->shownCustomTemplates().isEmpty());
  EXPECT_EQ(sheet->findChild<QLabel*>("historyEmpty")->text(), "No custom prompts yet");
}

}  // namespace
