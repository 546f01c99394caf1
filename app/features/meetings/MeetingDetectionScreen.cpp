/*
 * Builds the settings page for meeting and calendar notifications from the current values of two
 * providers. A switch, chip or menu entry only calls a provider; the provider's changed signal
 * leads to scheduleRebuild, and rebuild then replaces the whole content with new widgets. No
 * widget is updated in place, so each section reads everything it shows while it is being built.
 * Because a rebuild deletes the widgets that may be handling a click or holding a menu open, it is
 * queued, and rebuildPending_, menuOpen_ and rebuildAfterMenu_ decide when it may run.
 */
#include "features/meetings/MeetingDetectionScreen.h"

#include "features/meetings/CalendarEventNotificationProvider.h"
#include "features/meetings/MeetingDetectionProvider.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "widgets/settings_kit/SettingsSwitch.h"
#include "services/AnalyticsService.h"
#include "services/FeatureFlagsService.h"
#include "services/UrlLauncher.h"
#include "widgets/ContextMenu.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {
namespace {

// The colour is fixed in the label's palette when it is made; a later theme change reaches it
// through a rebuild.
QLabel* textLabel(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(Theme::font(size, weight));
  label->setWordWrap(true);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  return label;
}

// A wrapping row: children flow left to right and onto new lines.
class FlowBox : public QWidget {
 public:
  explicit FlowBox(QWidget* parent) : QWidget(parent) {}
  // The box becomes the child's owner. Children get their places in resizeEvent, and
  // updateGeometry makes the parent layout ask again for the height, which no layout inside the
  // box would do.
  void add(QWidget* child) {
    child->setParent(this);
    items_.push_back(child);
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(width, false); }
  // 240 is only the preferred width; a layout that gives another width asks heightForWidth for the
  // matching height.
  QSize sizeHint() const override { return {240, place(240, false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(SettingsStyles::cardBorder(theme), 1));
    // The half-pixel inset centres the 1-pixel pen inside the widget, so the border is neither cut
    // off at the edge nor smeared over two pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  // Measuring and placing share this loop, so the height reported always fits the rows laid out.
  // With width 200 and three items of 80 by 24, two fit in the first row (x 8 and 94); the third
  // would reach 260, past 192, and moves to x 8, y 38, for a height of 70. Without items the
  // result is 16.
  int place(int width, bool apply) const {
    const int pad = 8, gap = 6;
    int x = pad, y = pad, line = 0;
    for (QWidget* item : items_) {
      const QSize size = item->sizeHint();
      // The x > pad test keeps an item wider than the box on the line it has just begun; without
      // it, such an item would be moved down and leave an empty gap.
      if (x > pad && x + size.width() > width - pad) {
        x = pad;
        y += line + gap;
        line = 0;
      }
      if (apply) item->setGeometry(x, y, size.width(), size.height());
      x += size.width() + gap;
      line = std::max(line, size.height());
    }
    return y + line + pad;
  }
  std::vector<QWidget*> items_;
};

// One muted application: its name and a remove icon (only the icon acts).
class AppChip : public QWidget {
 public:
  AppChip(const QString& name, bool desktop, std::function<void()> onRemove, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appChip"));
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 4, 3);
    row->setSpacing(4);
    row->addWidget(textLabel(name, SettingsStyles::lineSize(desktop) + 1, QFont::Medium,
                             ThemeController::current().colors.text, this));
    auto* remove = new IconButton(Glyph::close, QStringLiteral("Remove ") + name, std::move(onRemove), this);
    remove->setObjectName(QStringLiteral("appChipRemove"));
    remove->setFixedSize(20, 20);
    row->addWidget(remove);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, theme.isDark() ? 0.14 : 0.07));
    // Half the height as radius makes both ends full half circles, whatever the font size.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  }
};

}  // namespace

