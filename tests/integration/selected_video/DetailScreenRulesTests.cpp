/*
 * Checks the detail screen's rules by feeding them small tables of inputs and comparing the
 * answers: which files count as audio, how large the video and the chat overlay may be, how chat
 * status text is read, and which stored output a key finds. Rows run under a trace, so a failure
 * points to its row. The column drag test is the one with state that outlives a row, because its
 * rows share one in-memory preferences store.
 */
#include "features/detail/DetailScreenRules.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/desktop/SidebarResizeState.h"
#include "services/Preferences.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using app::DetailScreenRules;
using app::RequestStatus;

namespace {

// Leaving out the streams gives nullopt, so such a row describes a file whose streams are unknown,
// not one with an empty list.
app::File file(const QString& url, std::optional<QString> thumb, std::optional<QList<app::AVMediaType>> streams = {}) {
  app::File f;
  f.url = url;
  f.thumbUrl = std::move(thumb);
  f.streams = std::move(streams);
  return f;
}

TEST(DetailScreenRules, AudioTest) {
  using app::AVMediaType;
  struct Case {
    const char* name;
    app::File f;
    bool audio;
  };
  // The rows with stream lists use an address without a suffix, so only the list can decide them.
  // A missing or empty thumbnail alone does not make a file audio, and a suffix counts in the
  // path, in either case, but not in the query.
  const std::vector<Case> cases{
      {"a new screen recording: no thumbnail yet", file("https://cdn/x.mp4", std::nullopt), false},
      {"an empty thumbnail", file("https://cdn/x.mp4", QString()), false},
      {"no thumbnail and only an audio stream", file("https://cdn/x", std::nullopt, QList{AVMediaType::audio}), true},
      {"an audio suffix in the query only", file("https://cdn/x.mp4?name=a.m4a", "t.jpg"), false},
      {"an upper-case .M4A", file("https://cdn/CALL.M4A", "t.jpg"), true},
      {"a .wav", file("https://cdn/a.wav", "t.jpg"), true},
      {"one audio stream", file("https://cdn/x", "t.jpg", QList{AVMediaType::audio}), true},
      {"audio and video streams", file("https://cdn/x", "t.jpg", QList{AVMediaType::audio, AVMediaType::video}), false},
      {"a video with a thumbnail", file("https://cdn/x.mp4", "t.jpg"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetailScreenRules::isAudio(c.f), c.audio);
  }
}

TEST(DetailScreenRules, VideoHeightOverlayWidthAndChatStatus) {
  struct Height {
    const char* name;
    qreal width, available;
    double ratio;
    bool desktop;
    qreal height;
  };
  // The height is width divided by ratio, then limited. On the desktop 1600 / (16/9) = 900 is cut
  // to 75 % of 800, which is 600. On a narrow route 400 wide gives 225, raised to 26 % of 1000,
  // which is 260, while 500 wide gives 281.25 and stays.
  const std::vector<Height> heights{
      {"16:9 when unknown", 800, 1000, 0, true, 450},
      {"the video's ratio", 800, 1000, 4.0 / 3, true, 600},
      {"desktop: at most 75 %", 1600, 800, 16.0 / 9, true, 600},
      {"route, wide: at most 40 %", 1000, 800, 16.0 / 9, false, 320},
      {"route, narrow: at least 26 %", 400, 1000, 16.0 / 9, false, 260},
      {"route, narrow: at most 35 %", 590, 600, 1.0, false, 210},
      {"route, narrow: between", 500, 1000, 16.0 / 9, false, 281.25},
  };
  for (const auto& c : heights) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(DetailScreenRules::videoHeight(c.width, c.available, c.ratio, c.desktop), c.height);
  }
  struct Overlay {
    qreal stored, screen, width;
  };
  // The cap of 85 % of the screen beats the minimum of 280: a screen of 300 gives 255.
  for (const Overlay& c : std::vector<Overlay>{{320, 500, 320}, {400, 400, 340}, {200, 500, 280}, {320, 300, 255}}) {
    SCOPED_TRACE(c.screen);
    EXPECT_DOUBLE_EQ(DetailScreenRules::overlayWidth(c.stored, c.screen), c.width);
  }
  struct Status {
    const char* text;
    RequestStatus status;
  };
  // Text that names no known status, the empty one included, counts as pending.
  for (const Status& c : std::vector<Status>{{"idle", RequestStatus::idle},
                                             {"pending", RequestStatus::pending},
                                             {"succeeded", RequestStatus::succeeded},
                                             {"failed", RequestStatus::failed},
                                             {"streaming", RequestStatus::pending},
                                             {"", RequestStatus::pending}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DetailScreenRules::chatStatus(c.text), c.status);
  }
}

TEST(DetailScreenRules, ChatColumnDragFrom320) {
  auto prefs = app::Preferences::inMemory();
  struct Case {
    const char* name;
    double dx;  // positive: to the right
    bool collapsed;
    double width;
  };
  // Dragging right by 60 would leave 260, so the width stops at 280. Dragging by 250 would leave
  // 70, which collapses the column and keeps its width at 320.
  const std::vector<Case> cases{
      {"right 250 collapses", 250, true, 320},
      {"right 30 narrows", 30, false, 290},
      {"left 200 widens to the limit", -200, false, 400},
      {"right 60 stops at 280", 60, false, 280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::SidebarResizeState column(*prefs, app::SelectedVideoScreen::chatColumn());
    // The first row leaves a collapsed column in the shared store, so each row opens its own
    // before dragging.
    column.setCollapsed(false);
    column.dragStarted();
    column.dragMoved(c.dx);
    column.dragEnded();
    EXPECT_EQ(column.isCollapsed(), c.collapsed);
    EXPECT_DOUBLE_EQ(column.sidebarWidth(), c.width);
    EXPECT_EQ(prefs->getBool("ask_ai_column_collapsed"), c.collapsed);
    EXPECT_EQ(prefs->getDouble("ask_ai_column_width"), c.width);
  }
}

TEST(DetailScreenRules, SuggestionsAndTheCompletionKey) {
  const auto summary = [](const QString& text) {
    return QJsonObject{{"SUMMARY_AND_PROMPTS", QJsonObject{{"responseText", text}}}};
  };
  bool unreadable = false;
  const QJsonArray prompts = DetailScreenRules::suggestions(
      summary(R"({"title": "Sync", "prompts": ["What was decided?", {"prompt": "Who owns it?"}]})"), &unreadable);
  EXPECT_EQ(prompts.size(), 2);
  EXPECT_FALSE(unreadable);
  EXPECT_TRUE(DetailScreenRules::suggestions(summary("## Summary\n- a markdown answer"), &unreadable).isEmpty());
  EXPECT_TRUE(unreadable);
  // The flag is still true from the markdown answer, so this also checks that a missing summary
  // resets it.
  EXPECT_TRUE(DetailScreenRules::suggestions(QJsonObject(), &unreadable).isEmpty());
  EXPECT_FALSE(unreadable);

  app::PostProcess::Outputs outputs;
  // The exact key comes last on purpose: taking the first key that contains "abc" would return
  // template_abcd.
  for (const char* key : {"template_abcd", "template_xabc_1", "template_abc_1700000000000", "template_abc"}) {
    outputs.append(key, QJsonObject());
  }
  struct Case {
    const char* keyOrId;
    std::optional<QString> found;
  };
  for (const Case& c : std::vector<Case>{{"abc", "template_abc"},
                                         {"template_abcd", "template_abcd"},
                                         {"xabc", "template_xabc_1"},
                                         {"bc_17", "template_abc_1700000000000"},
                                         {"zzz", std::nullopt}}) {
    SCOPED_TRACE(c.keyOrId);
    EXPECT_EQ(DetailScreenRules::completionKey(outputs, c.keyOrId), c.found);
  }
  // Without the exact key, the id followed by a number wins, although two earlier keys also
  // contain "abc".
  outputs.remove("template_abc");
  EXPECT_EQ(DetailScreenRules::completionKey(outputs, "abc"), "template_abc_1700000000000") << "a stored one before 'contains'";
  app::PostProcess::Outputs extended;
  // Both keys start with template_abc_, but only the second has nothing but a number after it.
  for (const char* key : {"template_abc_notes_5", "template_abc_9"}) extended.append(key, QJsonObject());
  EXPECT_EQ(DetailScreenRules::completionKey(extended, "abc"), "template_abc_9") << "not another template's stored result";
}

}  // namespace
