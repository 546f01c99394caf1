/*
 * Checks the layout rules and timed behaviour of the content area below the video, the floating
 * pill with its search field and actions, the text styles and the loading spinner. Rules that are
 * pure functions of their inputs run through tables, with SCOPED_TRACE naming the failing row. The
 * widget tests put a widget in the fixture's window, pass Props, then step time with advance() and
 * look at the state around a deadline. Pill tests share one controller and one list of reported
 * search texts, so what a step expects depends on the taps and keys before it.
 */
#include "ViewKitTest.h"

#include "features/detail/ContentAreaWidget.h"
#include "features/detail/ContentSkeleton.h"
#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/MacStyles.h"
#include "widgets/detail_kit/PillActionButton.h"
#include "widgets/detail_kit/TextController.h"
#include "widgets/ProgressRing.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using app::ContentAreaWidget;
using app::FloatingActionPill;
using namespace std::chrono_literals;

namespace {

// The expected tops follow two sums. An expanded player gives the video height, plus the inset
// when not on the desktop (300 + 20 = 320). A collapsed player or an audio recording gives 72 plus
// the inset (72 + 20 = 92), and here the inset counts on the desktop too.
TEST(ContentArea, TopByFlags) {
  struct Case {
    const char* name;
    ContentAreaWidget::Props props;
    qreal top;
  };
  const std::vector<Case> cases{
      {"expanded video, desktop", {.desktopLayout = true, .topInset = 20, .videoHeight = 300}, 300},
      {"expanded video, route", {.desktopLayout = false, .topInset = 20, .videoHeight = 300}, 320},
      {"collapsed", {.desktopLayout = true, .topInset = 20, .videoHeight = 300, .playerCollapsed = true}, 92},
      {"audio", {.audioRecording = true, .desktopLayout = false, .topInset = 20, .videoHeight = 300}, 92},
      {"full screen keeps the video height", {.desktopLayout = true, .videoHeight = 300, .playerFullScreen = true}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(ContentAreaWidget::topFor(c.props), c.top);
  }
}

class ContentAreaMoves : public viewkit::ViewKitTest {};

TEST_F(ContentAreaMoves, OnlyAFlagChangeAnimatesTheMove) {
  auto* area = new ContentAreaWidget(window());
  ContentAreaWidget::Props props{.desktopLayout = true, .videoHeight = 300};
  area->setProps(props);
  EXPECT_EQ(area->geometry(), QRect(0, 300, 800, 300));
  props.videoHeight = 350;  // a new height alone moves at once
  area->setProps(props);
  EXPECT_FALSE(area->isMoving());
  EXPECT_EQ(area->y(), 350);

  props.playerCollapsed = true;
  area->setProps(props);
  EXPECT_TRUE(area->isMoving());
  // Halfway through the move from 350 to 72 both bounds are strict, so a jump to either end would
  // fail; at 300 ms the move must be over.
  advance(150ms);
  EXPECT_LT(area->y(), 350);
  EXPECT_GT(area->y(), 72);
  advance(150ms);
  EXPECT_FALSE(area->isMoving());
  EXPECT_EQ(area->y(), 72);
  area->setProps(props);  // the same flags again: nothing moves
  EXPECT_FALSE(area->isMoving());

  // A resize of the window reaches the area without new props: it keeps its top of 72 and takes
  // the rest of the height, 700 - 72 = 628.
  window()->resize(900, 700);
  drain();
  EXPECT_EQ(area->geometry(), QRect(0, 72, 900, 628));
}

TEST_F(ContentAreaMoves, VerticalDragsInsideAreReportedAndTheContentKeepsItsClicks) {
  auto* area = new ContentAreaWidget(window());
  auto* button = new QPushButton("Inside");
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  area->setContent(button);
  std::vector<qreal> moves;
  int ends = 0;
  area->setProps({.onDragUpdate = [&](qreal dy) { moves.push_back(dy); }, .onDragEnd = [&] { ++ends; },
                  .desktopLayout = true, .videoHeight = 100});
  area->show();
  drain();
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(moves.empty());
  // Drags are reported as steps from the last position, not as totals: moves to +10 and then +25
  // give 10 and 15. The one pixel sideways adds nothing, and the release gives a single end.
  const QPoint start = button->rect().center();
  QTest::mousePress(button, Qt::LeftButton, {}, start);
  QTest::mouseMove(button, start + QPoint(0, 10));
  QTest::mouseMove(button, start + QPoint(1, 25));
  QTest::mouseRelease(button, Qt::LeftButton, {}, start + QPoint(1, 25));
  EXPECT_EQ(moves, (std::vector<qreal>{10, 15}));
  EXPECT_EQ(ends, 1);
}

class Pill : public viewkit::ViewKitTest {
 protected:
  // Replaces any onSearchChanged in the given props with one that records into changes. Props
  // given later through setProps bypass this, so they have to carry the callback themselves.
  FloatingActionPill* make(FloatingActionPill::Props props) {
    props.onSearchChanged = [this](const QString& t) { changes << t; };
    auto* pill = new FloatingActionPill(std::move(props), window());
    pill->show();
    return pill;
  }
  app::TextController controller;
  QStringList changes;
};

TEST_F(Pill, WhichPillShows) {
  using Form = FloatingActionPill::Form;
  struct Case {
    bool search, controller;
    int actions;
    Form form;
  };
  // Without actions, the search form needs both the flag and a controller. With actions, the two
  // together give combined, and either one alone falls back to plain actions.
  const std::vector<Case> cases{
      {false, false, 0, Form::none},    {false, false, 1, Form::actions}, {false, false, 2, Form::actions},
      {false, true, 0, Form::none},     {false, true, 2, Form::actions},  {true, false, 0, Form::none},
      {true, false, 1, Form::actions},  {true, true, 0, Form::search},    {true, true, 1, Form::combined},
      {true, true, 2, Form::combined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.search << c.controller << c.actions);
    EXPECT_EQ(FloatingActionPill::formFor(c.search, c.controller, c.actions), c.form);
  }
  // Search enabled without a controller and without actions is Form::none, and such a pill stays
  // hidden even though make() calls show().
  FloatingActionPill* nothing = make({.searchEnabled = true});
  EXPECT_FALSE(nothing->isVisible());
}

TEST_F(Pill, OpeningFocusesAfter150MsAndClosingSendsOneEmptyChange) {
  FloatingActionPill* pill = make({.searchEnabled = true, .searchController = &controller});
  const int closedWidth = pill->width();
  pill->tapToggle();
  EXPECT_TRUE(pill->isSearchOpen());
  advance(149ms);
  EXPECT_FALSE(pill->searchField()->hasFocus());
  advance(1ms);
  EXPECT_TRUE(pill->searchField()->hasFocus());
  advance(200ms);
  EXPECT_GT(pill->width(), closedWidth);
  QTest::keyClicks(pill->searchField(), "ab");
  EXPECT_EQ(changes, (QStringList{"a", "ab"}));
  EXPECT_EQ(controller.text(), "ab");
  // Closing clears the controller's text and reports the empty text immediately, while the width
  // is given 300 ms to return to its closed value.
  pill->tapToggle();
  EXPECT_FALSE(pill->isSearchOpen());
  EXPECT_EQ(changes, (QStringList{"a", "ab", ""}));
  EXPECT_EQ(controller.text(), "");
  advance(300ms);
  EXPECT_EQ(pill->width(), closedWidth);

  changes.clear();
  pill->tapToggle();
  advance(400ms);
  pill->tapToggle();  // closing an empty search still says so, once
  EXPECT_EQ(changes, QStringList{""});
}

TEST_F(Pill, CombinedPillClosesOnceForADoubleTapAndIgnoresTapsFor350Ms) {
  FloatingActionPill* pill = make({.searchEnabled = true, .searchController = &controller,
                                   .actions = {app::PillAction{app::Glyph::copy, [] {}}}});
  pill->tapToggle();
  advance(400ms);
  // The first of these taps closes the search and starts the 350 ms lock; the second falls inside
  // it, so it neither reopens the search nor reports a second empty text. Counted from the close,
  // the tap at 349 ms is dropped and the one at 350 ms opens, so a dropped tap does not restart
  // the lock.
  pill->tapToggle();
  pill->tapToggle();  // the double tap's second half
  EXPECT_FALSE(pill->isSearchOpen());
  EXPECT_EQ(changes, QStringList{""});
  advance(349ms);
  pill->tapToggle();
  EXPECT_FALSE(pill->isSearchOpen()) << "within 350 ms of the close";
  advance(1ms);
  pill->tapToggle();
  EXPECT_TRUE(pill->isSearchOpen());
}

TEST_F(Pill, LoadingActionsIgnoreTapsAndQueriesOpenTheSearch) {
  int taps = 0;
  // The last field marks the action as loading: the first button shows its progress ring and
  // swallows the click, while the second runs its callback.
  FloatingActionPill* actions = make({.actions = {app::PillAction{app::Glyph::copy, [&] { ++taps; }, 1.0, true},
                                                  app::PillAction{app::Glyph::download, [&] { ++taps; }, 0.5, false}}});
  ASSERT_EQ(actions->actionButtons().size(), 2);
  QTest::mouseClick(actions->actionButtons()[0], Qt::LeftButton);
  EXPECT_EQ(taps, 0);
  EXPECT_TRUE(actions->actionButtons()[0]->findChild<app::ProgressRing*>()->isVisible());
  QTest::mouseClick(actions->actionButtons()[1], Qt::LeftButton);
  EXPECT_EQ(taps, 1);

  FloatingActionPill* given = make({.searchEnabled = true, .searchController = &controller, .query = "kept"});
  EXPECT_TRUE(given->isSearchOpen());
  EXPECT_DOUBLE_EQ(given->openProgress(), 1.0) << "a query at creation opens at full width at once";
  EXPECT_EQ(given->searchField()->text(), "kept");

  FloatingActionPill* later = make({.searchEnabled = true, .searchController = &controller});
  later->setProps({.searchEnabled = true, .searchController = &controller, .query = "late",
                   .onSearchChanged = [this](const QString& t) { changes << t; }});
  EXPECT_TRUE(later->isSearchOpen());
  EXPECT_LT(later->openProgress(), 1.0) << "a later query opens animated";
  advance(300ms);
  EXPECT_DOUBLE_EQ(later->openProgress(), 1.0);
  later->setProps({.searchEnabled = true, .searchController = &controller, .query = "",
                   .onSearchChanged = [this](const QString& t) { changes << t; }});
  EXPECT_TRUE(later->isSearchOpen()) << "an emptied query does not close";
}

TEST(MacStyles, NineStylesOnTheSystemFamilies) {
  struct Case {
    const char* name;
    app::Theme::TextStyle style;
    int size;
    QFont::Weight weight;
    qreal lineHeight;
    qreal letterSpacing;
  };
  const std::vector<Case> cases{
      {"chatUserMessage", app::MacStyles::chatUserMessage(), 14, QFont::Normal, 1.4, 0},
      {"chatAIMessage", app::MacStyles::chatAIMessage(), 14, QFont::Normal, 1.4, 0},
      {"transcriptBody", app::MacStyles::transcriptBody(), 14, QFont::Normal, 1.5, 0},
      {"speakerName", app::MacStyles::speakerName(), 12, QFont::DemiBold, 0, 0.1},
      {"inputHint", app::MacStyles::inputHint(), 14, QFont::Normal, 0, 0},
      {"inputText", app::MacStyles::inputText(), 14, QFont::Normal, 1.4, 0},
      {"sectionHeader", app::MacStyles::sectionHeader(), 20, QFont::DemiBold, 0, -0.4},
      {"chapterTitle", app::MacStyles::chapterTitle(), 14, QFont::Medium, 1.4, 0},
      {"chapterNote", app::MacStyles::chapterNote(), 14, QFont::Normal, 1.5, 0},
  };
  // The test machine has none of the system families: the fallback at the end of the list is used.
  ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.pixelSize, c.size);
    EXPECT_EQ(c.style.weight, c.weight);
    EXPECT_DOUBLE_EQ(c.style.lineHeight, c.lineHeight);
    EXPECT_DOUBLE_EQ(c.style.letterSpacing, c.letterSpacing);
    // The name is wrapped in std::string because == on two const char pointers would compare
    // addresses. Of these styles, inputHint is the one that carries its own colour; the rest leave
    // it invalid.
    EXPECT_EQ(c.style.color.isValid(), std::string(c.name) == "inputHint");
    // QFontInfo tells which font was really matched, while the style's family list holds what was
    // asked for. That is why the family here is the fallback and the first entries checked below
    // are the system names.
    const QFontInfo info(c.style.font());
    EXPECT_EQ(info.family(), "DejaVu Sans");
    EXPECT_EQ(info.pixelSize(), c.size);
  }
  EXPECT_EQ(app::MacStyles::sectionHeader().families.first(), ".SF Pro Display");
  EXPECT_EQ(app::MacStyles::transcriptBody().families.first(), ".SF Pro Text");
  EXPECT_EQ(app::MacStyles::inputHint().color, QColor(0x98, 0x98, 0x9F));
}

class Skeleton : public viewkit::ViewKitTest {};

TEST_F(Skeleton, IsACentredSpinner) {
  auto* skeleton = new app::ContentSkeleton(window());
  skeleton->resize(400, 300);
  skeleton->show();
  drain();
  auto* ring = skeleton->findChild<app::ProgressRing*>();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->geometry().center(), skeleton->rect().center());
}

}  // namespace
