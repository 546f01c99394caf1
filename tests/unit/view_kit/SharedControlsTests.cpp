/*
 * Checks the small widgets shared across the app: their text parsing, colours, pointer handling
 * and callbacks. Rules that live in static functions are tested through tables without a window,
 * while interactive behaviour is tested on widgets parented to the fixture's window(). Input is
 * synthesised by QTest or hover(), and state is read back through the widgets' own accessors.
 * Where a look fades, advance() moves time between checks, and drain() runs before a closed modal
 * is looked up again.
 */
#include "ViewKitTest.h"

#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/IconButton.h"
#include "widgets/ModalCloseDot.h"
#include "widgets/RecordingControls.h"
#include "widgets/TimestampButton.h"
#include "widgets/UserAvatar.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QEnterEvent>
#include <QHash>
#include <QImage>
#include <QTest>

namespace viewkit {
namespace {

using app::IconButton;
using app::Theme;
using app::TimestampButton;
using app::UserAvatar;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Delivers the enter event straight to the widget, so no real cursor has to move. sendEvent is
// synchronous and leaves ownership with the caller, which is why a stack event works and why hover
// state can be checked on the next line.
void hover(QWidget* w) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(w, &enter);
}

using SharedControlsTest = ViewKitTest;

TEST(TimestampText, ShownTextAndReportedTime) {
  struct Case {
    const char* timestamp;
    const char* shown;
    milliseconds reported;
  };
  // Brackets and outer spaces are stripped and a zero hour is dropped, so "[00:05:07]" shows
  // "05:07" and reports 5 * 60 + 7 = 307 seconds. Minutes above 59 do not carry into hours:
  // "75:10" stays as it is and gives 75 * 60 + 10 = 4510. Single digits are padded, a lone number
  // counts as seconds, and text of another shape is shown unchanged.
  const std::vector<Case> cases{
      {"[00:05:07]", "05:07", seconds(307)},
      {"(1:02:03)", "01:02:03", seconds(3723)},
      {"75:10", "75:10", seconds(4510)},
      {"1:2", "01:02", seconds(62)},
      {" [ 0:00:09 ] ", "00:09", seconds(9)},
      {"42", "42", seconds(42)},
      {"1:2:3:4", "1:2:3:4", seconds(1)},
      {"ab:cd", "ab:cd", seconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    const QString ts = QString::fromLatin1(c.timestamp);
    EXPECT_EQ(TimestampButton::displayText(ts), QString::fromLatin1(c.shown));
    EXPECT_EQ(TimestampButton::parseDuration(ts), c.reported);
  }
}

TEST_F(SharedControlsTest, TimestampClickReportsItsTime) {
  std::vector<milliseconds> taps;
  // The callback holds taps by reference while the button belongs to window(), so it may be
  // invoked only while this test body is running.
  auto* read = new TimestampButton(QStringLiteral("[00:05:07]"), [&](milliseconds d) { taps.push_back(d); },
                                   window());
  auto* given = new TimestampButton(QStringLiteral("(1:02:03)"), [&](milliseconds d) { taps.push_back(d); },
                                    window());
  // An explicit duration takes precedence over the one in the text: the click must report 1500 ms,
  // not the 3723 seconds that "(1:02:03)" parses to.
  given->setDuration(milliseconds(1500));
  read->show();
  given->show();
  EXPECT_EQ(read->text(), QStringLiteral("05:07"));
  QTest::mouseClick(read, Qt::LeftButton);
  QTest::mouseClick(given, Qt::LeftButton);
  EXPECT_EQ(taps, (std::vector<milliseconds>{seconds(307), milliseconds(1500)}));
  // A click is a press followed by a release, so the pressed state has to be cleared again by the
  // end of it.
  EXPECT_FALSE(read->isPressed());
  EXPECT_EQ(read->cursor().shape(), Qt::PointingHandCursor);
}

// The states build on each other here, so the order of the steps matters. The target colours are
// read directly after each change, with no advance(), and so must already be the final ones.
TEST_F(SharedControlsTest, TimestampLookFollowsActiveAndPressed) {
  auto* button = new TimestampButton(QStringLiteral("1:00"), {}, window());
  button->show();
  const Theme::Colors& c = app::lightTheme().colors;
  EXPECT_EQ(button->targetBackground().alpha(), 0);
  EXPECT_EQ(button->targetForeground(), c.timestampText);
  EXPECT_NEAR(button->targetForeground().alphaF(), 0.6, 0.01);

  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_EQ(button->targetForeground(), c.onSurface);
  QTest::mouseRelease(button, Qt::LeftButton);

  button->setActive(true);
  EXPECT_EQ(button->targetBackground(), QColor("#1D90FF"));
  EXPECT_EQ(button->targetForeground(), QColor(Qt::white));

  // The button is still active at this point. The transparent background therefore shows that
  // icon-only mode overrides the active fill rather than adding to it.
  button->setShowIconOnly(true);
  EXPECT_EQ(button->targetBackground().alpha(), 0);
  EXPECT_NEAR(button->targetForeground().alphaF(), 0.4, 0.01);
}

TEST(IconButtonLook, ColoursForEveryState) {
  struct Case {
    const char* name;
    bool dark, enabled, selected, pressed, hovered;
    QColor background;
    QColor glyph;
  };
  // Builds a translucent black or white, the form in which the table states its overlays.
  const auto a = [](Qt::GlobalColor c, double alpha) {
    QColor q(c);
    q.setAlphaF(float(alpha));
    return q;
  };
  const QColor none(Qt::transparent);
  // Several rows set more than one flag to pin down precedence. "light pressed" is also hovered
  // and expects 0.08, so pressed beats hovered at 0.04. "light disabled" is selected, pressed and
  // hovered as well, yet expects no background, so disabled beats them all.
  const std::vector<Case> cases{
      {"light idle", false, true, false, false, false, none, QColor("#555555")},
      {"light hovered", false, true, false, false, true, a(Qt::black, 0.04), QColor("#555555")},
      {"light pressed", false, true, false, true, true, a(Qt::black, 0.08), QColor("#555555")},
      {"light selected", false, true, true, false, false, a(Qt::black, 0.08), QColor("#555555")},
      {"light disabled", false, false, true, true, true, none, a(Qt::black, 0.2)},
      {"dark idle", true, true, false, false, false, none, QColor("#DDDDDD")},
      {"dark hovered", true, true, false, false, true, a(Qt::white, 0.08), QColor("#DDDDDD")},
      {"dark selected", true, true, true, false, false, a(Qt::white, 0.15), QColor("#DDDDDD")},
      {"dark disabled", true, false, false, false, true, none, a(Qt::white, 0.25)},
  };
  for (const Case& c : cases) {
    const Theme& theme = c.dark ? app::darkTheme() : app::lightTheme();
    // Comparing rgba() reduces both sides to 8 bits per channel, so an alpha of 0.04 counts as 10
    // out of 255 and finer rounding differences do not matter.
    EXPECT_EQ(IconButton::backgroundColor(theme, c.enabled, c.selected, c.pressed, c.hovered).rgba(),
              c.background.rgba())
        << c.name;
    EXPECT_EQ(IconButton::glyphColor(theme, c.enabled), c.glyph) << c.name;
  }
}

// An empty callback is what disables the button. The first half shows that it then ignores hover
// and press, and the second half gives the same button an action and expects it to come alive.
TEST_F(SharedControlsTest, IconButtonWithoutActionIgnoresPointerAndClicks) {
  auto* button = new IconButton(app::Glyph::folder, QStringLiteral("Folders"), {}, window());
  button->show();
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Folders"));
  hover(button);
  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_FALSE(button->isHovered());
  EXPECT_FALSE(button->isPressed());
  EXPECT_EQ(button->shownBackground().alpha(), 0);
  // Ends the press begun above, so that the later click does not start with the mouse button
  // already down.
  QTest::mouseRelease(button, Qt::LeftButton);

  int clicks = 0;
  // Setting the action is enough to enable the button; nothing here calls setEnabled, and the
  // cursor must change from the arrow to the pointing hand.
  button->setOnPressed([&] { ++clicks; });
  EXPECT_EQ(button->size(), QSize(32, 32));
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  hover(button);
  EXPECT_TRUE(button->isHovered());
  advance(75ms);  // half way through the 150 ms fade
  // The bounds are strict but loose: they prove that the fade has started and not finished,
  // without fixing its easing curve.
  EXPECT_GT(button->shownBackground().alphaF(), 0.0);
  EXPECT_LT(button->shownBackground().alphaF(), 0.04);
  advance(75ms);
  // One 8-bit alpha step is about 0.0039, so a tolerance of 0.005 allows for rounding by a single
  // step.
  EXPECT_NEAR(button->shownBackground().alphaF(), 0.04, 0.005);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

// Gives each test its own shown set of controls, with a cancel callback that counts into cancels_.
// The callback captures the fixture, so it relies on the fixture outliving any click.
class RecordingControlsTest : public ViewKitTest {
 protected:
  void SetUp() override {
    ViewKitTest::SetUp();
    controls_ = new app::RecordingControls(
        {QStringLiteral("Discard recording?"), QStringLiteral("It will be lost."),
         QStringLiteral("Keep"), QStringLiteral("Discard")},
        window());
    controls_->setOnCancel([this] { ++cancels_; });
    // A fixed size keeps the positions that the spacing test measures independent of the window.
    controls_->resize(400, 120);
    controls_->show();
  }
  // Searches the window's whole child tree and returns null when no modal exists, so the same call
  // tells both that the question opened and that it closed.
  app::DesktopModal* alert() const { return window()->findChild<app::DesktopModal*>(); }

  app::RecordingControls* controls_ = nullptr;
  int cancels_ = 0;
};

// Cancelling takes two steps: the cancel button opens a question, and the callback runs only after
// the discard answer. Keeping the recording and closing the modal by its dot must both leave the
// count at 0.
TEST_F(RecordingControlsTest, CancelRunsOnlyWhenTheUserChoosesDiscard) {
  struct Case {
    const char* name;
    std::function<void(app::DesktopModal*)> answer;
    int cancels;
  };
  const std::vector<Case> cases{
      {"keep",
       [](app::DesktopModal* m) {
         QTest::mouseClick(m->findChild<QAbstractButton*>(QStringLiteral("recordingCancelKeep")),
                           Qt::LeftButton);
       },
       0},
      {"closed by its dot", [](app::DesktopModal* m) { QTest::mouseClick(m->closeDot(), Qt::LeftButton); }, 0},
      {"discard",
       [](app::DesktopModal* m) {
         QTest::mouseClick(m->findChild<QAbstractButton*>(QStringLiteral("recordingCancelDiscard")),
                           Qt::LeftButton);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three answers run against the same controls, so the count is reset for each round.
    cancels_ = 0;
    QTest::mouseClick(controls_->cancelButton(), Qt::LeftButton,
                      {}, controls_->cancelButton()->rect().center());
    app::DesktopModal* modal = alert();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->title(), QStringLiteral("Discard recording?"));
    // Opening the question must not cancel anything by itself.
    EXPECT_EQ(cancels_, 0);
    c.answer(modal);
    // Lets pending work finish before the lookup, since a modal whose deletion is deferred would
    // still be found as a child.
    drain();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(cancels_, c.cancels);
  }
}

TEST_F(RecordingControlsTest, PauseAndStopRunTheirCallbacksAndPulseOnlyWhileRecording) {
  int pauses = 0, stops = 0;
  controls_->setOnPauseResume([&] { ++pauses; });
  controls_->setOnStop([&] { ++stops; });
  QAbstractButton* pause = controls_->pauseResumeButton();
  QAbstractButton* stop = controls_->stopButton();
  QTest::mouseClick(pause, Qt::LeftButton, {}, pause->rect().center());
  QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(stops, 1);
  // Disc sizes 56, 80, 56 with 32 between the discs.
  EXPECT_EQ(pause->width(), 56);
  // The stop button may be wider than its 80-wide disc, so half the surplus is added to find the
  // disc's edge. A width of 96, for example, would put the disc 8 to the right of the button's x.
  const int stopDiscLeft = stop->x() + (stop->width() - 80) / 2;
  EXPECT_EQ(stopDiscLeft - (pause->x() + pause->width()), 32);

  controls_->setPulse(0.9);
  EXPECT_DOUBLE_EQ(controls_->stopGlyphScale(), 0.9);
  // The pulse is still set to 0.9, so a scale of 1.0 can only come from the paused state.
  controls_->setPaused(true);
  EXPECT_DOUBLE_EQ(controls_->stopGlyphScale(), 1.0);
}

TEST(AvatarInitials, FromTheName) {
  struct Case {
    const char* name;
    const char* initials;
  };
  // The initials come from the first and last words, so "John Ronald Tolkien" gives "JT" and a
  // single word gives one letter. Blank names fall back to "?", and accented letters are
  // capitalised too.
  const std::vector<Case> cases{
      {"ada lovelace", "AL"}, {"  grace  ", "G"}, {"John Ronald Tolkien", "JT"},
      {"", "?"},              {"   ", "?"},       {"émile zola", "ÉZ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserAvatar::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
  }
}

// Walks through what an avatar can show: a decoded picture, an icon, the initials, or "?" when it
// has neither picture nor name.
TEST_F(SharedControlsTest, AvatarPictureSources) {
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  // The picture is encoded in memory, so the test needs no image file.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");

  UserAvatar valid(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
                   QStringLiteral("Ada Lovelace"), 20);
  EXPECT_TRUE(valid.showsImage());
  EXPECT_EQ(valid.shownText(), QString());
  // The last constructor argument is a radius: 20 gives a widget 40 wide and 40 high.
  EXPECT_EQ(valid.size(), QSize(40, 40));

  // The format is read from the picture's own bytes, whatever the address says;
  // a kind it does not name is still found by Qt.
  for (const char* format : {"JPEG", "GIF", "BMP"}) {
    SCOPED_TRACE(format);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!red.save(&out, format)) continue;  // no writer for it here
    UserAvatar picture(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64()),
                       QStringLiteral("Ada Lovelace"), 20);
    EXPECT_TRUE(picture.showsImage());
  }

  // "%" is outside the base64 alphabet, so decoding fails. The avatar must then fall back to the
  // initials and log the error.
  UserAvatar invalid(QStringLiteral("data:image/png;base64,%%%not base64"), QStringLiteral("Ada Lovelace"), 20);
  EXPECT_FALSE(invalid.showsImage());
  EXPECT_EQ(invalid.shownText(), QStringLiteral("AL"));
  // Asserted rather than expected, because back() on an empty list is undefined.
  ASSERT_FALSE(messages(QStringLiteral("UserAvatar")).empty());
  EXPECT_TRUE(messages(QStringLiteral("UserAvatar")).back().startsWith(
      QStringLiteral("Error decoding base64 image: ")));

  UserAvatar withIcon({}, QStringLiteral("Ada"), 20);
  withIcon.setIcon(app::Glyph::person);
  // An icon replaces the initials, even though the name "Ada" would supply one.
  EXPECT_EQ(withIcon.shownText(), QString());

  UserAvatar none({}, {}, 20);
  EXPECT_EQ(none.shownText(), QStringLiteral("?"));
  EXPECT_EQ(none.backgroundColor(), QColor("#E0E0E0"));
  EXPECT_EQ(none.foregroundColor(), QColor(Qt::black));
  // The avatar already exists when the theme changes, so its default colours must follow the
  // controller instead of being fixed at construction.
  app::ThemeController::instance().setBrightness(Theme::Brightness::dark, false);
  EXPECT_EQ(none.backgroundColor(), QColor("#424242"));
  EXPECT_EQ(none.foregroundColor(), QColor(Qt::white));
  // An explicit background takes precedence over the theme's.
  none.setBackgroundColor(QColor("#112233"));
  EXPECT_EQ(none.backgroundColor(), QColor("#112233"));
}

TEST(GlyphSet, EveryGlyphIsBundledAndDrawnApart) {
  QHash<QByteArray, QString> seen;
  // Relies on Glyph values running from 0 without gaps and on finished being the last of them; a
  // glyph added after it would not be checked.
  for (int i = 0; i <= int(app::Glyph::finished); ++i) {
    const QString resource = app::glyphResource(app::Glyph(i));
    SCOPED_TRACE(resource.toStdString());
    // A missing or unreadable resource renders as an empty square.
    const QImage image = app::glyphPixmap(app::Glyph(i), 24, Qt::black).toImage();
    // Takes the size and format of the rendered image, so the comparison below can differ only in
    // pixels.
    QImage blank(image.size(), image.format());
    blank.fill(Qt::transparent);
    EXPECT_NE(image, blank);
    // This constructor copies the bytes, so the key stays valid after image is destroyed at the
    // end of the pass.
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    // The hash maps pixels to the resource that produced them, so a failure can name the twin. The
    // lookup has to come before the insert, or each glyph would match itself.
    EXPECT_FALSE(seen.contains(pixels)) << "looks like " << seen.value(pixels).toStdString();
    seen.insert(pixels, resource);
  }
}

}  // namespace
}  // namespace viewkit
