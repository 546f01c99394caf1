/*
 * Shows the user's meetings as a scrolling list and lets each be opened, copied or handed to the
 * bot. A load stores its answer in the screen's fields and asks for a rebuild, which throws the
 * old content away and builds new widgets from those fields; the widgets keep no state worth
 * saving. Returning to the app, F5 and a pull past the top refresh without the spinner, while the
 * first load and Retry show it. The coroutines hold a guarded pointer, because the screen can be
 * closed while they wait.
 */
#include "features/meetings/MyMeetingsScreen.h"

#include "features/library/LibraryMetrics.h"
#include "features/meetings/CalendarEventNotificationService.h"
#include "features/meetings/MeetingOptionsMenu.h"
#include "features/meetings/MeetingService.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "services/UrlLauncher.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {
namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("MyMeetingsScreen"));
  return log;
}

constexpr int kLongPressMs = 500;
constexpr int kPullTrigger = LibraryMetrics::LibraryLayout::pullToRefreshTrigger;
constexpr int kTile = 32;

QLabel* textLabel(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  return makeSettingsText(text, size, weight, color, parent);
}

// A past meeting leaves the switch and takes the dimmed text colour, which is also the fallback
// that gives the function a value on every path.
QColor tintColor(MyMeetingsScreen::Tint tint, const Theme& theme) {
  switch (tint) {
    case MyMeetingsScreen::Tint::live: return theme.colors.success;
    case MyMeetingsScreen::Tint::upcoming: return theme.colors.primary;
    case MyMeetingsScreen::Tint::past: break;
  }
  return SettingsStyles::dimmedText(theme);
}

// One line of text cut with an ellipsis when the row is too narrow; it asks
// for the whole text's width, so it grows back when the row does.
class ElidedText : public QWidget {
 public:
  ElidedText(QString text, const QFont& font, QColor color, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
    setFont(font);
    // The text is only painted, so screen readers get it whole through the accessible name, even
    // when the row shows it cut.
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QString text() const { return text_; }
  // At this width the text fits, so elidedText returns it unchanged.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()}; }
  // Lets the layout squeeze a long name down to 40 pixels rather than widen the row.
  QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QColor color_;
};

// One meeting: a click opens it, a right-click or a long press shows its options.
class MeetingRow : public QWidget {
 public:
  // Colours are read from the theme once, here, and `view` is already worked out, so a row never
  // updates itself: a change of theme or time shows only when the list is built again.
  MeetingRow(const MeetingEvent& event, const MyMeetingsScreen::RowView& view, bool desktop,
             std::function<void()> onClick, std::function<void(QPoint)> onMenu, std::function<void()> onLongPress,
             QWidget* parent)
      : QWidget(parent), onClick_(std::move(onClick)), onMenu_(std::move(onMenu)), onLongPress_(std::move(onLongPress)) {
    setObjectName(QStringLiteral("meetingRow-") + event.eventId);
    setAccessibleName(event.name);
    setCursor(Qt::PointingHandCursor);
    const Theme& theme = ThemeController::current();
    auto* row = new QHBoxLayout(this);
    const int pad = SettingsStyles::cardPadding(desktop);
    row->setContentsMargins(pad, 10, pad, 10);
    row->setSpacing(12);
    const QColor tint = tintColor(view.tint, theme);
    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("meetingTile"));
    tile->setFixedSize(kTile, kTile);
    tile->setAlignment(Qt::AlignCenter);
    tile->setAutoFillBackground(true);
    QPalette tp = tile->palette();
    // Live and upcoming rows sit on a fainter ground than the others.
    tp.setColor(QPalette::Window, Theme::faded(tint, view.tint == MyMeetingsScreen::Tint::past ? 0.22 : 0.12));
    tile->setPalette(tp);
    tile->setPixmap(glyphPixmap(Glyph::calendar, 18, tint, devicePixelRatioF()));
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* name = new ElidedText(event.name, Theme::font(SettingsStyles::titleSize(desktop), QFont::Medium),
                                theme.colors.text, this);
    name->setObjectName(QStringLiteral("meetingName"));
    titleRow->addWidget(name);
    if (!view.badge.isEmpty()) {
      auto* badge = textLabel(view.badge, 10, QFont::Bold, theme.colors.onPrimary, this);
      badge->setObjectName(QStringLiteral("meetingBadge"));
      badge->setAutoFillBackground(true);
      badge->setContentsMargins(6, 1, 6, 1);
      QPalette bp = badge->palette();
      bp.setColor(QPalette::Window, tint);
      badge->setPalette(bp);
      titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // The stretch takes up the spare width, so the badge stays next to the name instead of moving
    // to the right edge.
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* when = textLabel(view.when, SettingsStyles::lineSize(desktop), QFont::Normal, SettingsStyles::dimmedText(theme), this);
    when->setObjectName(QStringLiteral("meetingWhen"));
    texts->addWidget(when);
    row->addLayout(texts, 1);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // An accepted press is not passed on to the parent widgets, and the matching release comes
    // back to this row.
    event->accept();
    if (event->button() == Qt::RightButton) {
      // The menu is placed in window coordinates, so the point is converted from the row's own.
      if (onMenu_) onMenu_(mapTo(window(), event->position().toPoint()));
      return;
    }
    if (event->button() != Qt::LeftButton) return;
    held_ = false;
    // Only the left button starts the hold. If it lasts 500 ms the options open while the button
    // is still down, and held_ tells the release not to count as a click.
    hold_ = Clock::current().singleShot(std::chrono::milliseconds(kLongPressMs), [this] {
      held_ = true;
      if (onLongPress_) onLongPress_();
    });
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Cancelled before anything else, so that a short click cannot turn into a long press after
    // the release.
    hold_.cancel();
    // A click counts only if no long press fired and the pointer is still on the row; dragging off
    // the row before letting go cancels it.
    if (!held_ && rect().contains(event->position().toPoint()) && onClick_) onClick_();
    held_ = false;
  }

