/*
 * Shows three permissions as cards, asks for each on request and lets the user go on with or
 * without them. granted_, requesting_ and status_ hold one entry per permission and are the shared
 * state; the coroutines change them and then call refresh(), which carries them to the widgets.
 * Grants arrive in three ways: the answer to a request, a timed poll after a refused one, and a
 * recheck when the application becomes active again. The coroutines can outlive the screen, so
 * after a co_await they test a QPointer to it before touching a member.
 */
#include "features/desktop_integration/PermissionsOnboardingScreen.h"

#include "features/desktop_integration/DesktopIntegrationMetrics.h"
#include "features/desktop_integration/PermissionsService.h"
#include "theme.h"
#include "utils/Clock.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {

using Metrics = DesktopIntegrationMetrics::Permissions;
using Permission = PermissionsOnboardingScreen::Permission;

namespace {

// The order of the cards from top to bottom. Only the listed permissions get a card, and refresh()
// walks the same list.
constexpr std::array<Permission, 3> kCards{Permission::microphone, Permission::accessibility,
                                           Permission::screenCapture};

// True only for a real bool that is true. A missing key gives an invalid QVariant and counts as
// not granted, and so does a string such as "true".
bool entry(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QLatin1String(key));
  return value.typeId() == QMetaType::Bool && value.toBool();
}

Glyph glyphOf(Permission permission) {
  switch (permission) {
    case Permission::microphone: return Glyph::mic;
    case Permission::accessibility: return Glyph::keyboard;
    case Permission::screenCapture: return Glyph::monitor;
  }
  return Glyph::info;
}

// The label has no parent yet; the layout it is added to gives it one. Word wrap makes its height
// depend on its width, which fitPanel() has to take into account.
QLabel* textLabel(const QString& objectName, int pixelSize, QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  label->setFont(Theme::font(pixelSize, weight));
  label->setWordWrap(true);
  return label;
}

// Starts from the label's own palette, so only the text colour role changes.
void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