MeetingDetectionScreen::MeetingDetectionScreen(Services services, bool desktop, std::function<void()> onBack,
                                               QWidget* parent)
    : QWidget(parent), services_(std::move(services)), desktop_(desktop) {
  setObjectName(QStringLiteral("meetingDetectionScreen"));
  scroll_ = makeSettingsSubScreen(this, desktop_, QStringLiteral("Meeting Notifications"),
                                  QStringLiteral("meetingDetectionBack"), std::move(onBack));
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { scrolled_ = value > 0; });

  // A change reported from inside a switch's own signal must not delete the
  // switch under it: rebuilds run from the event loop, once per burst.
  connect(&services_.meetings, &MeetingDetectionProvider::changed, this, &MeetingDetectionScreen::scheduleRebuild);
  connect(&services_.calendar, &CalendarEventNotificationProvider::changed, this,
          &MeetingDetectionScreen::scheduleRebuild);
  // Colours and icon pixmaps are taken from the theme while the widgets are built, so a new theme
  // needs new widgets.
  connect(&ThemeController::instance(), &ThemeController::changed, this, &MeetingDetectionScreen::scheduleRebuild);
  // The first build runs directly, so the screen has its content when the constructor returns.
  rebuild();
}

void MeetingDetectionScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // With the screen as context object, Qt drops the queued call if the screen is destroyed before
  // it runs.
  QMetaObject::invokeMethod(this, [this] {
    // Cleared first, so that a change reported during the rebuild can queue another one.
    rebuildPending_ = false;
    // An open menu belongs to a button of the content: the rebuild waits
    // until the menu has closed.
    if (menuOpen_) {
      // Only noted here; the code that opened the menu picks it up once the menu has closed.
      rebuildAfterMenu_ = true;
      return;
    }
    rebuild();
  }, Qt::QueuedConnection);
}

void MeetingDetectionScreen::rebuild() {
  // Read before the content is replaced, because the scroll bar belongs to the scroll area and its
  // range follows the new content.
  const int position = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  // Set before the sections are added, since they use content_ as the parent of their widgets.
  content_ = content;
  auto* list = new QVBoxLayout(content);
  const int margin = desktop_ ? 16 : 20;
  list->setContentsMargins(margin, margin, margin, margin);
  list->setSpacing(8);
  if (services_.flags.getFeatureSync(FeatureFlagKey::featureMeetingDetection)) {
    addNotificationsSection(list);
    // Until start-up has finished the app lists may still be empty, and the section would wrongly
    // say that no apps are available.
    if (services_.meetings.isEnabled() && !services_.meetings.isLoading()) addMutedAppsSection(list);
  }
  // Has its own condition: the calendar section can appear while meeting detection is switched off
  // by its flag.
  if (services_.calendar.featureEnabled()) addCalendarSection(list);
  list->addStretch();
  scroll_->setWidget(content);  // the old content goes with it
  scroll_->verticalScrollBar()->setValue(position);
}

