/*
 * Checks the editable title, the buttons of the video toolbar and the floating controls. The
 * fixture plays the owner: its callbacks record renames and flip chatOpen, and the toolbar gets
 * the new state when setProps() is called again. A rename is a coroutine that returns the accepted
 * text, or no value when failNext is set, which counts as a failure. Edits go through a click on
 * the label, a change of the field and then a loss of focus or Return.
 */
#include "ViewKitTest.h"

#include "features/detail/EditableTitle.h"
#include "features/detail/FloatingControlButton.h"
#include "features/detail/MacOsFloatingControls.h"
#include "features/detail/MacOsVideoToolbar.h"
#include "widgets/CustomToast.h"
#include "widgets/ToastOverlay.h"
#include "widgets/IconButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using app::EditableTitle;
using app::MacOsVideoToolbar;

namespace {

class ToolbarTitle : public viewkit::ViewKitTest {
 protected:
  void SetUp() override {
    ViewKitTest::SetUp();
    toolbar = new MacOsVideoToolbar(window());
    toolbar->resize(700, 52);
    setProps("Weekly sync");
    toolbar->show();
  }
  void setProps(const QString& title) {
    MacOsVideoToolbar::Props props;
    props.title = title;
    props.chatOpen = chatOpen;
    props.onToggleChat = [this] { chatOpen = !chatOpen; };
    props.onTitleChanged = [this](QString text) -> QCoro::Task<std::optional<QString>> {
      // The text is recorded before the outcome is decided, so a refused rename shows up in sent
      // as well.
      sent << text;
      if (failNext) co_return std::nullopt;
      co_return text;
    };
    toolbar->setProps(props);
  }
  // Types into the field and moves the focus away, as a click elsewhere does.
  void editTo(const QString& text) {
    EditableTitle* title = toolbar->titleField();
    QTest::mouseClick(title->label(), Qt::LeftButton);
    drain();
    // On failure ASSERT_TRUE leaves just this helper, not the calling test; it also needs the
    // helper to return void.
    ASSERT_TRUE(title->isEditing());
    title->field()->setText(text);
    title->field()->clearFocus();
    drain();
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window()->findChildren<app::ToastOverlay*>()) out << t->card()->content().message;
    return out;
  }

  MacOsVideoToolbar* toolbar = nullptr;
  QStringList sent;
  bool failNext = false;
  bool chatOpen = false;
};