 private:
  std::function<void()> onClick_;
  std::function<void(QPoint)> onMenu_;
  std::function<void()> onLongPress_;
  ClockTimer hold_;
  bool held_ = false;
};

// The calendar button: an accent pill, darker under the pointer and when pressed.
class CalendarButton : public QAbstractButton {
 public:
  CalendarButton(const QString& label, bool compact, QWidget* parent) : QAbstractButton(parent), compact_(compact) {
    setObjectName(QStringLiteral("calendarSettingsButton"));
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover shade in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setFont(Theme::font(compact ? 13 : 15, QFont::Medium));
  }
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    // The extra width is the padding on both sides together: 16 pixels each when compact, 20
    // otherwise.
    return {m.horizontalAdvance(text()) + (compact_ ? 32 : 40), compact_ ? 34 : 44};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QColor fill = SettingsStyles::accent(theme);
    // Pressed is tested first, since a pressed button is normally under the pointer too and would
    // otherwise get the lighter hover shade.
    if (isDown()) {
      fill = fill.darker(118);  // about 15 % darker
    } else if (underMouse()) {
      fill = fill.darker(109);  // about 8 % darker
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box(rect());
    if (isDown()) {
      // The inset is taken off each side: a box 200 wide loses 3 on the left and 3 on the right
      // and is drawn 194 wide. The widget's own size stays the same, so the layout does not move.
      const qreal inset = 0.015;  // shrinks to 97 %
      box.adjust(box.width() * inset, box.height() * inset, -box.width() * inset, -box.height() * inset);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A radius of half the height makes the ends full half circles.
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(theme.colors.onPrimary);
    p.drawText(box, Qt::AlignCenter, text());
  }

 private:
  bool compact_;
};

}  // namespace

// Compares the event with `now` in local time, so that "Today" means the user's own day. At 10:15
// a meeting from 10:00 to 10:30 is live and reads "Today at 10:00 - 10:30" with the badge "LIVE";
// at 09:00 the same meeting is upcoming, and at 11:00 it has no badge and the past tint.
MyMeetingsScreen::RowView MyMeetingsScreen::rowView(const MeetingEvent& event, const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  const QDateTime start = event.startDateTime.toLocalTime();
  const QDateTime end = event.endDateTime.toLocalTime();
  RowView view;
  view.live = local > start && local < end;
  view.upcoming = start > local;
  view.badge = view.live ? QStringLiteral("LIVE") : view.upcoming ? QStringLiteral("UPCOMING") : QString();
  view.tint = view.live ? Tint::live : view.upcoming ? Tint::upcoming : Tint::past;
  // A fixed locale keeps month names in English like the rest of the screen's texts, whatever the
  // system language.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  QString day;
  if (start.date() == local.date()) {
    day = QStringLiteral("Today");
  } else if (start.date() == local.addSecs(24 * 3600).date()) {
    day = QStringLiteral("Tomorrow");
  } else {
    day = english.toString(start.date(), QStringLiteral("MMM d"));
  }
  const QString pattern = QStringLiteral("HH:mm");
  view.when = day + QStringLiteral(" at ") + english.toString(start.time(), pattern);
  // An event whose start and end are equal shows the start alone, as in "Today at 10:00". The end
  // carries no date, so a meeting past midnight reads "Today at 23:30 - 00:30".
  if (start != end) view.when += QStringLiteral(" - ") + english.toString(end.time(), pattern);
  return view;
}

MyMeetingsScreen::MyMeetingsScreen(Services services, bool desktop, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), desktop_(desktop) {
  setObjectName(QStringLiteral("myMeetingsScreen"));
  scroll_ = makeSettingsSubScreen(this, desktop_, QStringLiteral("My Meetings"), QStringLiteral("myMeetingsBack"),
                                  std::move(onBack));
  scroll_->setObjectName(QStringLiteral("myMeetingsScroll"));
  // Wheel and drag events arrive at the viewport, not at this widget, so the pull gesture is
  // picked up by a filter there.
  scroll_->viewport()->installEventFilter(this);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    const bool scrolled = value > 0;
    if (scrolled != scrolled_) scrolled_ = scrolled;
  });
  setFocusPolicy(Qt::StrongFocus);  // F5 refreshes
  // Coming back to the app fetches again, as the list may have gone stale meanwhile. With `this`
  // as context the connection ends with the screen, although qApp lives on.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) refreshMeetings();
  });
  // The widgets carry the colours they were built with, so a new theme needs new widgets.
  connect(&ThemeController::instance(), &ThemeController::changed, this, &MyMeetingsScreen::scheduleRebuild);
  // Built directly once, so the spinner is in place before the first load starts: loading_ begins
  // as true. Later rebuilds go through scheduleRebuild.
  rebuild();
  loadMeetings(true);
}

