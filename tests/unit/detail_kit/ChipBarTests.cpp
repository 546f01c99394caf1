/*
 * Tests the chip bar in two layers. The model tests feed plain inputs, results and in-flight runs
 * to static functions and compare the resulting chips, titles and menus as short strings. The
 * widget tests put a real bar on a provider and check that changes in the provider reach the
 * buttons, that clicks and menu actions reach the callbacks, and that growth sets a chip's width.
 * Widgets are looked up by the number of their kind, a colon and the chip's key.
 */
#include "CountingHaptics.h"
#include "ViewKitTest.h"
#include "IdleApiClient.h"

#include "features/detail/ChipBar.h"
#include "features/detail/ChipButton.h"
#include "widgets/detail_kit/ScrollController.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "widgets/ContextMenu.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using app::ChipBarModel;
using Kind = ChipBarModel::Kind;
using Action = ChipBarModel::Action;

namespace {

// A null title stands for a result without promptTitle, which the bar has to label by itself. An
// empty but non-null title would still be stored as a promptTitle.
app::PostProcess::Outputs outputs(const std::vector<std::pair<QString, QString>>& entries) {
  app::PostProcess::Outputs out;
  for (const auto& [key, title] : entries) {
    out.append(key, title.isNull() ? QJsonObject{{"responseText", "x"}} : QJsonObject{{"promptTitle", title}});
  }
  return out;
}

// Flattens chips so that a case compares as a list of words: a star marks the selected chip and a
// plus stands for the add chip, whose own title is ignored.
QStringList describe(const QList<ChipBarModel::Chip>& chips) {
  QStringList out;
  for (const auto& c : chips) out << (c.kind == Kind::add ? QStringLiteral("+") : c.title) + (c.selected ? "*" : "");
  return out;
}

TEST(ChipBarModel, ChipsInOrderWithTitlesAndSelection) {
  // Only t9 has a title, so t8 shows the fallback for a run without one. The keys are added in
  // descending order, which would expose sorting by key.
  app::OrderedMap<bool> inFlight;
  inFlight.append("t9", true);
  inFlight.append("t8", true);
  app::OrderedMap<QString> titles;
  titles.append("t9", "Action Items");
  const auto results = outputs({{"template_b_1", "Meeting Summary Notes"}, {"template_a", QString()}});
  struct Case {
    const char* name;
    ChipBarModel::Inputs in;
    QStringList shown;
  };
  // Default inputs select page 0 and hide nothing, as the first case shows.
  ChipBarModel::Inputs page0;
  ChipBarModel::Inputs withAskAi;
  withAskAi.selectedIndex = 2;
  ChipBarModel::Inputs hidden;
  hidden.hideAskAi = true;
  hidden.hideAddButton = true;
  hidden.selectedIndex = 1;
  // A result or run is selected only when page 3 and its key come together. The copy on page 0
  // keeps the same key and must star Transcript instead. The last copy names t8, an in-flight run,
  // so the star lands on a processing chip.
  ChipBarModel::Inputs resultOnPage3;
  resultOnPage3.hideAskAi = true;
  resultOnPage3.selectedIndex = 3;
  resultOnPage3.selectedResultKey = "template_a";
  ChipBarModel::Inputs resultKeyOnPage0 = resultOnPage3;
  resultKeyOnPage0.selectedIndex = 0;
  ChipBarModel::Inputs runOnPage3 = resultOnPage3;
  runOnPage3.selectedResultKey = "t8";
  // selectedIndex is a page number and not a position in the bar: with Ask AI hidden, page 1 is
  // still Summary, and on page 3 the star follows the key to the sixth chip for t8.
  const std::vector<Case> cases{
      {"page 0", page0, {"Transcript*", "Summary", "Ask AI", "Meeting Summary...", "Result", "Action Items", "Processing...", "+"}},
      {"Ask AI selected", withAskAi, {"Transcript", "Summary", "Ask AI*", "Meeting Summary...", "Result", "Action Items", "Processing...", "+"}},
      {"Ask AI and add hidden", hidden, {"Transcript", "Summary*", "Meeting Summary...", "Result", "Action Items", "Processing..."}},
      {"a result on page 3", resultOnPage3, {"Transcript", "Summary", "Meeting Summary...", "Result*", "Action Items", "Processing...", "+"}},
      {"a result key off page 3", resultKeyOnPage0, {"Transcript*", "Summary", "Meeting Summary...", "Result", "Action Items", "Processing...", "+"}},
      {"a run on page 3", runOnPage3, {"Transcript", "Summary", "Meeting Summary...", "Result", "Action Items", "Processing...*", "+"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(ChipBarModel::chips(c.in, results, inFlight, titles)), c.shown);
  }
  const auto chips = ChipBarModel::chips(page0, results, inFlight, titles);
  // template_b_1 comes before template_a, so results keep the order in which they were added. The
  // value still holds the full title; only the label is cut.
  EXPECT_EQ(chips[3].key, "template_b_1");
  EXPECT_EQ(chips[3].value, (QJsonObject{{"promptTitle", "Meeting Summary Notes"}}));
  EXPECT_EQ(chips[5].kind, Kind::processing);
  // A run has no stored result, so the value is made up from its title, an empty response and the
  // processing flag. This is the object a tap on the chip hands to its callback.
  EXPECT_EQ(ChipBarModel::processingValue(chips[5]),
            (QJsonObject{{"promptTitle", "Action Items"}, {"responseText", ""}, {"isProcessing", true}}));
}

TEST(ChipBarModel, ThousandsOfOutputsShowABoundedBarWithTheSelectedOne) {
  app::PostProcess::Outputs outputs;
  for (int i = 0; i < 10000; ++i) {
    outputs.append(QStringLiteral("template_%1").arg(i), QJsonObject{{"promptTitle", QStringLiteral("Run %1").arg(i)}});
  }
  ChipBarModel::Inputs in;
  in.hideAskAi = true;
  // The selected result is the last of 10000, far outside the part of the list the bar would show
  // by itself.
  in.selectedIndex = ChipBarModel::kResultPage;
  in.selectedResultKey = QStringLiteral("template_9999");
  const QList<ChipBarModel::Chip> chips = ChipBarModel::chips(in, outputs, {}, {});
  int results = 0;
  bool selectedShown = false;
  for (const auto& chip : chips) {
    if (chip.kind != Kind::result) continue;
    ++results;
    selectedShown = selectedShown || (chip.key == "template_9999" && chip.selected);
  }
  // The one extra chip is the selected result, added on top of the bound. The fixed chips and the
  // add chip are not counted here, and the checks below show that they stay at the two ends.
  EXPECT_EQ(results, ChipBarModel::kMaxResultChips + 1);
  EXPECT_TRUE(selectedShown) << "the selected result keeps its chip past the bound";
  EXPECT_EQ(chips.first().key, "transcript");
  EXPECT_EQ(chips.last().kind, Kind::add);
}

TEST(ChipBarModel, TitlesCutAtFifteenVisibleCharacters) {
  struct Case {
    QString in, out;
  };
  // Several code points that display as one character. Counting code units would cut too early or
  // split it in the middle.
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  // The dots come on top of the fifteen: "Meeting Summary" is 7 + 1 + 7 = 15 characters, and the
  // rest is replaced. Fourteen characters plus the family make exactly fifteen and stay whole,
  // while any text after them brings the dots. In the last case the accented e counts as one, so
  // fourteen more letters fit.
  const std::vector<Case> cases{
      {"Meeting Summary Notes", "Meeting Summary..."},
      {"Exactly fifteen", "Exactly fifteen"},
      {"Short", "Short"},
      {"", ""},
      {"Fourteen chars" + family + "tail", "Fourteen chars" + family + "..."},
      {"Fourteen chars" + family, "Fourteen chars" + family},
      {QString::fromUtf8("e\xCC\x81") + "bcdefghijklmnopq", QString::fromUtf8("e\xCC\x81") + "bcdefghijklmno..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(ChipBarModel::cutTitle(c.in), c.out);
  }
}

// Writes a menu as a list of strings, with separators as dashes and a suffix for entries that are
// disabled or destructive. An entry without a suffix is therefore enabled and not destructive.
QStringList texts(const QList<ChipBarModel::MenuEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) {
    QString t = e.separator ? QStringLiteral("--") : e.text;
    if (!e.enabled) t += " (disabled)";
    if (e.destructive) t += " (destructive)";
    out << t;
  }
  return out;
}

TEST(ChipBarModel, MenusByChipAndInputs) {
  const ChipBarModel::Chip transcript{Kind::fixed, "transcript", "Transcript", false, 0, {}};
  const ChipBarModel::Chip summary{Kind::fixed, "summary", "Summary", false, 1, {}};
  const ChipBarModel::Chip askAi{Kind::fixed, "askAi", "Ask AI", false, 2, {}};
  // Result and processing chips carry -1 because they have no page of their own; the fixed chips
  // carry the page they open.
  const ChipBarModel::Chip result{Kind::result, "template_a", "A", true, -1, {}};
  ChipBarModel::Chip otherResult = result;
  otherResult.selected = false;
  const ChipBarModel::Chip run{Kind::processing, "t1", "Run", false, -1, {}};

  // Each flag says that the owner has supplied the matching callback, and a menu offers only what
  // can be carried out. The variants below change a flag or two from this full set, or start from
  // nothing.
  ChipBarModel::Inputs all;
  all.hasCopyTranscript = all.hasTranslate = all.hasCopySummary = all.hasToggleExpandAll = true;
  all.hasEditResult = all.hasCopyResult = all.hasToggleLinks = all.hasToggleScreenshots = all.hasDownloadResult = true;
  all.hasDeleteResult = true;
  ChipBarModel::Inputs translating = all;
  translating.translating = true;
  ChipBarModel::Inputs showing = all;
  showing.showingTranslation = true;
  ChipBarModel::Inputs onSummary = all;
  onSummary.selectedIndex = 1;
  ChipBarModel::Inputs onlyDownload;
  onlyDownload.hasDownloadResult = true;
  onlyDownload.hasDeleteResult = true;
  ChipBarModel::Inputs noDelete = all;
  noDelete.hasDeleteResult = false;
  ChipBarModel::Inputs none;

  struct Case {
    const char* name;
    ChipBarModel::Chip chip;
    ChipBarModel::Inputs in;
    QStringList menu;
  };
  // Separators stand only between groups that have entries: with download alone, the menu starts
  // at Download and has one separator before Delete. A result that is not selected offers nothing
  // but Delete, because the other actions concern the result on screen. Toggle Expand All likewise
  // needs page 1 to be open.
  const std::vector<Case> cases{
      {"transcript", transcript, all, {"Copy", "--", "Translate"}},
      {"transcript while translating", transcript, translating, {"Copy", "--", "Translating... (disabled)"}},
      {"transcript showing a translation", transcript, showing, {"Copy", "--", "Show Original"}},
      {"transcript without callbacks", transcript, none, {}},
      {"summary off page 1", summary, all, {"Copy"}},
      {"summary on page 1", summary, onSummary, {"Copy", "Toggle Expand All"}},
      {"ask ai", askAi, all, {}},
      {"selected result", result, all,
       {"Edit", "Copy", "--", "Show/Hide Links", "Show/Hide Screenshots", "--", "Download", "--", "Delete (destructive)"}},
      {"selected result, download only", result, onlyDownload, {"Download", "--", "Delete (destructive)"}},
      {"result not selected", otherResult, all, {"Delete (destructive)"}},
      {"result without a delete", otherResult, noDelete, {}},
      {"processing", run, all, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(ChipBarModel::menu(c.chip, c.in)), c.menu);
  }
  // Index 2, because the separator after Copy takes up an index of its own.
  EXPECT_EQ(ChipBarModel::menu(transcript, all)[2].action, Action::translate);
  EXPECT_EQ(ChipBarModel::menu(otherResult, all)[0].action, Action::deleteResult);
  ChipBarModel::Inputs desktop;
  desktop.inputFocused = true;
  EXPECT_FALSE(ChipBarModel::collapsed(desktop)) << "no on-screen keyboard on the desktop";
}

// The provider keeps a pointer to the client, so the client is declared first and is destroyed
// after it.
class ChipBarWidget : public viewkit::ViewKitTest {
 protected:
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  app::ScrollController scroll;
  detailkit::CountingHaptics haptics;
};

TEST_F(ChipBarWidget, StreamingUpdatesKeepTheChipWidgets) {
  auto* bar = new app::ChipBar(provider, scroll, window());
  app::ChipBar::Props props;
  props.hideAskAi = true;
  bar->setProps(props);
  bar->show();
  EXPECT_TRUE(scroll.isAttached());
  provider.startTemplateProcessing("t1", "Action Items");
  // The chip is there right after the provider call, without a turn of the event loop, so the bar
  // rebuilds synchronously.
  app::ChipButton* processing = bar->chipWidget(QString::number(int(Kind::processing)) + ":t1");
  ASSERT_NE(processing, nullptr);
  provider.updateStreamingTemplateResponse("t1", "A", "Action Items");
  const QString key = QString::number(int(Kind::result)) + ":template_t1_streaming";
  // A QPointer turns null when its widget is deleted. The comparisons after the loop therefore
  // fail even if a replacement widget were to get the same address.
  QPointer<app::ChipButton> streaming = bar->chipWidget(key);
  ASSERT_NE(streaming, nullptr);
  QPointer<app::ChipButton> transcript = bar->chipWidget(QString::number(int(Kind::fixed)) + ":transcript");
  drain();  // the processing chip, replaced by the result chip, is gone
  const int before = bar->findChildren<app::ChipButton*>().size();
  // Transcript, Summary, the streaming result and the add chip; Ask AI is hidden.
  EXPECT_EQ(before, 4);
  QString text;
  for (int i = 0; i < 20; ++i) {
    // Each update passes the whole response so far and not just the new word, so the chip's value
    // must equal the full text at the end.
    text += "word ";
    provider.updateStreamingTemplateResponse("t1", text, "Action Items");
  }
  drain();
  EXPECT_EQ(bar->chipWidget(key), streaming.data());
  EXPECT_EQ(bar->chipWidget(QString::number(int(Kind::fixed)) + ":transcript"), transcript.data());
  EXPECT_EQ(bar->findChildren<app::ChipButton*>().size(), before);
  EXPECT_EQ(streaming->chip().value["responseText"], text);
}

TEST_F(ChipBarWidget, TapsCallBackWithALightTapAndMenusUseTheAppMenu) {
  auto* bar = new app::ChipBar(provider, scroll, window());
  app::PostProcess p;
  // One stored result and one run, so that the click loop meets every kind of chip.
  p.userPromptResponses.append("template_a", QJsonObject{{"promptTitle", "Notes"}});
  provider.setSharedContentData(app::File(), p, app::Transcript::empty());
  provider.startTemplateProcessing("t1", "Run");
  QStringList calls;
  app::ChipBar::Props props;
  props.hideAskAi = true;
  props.onTabSelected = [&](int i) { calls << "tab " + QString::number(i); };
  props.onResultChipTap = [&](const QString& k, const QJsonObject& v) { calls << "result " + k + " " + v["promptTitle"].toString(); };
  props.onProcessingChipTap = [&](const QString& k, const QJsonObject& v) {
    calls << "run " + k + " " + QString::number(v["isProcessing"].toBool());
  };
  props.onAddTemplate = [&] { calls << "add"; };
  props.onDeleteResult = [&](const QString& k) { calls << "delete " + k; };
  props.onTranslate = [&] { calls << "translate"; };
  props.translating = true;
  bar->setProps(props);
  bar->resize(700, 44);
  bar->show();
  drain();
  // None of the callbacks changes the props or the provider, so the chips stay the same while they
  // are clicked. The expected calls follow the order of the bar, and the 1 after "run t1" is the
  // isProcessing flag of the made-up value.
  for (const auto& chip : bar->chips()) {
    QTest::mouseClick(bar->chipWidget(QString::number(int(chip.kind)) + ":" + chip.key), Qt::LeftButton);
  }
  EXPECT_EQ(calls, (QStringList{"tab 0", "tab 1", "result template_a Notes", "run t1 1", "add"}));
  EXPECT_EQ(haptics.lights, 5);

  // The caller owns the menu, hence the unique_ptr. The lookup takes the bare key, without the
  // kind in front that chipWidget needs. No result is selected, so Delete is the only action.
  std::unique_ptr<QMenu> menu(bar->buildContextMenu("template_a"));
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(qobject_cast<app::ContextMenu*>(menu.get()), nullptr);
  QList<QAction*> actions;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) actions << a;
  }
  ASSERT_EQ(actions.size(), 1);
  EXPECT_TRUE(app::ContextMenu::isDestructive(actions[0]));
  // Triggering the action runs its callback without opening the menu, which would block the test.
  actions[0]->trigger();
  EXPECT_EQ(calls.last(), "delete template_a");

