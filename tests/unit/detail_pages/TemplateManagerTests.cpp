/*
 * Checks which result stays selected when stored template results are deleted, when a deletion
 * fails and when a run starts, and which sheet opens for a recording. Each fixture test begins
 * with three results saved on the fake service and loaded into the holder, so the two copies can
 * be compared after a deletion. The manager reports deletion progress through callbacks, which
 * drive an animation object and two counters that the tests read. The rule for choosing the next
 * key is also tested alone, from plain lists.
 */
#include "PagesTestKit.h"

#include "features/detail/AnimationManager.h"
#include "features/templates/TemplateManager.h"
#include "widgets/PanelModal.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using app::TemplateManager;
using pagestests::kFile;

// The expected order of choice is left neighbour, then right neighbour, then the first key
// remaining, then nothing. Deleting "b" from a, b, c gives "a" if it remains, else "c"; if only
// "x" remains, neither neighbour is there and "x" is taken.
TEST(TemplateManagerRule, WhatIsSelectedAfterADeletion) {
  struct Case {
    const char* name;
    QStringList before;
    QString deleted;
    QStringList remaining;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases{
      {"middle goes to its left neighbour", {"a", "b", "c"}, "b", {"a", "c"}, "a"},
      {"first goes to its right neighbour", {"a", "b", "c"}, "a", {"b", "c"}, "b"},
      {"last goes to its left neighbour", {"a", "b", "c"}, "c", {"a", "b"}, "b"},
      {"the only one leaves nothing", {"a"}, "a", {}, std::nullopt},
      {"gone neighbours fall back to the first", {"a", "b", "c"}, "b", {"x"}, "x"},
      {"left gone, right kept", {"a", "b", "c"}, "b", {"c"}, "c"},
      {"an unknown key falls back to the first", {"a", "b"}, "z", {"a", "b"}, "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateManager::keyAfterDeletion(c.before, c.deleted, c.remaining), c.expected) << c.name;
  }
}

class TemplateManagerTest : public pagestests::PagesTest {
 protected:
  // The order matters: the stored results are cleared, the three are saved, and only then does
  // load() copy them into the holder. The last check stops a test from starting with leftovers or
  // a missing result.
  void SetUp() override {
    PagesTest::SetUp();
    manager.setContext(window.get());
    // Three stored results of the recording, oldest first; the fixture's own one is not on the service.
    setDetails(QJsonObject{{"postProcess", QJsonObject{{"systemPromptResponses", QJsonObject{}},
                                                       {"userPromptResponses", QJsonObject{}}}}});
    for (const QString& key : keys) save(key);
    load();
    ASSERT_EQ(holder.postProcess().userPromptResponses.keys(), keys);
  }
  void save(const QString& key) { saveOutput(key, QJsonObject{{"promptTitle", key}, {"responseText", "# " + key}}); }
  // The key must be in the holder, since the result found there is dereferenced without a check.
  void select(const QString& key) {
    manager.setSelectedResult(key, *holder.postProcess().userPromptResponses.find(key));
  }
  // Waits for the whole deletion, including the service's answer, so a test can check the outcome
  // on the next line.
  void remove(const QString& key) { QCoro::waitFor(manager.deleteTemplate(key)); }
  // Reads through a new provider, because the fixture's holder could show a key as gone while the
  // service still keeps it.
  QStringList onService() {
    app::SelectedVideoProvider fresh{&api()};
    QCoro::waitFor(fresh.getFile(kFile));
    return fresh.postProcess().userPromptResponses.keys();
  }

  // The keys are in ascending order, so they can be compared directly with the key lists of the
  // holder and the service.
  const QStringList keys{"template_a_1709549100001", "template_b_1709549100002", "template_c_1709549100003"};
  int rebuilds = 0;
  int lastDeleted = 0;
  app::AnimationManager animations{[this] { ++rebuilds; }};
  // Declared after holder and animations, which it uses, so it is built after them and destroyed
  // before them. Its first callback runs with done false when a deletion begins and true when it
  // ends.
  TemplateManager manager{kFile, holder,
                          [this](const QString& key, bool done) {
                            done ? animations.stopDeletingAnimation(key) : animations.startDeletingAnimation(key, {});
                          },
                          [this] { ++lastDeleted; }, nullptr, &api()};
};

// Follows the selection through a, b, c: deleting b selects a, deleting a from the remaining a, c
// selects c, and deleting c clears both key and data. The last-deleted callback must fire at that
// final step only.
TEST_F(TemplateManagerTest, DeletingTheSelectedResultMovesToItsNeighbour) {
  select(keys[1]);
  remove(keys[1]);
  EXPECT_EQ(manager.selectedResultKey(), keys[0]);
  EXPECT_EQ(manager.selectedResultData()->value("promptTitle").toString(), keys[0]);
  EXPECT_TRUE(animations.deletingKeys().isEmpty());
  EXPECT_GE(rebuilds, 2);  // the animation's start and end
  EXPECT_EQ(onService(), (QStringList{keys[0], keys[2]}));

  remove(keys[0]);  // first: its right neighbour
  EXPECT_EQ(manager.selectedResultKey(), keys[2]);
  EXPECT_EQ(lastDeleted, 0);
  remove(keys[2]);  // the only one: back to the transcript
  EXPECT_EQ(manager.selectedResultKey(), std::nullopt);
  EXPECT_EQ(manager.selectedResultData(), std::nullopt);
  EXPECT_EQ(lastDeleted, 1);
  EXPECT_TRUE(onService().isEmpty());
  EXPECT_TRUE(toasts().isEmpty());
}

// The selected key is not the deleted one, so the neighbour rule must not apply even though the
// list gets shorter.
TEST_F(TemplateManagerTest, DeletingAnotherResultKeepsTheSelection) {
  select(keys[2]);
  remove(keys[0]);
  EXPECT_EQ(manager.selectedResultKey(), keys[2]);
  EXPECT_EQ(holder.postProcess().userPromptResponses.keys(), (QStringList{keys[1], keys[2]}));
}

TEST_F(TemplateManagerTest, ARefusedDeletionKeepsTheResult) {
  select(keys[1]);
  // The service holds no such output and answers {"success": false}.
  const QString local = "template_local_1709549100009";
  // Puts the result into the holder alone, which makes the two sides disagree and the service
  // refuse the deletion.
  holder.completeTemplateProcessing("local", QJsonObject{{"responseText", "x"}}, local);
  remove(local);
  EXPECT_TRUE(holder.postProcess().userPromptResponses.contains(local));
  // The animation has to end after a refusal too, or the result that stays would still be marked
  // as being deleted.
  EXPECT_TRUE(animations.deletingKeys().isEmpty());
  EXPECT_EQ(manager.selectedResultKey(), keys[1]);
  EXPECT_EQ(toasts(), QStringList{"Failed to delete template"});

  // A transport failure likewise.
  testsupport::ScriptedFault fault;
  // The path ends before the output's key, so the fault covers a deletion of any result of this
  // recording.
  fault.pathPrefix = QStringLiteral("/v2/files/actions/%1/template-outputs/").arg(kFile);
  fault.method = "DELETE";
  fault.status = 500;
  service().scriptFault(fault);
  remove(keys[1]);
  EXPECT_TRUE(holder.postProcess().userPromptResponses.contains(keys[1]));
  EXPECT_EQ(manager.selectedResultKey(), keys[1]);

  // A key the recording does not hold: nothing happens at all.
  const int before = rebuilds;
  // The count is compared with its value just before the call, as the earlier deletions have
  // already raised it. An equal count shows that not even the animation started.
  remove("template_none");
  EXPECT_EQ(rebuilds, before);
}

TEST_F(TemplateManagerTest, ARunThatStartedSelectsItsPlaceholder) {
  // The placeholder is selected under the bare template id, not a "template_..." key, because no
  // result has been stored yet.
  manager.onTemplateProcessingStarted("general-notes", "AI Notes");
  EXPECT_EQ(manager.selectedResultKey(), QStringLiteral("general-notes"));
  EXPECT_EQ(*manager.selectedResultData(),
            (QJsonObject{{"promptTitle", "AI Notes"}, {"responseText", ""}, {"isProcessing", true}}));
}

TEST_F(TemplateManagerTest, WithoutTranscriptTheUnavailableSheetOpens) {
  setDetails(QJsonObject{{"transcript", QJsonObject{{"compact_segments", QJsonArray{}}}}});
  load();
  // No sheet is returned for the caller to use; the other sheet turns up in the window later,
  // hence the wait below.
  EXPECT_EQ(manager.showTemplateSelectionSheet(nullptr, {}, {}), nullptr);
  ASSERT_TRUE(testsupport::waitUntil([&] { return window->findChild<QWidget*>("transcriptUnavailableSheet"); }, 2000));
  EXPECT_EQ(window->findChild<QWidget*>("templateSelectionSheet"), nullptr);
}

TEST_F(TemplateManagerTest, ThePickerFitsTheSheetOfANarrowWindow) {
  // The sheet's card is 380 wide on a narrow window; a picker wider than that
  // ran its search field and list past the card's right edge.
  window->resize(768, 700);
  ASSERT_NE(manager.showTemplateSelectionSheet(nullptr, {}, {}), nullptr);
  QWidget* sheet = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    sheet = window->findChild<QWidget*>("templateSelectionSheet");
    return sheet && sheet->isVisible();
  }, 2000));
  // The sheet can be visible before its layout has settled, so pending events are handled before
  // its width is read.
  testsupport::drainEvents();
  EXPECT_LE(sheet->width(), app::PanelModal::cardWidth(window->width()));
}

}  // namespace