MyMeetingsScreen::~MyMeetingsScreen() = default;

// The order matters: loading hides an error, and an error hides the events kept from an earlier
// load. loading_ is raised only by a load that shows the spinner, so a quiet refresh leaves the
// current view up until its answer comes.
MyMeetingsScreen::View MyMeetingsScreen::view() const {
  if (loading_) return View::loading;
  if (!error_.isEmpty()) return View::error;
  return events_.isEmpty() ? View::empty : View::list;
}

QString MyMeetingsScreen::emptyTitle() const {
  // Known only from the last successful answer; until there is one, the texts are those for no
  // connected calendar.
  return hasConnectedCalendar() ? QStringLiteral("No upcoming meetings scheduled") : QStringLiteral("No upcoming meetings");
}

QString MyMeetingsScreen::emptyMessage() const {
  return hasConnectedCalendar() ? QStringLiteral("Meetings from your connected calendars will appear here automatically.")
                                : QStringLiteral("Connect your calendars from the web app to see upcoming meetings here.");
}

QString MyMeetingsScreen::calendarButtonText() const {
  return hasConnectedCalendar() ? QStringLiteral("Manage Calendars") : QStringLiteral("Connect Calendar");
}

// Fetches the meetings and stores either the events or the error text, then schedules one rebuild
// for both outcomes. With `showLoading` the spinner replaces the content at once.
QCoro::Task<> MyMeetingsScreen::loadMeetings(bool showLoading) {
  if (loadRunning_) co_return;  // dropped, not queued
  // Becomes null when the screen is destroyed during the wait; `this` must not be touched after a
  // co_await before it has been checked.
  QPointer<MyMeetingsScreen> self(this);
  // Raised before the first wait, so a second call made meanwhile returns at the guard above.
  loadRunning_ = true;
  if (showLoading) {
    loading_ = true;
    error_.clear();
    scheduleRebuild();
  }
  MeetingService& meetings = services_.meetings;
  try {
    auto fetch = meetings.getFocusOnlineEvents();
    MeetingEventsResponse response = co_await fetch;
    if (!self) co_return;
    // The events are copied out first, because the next line moves the whole response away. The
    // response is kept for its calendar state, and a later failure does not overwrite it.
    events_ = response.events;
    lastResponse_ = std::move(response);
    loading_ = false;
  } catch (const std::exception&) {
    const QString text = describeFailure(std::current_exception());
    if (!self) co_return;
    error_ = QStringLiteral("Failed to load meetings: ") + text;
    loading_ = false;
  }
  // Reached after success and failure alike; a path that skipped it would leave the guard up and
  // block further loads.
  loadRunning_ = false;
  scheduleRebuild();
}