  std::unique_ptr<QMenu> transcriptMenu(bar->buildContextMenu("transcript"));
  ASSERT_NE(transcriptMenu, nullptr);
  // onTranslate is set, so the entry is present, but the running translation disables it and
  // changes its text.
  const QAction* translatingItem = transcriptMenu->actions().last();
  EXPECT_EQ(translatingItem->text(), "Translating...");
  EXPECT_FALSE(translatingItem->isEnabled());
  EXPECT_EQ(bar->buildContextMenu("t1"), nullptr) << "processing chips have no menu";
}

TEST_F(ChipBarWidget, AGrowingChipIsClippedByTheEaseOutBackOfItsProgress) {
  auto* bar = new app::ChipBar(provider, scroll, window());
  provider.startTemplateProcessing("t1", "Action Items");
  qreal progress = 0.5;
  app::ChipBar::Props props;
  // Called with a chip's key; no value means that the chip is not growing. It reads progress by
  // reference, so the later change to 0.8 takes effect through updateGrowth alone, without new
  // props.
  props.growth = [&](const QString& key) -> std::optional<qreal> {
    if (key == "t1") return progress;
    return std::nullopt;
  };
  bar->setProps(props);
  app::ChipButton* chip = bar->chipWidget(QString::number(int(Kind::processing)) + ":t1");
  ASSERT_NE(chip, nullptr);
  const qreal eased = app::AnimationController::transform(app::AnimationController::Curve::easeOutBack, 0.5);
  EXPECT_DOUBLE_EQ(chip->growth(), eased);
  // The width is rounded up to whole pixels: a natural width of 101 at a factor of 0.5 would give
  // 51.
  EXPECT_EQ(chip->width(), int(std::ceil(chip->naturalWidth() * eased)));
  progress = 0.8;
  bar->updateGrowth();
  EXPECT_GT(chip->growth(), 1.0) << "ease-out-back overshoots before settling";
  // Without a growth callback the same widget must return to its full width. Otherwise a chip
  // would keep the size of its last animation step.
  props.growth = {};
  bar->setProps(props);
  EXPECT_DOUBLE_EQ(chip->growth(), 1.0);
  EXPECT_EQ(chip->width(), chip->naturalWidth());
}

}  // namespace
