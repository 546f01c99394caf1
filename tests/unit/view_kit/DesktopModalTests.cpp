/*
 * Drives the desktop modal with synthetic mouse and key events and checks what its task resolves
 * to, when it is deleted and where its parts sit. Tests open a modal with open(), which keeps the
 * result and a guarded pointer in one shared Opened, then act on the modal or its barrier; closing
 * is checked after drain(). Timed effects move through advance(). Tests that open several modals
 * in turn close each one before the next, because open() and barrier() look theirs up among the
 * window's children.
 */
#include "ViewKitTest.h"

#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/ModalCloseDot.h"
#include "widgets/ProgressRing.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <QCoroTask>

#include <optional>

namespace viewkit {
namespace {

using app::DesktopModal;
using app::DesktopModalActionButton;
using app::DesktopModalCancelButton;
using app::DialogRoute;

// A modal opened with DesktopModal::show, and what it resolved to.
struct Opened {
  // Empty while the modal is open. Once closed it has a value, which is itself an invalid QVariant
  // for a dismissal, so "still open" and "closed with nothing" stay distinct.
  std::optional<QVariant> result;
  // Turns null when the modal is deleted, so a test can check for deletion without touching a
  // dangling pointer.
  QPointer<DesktopModal> modal;
};

class DesktopModalTest : public ViewKitTest {
 protected:
  // Opens a modal over the fixture's window without waiting for it to close. The continuation
  // shares ownership of the returned Opened, so a late result still has somewhere to land. The
  // modal must already exist when show() returns, since it is looked up right afterwards.
  std::shared_ptr<Opened> open(QWidget* content, QList<QWidget*> actions,
                               DesktopModal::ShowOptions options = {}) {
    auto opened = std::make_shared<Opened>();
    const QString title = QStringLiteral("Rename");
    DesktopModal::show(window(), title, content, actions, options).then([opened](QVariant value) {
      opened->result = value;
    });
    opened->modal = window()->findChild<DesktopModal*>();
    return opened;
  }
  static QLabel* text(const QString& s) { return new QLabel(s); }
  DialogRoute* barrier() const { return window()->findChild<DialogRoute*>(); }
  // Delivers the enter event directly to the widget, so hovering does not depend on where the real
  // pointer is.
  static void hover(QWidget* w) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(w, &enter);
  }
};

TEST_F(DesktopModalTest, EveryWayOfClosingResolvesToItsValue) {
  struct Case {
    const char* name;
    std::function<void(DesktopModal*, DialogRoute*)> close;
    // A default-built QVariant is invalid and compares equal to another invalid one, so the same
    // comparison serves both the dismissals and the 42.
    QVariant expected;  // invalid: none
  };
  const std::vector<Case> cases{
      {"Cancel without an action",
       [](DesktopModal* m, DialogRoute*) {
         QTest::mouseClick(m->findChild<DesktopModalCancelButton*>(), Qt::LeftButton);
       },
       {}},
      {"close dot", [](DesktopModal* m, DialogRoute*) { QTest::mouseClick(m->closeDot(), Qt::LeftButton); },
       {}},
      {"click on the barrier",
       [](DesktopModal*, DialogRoute* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5)); },
       {}},
      {"the caller's action",
       [](DesktopModal* m, DialogRoute*) {
         QTest::mouseClick(m->findChild<DesktopModalActionButton*>(), Qt::LeftButton);
       },
       QVariant(42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* action = new DesktopModalActionButton(QStringLiteral("Save"));
    // The callback captures the button itself, so it is set after construction, when the pointer
    // has its value.
    action->setOnPressed([action] { DialogRoute::pop(action, 42); });
    auto opened = open(text(QStringLiteral("Body")), {new DesktopModalCancelButton, action});
    ASSERT_TRUE(opened->modal);
    EXPECT_FALSE(opened->result.has_value());
    c.close(opened->modal, barrier());
    drain();
    ASSERT_TRUE(opened->result.has_value());
    EXPECT_EQ(*opened->result, c.expected);
    // Closing must also delete the modal and its barrier. The next pass relies on that, because
    // its lookups would otherwise find the old ones.
    EXPECT_FALSE(opened->modal);
    EXPECT_EQ(barrier(), nullptr);
  }
}

TEST_F(DesktopModalTest, ClicksBesideAModalThatIsNotDismissibleDoNothing) {
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  auto opened = open(text(QStringLiteral("Body")), {new DesktopModalCancelButton}, options);
  QTest::mouseClick(barrier(), Qt::LeftButton, {}, QPoint(5, 5));
  // On the card's shadow, just outside the card.
  const QRect card = opened->modal->cardRect();
  // cardRect() is in the modal's own coordinates and bottomLeft() is the last row inside the card,
  // so this lands four rows below it, still on the modal widget and not on the barrier.
  QTest::mouseClick(opened->modal, Qt::LeftButton, {}, card.bottomLeft() + QPoint(2, 4));
  drain();
  EXPECT_TRUE(opened->modal);
  EXPECT_FALSE(opened->result.has_value());
  // The close dot still works, which shows that the earlier clicks were ignored and not merely
  // late.
  QTest::mouseClick(opened->modal->closeDot(), Qt::LeftButton);
  drain();
  EXPECT_TRUE(opened->result.has_value());
}

TEST_F(DesktopModalTest, EscapeClosesLikeTheCloseDotWhichShowsItsCross) {
  struct Case {
    const char* name;
    // A factory, so that each widget is created just before the modal that shows it.
    std::function<QWidget*()> content;
    const char* focusName;  // none: the modal itself
  };
  const std::vector<Case> cases = {
      {"plain text", [] { return text(QStringLiteral("Body")); }, nullptr},
      {"a field with the focus",
       [] {
         auto* field = new QLineEdit;
         field->setObjectName(QStringLiteral("modalField"));
         return field;
       },
       "modalField"},
  };
  for (const Case& c : cases) {
    auto opened = open(c.content(), {new DesktopModalCancelButton, new DesktopModalActionButton("Save")});
    ASSERT_TRUE(opened->modal) << c.name;
    app::ModalCloseDot* dot = opened->modal->closeDot();
    EXPECT_TRUE(dot->drawsCross()) << c.name << ": a cross without hovering";
    EXPECT_EQ(dot->accessibleName(), "Close") << c.name;
    QWidget* target = opened->modal;
    // With a focused field the key goes to that child, as real typing would, so Escape has to get
    // from there to the modal.
    if (c.focusName) {
      target = opened->modal->findChild<QWidget*>(c.focusName);
      ASSERT_NE(target, nullptr) << c.name;
      target->setFocus();
    }
    QTest::keyClick(target, Qt::Key_Escape);
    drain();
    EXPECT_FALSE(opened->modal) << c.name;
    ASSERT_TRUE(opened->result.has_value()) << c.name;
    EXPECT_FALSE(opened->result->isValid()) << c.name << ": a dismissal, as the close dot";
  }

  // Busy blocks Escape only while it is set: the same key is sent before and after setBusy(false),
  // and only the second one closes the modal.
  auto busy = open(text(QStringLiteral("Working")), {});
  busy->modal->setBusy(true);
  EXPECT_FALSE(busy->modal->closeDot()->drawsCross());
  QTest::keyClick(busy->modal, Qt::Key_Escape);
  drain();
  EXPECT_TRUE(busy->modal) << "busy: Escape is inert too";
  busy->modal->setBusy(false);
  QTest::keyClick(busy->modal, Qt::Key_Escape);
  drain();
  EXPECT_FALSE(busy->modal);
}

TEST_F(DesktopModalTest, BusyModalKeepsItsCloseDotGreyAndInert) {
  auto opened = open(text(QStringLiteral("Working")), {});
  app::ModalCloseDot* dot = opened->modal->closeDot();
  // The hover is kept through the busy phase below, so it is the busy state, not a leaving
  // pointer, that hides the cross and turns the dot grey.
  hover(dot);
  advance(100ms);
  EXPECT_TRUE(dot->showsCross());
  EXPECT_EQ(dot->shownColor(), QColor("#FF5F57"));

  opened->modal->setBusy(true);
  advance(100ms);
  EXPECT_FALSE(dot->showsCross());
  EXPECT_EQ(dot->shownColor(), QColor("#D4D4D4"));
  QTest::mouseClick(dot, Qt::LeftButton);
  drain();
  EXPECT_TRUE(opened->modal);

  opened->modal->setBusy(false);
  // The same click on the same dot now closes the modal, so busy was the only thing holding it
  // open.
  QTest::mouseClick(dot, Qt::LeftButton);
  drain();
  EXPECT_FALSE(opened->modal);
}

TEST_F(DesktopModalTest, ActionsSitRightAlignedWith12PointGaps) {
  // One action checks just the right edge; three also run the gap loop, for the pairs 0-1 and 1-2.
  for (int n : {1, 3}) {
    SCOPED_TRACE(n);
    QList<QWidget*> actions;
    for (int i = 0; i < n; ++i) actions << new DesktopModalActionButton(QStringLiteral("A%1").arg(i), [] {});
    auto opened = open(text(QStringLiteral("Body")), actions);
    const QRect card = opened->modal->cardRect();
    EXPECT_EQ(card.width(), 380);
    const auto edge = [&](QWidget* w) { return w->mapTo(opened->modal, QPoint(0, 0)).x(); };
    // QRect::right() is the last column inside, so adding 1 gives the outer edge. For a card
    // starting at x = 10 and 380 wide, right() is 389 and the last action must end at 390 - 20 =
    // 370.
    EXPECT_EQ(edge(actions.last()) + actions.last()->width(), card.right() + 1 - 20);
    for (int i = 1; i < n; ++i) {
      EXPECT_EQ(edge(actions[i]) - (edge(actions[i - 1]) + actions[i - 1]->width()), 12);
    }
    // Title bar and body sit inside the card.
    EXPECT_TRUE(card.contains(opened->modal->body()->geometry()));
    // The modal must be gone before the next pass, or open() could pick up this one again.
    QTest::mouseClick(opened->modal->closeDot(), Qt::LeftButton);
    drain();
  }
}

TEST_F(DesktopModalTest, TallBodyScrollsWhileTitleAndActionsStay) {
  auto* tall = new QWidget;
  // Far taller than the card may become, so the body has to scroll instead of stretching the card.
  tall->setMinimumHeight(2000);
  auto* cancel = new DesktopModalCancelButton;
  auto opened = open(tall, {cancel});
  drain();
  DesktopModal* modal = opened->modal;
  const QRect card = modal->cardRect();
  EXPECT_EQ(card.height(), 480);  // 80 % of 600
  const QPoint centre = modal->mapTo(window(), card.center());
  // The tolerance of 1 covers integer rounding: the center() of a 380 wide rectangle is its left
  // plus 189, not 190.
  EXPECT_NEAR(centre.x(), window()->width() / 2, 1);
  EXPECT_NEAR(centre.y(), window()->height() / 2, 1);
  EXPECT_TRUE(modal->body()->verticalScrollBar()->isVisible());
  EXPECT_GT(modal->body()->verticalScrollBar()->maximum(), 0);
  const QRect cancelRect(cancel->mapTo(modal, QPoint(0, 0)), cancel->size());
  EXPECT_TRUE(card.contains(cancelRect));
  // Both bottoms are inclusive, hence the + 1 on each side; the button ends 20 above the card's
  // outer edge.
  EXPECT_EQ(cancelRect.bottom() + 1, card.bottom() + 1 - 20);
  // A 12 high dot centred in a 48 high strip starts (48 - 12) / 2 = 18 below the card's top, even
  // though the body is scrollable.
  EXPECT_EQ(modal->closeDot()->mapTo(modal, QPoint(0, 0)).y(), card.top() + (48 - 12) / 2);
}

TEST_F(DesktopModalTest, ActionButtonStates) {
  // Built without a callback, which is what makes it dimmed and deaf to taps; setEnabled() is not
  // involved.
  auto* dimmed = new DesktopModalActionButton(QStringLiteral("Save"));
  int presses = 0;
  // Has a callback just like the live button, so the zero presses after its click come from the
  // loading state alone. Both buttons share the counter.
  auto* loading = new DesktopModalActionButton(QStringLiteral("Save"), [&] { ++presses; });
  loading->setLoading(true);
  auto* live = new DesktopModalActionButton(QStringLiteral("Save"), [&] { ++presses; });
  auto opened = open(text(QStringLiteral("Body")), {dimmed, loading, live});

  EXPECT_FALSE(dimmed->acceptsTaps());
  EXPECT_NEAR(dimmed->fillColor().alphaF(), 0.5, 0.01);
  EXPECT_NEAR(dimmed->labelColor().alphaF(), 0.6, 0.01);
  QTest::mouseClick(dimmed, Qt::LeftButton);

  EXPECT_EQ(loading->size(), QSize(120, 32));
  EXPECT_NEAR(loading->fillColor().alphaF(), 0.6, 0.01);
  EXPECT_TRUE(loading->findChild<app::ProgressRing*>()->isVisible());
  QTest::mouseClick(loading, Qt::LeftButton);
  EXPECT_EQ(presses, 0);

  EXPECT_EQ(live->height(), 32);
  EXPECT_FALSE(live->findChild<app::ProgressRing*>()->isVisible());
  QTest::mouseClick(live, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(opened->modal);  // an action closes only when it pops

  // Added after the modal is on screen, so it is parented by hand and needs show(): Qt does not
  // show a child added to a visible parent by itself.
  auto* cancel = new DesktopModalCancelButton([&] { ++presses; });
  cancel->setEnabled(false);
  cancel->setParent(opened->modal->actionsRow());
  cancel->show();
  QTest::mouseClick(cancel, Qt::LeftButton);
  // Still the 1 from the live button: a disabled cancel adds nothing. Enabled again, it raises the
  // count to 2.
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  cancel->setEnabled(true);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(presses, 2);
  EXPECT_TRUE(opened->modal);  // its own action instead of closing
}

TEST_F(DesktopModalTest, TextFieldTakesFocusLimitsLengthAndReportsEdits) {
  auto* field = new app::DesktopModalTextField(QStringLiteral("Folder name"));
  field->setMaxLength(5);
  std::vector<QString> edits;
  QString submitted;
  field->setOnChanged([&](const QString& t) { edits.push_back(t); });
  field->setOnSubmitted([&](const QString& t) { submitted = t; });
  auto opened = open(field, {new DesktopModalCancelButton});
  drain();
  // The test never asks for focus, so opening the modal must have put it in the field.
  // focusWidget() also answers when the window itself is not active.
  EXPECT_EQ(window()->focusWidget(), field->lineEdit());
  EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Folder name"));

  QTest::keyClicks(field->lineEdit(), QStringLiteral("abcdefg"));
  EXPECT_EQ(field->text(), QStringLiteral("abcde"));
  // Seven keys but five reports: the two keys past the limit change nothing and so call nothing.
  EXPECT_EQ(edits.size(), 5u);
  EXPECT_EQ(edits.back(), QStringLiteral("abcde"));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(submitted, QStringLiteral("abcde"));
  EXPECT_TRUE(opened->modal);  // the modal binds no keys of its own

  auto* error = field->findChild<QLabel*>(QStringLiteral("modalTextFieldError"));
  EXPECT_FALSE(error->isVisible());
  // Taken before the error is set, as the baseline for the growth check; the new layout is read
  // after drain().
  const int heightBefore = opened->modal->cardRect().height();
  field->setErrorText(QStringLiteral("Too long"));
  drain();
  EXPECT_TRUE(error->isVisible());
  // bottom() is the last row inside, so the extra - 1 counts the free rows between. A box ending
  // at row 31 with the label starting at 40 gives 40 - 31 - 1 = 8.
  EXPECT_EQ(error->geometry().top() - field->lineEdit()->parentWidget()->geometry().bottom() - 1, 8);
  EXPECT_GT(opened->modal->cardRect().height(), heightBefore);  // the card grows to show it
}

}  // namespace
}  // namespace viewkit