// One permission: its icon tile, title, description or status line, and on
// the right a spinner while its request runs, a check mark once granted, or
// the "Continue" that starts its request.
class PermissionCard : public QWidget {
 public:
  // Builds the parts only. The icon, the text line, the colours and the choice between spinner,
  // check mark and button come from show(), which the screen's refresh() calls. The object names
  // are made from the permission's key, for example "microphonePermissionCard".
  PermissionCard(Permission permission, std::function<void()> onRequest) : permission_(permission) {
    const QString key = QString::fromLatin1(PermissionsOnboardingScreen::key(permission));
    setObjectName(key + QStringLiteral("PermissionCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
    row->setSpacing(Metrics::gap);
    tile_ = new QLabel;
    tile_->setObjectName(key + QStringLiteral("PermissionIcon"));
    tile_->setFixedSize(Metrics::tile, Metrics::tile);
    tile_->setAlignment(Qt::AlignCenter);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = textLabel(key + QStringLiteral("PermissionTitle"), Metrics::cardTitleSize, QFont::DemiBold);
    title_->setText(PermissionsOnboardingScreen::title(permission));
    text_ = textLabel(key + QStringLiteral("PermissionText"), Metrics::cardTextSize);
    texts->addWidget(title_);
    texts->addWidget(text_);
    row->addLayout(texts, 1);
    spinner_ = new ProgressRing(Metrics::spinner, Metrics::spinnerStroke);
    spinner_->setObjectName(key + QStringLiteral("PermissionSpinner"));
    check_ = new QLabel;
    check_->setObjectName(key + QStringLiteral("PermissionCheck"));
    button_ = new DesktopModalActionButton(QStringLiteral("Continue"), std::move(onRequest));
    button_->setObjectName(key + QStringLiteral("PermissionContinueButton"));
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
  }

  // Takes over the whole state in one call, so it can be repeated at will, also after a change of
  // theme, since the glyph pixmaps carry their colour in them. With these parameters it hides
  // QWidget::show() for calls on a card.
  void show(bool granted, bool requesting, const std::optional<QString>& status) {
    const Theme& theme = ThemeController::current();
    // Kept for paintEvent(), which tints the icon's tile by it.
    granted_ = granted;
    const QColor tint = granted ? theme.colors.primary : theme.colors.statusNeutralGlyph;
    tile_->setPixmap(glyphPixmap(glyphOf(permission_), Metrics::glyph, tint, devicePixelRatioF()));
    check_->setPixmap(glyphPixmap(Glyph::checkCircleSolid, Metrics::checkGlyph, theme.colors.success,
                                  devicePixelRatioF()));
    setTextColor(title_, theme.colors.text);
    // A status line takes the place of the description and is told apart by the primary colour;
    // without one the description returns.
    text_->setText(status.value_or(PermissionsOnboardingScreen::description(permission_)));
    setTextColor(text_, status ? theme.colors.primary : theme.colors.onSurface);
    spinner_->setColor(theme.colors.primary);
    // Exactly one of the three is visible, and a running request comes first: a card that is
    // granted and requesting shows the spinner, not the check mark.
    spinner_->setVisible(requesting);
    check_->setVisible(!requesting && granted);
    button_->setVisible(!requesting && !granted);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A faint neutral fill that stands off the window in either theme.
    painter.setBrush(theme.colors.chipFill);
    painter.drawRoundedRect(rect(), Metrics::cardRadius, Metrics::cardRadius);
    const QColor tint = granted_ ? theme.colors.primary : theme.colors.statusNeutralGlyph;
    painter.setBrush(Theme::faded(tint, Metrics::tileTintOpacity));
    // The tile's tinted background is painted by the card under the icon label, which lies on top
    // as a child and adds the glyph. The position is read from the layout at each paint.
    painter.drawRoundedRect(tile_->geometry(), Metrics::tileRadius, Metrics::tileRadius);
  }

 private:
  Permission permission_;
  bool granted_ = false;
  QLabel* tile_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  QLabel* check_ = nullptr;
  DesktopModalActionButton* button_ = nullptr;
};

// The full-width main button: the modal action's pill, with only a spinner
// while a request runs.
class OnboardingMainButton : public QAbstractButton {
 public:
  // QAbstractButton draws nothing itself, so the pill, the label and the busy look all come from
  // paintEvent().
  OnboardingMainButton() {
    setObjectName(QStringLiteral("permissionsContinueButton"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(Theme::font(Metrics::mainButtonTextSize, QFont::DemiBold));
    ring_ = new ProgressRing(ButtonMetrics::ringSize, ButtonMetrics::ringStroke, this);
    ring_->setObjectName(QStringLiteral("permissionsContinueSpinner"));
    ring_->hide();
  }

  // Disabling the button is what stops clicks during a request. The text is left alone, and
  // paintEvent() skips it while busy.
  void setBusy(bool busy) {
    busy_ = busy;
    setEnabled(!busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    ring_->setVisible(busy);
    update();
  }
  bool isBusy() const { return busy_; }

  // The vertical size policy is fixed, so this height is the one the layout uses; fitPanel()
  // counts on it too.
  QSize sizeHint() const override { return {Metrics::panelWidth, Metrics::mainButtonHeight}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The ring is in no layout, so it is centred by hand at each resize.
    ring_->move((width() - ButtonMetrics::ringSize) / 2, (height() - ButtonMetrics::ringSize) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    const Theme::Colors& c = ThemeController::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(busy_ ? Theme::faded(c.modalAction, ButtonMetrics::loadingOpacity) : c.modalAction);
    // Half the height as the corner radius makes both ends full half circles.
    const qreal radius = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    ring_->setColor(c.modalActionLabel);
    if (busy_) return;
    p.setPen(c.modalActionLabel);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  using ButtonMetrics = Theme::ModalButton;
  ProgressRing* ring_ = nullptr;
  bool busy_ = false;
};

// These strings go into the object names and are looked up in the details map by missingText().
// apply() and probe() spell the same names out for the answer map, so a change here has to be made
// there as well.
const char* PermissionsOnboardingScreen::key(Permission permission) {
  switch (permission) {
    case Permission::microphone: return "microphone";
    case Permission::accessibility: return "accessibility";
    case Permission::screenCapture: return "screenCapture";
  }
  return "";
}

QString PermissionsOnboardingScreen::title(Permission permission) {
  switch (permission) {
    case Permission::microphone: return QStringLiteral("Microphone Access");
    case Permission::accessibility: return QStringLiteral("Accessibility Access");
    case Permission::screenCapture: return QStringLiteral("Screen Capture");
  }
  return {};
}

QString PermissionsOnboardingScreen::description(Permission permission) {
  switch (permission) {
    case Permission::microphone: return QStringLiteral("Transcribe my voice");
    case Permission::accessibility: return QStringLiteral("Enable hotkeys for dictation");
    case Permission::screenCapture: return QStringLiteral("Record screen and system audio");
  }
  return {};
}

// No settings pane grants these on Linux: the runner looks at what the
// sound server and the X display offer, so the lines say what to look for.
QString PermissionsOnboardingScreen::checkingText(Permission permission) {
  switch (permission) {
    case Permission::microphone: return QStringLiteral("Looking for a sound server with a microphone...");
    case Permission::accessibility: return QStringLiteral("Checking the X display for synthetic keys (XTEST)...");
    case Permission::screenCapture: return QStringLiteral("Checking the X display for screen capture (MIT-SHM)...");
  }
  return {};
}

// Prefers the reason that came with the last check under this permission's key. The built-in text
// is used when that entry is missing or empty.
QString PermissionsOnboardingScreen::missingText(Permission permission, const QVariantMap& details) {
  const QString told = details.value(QLatin1String(key(permission))).toString();
  if (!told.isEmpty()) return told;
  switch (permission) {
    case Permission::microphone:
      return QStringLiteral("No microphone found. Start the sound server (PulseAudio or PipeWire) and connect a "
                            "microphone, then come back to this window.");
    case Permission::accessibility:
      return QStringLiteral("Hotkeys and pasting need an X11 display with the XTEST extension. Start Vantrel in such "
                            "a session.");
    case Permission::screenCapture:
      return QStringLiteral("Screen capture needs an X11 display with shared-memory images (MIT-SHM). Start Vantrel "
                            "in such a session.");
  }
  return {};
}

// Takes microphone, screen capture, accessibility, which is not the order of the cards; as all
// three are bools, a swapped call would still compile. With only the microphone missing the count
// is 1 and the text is the one about the user's voice. With nothing missing the result is empty.
QString PermissionsOnboardingScreen::warningText(bool microphone, bool screenCapture, bool accessibility) {
  const int missing = int(!microphone) + int(!screenCapture) + int(!accessibility);
  if (missing == 3) return QStringLiteral("Meeting recording and hotkeys will not work without all required permissions.");
  if (missing == 2) return QStringLiteral("Some features may not work without the missing permissions.");
  if (!microphone) {
    return QStringLiteral("Your voice will not be captured in meeting recordings without microphone permission.");
  }
  if (!screenCapture) return QStringLiteral("Screen recording will not work without screen capture permission.");
  if (!accessibility) return QStringLiteral("Global hotkeys will not work without accessibility permission.");
  return {};
}

// Busy has no text, because the button then shows only its ring; refresh() does not ask for one in
// that case.
QString PermissionsOnboardingScreen::mainButtonText(MainButton button) {
  switch (button) {
    case MainButton::busy: return {};
    case MainButton::continueToApp: return QStringLiteral("Continue to Vantrel");
    case MainButton::continueAnyway: return QStringLiteral("Continue Anyway");
  }
  return {};
}

PermissionsOnboardingScreen::PermissionsOnboardingScreen(PermissionsService& permissions,
                                                         std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), permissions_(permissions), onContinue_(std::move(onContinue)) {
  setObjectName(QStringLiteral("permissionsOnboardingScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  panel_ = new QWidget;
  panel_->setObjectName(QStringLiteral("permissionsPanel"));
  panel_->setFixedWidth(Metrics::panelWidth);
  outer->addWidget(panel_, 0, Qt::AlignCenter);

  auto* panelColumn = new QVBoxLayout(panel_);
  panelColumn->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  panelColumn->setSpacing(Metrics::gap);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("permissionsScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* upper = new QWidget;
  upper->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(upper);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(Metrics::gap);
  heading_ = textLabel(QStringLiteral("permissionsTitle"), Metrics::titleSize, QFont::Bold);
  heading_->setText(QStringLiteral("Set Up Permissions"));
  heading_->setAlignment(Qt::AlignCenter);
  intro_ = textLabel(QStringLiteral("permissionsIntro"), Metrics::introSize);
  intro_->setText(QStringLiteral(
      "Get instant transcriptions and turn your voice into text with just a hotkey. No typing required."));
  intro_->setAlignment(Qt::AlignCenter);
  column->addWidget(heading_);
  column->addWidget(intro_);
  column->addSpacing(Metrics::gap);
  // The card callbacks hold a guarded pointer rather than this, and do nothing once the screen is
  // gone.
  QPointer<PermissionsOnboardingScreen> self(this);
  for (const Permission permission : kCards) {
    auto* card = new PermissionCard(permission, [self, permission] {
      if (!self) return;
      switch (permission) {
        case Permission::microphone: self->requestMicrophone(); break;
        case Permission::accessibility: self->requestAccessibility(); break;
        case Permission::screenCapture: self->requestScreenCapture(); break;
      }
    });
    cards_[index(permission)] = card;
    column->addWidget(card);
  }
  restartHint_ = textLabel(QStringLiteral("permissionsRestartHint"), Metrics::hintSize);
  restartHint_->setText(
      QStringLiteral("Almost there! Vantrel picks up the new permissions right away; no restart is needed."));
  restartHint_->setAlignment(Qt::AlignCenter);
  column->addWidget(restartHint_);
  column->addStretch(1);
  scroll_->setWidget(upper);
  // A status line that wraps anew changes the content's height.
  upper->installEventFilter(this);
  panelColumn->addWidget(scroll_, 1);

  mainButton_ = new OnboardingMainButton;
  // QCoro tasks start running when called, so the returned task needs no co_await here.
  connect(mainButton_, &QAbstractButton::clicked, this, [this] { continuePressed(); });
  panelColumn->addWidget(mainButton_);

  // Glyph pixmaps and label palettes hold fixed colours, so a change of theme has to go through
  // refresh() to reach them.
  connect(&ThemeController::instance(), &ThemeController::changed, this, &PermissionsOnboardingScreen::refresh);
  // The user comes back from starting a sound server or plugging a device in.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) onForeground();
  });
  // Fills the cards before the first answer arrives, so they show their descriptions meanwhile.
  // checkPermissions() refreshes again when it has the answer.
  refresh();
  checkPermissions();
}

// Stops the timers the screen started. Their callbacks and the coroutines still waiting test the
// QPointer, so an answer that arrives later changes nothing.
PermissionsOnboardingScreen::~PermissionsOnboardingScreen() {
  screenCapturePoll_.timer.cancel();
  accessibilityPoll_.timer.cancel();
  for (ClockTimer& timer : foregroundRechecks_) timer.cancel();
}

bool PermissionsOnboardingScreen::allGranted() const { return granted_[0] && granted_[1] && granted_[2]; }

// A running request for any permission comes before the grants, so the button is busy even when
// all three are granted.
PermissionsOnboardingScreen::MainButton PermissionsOnboardingScreen::mainButton() const {
  if (requesting_[0] || requesting_[1] || requesting_[2]) return MainButton::busy;
  return allGranted() ? MainButton::continueToApp : MainButton::continueAnyway;
}

// The restart hint needs a step from not granted to granted after the first check. Granted at
// opening gives no hint; missing at opening and found by a recheck does. Once set, the hint stays
// for as long as the screen does.
void PermissionsOnboardingScreen::setGranted(Permission permission, bool granted) {
  bool& flag = granted_[index(permission)];
  // What was granted at opening is not new: only a change seen on this screen is.
  if (granted && !flag && firstCheckDone_) showRestartHint_ = true;
  flag = granted;
}

// Microphone and accessibility follow the answer both ways, so a device that goes away takes its
// check mark with it. Screen capture is only ever raised: a false answer leaves an earlier grant
// standing.
void PermissionsOnboardingScreen::apply(const QVariantMap& answer) {
  setGranted(Permission::microphone, entry(answer, "microphone"));
  setGranted(Permission::accessibility, entry(answer, "accessibility"));
  if (entry(answer, "screenCapture")) setGranted(Permission::screenCapture, true);
  // Replaced as a whole, so missingText() gives the reasons of the latest check and no older ones.
  details_ = answer.value(QStringLiteral("details")).toMap();
  // Set after the flags, since setGranted() must still see the first answer as the first one.
  firstCheckDone_ = true;
}

// Updates the grants and the reasons but no status line; recheck() and requestMicrophone() deal
// with those once it is done.
QCoro::Task<> PermissionsOnboardingScreen::checkPermissions() {
  QPointer<PermissionsOnboardingScreen> self(this);
  auto reading = permissions_.checkPermissions();
  const QVariantMap answer = co_await reading;
  if (!self) co_return;
  apply(answer);
  refresh();
}

// Runs a check and then clears the status lines that a grant has made out of date. The second
// refresh() is needed because the one in checkPermissions() ran before the lines were cleared.
QCoro::Task<> PermissionsOnboardingScreen::recheck() {
  QPointer<PermissionsOnboardingScreen> self(this);
  auto checking = checkPermissions();
  co_await checking;
  if (!self) co_return;
  // A check mark under "no microphone found" would contradict itself.
  if (isGranted(Permission::microphone) && !isRequesting(Permission::microphone)) {
    // Left alone during a microphone request, because requestMicrophone() sets that line itself
    // until it ends.
    status_[index(Permission::microphone)].reset();
  }
  if (isGranted(Permission::screenCapture)) status_[index(Permission::screenCapture)].reset();
  if (isGranted(Permission::accessibility) && status(Permission::accessibility)) {
    status_[index(Permission::accessibility)].reset();
    // The grant is already known, so there is nothing left for the accessibility poll to find.
    accessibilityPoll_.timer.cancel();
  }
  refresh();
}

// Checks at once and again after each delay in kForegroundRechecks, for a service or device that
// needs a moment to appear. foregroundRechecks_ needs a slot for each of these delays.
void PermissionsOnboardingScreen::onForeground() {
  recheck();
  // A later return starts the series again; the earlier one adds nothing.
  QPointer<PermissionsOnboardingScreen> self(this);
  for (std::size_t i = 0; i < kForegroundRechecks.size(); ++i) {
    foregroundRechecks_[i] = Clock::current().singleShot(kForegroundRechecks[i], [self] {
      if (self) self->recheck();
    });
  }
}

// The request's own answer is not used: the check after the settling pause decides. requesting_
// stays true through all of it, so the card keeps its spinner, the main button stays busy and a
// second call returns at once.
QCoro::Task<> PermissionsOnboardingScreen::requestMicrophone() {
  const int i = index(Permission::microphone);
  if (requesting_[i]) co_return;
  QPointer<PermissionsOnboardingScreen> self(this);
  requesting_[i] = true;
  status_[i] = checkingText(Permission::microphone);
  refresh();
  auto asking = permissions_.requestMicrophonePermission();
  co_await asking;
  if (!self) co_return;
  // Shown during the pause, under the spinner, with the reasons of the last check before the
  // request.
  status_[i] = missingText(Permission::microphone, details_);
  refresh();
  // The sound server may still be bringing a device up.
  auto settling = Clock::current().sleep(kMicrophoneSettle);
  co_await settling;
  if (!self) co_return;
  auto checking = checkPermissions();
  co_await checking;
  if (!self) co_return;
  // Cleared only after the check, whose own refresh() therefore still draws the spinner; the
  // refresh at the end shows the outcome.
  requesting_[i] = false;
  if (granted_[i]) {
    status_[i].reset();
  } else {
    status_[i] = missingText(Permission::microphone, details_);
  }
  refresh();
}

QCoro::Task<> PermissionsOnboardingScreen::requestScreenCapture() {
  auto requesting = requestThenPoll(Permission::screenCapture);
  co_await requesting;
}

QCoro::Task<> PermissionsOnboardingScreen::requestAccessibility() {
  auto requesting = requestThenPoll(Permission::accessibility);
  co_await requesting;
}

// Handles the two permissions that requestThenPoll() is used for; whatever is not screen capture
// is asked for as accessibility.
QCoro::Task<bool> PermissionsOnboardingScreen::ask(Permission permission) {
  if (permission == Permission::screenCapture) {
    auto asking = permissions_.requestScreenCapturePermission();
    co_return co_await asking;
  }
  // Checks again itself after a short pause, for a grant made at once.
  auto asking = permissions_.requestAccessibilityPermission();
  co_return co_await asking;
}

// Returns the answer without storing it. For accessibility it reads one entry of the full check
// and does not go through apply(), so the other grants, the reasons and the restart hint stay as
// they are.
QCoro::Task<bool> PermissionsOnboardingScreen::probe(Permission permission) {
  if (permission == Permission::screenCapture) {
    auto refreshing = permissions_.forceRefreshScreenCapturePermission();
    co_return co_await refreshing;
  }
  auto reading = permissions_.checkPermissions();
  const QVariantMap answer = co_await reading;
  co_return entry(answer, "accessibility");
}

// Asks once and, when refused, goes on looking by timer. The microphone takes a different path,
// with one pause and one check instead of a poll.
QCoro::Task<> PermissionsOnboardingScreen::requestThenPoll(Permission permission) {
  const int i = index(permission);
  if (requesting_[i]) co_return;
  QPointer<PermissionsOnboardingScreen> self(this);
  requesting_[i] = true;
  status_[i] = checkingText(permission);
  refresh();
  auto asking = ask(permission);
  const bool granted = co_await asking;
  if (!self) co_return;
  // The request ends here, before the poll starts. While the poll runs the card shows its
  // "Continue" button again and the main button can be used; another press asks anew and, if
  // refused, restarts the poll.
  requesting_[i] = false;
  if (granted) {
    setGranted(permission, true);
    status_[i].reset();
  } else {
    status_[i] = missingText(permission, details_);
    startPoll(permission);
  }
  refresh();
}

PermissionsOnboardingScreen::Poll& PermissionsOnboardingScreen::pollOf(Permission permission) {
  return permission == Permission::screenCapture ? screenCapturePoll_ : accessibilityPoll_;
}

// Stops the poll already running for this permission and starts counting from zero, so there is
// one timer per permission at most.
void PermissionsOnboardingScreen::startPoll(Permission permission) {
  Poll& poll = pollOf(permission);
  poll.timer.cancel();
  poll.attempts = 0;
  // The callback carries this number by value, so a tick can tell later whether its poll is still
  // the current one. If a tick of poll 1 is waiting when poll 2 starts, its answer arrives with 1
  // against 2 and leaves the new timer running.
  const int generation = ++poll.generation;
  const auto interval =
      permission == Permission::screenCapture ? kScreenCapturePollInterval : kAccessibilityPollInterval;
  QPointer<PermissionsOnboardingScreen> self(this);
  poll.timer = Clock::current().repeating(interval, [self, permission, generation] {
    if (self) self->pollTick(permission, generation);
  });
}

// With a limit of 3, the third tick cancels the timer and still sends its own probe, so exactly
// three are made. The arguments are taken by value and so remain valid after the timer's callback
// has returned.
QCoro::Task<> PermissionsOnboardingScreen::pollTick(Permission permission, int generation) {
  Poll& poll = pollOf(permission);
  const int limit =
      permission == Permission::screenCapture ? kScreenCapturePollAttempts : kAccessibilityPollAttempts;
  // Counted when asked, so slow answers never make more than the limit.
  if (++poll.attempts >= limit) poll.timer.cancel();
  QPointer<PermissionsOnboardingScreen> self(this);
  auto probing = probe(permission);
  const bool granted = co_await probing;
  // The test for the screen also guards poll, a reference to one of its members. A negative answer
  // changes nothing and leaves the status line in place.
  if (!self || !granted) co_return;
  // A poll never sets the restart hint.
  granted_[index(permission)] = true;
  // The line says what is missing and must go together with the grant, or it would stand beside a
  // check mark.
  status_[index(permission)].reset();
  // An answer of an earlier poll must not stop the one running now.
  if (generation == poll.generation) poll.timer.cancel();
  refresh();
}

// Goes straight on when everything is granted and otherwise asks in a dialog first. A press is
// ignored during a request or while that dialog is open. No member is touched after onContinue_
// has been called.
QCoro::Task<> PermissionsOnboardingScreen::continuePressed() {
  if (mainButton() == MainButton::busy || dialogOpen_) co_return;
  if (allGranted()) {
    if (onContinue_) onContinue_();
    co_return;
  }
  QPointer<PermissionsOnboardingScreen> self(this);
  auto* text = textLabel(QStringLiteral("permissionsWarningText"), Metrics::cardTextSize);
  // The text is fixed when the dialog opens; a grant found while it is open does not change it.
  text->setText(warningText(isGranted(Permission::microphone), isGranted(Permission::screenCapture),
                            isGranted(Permission::accessibility)));
  setTextColor(text, ThemeController::current().colors.modalBodyText);
  // The text sits inside the dialog, so either button closes it through it.
  auto* goBack = new DesktopModalCancelButton([text] { DialogRoute::pop(text, false); });
  goBack->setObjectName(QStringLiteral("permissionsGoBackButton"));
  goBack->setText(QStringLiteral("Go Back"));
  auto* anyway = new DesktopModalActionButton(QStringLiteral("Continue Anyway"), [text] { DialogRoute::pop(text, true); });
  anyway->setObjectName(QStringLiteral("permissionsContinueAnywayButton"));
  auto* modal = new DesktopModal(QStringLiteral("Continue without all permissions?"), text, {goBack, anyway});
  modal->setCardWidth(Metrics::dialogWidth);
  // Set before the wait, so that a second press cannot open another dialog on top, and cleared as
  // soon as the answer is in.
  dialogOpen_ = true;
  auto opened = DialogRoute::open(this, modal, {DesktopModal::barrierColor(), true});
  const QVariant answer = co_await opened;
  if (!self) co_return;
  dialogOpen_ = false;
  // Only a real true goes on. "Go Back" answers false, and an answer that is no bool counts the
  // same.
  if (answer.typeId() == QMetaType::Bool && answer.toBool() && onContinue_) onContinue_();
}

// The one place that carries the state to the widgets, so code that changes a grant, a request
// flag or a status line has to call it afterwards. It changes none of that state and may run at
// any time after construction.
void PermissionsOnboardingScreen::refresh() {
  const Theme& theme = ThemeController::current();
  for (const Permission permission : kCards) {
    cards_[index(permission)]->show(isGranted(permission), isRequesting(permission), status(permission));
  }
  setTextColor(heading_, theme.colors.text);
  setTextColor(intro_, theme.colors.onSurface);
  restartHint_->setVisible(showRestartHint_);
  setTextColor(restartHint_, theme.colors.onSurface);
  scroll_->setPalette(ThemeController::instance().palette());
  const MainButton button = mainButton();
  mainButton_->setBusy(button == MainButton::busy);
  // While busy the button keeps its earlier text, which it does not draw.
  if (button != MainButton::busy) mainButton_->setText(mainButtonText(button));
  // Comes last, because a status line or the hint appearing above changes the height the panel
  // needs.
  fitPanel();
}

void PermissionsOnboardingScreen::fitPanel() {
  // As tall as its content, at most the window's share; the upper part scrolls.
  const QMargins margins = panel_->layout()->contentsMargins();
  // The width left for the content inside the panel's margins, at which the wrapped labels must be
  // measured.
  const int inner = Metrics::panelWidth - margins.left() - margins.right();
  QWidget* upper = scroll_->widget();
  // Wrapped text has no single height, so it is asked for at the real width where the content
  // supports that; the plain size hint could be for a different line width.
  const int upperHeight = upper->hasHeightForWidth() ? upper->heightForWidth(inner) : upper->sizeHint().height();
  const int wanted = margins.top() + upperHeight + panel_->layout()->spacing() + mainButton_->sizeHint().height() +
                     margins.bottom();
  // With a content height of 500, margins of 20, a spacing of 12 and a button of 40, the panel
  // wants 592. If the window's share allows 540, it gets 540 and the scroll area shows 448 of the
  // 500, while the button stays in view. The lower bound of 1 covers a window without height.
  panel_->setFixedHeight(qMax(1, qMin(wanted, int(height() * Metrics::panelHeightShare))));
}

// A layout request reaches the content when one of its labels needs a new size, for example after
// a longer status line. The event is only observed: the base class result is passed on, so the
// content still gets it.
bool PermissionsOnboardingScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && watched == scroll_->widget()) fitPanel();
  return QWidget::eventFilter(watched, event);
}

// The panel's greatest height is a share of this widget's height, so it is worked out again at
// each resize.
void PermissionsOnboardingScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitPanel();
}

void PermissionsOnboardingScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