void MeetingDetectionScreen::addNotificationsSection(QVBoxLayout* list) {
  const Theme& theme = ThemeController::current();
  list->addWidget(makeSettingsSectionHeader(QStringLiteral("Notifications"), desktop_, content_));
  auto* card = new SettingsCard(desktop_, content_);
  card->setObjectName(QStringLiteral("meetingNotificationsCard"));
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(card);
  icon->setPixmap(glyphPixmap(Glyph::video, 20, theme.colors.icon, devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(QStringLiteral("Auto-detected meetings"), SettingsStyles::titleSize(desktop_), QFont::Medium,
                             theme.colors.text, card));
  texts->addWidget(textLabel(QStringLiteral("Show notifications when a video call is detected"),
                             SettingsStyles::lineSize(desktop_), QFont::Normal, SettingsStyles::dimmedText(theme), card));
  row->addLayout(texts, 1);
  // isEnabled reads false until the runner has answered, so a switch shown now could display a
  // wrong "off" and jump later.
  if (services_.meetings.isLoading()) {
    auto* spinner = new ProgressRing(16, 2, card);
    spinner->setObjectName(QStringLiteral("meetingDetectionSpinner"));
    row->addWidget(spinner);
  } else {
    auto* toggle = new SettingsSwitch(card);
    toggle->setObjectName(QStringLiteral("meetingDetectionSwitch"));
    toggle->setChecked(services_.meetings.isEnabled());
    MeetingDetectionProvider* meetings = &services_.meetings;
    // Connected after setChecked; the other way round, building an enabled switch would itself
    // emit toggled and call the provider. The returned task is not awaited, as the outcome arrives
    // through changed.
    connect(toggle, &QAbstractButton::toggled, this, [meetings](bool on) { meetings->setEnabled(on); });
    row->addWidget(toggle);
  }
  card->column()->addLayout(row);
  list->addWidget(card);
  // The list already puts its spacing of 8 between two widgets, so it is taken off here and the
  // total comes to sectionGap.
  list->addSpacing(SettingsStyles::sectionGap(desktop_) - 8);
}

void MeetingDetectionScreen::addMutedAppsSection(QVBoxLayout* list) {
  const Theme& theme = ThemeController::current();
  list->addWidget(makeSettingsSectionHeader(QStringLiteral("Muted Apps"), desktop_, content_));
  auto* card = new SettingsCard(desktop_, content_);
  card->setObjectName(QStringLiteral("mutedAppsCard"));
  card->column()->addWidget(textLabel(QStringLiteral("Don't notify me when a call is detected in these apps:"),
                                      SettingsStyles::lineSize(desktop_) + 1, QFont::Normal, theme.colors.text, card));
  auto* box = new FlowBox(card);
  box->setObjectName(QStringLiteral("mutedAppsBox"));
  MeetingDetectionProvider* meetings = &services_.meetings;
  const QStringList muted = meetings->disabledApps();
  // A copy from build time: the menu below offers exactly these names, and a later change shows up
  // with the next rebuild.
  const QStringList available = meetings->availableApps();
  if (muted.isEmpty() && available.isEmpty()) {
    auto* none = textLabel(QStringLiteral("No apps available"), SettingsStyles::lineSize(desktop_) + 1, QFont::Normal,
                           SettingsStyles::dimmedText(theme), box);
    none->setObjectName(QStringLiteral("noAppsAvailable"));
    box->add(none);
  } else {
    for (const QString& name : muted) {
      // The click does not remove the chip. It asks the provider to unmute the name, and the chip
      // goes when the reloaded list causes a rebuild.
      box->add(new AppChip(name, desktop_, [meetings, name] { meetings->enableAppNotifications(name); }, box));
    }
    // With every known app muted there is nothing left to add, so the chips stand alone.
    if (!available.isEmpty()) {
      auto* add = new QPushButton(QStringLiteral("Add app"), box);
      add->setObjectName(QStringLiteral("addAppButton"));
      add->setIcon(QIcon(glyphPixmap(Glyph::plus, 14, theme.colors.icon, devicePixelRatioF())));
      add->setFlat(true);
      add->setCursor(Qt::PointingHandCursor);
      connect(add, &QPushButton::clicked, this, [this, add, meetings, available] {
        // The screen's own menu, never on the stack: nothing that goes while
        // it is open may take it along.
        QPointer<ContextMenu> menu = new ContextMenu(this);
        menu->setObjectName(QStringLiteral("addAppMenu"));
        for (const QString& name : available) {
          menu->addAction(name, [meetings, name] { meetings->disableAppNotifications(name); });
        }
        // exec runs its own event loop, in which the screen itself can be destroyed; the pointer
        // tells afterwards whether it still exists.
        QPointer<MeetingDetectionScreen> self(this);
        menuOpen_ = true;
        // The menu opens at the lower left corner of the button. The button is still there because
        // menuOpen_ holds rebuilds back.
        menu->exec(add->mapToGlobal(QPoint(0, add->height())));
        // As a child of the screen the menu may already have gone with it, hence the test.
        if (menu) menu->deleteLater();
        // Has to come before any member is used, since this may no longer exist.
        if (!self) return;
        menuOpen_ = false;
        if (rebuildAfterMenu_) {
          rebuildAfterMenu_ = false;
          // Queued and not run directly: this code is still inside the clicked signal of a button
          // that the rebuild deletes.
          scheduleRebuild();
        }
      });
      box->add(add);
    }
  }
  card->column()->addWidget(box);
  list->addWidget(card);
  list->addSpacing(SettingsStyles::sectionGap(desktop_) - 8);
}

// Without a connected calendar the title and icon are dimmed, the switch is shown but cannot be
// used, and a line offering to connect one follows the card.
void MeetingDetectionScreen::addCalendarSection(QVBoxLayout* list) {
  const Theme& theme = ThemeController::current();
  CalendarEventNotificationProvider* calendar = &services_.calendar;
  const bool hasCalendar = calendar->hasCalendar();
  const QColor ink = hasCalendar ? theme.colors.text : SettingsStyles::dimmedText(theme);
  list->addWidget(makeSettingsSectionHeader(QStringLiteral("Calendar Reminders"), desktop_, content_));
  auto* card = new SettingsCard(desktop_, content_);
  card->setObjectName(QStringLiteral("calendarRemindersCard"));
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(card);
  icon->setPixmap(glyphPixmap(Glyph::calendar, 20, hasCalendar ? theme.colors.icon : Theme::faded(theme.colors.icon, 0.5),
                              devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = textLabel(QStringLiteral("Calendar event reminders"), SettingsStyles::titleSize(desktop_), QFont::Medium,
                          ink, card);
  title->setObjectName(QStringLiteral("calendarRemindersTitle"));
  texts->addWidget(title);
  texts->addWidget(textLabel(QStringLiteral("Show notifications when calendar events start"),
                             SettingsStyles::lineSize(desktop_), QFont::Normal, SettingsStyles::dimmedText(theme), card));
  row->addLayout(texts, 1);
  if (calendar->isLoading()) {
    auto* spinner = new ProgressRing(16, 2, card);
    spinner->setObjectName(QStringLiteral("calendarSpinner"));
    row->addWidget(spinner);
  } else {
    auto* toggle = new SettingsSwitch(card);
    toggle->setObjectName(QStringLiteral("calendarSwitch"));
    toggle->setChecked(calendar->isEnabled());
    // The stored setting stays visible in the switch, but it can be changed only once a calendar
    // is connected.
    toggle->setEnabled(hasCalendar);
    connect(toggle, &QAbstractButton::toggled, this, [calendar](bool on) { calendar->setEnabled(on); });
    row->addWidget(toggle);
  }
  card->column()->addLayout(row);
  list->addWidget(card);

  // While the provider is loading, a missing calendar is not yet taken as final, so the offer to
  // connect one waits.
  if (!calendar->isLoading() && !hasCalendar) {
    auto* connectLine = new QLabel(content_);
    // eventFilter recognises the line by this name; if only one of the two is changed, a click on
    // the line does nothing.
    connectLine->setObjectName(QStringLiteral("connectCalendarLine"));
    connectLine->setTextFormat(Qt::RichText);
    // One label in two colours needs rich text; the colours are filled in as #rrggbb.
    connectLine->setText(QStringLiteral("<span style=\"color:%1; font-weight:500\">Connect your calendar </span>"
                                        "<span style=\"color:%2\">to receive event reminders.</span>")
                             .arg(SettingsStyles::accent(theme).name(), SettingsStyles::dimmedText(theme).name()));
    connectLine->setFont(Theme::font(SettingsStyles::lineSize(desktop_) + 1));
    connectLine->setCursor(Qt::PointingHandCursor);
    connectLine->setContentsMargins(desktop_ ? 12 : 16, 4, 0, 0);
    // A QLabel has no clicked signal, so the screen watches its mouse events instead.
    connectLine->installEventFilter(this);
    list->addWidget(connectLine);
  }
}

void MeetingDetectionScreen::connectCalendar() {
  services_.analytics.trackCalendarConnectClicked();
  // The added path begins with a slash, so webUrl is joined without one at its end.
  const QUrl page(services_.webUrl + QStringLiteral("/app/#/settings/meetingbot"));
  if (page.isValid()) services_.browser.openUrl(page);
  // Asked for whether or not the page could be opened; the provider's changed signal then updates
  // the section.
  services_.calendar.refreshCalendarConnection();
}

bool MeetingDetectionScreen::eventFilter(QObject* watched, QEvent* event) {
  // The event type is tested first because the cast to QMouseEvent holds only for mouse events.
  // Acting on the release of the left button leaves presses and other buttons to the default
  // handling.
  if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("connectCalendarLine") &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    connectCalendar();
    // Returning true ends the event here, so the label does not get the release as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
