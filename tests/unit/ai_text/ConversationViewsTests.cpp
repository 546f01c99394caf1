/*
 * Checks conversation widgets by showing them in the fixture's window, sending them pointer events
 * and stepping time with advance(). A test adds a widget to the window's layout, lets drain() run,
 * then acts on it and reads back opacity, text, heights or callback records. The haptics pointer,
 * the clipboard and the theme are shared beyond a single widget, so the fixture or the test sets
 * them to known values. The last test can also write screenshots when an environment variable
 * names a directory.
 */
#include "ViewKitTest.h"

#include "features/ai_text/ChatMessageBubble.h"
#include "features/ai_text/FileChip.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ai_text/ToolCallDisplay.h"
#include "widgets/detail_kit/HapticFeedback.h"

#include <QLabel>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

namespace {

using app::ChatMessageBubble;
using app::FileChip;
using app::InlineSourcesDisplay;
using app::ToolCallDisplay;
using namespace std::chrono_literals;

// Stands before "@120" in a citation's link target. The rendered-answer test spells the same id
// out in its own text, so a change here does not reach it.
constexpr const char* kRecording = "0a1b2c3d-0000-4abc-8def-0123456789ab";

// Counts the medium() calls, so the copy test can tell that each copy gave exactly one.
class CountingHaptics : public app::HapticFeedback {
 public:
  void medium() override { ++mediums; }
  int mediums = 0;
};

class ConversationViewsTest : public viewkit::ViewKitTest {
 protected:
  // The base runs first because window() is used below. setCurrent() gets a plain pointer to a
  // member of this fixture, which is why TearDown has to take it back.
  void SetUp() override {
    ViewKitTest::SetUp();
    app::HapticFeedback::setCurrent(&haptics);
    window()->setLayout(new QVBoxLayout);
  }
  // The counter stays current while the base tears down, and is unset before the fixture and its
  // haptics member are destroyed.
  void TearDown() override {
    ViewKitTest::TearDown();
    app::HapticFeedback::setCurrent(nullptr);
  }

  // Fills in role and content and leaves the message's other fields at their defaults; the test of
  // the answer states builds its own bubbles because it also needs the cut flag and the failure
  // text. The window is the parent and so owns the bubble.
  ChatMessageBubble* bubble(const QString& role, const QString& content, bool streaming,
                            std::function<void(const QString&)> onTap = {}) {
    auto* b = new ChatMessageBubble({{role, content}, streaming, std::move(onTap)}, window());
    window()->layout()->addWidget(b);
    drain();
    return b;
  }

  // sendEvent() delivers before it returns, so the hover state can be read right after, wherever
  // the real pointer is.
  static void hover(QWidget* w, bool inside) {
    if (inside) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(w, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(w, &leave);
    }
  }

  // With no streams given, the field keeps its default instead of being set to an empty list.
  static app::File file(const QString& id, const QString& name, QList<app::AVMediaType> streams = {}) {
    app::File f;
    f.id = id;
    f.name = name;
    if (!streams.isEmpty()) f.streams = streams;
    return f;
  }