TEST_F(ToolbarTitle, CommitsTheTrimmedTextOnFocusLossAndNothingElse) {
  struct Case {
    const char* name;
    QString typed;
    bool fail;
    QStringList sent;
    QString shown;  // after the outcome
    bool toast;
  };
  // Trimming comes before the comparison with the current title: "  Weekly sync " equals it and "
  // " becomes empty, so neither is sent, while "  x " is sent as "x". A refused rename is sent
  // too, but the field and the label both go back to the old title.
  const std::vector<Case> cases{
      {"unchanged", "Weekly sync", false, {}, "Weekly sync", false},
      {"only outer spaces added", "  Weekly sync ", false, {}, "Weekly sync", false},
      {"trimmed", "  x ", false, {"x"}, "x", false},
      {"emptied", "   ", false, {}, "Weekly sync", false},
      {"refused", "Renamed", true, {"Renamed"}, "Weekly sync", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before may have renamed the title, as the one typing x does, so the owner's title is
    // put back first. Passing the same title as last time is enough for that.
    setProps("Weekly sync");
    sent.clear();
    failNext = c.fail;
    editTo(c.typed);
    EXPECT_FALSE(toolbar->titleField()->isEditing());
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(toolbar->titleField()->field()->text(), c.shown);
    EXPECT_EQ(toolbar->titleField()->label()->text(), c.shown);
    EXPECT_EQ(toasts().contains("Failed to update title"), c.toast);
    // Toasts are looked up in the window, so one left here would be found again by a later row.
    for (auto* t : window()->findChildren<app::ToastOverlay*>()) delete t;
  }
}

TEST_F(ToolbarTitle, SubmitCommitsAndTheOwnersTitleReplacesTheTextOnlyWhileNotEditing) {
  EditableTitle* title = toolbar->titleField();
  QTest::mouseClick(title->label(), Qt::LeftButton);
  drain();
  title->field()->setText("Typed ");
  QTest::keyClick(title->field(), Qt::Key_Return);
  drain();
  // The list holds one entry, so Return together with the end of editing does not send the rename
  // twice.
  EXPECT_EQ(sent, QStringList{"Typed"});
  EXPECT_FALSE(title->isEditing());

  QTest::mouseClick(title->label(), Qt::LeftButton);
  drain();
  title->field()->setText("half typed");
  setProps("From the socket");
  EXPECT_EQ(title->field()->text(), "half typed") << "an edit in progress is kept";
  // Typing the title the owner now has makes the edit end as unchanged, and the next owner title
  // then meets a field that is not being edited.
  title->field()->setText("From the socket");
  title->field()->clearFocus();
  drain();
  setProps("Renamed elsewhere");
  EXPECT_EQ(title->field()->text(), "Renamed elsewhere");
  EXPECT_EQ(title->label()->text(), "Renamed elsewhere");
}

TEST_F(ToolbarTitle, ButtonsAndToggleChatActiveOnlyWhileTheChatIsOpen) {
  EXPECT_EQ(toolbar->closeButton()->toolTip(), "Close");
  EXPECT_EQ(toolbar->shareButton()->toolTip(), "Share");
  EXPECT_EQ(toolbar->toggleChatButton()->toolTip(), "Toggle Chat");
  EXPECT_EQ(toolbar->height(), 52);
  EXPECT_FALSE(toolbar->toggleChatButton()->isSelected());
  QTest::mouseClick(toolbar->toggleChatButton(), Qt::LeftButton);
  setProps("Weekly sync");
  EXPECT_TRUE(toolbar->toggleChatButton()->isSelected());
  // Layout: Close, 16, title, 16, Share, 8, Toggle Chat.
  const QRect close = toolbar->closeButton()->geometry();
  const QRect field = toolbar->titleField()->geometry();
  const QRect share = toolbar->shareButton()->geometry();
  const QRect chat = toolbar->toggleChatButton()->geometry();
  // QRect::right() is the last pixel inside the rectangle, so the gap to the next one is left -
  // right - 1.
  EXPECT_EQ(field.left() - close.right() - 1, 16);
  EXPECT_EQ(share.left() - field.right() - 1, 16);
  EXPECT_EQ(chat.left() - share.right() - 1, 8);

  auto* controls = new app::MacOsFloatingControls(window());
  controls->resize(800, 400);
  bool closed = false;
  controls->setProps({.onClose = [&] { closed = true; }, .chatOpen = false});
  controls->show();
  EXPECT_FALSE(controls->toggleChatButton()->isActive());
  // The close callback is given again with the new chat state, because the click further down
  // still has to reach it.
  controls->setProps({.onClose = [&] { closed = true; }, .chatOpen = true});
  EXPECT_TRUE(controls->toggleChatButton()->isActive());
  EXPECT_EQ(controls->closeButton()->pos(), QPoint(16, 16));
  EXPECT_EQ(controls->toggleChatButton()->geometry().right(), 800 - 16 - 1);
  EXPECT_LT(controls->shareButton()->x(), controls->toggleChatButton()->x());
  EXPECT_EQ(controls->shareButton()->toolTip(), "Share");
  QTest::mouseClick(controls->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(closed);
  EXPECT_NE(app::FloatingControlButton::discColor(true, false), app::FloatingControlButton::discColor(false, false));
  EXPECT_NE(app::FloatingControlButton::discColor(false, true), app::FloatingControlButton::discColor(false, false));
}

}  // namespace
