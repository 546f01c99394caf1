/*
 * Draws the teams as a card of rows and runs the switch to the one tapped. A tap goes through
 * choose() to switchTo(), which marks the team in switching_, redraws, then awaits the provider
 * and showTeam_ in that order. Success closes the screen through hooks_.close; a failure clears
 * the mark and goes to onError. rebuild() makes the whole card anew from the provider's teams,
 * selectedTeamId_ and switching_, so a change to those members shows only once it runs again.
 */
#include "features/settings/teams/TeamSelectScreen.h"

#include "widgets/settings_kit/GlassHeader.h"
#include "widgets/settings_kit/ScrollDetection.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "features/team/TeamProvider.h"
#include "services/SentryService.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TeamSelectScreen"));
  return instance;
}

// One team: the people icon, the name on one line (cut with an ellipsis)
// and a spinner while a switch to it runs.
class TeamRow : public QAbstractButton {
 public:
  // A row shows the spinner or the check, not both: switching clears current_. Neither changes
  // during the row's life, because rebuild() replaces rows instead of updating them.
  TeamRow(const QString& name, bool wide, bool current, bool switching, QWidget* parent)
      : QAbstractButton(parent), wide_(wide), current_(current && !switching) {
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
    if (switching) {
      auto* ring = new ProgressRing(16, 2, this);
      ring->setObjectName(QStringLiteral("teamSwitchSpinner"));
      ring_ = ring;
    }
  }
  QSize sizeHint() const override { return {240, wide_ ? 42 : 50}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (ring_) ring_->move(width() - 16 - 16, (height() - 16) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int icon = wide_ ? 18 : 20;
    const int pad = wide_ ? 14 : 16;
    paintGlyph(p, Glyph::team, QRectF(pad, (height() - icon) / 2.0, icon, icon), icon, SettingsStyles::dimmedText(theme));
    const QFont font = SettingsStyles::listItemTitleFont(wide_);
    p.setFont(font);
    p.setPen(theme.colors.text);
    const int left = pad + icon + 12;
    // Keeps 24 points free for the spinner or check. A wide row of 240 has left = 14 + 18 + 12 =
    // 44, so the name gets 240 - 44 - 14 - 24 = 158 with a mark and 182 without.
    const int room = width() - left - pad - (ring_ || current_ ? 24 : 0);
    p.drawText(QRect(left, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(text(), Qt::ElideRight, room));
    // The team the app is in now.
    if (current_) {
      paintGlyph(p, Glyph::check, QRectF(width() - pad - 16, (height() - 16) / 2.0, 16, 16), 16,
                 SettingsStyles::accent(theme));
    }
  }

 private:
  bool wide_;
  bool current_;
  QWidget* ring_ = nullptr;
};

}  // namespace

TeamSelectScreen::TeamSelectScreen(TeamProvider& teams, ShowTeam showTeam, QString selectedTeamId, bool wide,
                                   Hooks hooks, QWidget* parent)
    : QWidget(parent),
      teams_(teams),
      showTeam_(std::move(showTeam)),
      selectedTeamId_(std::move(selectedTeamId)),
      wide_(wide),
      hooks_(std::move(hooks)),
      scroll_(new ScrollDetection(this)) {
  setObjectName(QStringLiteral("teamSelectScreen"));
  // From here on onError is not empty, so switchTo() calls it untested. The default captures
  // nothing of the screen and can therefore run after the screen is gone.
  if (!hooks_.onError) {
    hooks_.onError = [](std::exception_ptr failure) {
      const QString text = describeFailure(failure);
      logger().severe(QStringLiteral("Uncaught error while switching teams"), text);
      auto report = SentryService::captureUnhandledException(QStringLiteral("AppException"), text);
      Q_UNUSED(report);
    };
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!wide) {
    header_ = new GlassHeader(QStringLiteral("Team Select"), [this] {
      if (hooks_.close) hooks_.close(std::nullopt);
    }, true, this);
    column->addWidget(header_);
    connect(scroll_, &ScrollDetection::scrolledChanged, header_, &GlassHeader::setScrolled);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("teamList"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(wide ? 24 : 20, 16, wide ? 24 : 20, 24);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  scroll_->attach(scroll);
  connect(&teams_, &TeamProvider::changed, this, &TeamSelectScreen::rebuild);
  rebuild();
}

void TeamSelectScreen::choose(const QString& teamId) {
  // switchTo() sets switching_ before it first suspends, so a second tap during a switch ends
  // here.
  if (switching_) return;
  // A QCoro task starts at once and runs on after its Task object is destroyed, so leaving this
  // scope does not stop the switch.
  auto switching = switchTo(teamId);
}

QCoro::Task<> TeamSelectScreen::switchTo(QString teamId) {
  // The screen may be destroyed during either await. What the later steps need is therefore copied
  // into the coroutine first, and members are touched only after self is tested. The provider is
  // held by reference and must outlive the switch.
  QPointer<TeamSelectScreen> self(this);
  TeamProvider& teams = teams_;
  const ShowTeam showTeam = showTeam_;
  const std::function<void(std::exception_ptr)> onError = hooks_.onError;
  switching_ = teamId;
  rebuild();
  try {
    // Leaving the screen does not cancel the switch: the steps go on.
    auto selecting = teams.setSelectedTeamspace(teamId);
    co_await selecting;
    auto showing = showTeam(teamId);
    co_await showing;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (self) {
      // Clearing the mark before the redraw takes the spinner away and lets the rows react again.
      // onError runs even without the screen, so the failure is not lost.
      self->switching_.reset();
      self->rebuild();
    }
    onError(failure);
    co_return;
  }
  if (!self) co_return;
  selectedTeamId_ = teamId;
  switching_.reset();
  std::optional<TeamInfo> chosen;
  for (const TeamInfo& team : teams.teams()) {
    if (team.teamId == teamId) chosen = team;
  }
  // Falls back to the provider's own selection when the list no longer holds the id.
  if (!chosen) chosen = teams.selectedTeam();
  if (hooks_.close) hooks_.close(chosen);
}

void TeamSelectScreen::rebuild() {
  const bool dark = ThemeController::current().isDark();
  // A tap reaches this method from inside the row's clicked signal, so the old card, which owns
  // that row, is deleted later and not under its own signal. Taking it out first leaves only the
  // stretch for the loop below.
  if (card_) {
    list_->removeWidget(card_);
    card_->deleteLater();
  }
  while (QLayoutItem* item = list_->takeAt(0)) delete item;
  auto* card = new SettingsCard(wide_, list_->parentWidget());
  card->setObjectName(QStringLiteral("teamCard"));
  card->column()->setContentsMargins(0, 2, 0, 2);
  card->column()->setSpacing(0);
  const QList<TeamInfo>& all = teams_.teams();
  for (int i = 0; i < all.size(); ++i) {
    if (i > 0) card->column()->addWidget(SettingsStyles::listDivider(dark, wide_, card, wide_ ? 44 : 52));
    // Copied because the click handler outlives this pass over the provider's list.
    const QString id = all[i].teamId;
    auto* row = new TeamRow(all[i].name, wide_, id == selectedTeamId_, switching_ == id, card);
    row->setObjectName(QStringLiteral("teamRow_") + id);
    connect(row, &QAbstractButton::clicked, this, [this, id] { choose(id); });
    card->column()->addWidget(row);
  }
  card_ = card;
  list_->addWidget(card);
  list_->addStretch();
  // The provider's selection wins once the list is drawn.
  const QString provided = teams_.selectedTeamId();
  // Opened with "a" while the provider holds "b", the list first checks "a"; the next event loop
  // turn stores "b" and redraws. The ids then match, so no further redraw is queued. An empty
  // provider id leaves the selection alone.
  if (!provided.isEmpty() && provided != selectedTeamId_) {
    QPointer<TeamSelectScreen> self(this);
    QTimer::singleShot(0, this, [self, provided] {
      if (!self || self->selectedTeamId_ == provided) return;
      self->selectedTeamId_ = provided;
      self->rebuild();
    });
  }
}

}  // namespace app