QCoro::Task<> MyMeetingsScreen::refreshMeetings() {
  // Done before the load and not tied to it, so the tray fetches again even if this refresh is
  // dropped because another load is running.
  if (services_.clearTrayCache) services_.clearTrayCache();
  auto loading = loadMeetings(false);
  co_await loading;
}

void MyMeetingsScreen::copyToClipboard(const QString& text) {
  ClipboardUtils::copyToClipboard(text);
  showToast(this, QStringLiteral("Copied to clipboard"));
}

void MyMeetingsScreen::launchMeeting(const QString& webLink) {
  // The tray's and the reminders' rule: only a web page is opened; any other link is copied.
  bool opened = false;
  try {
    // The link check comes first and short-circuits, so a link that fails it never reaches the
    // browser. A refusal and an exception both end in the copy below.
    opened = isJoinableLink(webLink) && services_.browser.openUrl(QUrl(webLink));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Could not open the meeting link"), QString::fromUtf8(e.what()));
  }
  if (opened) return;
  copyToClipboard(webLink);
  showToast(this, QStringLiteral("Meeting link copied to clipboard"));
}

// The event is taken by value: a coroutine keeps its parameters across the wait, whereas a
// reference could outlive the row or list it came from.
QCoro::Task<> MyMeetingsScreen::joinWithBot(MeetingEvent event) {
  QPointer<MyMeetingsScreen> self(this);
  MeetingService& meetings = services_.meetings;
  bool joined = false;
  try {
    auto joining = meetings.joinMyMeeting(event.webLink);
    const QJsonObject answer = co_await joining;
    // The service answers its refusals in the body too.
    joined = answer.value(QStringLiteral("success")).toBool(true);
  } catch (const std::exception&) {
    joined = false;
  }
  if (!self) co_return;
  if (joined) {
    showToast(this, QStringLiteral("Bot joining meeting..."));
  } else {
    showToast(this, QStringLiteral("Failed to join meeting with bot"), {.isError = true});
  }
}

void MyMeetingsScreen::openCalendarSettings() {
  const QUrl url(services_.webUrl + QStringLiteral("/app/#/settings/meetingbot"));
  bool opened = false;
  try {
    // A base address without a scheme would make a relative URL, which the browser is not asked to
    // open; the user gets the error message instead.
    opened = url.isValid() && !url.scheme().isEmpty() && services_.browser.openUrl(url);
  } catch (const std::exception&) {
  }
  if (!opened) showToast(this, QStringLiteral("Could not open calendar settings"), {.isError = true});
}

QPoint MyMeetingsScreen::longPressAnchor() const { return mapTo(window(), QPoint(0, 0)); }

