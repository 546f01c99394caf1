/*
 * Checks the toast's life from showToast() to removal: its timeline, dismissal by tap or swipe,
 * action handling, icon choice and placement. Each toast is a child of the window named after its
 * message, which is how the tests find it. advance() moves time to the exact millisecond at which
 * a phase should change. The captured log lines show steps that leave no trace in the widgets,
 * such as a removal that finds the toast already gone.
 */
#include "ViewKitTest.h"

#include "widgets/CustomToast.h"
#include "widgets/ShowToast.h"
#include "widgets/ToastOverlay.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

namespace viewkit {
namespace {

using app::ToastOverlay;
using Phase = app::ToastOverlay::Phase;

const QString kLogger = QStringLiteral("CustomToast");

class ToastTest : public ViewKitTest {
 protected:
  // The QPointer becomes null when the toast is destroyed, so tests can watch for its removal
  // without touching a dangling pointer. With two toasts of the same message this finds just one
  // of them; toasts() lists both.
  QPointer<ToastOverlay> toast(const QString& message) const {
    return window()->findChild<ToastOverlay*>(QStringLiteral("toast-") + message);
  }
  QList<ToastOverlay*> toasts() const { return window()->findChildren<ToastOverlay*>(); }

  // Drags upward on the card by `fraction` of its height.
  static void swipeUp(ToastOverlay* entry, qreal fraction) {
    const QRect card = entry->card()->cardRect();
    const QPoint start = card.center();
    // int() truncates, so one pixel is added to make sure the drag covers at least the fraction.
    // On a card 40 high, 0.25 gives 10 + 1 = 11 pixels.
    const QPoint end = start - QPoint(0, int(card.height() * fraction) + 1);
    QTest::mousePress(entry, Qt::LeftButton, {}, start);
    QTest::mouseMove(entry, end);
    QTest::mouseRelease(entry, Qt::LeftButton, {}, end);
  }
};

// With the default life of 2500 ms the toast enters until 300, rests until 1875, slides out until
// 2175 and is removed at 2500. Phase changes are checked on both sides of the boundary where the
// exact millisecond matters.
TEST_F(ToastTest, DefaultTimelineSlidesInOutAndIsRemoved) {
  app::showToast(window(), QStringLiteral("Saved"));
  QPointer<ToastOverlay> entry = toast(QStringLiteral("Saved"));
  ASSERT_TRUE(entry);
  const QRect rest = entry->restingGeometry();
  EXPECT_EQ(entry->phase(), Phase::entering);
  EXPECT_DOUBLE_EQ(entry->visibility(), 0.0);
  EXPECT_LT(entry->y(), rest.y());  // one card height up

  advance(150ms);
  EXPECT_EQ(entry->phase(), Phase::entering);
  EXPECT_GT(entry->visibility(), 0.5);  // ease-out: more than half way at half time
  EXPECT_LT(entry->visibility(), 1.0);

  advance(150ms);  // 300 ms
  EXPECT_EQ(entry->phase(), Phase::shown);
  EXPECT_EQ(entry->geometry(), rest);
  // Top centre: 8 pt below the top, centred across the window.
  EXPECT_EQ(entry->mapToParent(entry->card()->cardRect().topLeft()).y(), 8);
  EXPECT_NEAR(entry->mapToParent(entry->card()->cardRect().center()).x(), window()->width() / 2, 1);

  // 300 + 1574 = 1874 ms, one millisecond before the slide-out is due.
  advance(1574ms);  // 1874 ms
  EXPECT_EQ(entry->phase(), Phase::shown);
  advance(1ms);  // 1875 ms: slide-out starts
  EXPECT_EQ(entry->phase(), Phase::leaving);
  advance(300ms);  // 2175 ms
  EXPECT_DOUBLE_EQ(entry->visibility(), 0.0);
  // Between the end of the slide-out and the removal the toast is fully hidden but still in place.
  EXPECT_TRUE(entry->isMounted());
  advance(324ms);  // 2499 ms
  ASSERT_TRUE(entry);
  advance(1ms);  // 2500 ms
  EXPECT_FALSE(entry);

  const std::vector<QString> expected{
      QStringLiteral("🔔 Showing toast: \"Saved\" (isError: false)"),
      QStringLiteral("🎭 Using Overlay for toast"),
      QStringLiteral("➕ Inserting toast overlay"),
      QStringLiteral("🎨 Building toast overlay"),
      QStringLiteral("⏲️ Setting up auto-dismiss timer for 2500ms"),
      QStringLiteral("🗑️ Removing toast overlay"),
  };
  // Compares the whole list, so an extra, missing or reordered log line fails as well.
  EXPECT_EQ(messages(kLogger), expected);
}

// The slide-out starts at three quarters of the life: 1875 of 2500 ms by default, and 3000 of 4000
// ms here.
TEST_F(ToastTest, LongerLifeMovesTheSlideOut) {
  app::ToastOptions options;
  options.durationMs = 4000;
  app::showToast(window(), QStringLiteral("Long"), options);
  QPointer<ToastOverlay> entry = toast(QStringLiteral("Long"));
  advance(2999ms);
  EXPECT_EQ(entry->phase(), Phase::shown);
  advance(1ms);
  EXPECT_EQ(entry->phase(), Phase::leaving);
  advance(999ms);
  EXPECT_TRUE(entry);
  advance(1ms);
  EXPECT_FALSE(entry);
}

// A toast with an action has no timeout. The tap must take it down first and run the action
// second, so that the action never sees its own toast still mounted.
TEST_F(ToastTest, ActionToastStaysUntilTappedAndLeavesBeforeTheActionRuns) {
  struct Case {
    const char* name;
    QString label;
    bool tapLabel;
  };
  const std::vector<Case> cases{
      {"tap on the label", QStringLiteral("Undo"), true},
      {"tap on the card", QStringLiteral("Undo"), false},
      {"no label: tap on the card", QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString message = QStringLiteral("Deleted ") + QString::fromLatin1(c.name);
    // Declared before the callback that captures it and filled in after showToast() returns, which
    // works because the action runs only on a later tap.
    QPointer<ToastOverlay> entry;
    int runs = 0;
    // Starts as true, so the false expected below can only have been written by the callback.
    bool mountedWhenRun = true;
    app::ToastOptions options;
    options.actionLabel = c.label;
    options.onActionPressed = [&] {
      ++runs;
      mountedWhenRun = entry && entry->isMounted();
    };
    app::showToast(window(), message, options);
    entry = toast(message);
    ASSERT_TRUE(entry);
    auto* label = entry->findChild<QAbstractButton*>(QStringLiteral("toastAction"));
    // The label button exists exactly when a label was given; without one, the card itself is the
    // tap target.
    EXPECT_EQ(label != nullptr, !c.label.isEmpty());

    // Four times the default life, enough to show that no dismissal timer is running.
    advance(10s);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->phase(), Phase::shown);

    if (c.tapLabel) {
      QTest::mouseClick(label, Qt::LeftButton);
    } else {
      // Aims 10 pixels inside the card's top left corner and sends the click to the toast, not to
      // the label button.
      QTest::mouseClick(entry, Qt::LeftButton, {}, entry->card()->cardRect().topLeft() + QPoint(10, 10));
    }
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(mountedWhenRun);
    // The toast is already unmounted when the action runs, but the object itself is expected to be
    // gone only after pending work has been handled.
    drain();
    EXPECT_FALSE(entry);
  }
  // Each toast must be removed once; a second attempt would have logged this warning.
  EXPECT_EQ(count(kLogger, QStringLiteral("⚠️ Attempted to remove unmounted overlay entry")), 0);
}

TEST_F(ToastTest, LabelWithoutActionIsNotDrawnAndTheToastTimesOut) {
  app::ToastOptions options;
  // A label alone does not make an action toast. Without a callback, the toast keeps the ordinary
  // 2500 ms life.
  options.actionLabel = QStringLiteral("Undo");
  app::showToast(window(), QStringLiteral("Moved"), options);
  QPointer<ToastOverlay> entry = toast(QStringLiteral("Moved"));
  EXPECT_EQ(entry->findChild<QAbstractButton*>(QStringLiteral("toastAction")), nullptr);
  QTest::mouseClick(entry, Qt::LeftButton, {}, entry->card()->cardRect().center());
  EXPECT_TRUE(entry);  // taps do nothing without an action
  advance(2500ms);
  EXPECT_FALSE(entry);
}

TEST_F(ToastTest, SwipeUpDismissesAndTheLaterRemovalFindsItGone) {
  app::showToast(window(), QStringLiteral("Swiped"));
  QPointer<ToastOverlay> entry = toast(QStringLiteral("Swiped"));
  // Finishes the slide-in, so that the swipes start from a resting card.
  advance(300ms);

  // The dismissal threshold lies between this swipe and the next: a tenth of the height leaves the
  // toast resting, a quarter sends it away.
  swipeUp(entry, 0.1);  // not far enough
  EXPECT_EQ(entry->phase(), Phase::shown);
  EXPECT_FALSE(entry->isDismissing());

  swipeUp(entry, 0.25);
  EXPECT_TRUE(entry->isDismissing());
  EXPECT_EQ(entry->phase(), Phase::leaving);
  // If this swipe restarted the slide-out, the toast would outlive the 300 ms counted from the
  // first one.
  swipeUp(entry, 0.25);  // a second swipe starts nothing new
  advance(299ms);
  EXPECT_TRUE(entry);
  advance(1ms);
  EXPECT_FALSE(entry);
  EXPECT_EQ(count(kLogger, QStringLiteral("🗑️ Removing toast overlay")), 1);

  // 300 + 300 + 1900 = 2500 ms. The timer set at the start still fires after the swipe, finds the
  // toast unmounted, and logs a warning instead of removing it twice.
  advance(1900ms);  // 2500 ms: the toast's own removal
  EXPECT_EQ(count(kLogger, QStringLiteral("⚠️ Attempted to remove unmounted overlay entry")), 1);
  EXPECT_EQ(count(kLogger, QStringLiteral("🗑️ Removing toast overlay")), 1);
}

TEST_F(ToastTest, TwoToastsShareThePlaceAndLeaveOnTheirOwnTimelines) {
  app::showToast(window(), QStringLiteral("Same"));
  advance(100ms);
  app::showToast(window(), QStringLiteral("Same"));
  const QList<ToastOverlay*> both = toasts();
  // Asserted because the next lines index the list. findChildren follows child order, so the first
  // entry is the older toast.
  ASSERT_EQ(both.size(), 2);
  QPointer<ToastOverlay> older = both[0];
  QPointer<ToastOverlay> newer = both[1];
  EXPECT_EQ(older->restingGeometry(), newer->restingGeometry());
  // The newer is drawn over the older.
  EXPECT_GT(window()->children().indexOf(newer), window()->children().indexOf(older));
  // The older toast reaches 100 + 2400 = 2500 ms here, while the newer is at 2400 and needs
  // another 100.
  advance(2400ms);
  EXPECT_FALSE(older);
  EXPECT_TRUE(newer);
  advance(100ms);
  EXPECT_FALSE(newer);
}

TEST_F(ToastTest, EveryToastHasAnIconInTheColourOfItsKind) {
  using app::Glyph;
  struct Case {
    const char* name;
    std::optional<Glyph> given;
    bool isError;
    QColor iconColor;
    Glyph shown;
    QColor colour;
  };
  // With no icon given, isError picks the default glyph. Some given glyphs are swapped for a
  // counterpart, such as checkCircleSolid for checkCircle, while folder passes through unchanged.
  // An unset iconColor is an invalid QColor, which leaves the colour to the kind of toast.
  const std::vector<Case> cases{
      {"success default", std::nullopt, false, {}, Glyph::checkCircle, QColor("#25D366")},
      {"error default", std::nullopt, true, {}, Glyph::errorOutline, QColor("#F15C6D")},
      {"solid check", Glyph::checkCircleSolid, false, {}, Glyph::checkCircle, QColor("#25D366")},
      {"thick cross", Glyph::crossCircleThick, true, {}, Glyph::cancelOutline, QColor("#F15C6D")},
      {"wifi slash", Glyph::wifiSlash, true, {}, Glyph::wifiOff, QColor("#F15C6D")},
      {"other icon, own colour", Glyph::folder, false, QColor("#123456"), Glyph::folder,
       QColor("#123456")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::toastGlyph(c.given, c.isError), c.shown);
    app::ToastOptions options;
    options.icon = c.given;
    options.isError = c.isError;
    options.iconColor = c.iconColor;
    const QString message = QString::fromLatin1(c.name);
    // Time does not advance in this loop, so earlier toasts stay up; the distinct case names keep
    // each lookup on its own toast.
    app::showToast(window(), message, options);
    ToastOverlay* entry = toast(message);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->card()->content().icon, c.shown);
    EXPECT_EQ(entry->card()->glyphColor(), c.colour);
  }
}

TEST_F(ToastTest, LongMessageWrapsInsideACardOfAtMost85PercentOfTheWindow) {
  const QString message = QStringLiteral("word ").repeated(60).trimmed();
  app::showToast(window(), message);
  ToastOverlay* entry = toast(message);
  advance(300ms);
  const QRect card = entry->card()->cardRect();
  EXPECT_LE(card.width(), int(window()->width() * 0.85));
  auto* label = entry->findChild<QLabel*>(QStringLiteral("toastMessage"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(card.contains(label->geometry()));
  // A label shorter than heightForWidth() would cut off its last lines, so this proves that the
  // whole message fits.
  EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  EXPECT_GT(label->height(), 2 * label->fontMetrics().height());  // wrapped onto lines

  // A short one hugs its text.
  app::showToast(window(), QStringLiteral("Hi"));
  EXPECT_LT(toast(QStringLiteral("Hi"))->card()->cardRect().width(), 150);
}

TEST_F(ToastTest, RestsBelowTheMenuBarOfTheWindow) {
  auto* bar = new QMenuBar(window());
  bar->addMenu(QStringLiteral("File"));
  // The bar's height is fixed at 30, so the expected top of the card is the usual 8 below it, at
  // 38.
  bar->setGeometry(0, 0, window()->width(), 30);
  bar->show();
  app::showToast(window(), QStringLiteral("Below"));
  ToastOverlay* entry = toast(QStringLiteral("Below"));
  ASSERT_NE(entry, nullptr);
  advance(300ms);
  EXPECT_EQ(entry->mapToParent(entry->card()->cardRect().topLeft()).y(), 30 + 8);
}

TEST_F(ToastTest, WithoutAWindowNothingIsShown) {
  window()->hide();
  // With a null parent and no active window, showToast() has nowhere to place the toast. It must
  // log that and return without creating one.
  QApplication::setActiveWindow(nullptr);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  app::showToast(nullptr, QStringLiteral("Nowhere"));
  EXPECT_TRUE(toasts().isEmpty());
  EXPECT_EQ(count(kLogger, QStringLiteral("❌ No Overlay found - toast will not be shown")), 1);
}

}  // namespace
}  // namespace viewkit