  CountingHaptics haptics;
};

// A finished answer that failed says what happened under its text, as the
// desktop answer does: an empty one its reason or that none came, a cut one
// that it is not whole and why.
TEST_F(ConversationViewsTest, AnAnswerShowsDotsBodyCopyAndNoteByItsState) {
  // The last three fields have defaults, so a row for a plain answer can stop after copy. An empty
  // note means that no note may be seen.
  struct Case {
    const char* name;
    const char* content;
    bool streaming;
    bool dots, body, copy;
    bool cut = false;
    const char* failure = "";
    const char* note = "";
  };
  // The body shows whenever there is text or the stream has ended, the copy icon when both hold. A
  // known reason goes on a second line under the cut-off sentence, but replaces the "No answer
  // arrived." of an empty answer. While streaming, even a given reason stays unshown.
  const Case cases[] = {
      {"empty while streaming", "", true, true, false, false},
      {"empty when done", "", false, false, true, false, false, "", "No answer arrived."},
      {"text while streaming", "Partial", true, true, true, false},
      {"text when done", "Whole", false, false, true, true},
      {"empty and refused", "", false, false, true, false, false, "Request failed with status 500: upstream down",
       "Request failed with status 500: upstream down"},
      {"cut, the reason known", "Half", false, false, true, true, true, "Streaming error: closed",
       "This answer was cut off before it ended.\nStreaming error: closed"},
      {"cut, the reason gone", "Half", false, false, true, true, true, "", "This answer was cut off before it ended."},
      {"a reason while it still streams", "", true, true, false, false, false, "Streaming error: closed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* b = new ChatMessageBubble({{"assistant", c.content, c.cut, c.failure}, c.streaming}, window());
    window()->layout()->addWidget(b);
    drain();
    EXPECT_EQ(b->showsTypingIndicator(), c.dots);
    EXPECT_EQ(b->showsBody(), c.body);
    EXPECT_EQ(b->showsCopyIcon(), c.copy);
    auto* note = b->findChild<QLabel*>("answerNote");
    ASSERT_NE(note, nullptr);
    // The label exists in every state, so a hidden one is read as empty text. isVisibleTo(b) asks
    // about the label relative to the bubble, whether or not the window itself is on screen.
    EXPECT_EQ(note->isVisibleTo(b) ? note->text() : QString(), QString(c.note));
    hover(b, true);
    advance(std::chrono::milliseconds(ChatMessageBubble::kFadeMs));
    // Hovering must not bring up the row of an answer that has nothing to copy: its opacity is
    // still 0 after a full fade.
    EXPECT_DOUBLE_EQ(b->actionRowOpacity(), c.copy ? 1.0 : 0.0);
    // Takes the bubble out of the layout too, so the next row starts with an empty window.
    delete b;
  }
}

TEST_F(ConversationViewsTest, TheActionRowFadesWithThePointerOverAFinishedAnswer) {
  auto* b = bubble("assistant", "Done.", false);
  EXPECT_DOUBLE_EQ(b->actionRowOpacity(), 0.0);
  hover(b, true);
  EXPECT_TRUE(b->isHovered());
  // The steps are fixed times, not kFadeMs: the row must be partly faded in at 100 ms and fully at
  // 200 ms, so a fade made longer than 200 ms fails here.
  advance(100ms);
  EXPECT_GT(b->actionRowOpacity(), 0.0);
  EXPECT_LT(b->actionRowOpacity(), 1.0);
  advance(100ms);
  EXPECT_DOUBLE_EQ(b->actionRowOpacity(), 1.0);
  hover(b, false);
  advance(200ms);
  EXPECT_DOUBLE_EQ(b->actionRowOpacity(), 0.0);

  // A streamed answer that finishes under the pointer shows its row then.
  auto* streamed = bubble("assistant", "Part", true);
  hover(streamed, true);
  advance(200ms);
  EXPECT_DOUBLE_EQ(streamed->actionRowOpacity(), 0.0);
  // No new enter event follows, so the row can appear only if the bubble remembers that the
  // pointer is already over it.
  streamed->setMessage({"assistant", "Part and the rest."}, false);
  advance(200ms);
  EXPECT_TRUE(streamed->showsCopyIcon());
  EXPECT_DOUBLE_EQ(streamed->actionRowOpacity(), 1.0);
}

TEST_F(ConversationViewsTest, TimeStampsAndCitationsShowAsArrowsAndCopyAsTheirLabels) {
  QStringList taps;
  auto* b = bubble("assistant", "See [01:05](65).", false, [&](const QString& t) { taps << t; });
  // One link gives three texts. The Markdown to show has the arrow for its label and keeps the
  // target 65, the rendered text folds the doubled space before the arrow into one, and the copy
  // brings back the label 01:05.
  EXPECT_EQ(b->shownMarkdown(), "See [ \u2197 ](65).");
  EXPECT_EQ(b->body()->toPlainText(), "See \u2197 .");
  EXPECT_EQ(b->copyText(), "See 01:05.");
  b->body()->flush();
  const int arrow = int(b->body()->toPlainText().indexOf(QChar(0x2197)));
  // arrow + 1 is the cursor position just after the arrow, so two pixels to its left is on the
  // glyph. The callback must get the target, 65, not the label.
  QTest::mouseClick(b->body()->viewport(), Qt::LeftButton, {}, b->body()->cursorRect(arrow + 1).center() - QPoint(2, 0));
  EXPECT_EQ(taps, QStringList{"65"});

  const QString citation = QStringLiteral("[Design review](%1@120)").arg(kRecording);
  auto* cited = bubble("assistant", citation, false);
  EXPECT_EQ(cited->shownMarkdown(), QStringLiteral("[ \u2197 ](%1@120)").arg(kRecording));
  EXPECT_EQ(cited->copyText(), "Design review");
}

TEST_F(ConversationViewsTest, CopyAndLongPressPutTheRightTextOnTheClipboard) {
  auto* answer = bubble("assistant", "**Key** point", false);
  // An answer is copied as it reads, without the Markdown marks; a user's message, further down,
  // is copied as typed, with them.
  answer->copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Key point");
  EXPECT_EQ(haptics.mediums, 1);

  auto* user = bubble("user", "my **raw** question", false);
  QTest::mousePress(user, Qt::LeftButton, {}, QPoint(user->width() - 10, 10));
  advance(std::chrono::milliseconds(ChatMessageBubble::kLongPressMs));
  QTest::mouseRelease(user, Qt::LeftButton, {}, QPoint(user->width() - 10, 10));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "my **raw** question");
  EXPECT_EQ(haptics.mediums, 2);

  // A short press copies nothing.
  QGuiApplication::clipboard()->setText("before");
  QTest::mousePress(answer->body()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  advance(100ms);
  QTest::mouseRelease(answer->body()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  // Waits out the long-press time after the release, to show that letting go cancels the copy
  // rather than delaying it. Any copy would have replaced "before".
  advance(std::chrono::milliseconds(ChatMessageBubble::kLongPressMs));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  QTest::mousePress(answer->body()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  advance(std::chrono::milliseconds(ChatMessageBubble::kLongPressMs));
  // Read before the release: the copy happens when the time is up, with the button still down. The
  // press went to the body's viewport, so a long press has to work there as well as on the bubble.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Key point");
  QTest::mouseRelease(answer->body()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
}

TEST_F(ConversationViewsTest, TheStatusPulsesBetweenItsOpacitiesWithoutEnd) {
  ToolCallDisplay status("Thinking...", window());
  EXPECT_DOUBLE_EQ(status.textOpacity(), ToolCallDisplay::kLowOpacity);
  qreal low = 1, high = 0;
  // Three pulse lengths cover a rise, a fall and another rise, which shows that the pulse repeats.
  // The checks at one and two lengths are reached only if ms lands on them exactly, so kPulseMs
  // must stay a multiple of 50.
  for (int ms = 0; ms <= 3 * ToolCallDisplay::kPulseMs; ms += 50) {
    low = qMin(low, status.textOpacity());
    high = qMax(high, status.textOpacity());
    EXPECT_GE(status.textOpacity(), ToolCallDisplay::kLowOpacity - 1e-9);
    EXPECT_LE(status.textOpacity(), ToolCallDisplay::kHighOpacity + 1e-9);
    if (ms == ToolCallDisplay::kPulseMs) {
      EXPECT_NEAR(status.textOpacity(), 1.0, 0.02) << ms;
    }
    if (ms == 2 * ToolCallDisplay::kPulseMs) {
      EXPECT_NEAR(status.textOpacity(), 0.4, 0.02) << ms;
    }
    advance(50ms);
  }
  // Plain numbers here, so changing the opacity constants fails the test even if the pulse still
  // keeps within them.
  EXPECT_NEAR(low, 0.4, 0.02);
  EXPECT_NEAR(high, 1.0, 0.02);
}

TEST_F(ConversationViewsTest, SourcesCountTheirFilesAndCutLongNames) {
  EXPECT_EQ(InlineSourcesDisplay::label(1), "Used 1 file");
  EXPECT_EQ(InlineSourcesDisplay::label(2), "Used 2 files");
  const QString twenty(20, u'n');
  const QString twentyOne = QStringLiteral("abcdefghijklmnopqrstu");
  EXPECT_EQ(FileChip::displayName(file("a", twenty)), twenty);
  // Twenty characters are the limit. Of 21 letters the first 17 stay, and the three dots bring the
  // name back to 20.
  EXPECT_EQ(FileChip::displayName(file("a", twentyOne)), "abcdefghijklmnopq...");
  EXPECT_EQ(FileChip::displayName(file("a", "")), "Loading...");
  EXPECT_EQ(FileChip::displayName(std::nullopt), "Loading...");
  EXPECT_TRUE(FileChip::isAudioOnly(file("a", "x", {app::AVMediaType::audio})));
  EXPECT_FALSE(FileChip::isAudioOnly(file("a", "x", {app::AVMediaType::audio, app::AVMediaType::video})));
  EXPECT_FALSE(FileChip::isAudioOnly(std::nullopt));

  // The placeholder box is in the theme's colours (no white box in the dark
  // theme) and its icon stands out from it in both.
  struct Look {
    app::Theme::Brightness brightness;
    bool darkGround;
  };
  for (const Look look : {Look{app::Theme::Brightness::light, false}, Look{app::Theme::Brightness::dark, true}}) {
    SCOPED_TRACE(look.darkGround ? "dark" : "light");
    app::ThemeController::instance().setBrightness(look.brightness, false);
    for (const auto& recording : {std::optional<app::File>(file("a", "x", {app::AVMediaType::audio})), std::optional<app::File>()}) {
      FileChip chip(recording, {});
      chip.resize(chip.sizeHint());
      const QImage shot = chip.grab(QRect(0, 0, 32, 24)).toImage();
      // A pixel near the left edge stands for the box's ground; below 128 on the grey scale counts
      // as dark.
      const int ground = qGray(shot.pixel(3, 12));
      EXPECT_EQ(ground < 128, look.darkGround) << ground;
      int ink = 0;
      for (int y = 0; y < shot.height(); ++y) {
        // Counts the pixels that differ from the ground by more than 60 grey levels: on a ground
        // of 240, a pixel of 170 counts and one of 190 does not.
        for (int x = 0; x < shot.width(); ++x) ink += std::abs(qGray(shot.pixel(x, y)) - ground) > 60;
      }
      EXPECT_GT(ink, 10);
    }
  }
  // The controller is a single shared instance, so the dark theme would otherwise stay on for
  // later tests.
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);

  InlineSourcesDisplay none({}, {}, {}, {}, window());
  EXPECT_TRUE(none.isHidden());
  // Without sources the display takes no room and has no list to build.
  EXPECT_EQ(none.sizeHint(), QSize(0, 0));
  EXPECT_EQ(none.buildExpandedContent(), nullptr);
}

TEST_F(ConversationViewsTest, TheToggleGrowsTheListOpenAndChipsOpenTheirRecording) {
  std::vector<bool> expansions;
  std::vector<std::pair<QString, bool>> opened;  // id, with a record
  QHash<QString, app::File> cache{{"known", file("known", "Weekly sync")}};
  auto* display = new InlineSourcesDisplay(
      {"known", "missing"}, cache, [&](bool e) { expansions.push_back(e); },
      [&](const QString& id, const std::optional<app::File>& f) { opened.push_back({id, f.has_value()}); }, window());
  window()->layout()->addWidget(display);
  // The list is a widget of its own that the caller places; the display's click still drives its
  // height.
  QWidget* content = display->buildExpandedContent();
  window()->layout()->addWidget(content);
  drain();
  EXPECT_EQ(display->labelText(), "Used 2 files");
  EXPECT_EQ(content->height(), 0);

  QTest::mouseClick(display, Qt::LeftButton);
  advance(100ms);
  const int halfway = content->height();
  advance(100ms);
  const int open = content->height();
  EXPECT_GT(halfway, 0);
  EXPECT_GT(open, halfway);
  // Two chips, yet the open height is the gap plus a single chip's height: they sit side by side
  // in one row.
  EXPECT_EQ(open, InlineSourcesDisplay::kTopGap + FileChip(std::nullopt, {}).sizeHint().height());

  const QList<FileChip*> chips = content->findChildren<FileChip*>();
  ASSERT_EQ(chips.size(), 2);
  EXPECT_EQ(FileChip::displayName(chips[1]->file()), "Loading...");
  // Clicked in reverse order, so the recorded ids prove which chip opens what. The chip without a
  // cached file still reports its id, with no record.
  QTest::mouseClick(chips[1], Qt::LeftButton);
  QTest::mouseClick(chips[0], Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<std::pair<QString, bool>>{{"missing", false}, {"known", true}}));

  QTest::mouseClick(display, Qt::LeftButton);
  advance(200ms);
  EXPECT_EQ(content->height(), 0);
  EXPECT_EQ(expansions, (std::vector<bool>{true, false}));
}

TEST_F(ConversationViewsTest, ARenderedAnswerShowsItsStructureInBothThemes) {
  const QString answer = QString::fromUtf8(
      "# Weekly sync\n\nThe team agreed on the launch plan.Next the design is frozen [01:05](65).\n\n"
      "## Action items\n\n- **Dana**: finish the onboarding screens\n- Lee: pricing page ~~draft~~ final\n"
      "- [Design review](0a1b2c3d-0000-4abc-8def-0123456789ab@120) follow-up\n\n"
      "### Numbers\n\n| Metric | Value |\n|---|---|\n| Sign-ups | 1,204 |\n| Churn | 2.1% |\n\n"
      "```\nrelease --channel beta\n```\n\n> Keep it simple.\n\nSee https://example.test for more :tada:");
  window()->resize(768, 700);
  auto* b = bubble("assistant", answer, false);
  auto* question = bubble("user", "What did we decide about the launch?", false);
  // The question was added after the answer; it is taken out and put back at index 0 to stand
  // above it. The cast holds because SetUp installs a QVBoxLayout.
  window()->layout()->removeWidget(question);
  static_cast<QVBoxLayout*>(window()->layout())->insertWidget(0, question);
  static_cast<QVBoxLayout*>(window()->layout())->addStretch(1);
  drain();
  const QString plain = b->body()->toPlainText();
  EXPECT_TRUE(plain.contains("Weekly sync"));
  // One arrow for the time stamp and one for the citation; the bare URL gets none.
  EXPECT_EQ(plain.count(QChar(0x2197)), 2) << plain.toStdString();
  EXPECT_FALSE(plain.contains("01:05"));
  const QString dir = qEnvironmentVariable("VANTREL_AI_TEXT_SHOTS");
  // An ordinary run ends here. With a directory set, two widths in two themes give four pictures,
  // such as answer_dark_1200.png.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  for (int width : {768, 1200}) {
    for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
      app::ThemeController::instance().setBrightness(brightness, false);
      window()->setPalette(app::ThemeController::instance().palette());
      window()->setAutoFillBackground(true);
      window()->resize(width, 760);
      hover(b, true);
      // Longer than the 200 ms in which the fade test expects the row to be full, so the pictures
      // show it complete.
      advance(300ms);
      const QString theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
      window()->grab().save(QStringLiteral("%1/answer_%2_%3.png").arg(dir, theme).arg(width));
    }
  }
}

}  // namespace