// The actions run later, when the user picks one, so they own copies of the link and the event and
// check that the screen still exists. A rebuild in between does not affect them.
MeetingOptionsMenu* MyMeetingsScreen::showMeetingOptions(QPoint anchor, const MeetingEvent& event) {
  QPointer<MyMeetingsScreen> self(this);
  const QString link = event.webLink;
  MeetingOptionsMenu::Actions actions{
      [self, link] {
        if (self) self->launchMeeting(link);
      },
      [self, link] {
        if (self) self->copyToClipboard(link);
      },
      [self, event] {
        // The returned task is not awaited; the join carries on by itself and reports through a
        // toast.
        if (self) self->joinWithBot(event);
      },
  };
  return MeetingOptionsMenu::open(window(), anchor, std::move(actions));
}

// Takes the total distance pulled so far, not a step; upward drags are negative and count as 0. At
// the trigger the distance goes back to 0 before the refresh, so the next pull has to start over.
void MyMeetingsScreen::pulled(int distance) {
  pull_ = std::max(0, distance);
  if (pull_ < kPullTrigger) return;
  pull_ = 0;
  refreshMeetings();
}

void MyMeetingsScreen::keyPressEvent(QKeyEvent* event) {
  // The platform's Refresh shortcut is not F5 everywhere, on macOS for instance, so F5 is accepted
  // besides it.
  if (event->matches(QKeySequence::Refresh) || event->key() == Qt::Key_F5) {
    event->accept();
    refreshMeetings();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Only observes the viewport: after the pull is tracked, the event goes on to the base class,
// which does not consume it, so normal scrolling still works.
bool MyMeetingsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched != scroll_->viewport()) return QWidget::eventFilter(watched, event);
  const bool atTop = scroll_->verticalScrollBar()->value() == 0;
  switch (event->type()) {
    case QEvent::Wheel: {
      // Scrolling on past the top pulls the content down.
      const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
      if (atTop && dy > 0) {
        // Wheel steps add up at half their size: one ordinary notch of 120 adds 60. Scrolling
        // down, or a wheel event away from the top, clears the sum.
        pulled(pull_ + dy / 2);
      } else {
        pull_ = 0;
      }
      break;
    }
    case QEvent::MouseButtonPress:
      // -1 marks a press that began below the top, so that the release after it is not taken for a
      // pull.
      dragStartY_ = atTop ? int(static_cast<QMouseEvent*>(event)->position().y()) : -1;
      break;
    case QEvent::MouseButtonRelease:
      // A drag is measured once, at the release: pressed at y 40 and let go at y 150, it counts as
      // a pull of 110.
      if (dragStartY_ >= 0) pulled(int(static_cast<QMouseEvent*>(event)->position().y()) - dragStartY_);
      dragStartY_ = -1;
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// Merges several requests into one rebuild on the next turn of the event loop. The delay is also
// needed because a rebuild deletes the old widgets: Retry asks for one from inside its own click
// handler and would otherwise be destroyed while still handling it.
void MyMeetingsScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QMetaObject::invokeMethod(this, [this] {
    // Lowered before the rebuild, so a request made during it is queued again and not lost.
    rebuildPending_ = false;
    rebuild();
  }, Qt::QueuedConnection);
}

void MyMeetingsScreen::rebuild() {
  const Theme& theme = ThemeController::current();
  // Read before the content is swapped and set again at the end, so a refresh does not throw the
  // reader back to the top.
  const int position = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* list = new QVBoxLayout(content);
  const int margin = desktop_ ? 16 : 20;
  list->setContentsMargins(margin, margin, margin, margin);
  list->setSpacing(16);
  const View shown = view();
  if (shown == View::loading) {
    auto* spinner = new ProgressRing(20, 2, content);
    spinner->setObjectName(QStringLiteral("myMeetingsLoading"));
    list->addStretch();
    list->addWidget(spinner, 0, Qt::AlignCenter);
    list->addStretch();
  } else if (shown == View::error) {
    list->addStretch();
    auto* icon = new QLabel(content);
    icon->setPixmap(glyphPixmap(Glyph::errorOutline, 40, theme.colors.error, devicePixelRatioF()));
    list->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = textLabel(QStringLiteral("Error"), 17, QFont::DemiBold, theme.colors.text, content);
    list->addWidget(title, 0, Qt::AlignHCenter);
    auto* message = textLabel(error_, SettingsStyles::lineSize(desktop_) + 1, QFont::Normal,
                              SettingsStyles::dimmedText(theme), content);
    message->setObjectName(QStringLiteral("myMeetingsError"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    list->addWidget(message);
    // The desktop layout uses the compact size of the button. The name set below replaces the one
    // its constructor gave it, so the two uses can be told apart.
    auto* retry = new CalendarButton(QStringLiteral("Retry"), desktop_, content);
    retry->setObjectName(QStringLiteral("myMeetingsRetry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { loadMeetings(true); });
    list->addWidget(retry, 0, Qt::AlignHCenter);
    list->addStretch();
  } else {
    // The list and the empty view share the calendar button underneath; the error and loading
    // views do without it.
    if (shown == View::list) {
      addRows(list, content);
    } else {
      list->addStretch();
      auto* icon = new QLabel(content);
      icon->setPixmap(glyphPixmap(Glyph::calendar, 40, SettingsStyles::dimmedText(theme), devicePixelRatioF()));
      list->addWidget(icon, 0, Qt::AlignHCenter);
      auto* title = textLabel(emptyTitle(), SettingsStyles::titleSize(desktop_) + 2, QFont::DemiBold, theme.colors.text, content);
      title->setObjectName(QStringLiteral("myMeetingsEmptyTitle"));
      list->addWidget(title, 0, Qt::AlignHCenter);
      auto* line = textLabel(emptyMessage(), SettingsStyles::lineSize(desktop_) + 1, QFont::Normal,
                             SettingsStyles::dimmedText(theme), content);
      line->setObjectName(QStringLiteral("myMeetingsEmptyMessage"));
      line->setWordWrap(true);
      line->setAlignment(Qt::AlignHCenter);
      list->addWidget(line);
      list->addStretch();
    }
    auto* button = new CalendarButton(calendarButtonText(), desktop_, content);
    connect(button, &QAbstractButton::clicked, this, &MyMeetingsScreen::openCalendarSettings);
    list->addWidget(button, 0, Qt::AlignHCenter);
    // Keeps a short list at the top. The empty view has its own stretches above and below the
    // message instead.
    if (shown == View::list) list->addStretch();
  }
  // The scroll area takes ownership of the new content and deletes the old one, with its rows and
  // buttons; pointers to them must not be kept across this call.
  scroll_->setWidget(content);
  scroll_->verticalScrollBar()->setValue(position);
}

void MyMeetingsScreen::addRows(QVBoxLayout* list, QWidget* content) {
  const Theme& theme = ThemeController::current();
  auto* card = new SettingsCard(desktop_, content);
  card->setObjectName(QStringLiteral("myMeetingsCard"));
  // No margins on the card, so that the dividers reach its edges; the rows bring their own
  // padding.
  card->column()->setContentsMargins(0, 0, 0, 0);
  card->column()->setSpacing(0);
  // One instant for the whole list, so two rows cannot disagree about what is live or which day is
  // today.
  const QDateTime now = Clock::current().now();
  for (qsizetype i = 0; i < events_.size(); ++i) {
    // A copy, which the callbacks below copy in turn, so a row keeps working on its own event even
    // after a load has replaced events_.
    const MeetingEvent event = events_.at(i);
    QPointer<MyMeetingsScreen> self(this);
    auto* row = new MeetingRow(
        event, rowView(event, now), desktop_, [self, event] { if (self) self->launchMeeting(event.webLink); },
        [self, event](QPoint at) { if (self) self->showMeetingOptions(at, event); },
        [self, event] { if (self) self->showMeetingOptions(self->longPressAnchor(), event); }, card);
    card->column()->addWidget(row);
    // Dividers go between rows and not after the last: three meetings get two, a single one none.
    if (i + 1 < events_.size()) {
      auto* divider = new QFrame(card);
      divider->setFixedHeight(1);
      divider->setAutoFillBackground(true);
      QPalette p = divider->palette();
      p.setColor(QPalette::Window, SettingsStyles::cardBorder(theme));
      divider->setPalette(p);
      card->column()->addWidget(divider);
    }
  }
  list->addWidget(card);
}

}  // namespace app
