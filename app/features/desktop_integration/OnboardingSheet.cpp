/*
 * Draws the first-run survey as a stack of pages and moves the user through it. Moves between
 * pages go through goTo(), which switches the pager, and onPageChanged(), which tracks the view
 * and starts what the new page needs: playback, the affirmation timer or the loading steps. The
 * state sits in survey_, current_ and a few flags; refresh() turns it into widgets, pages first
 * and controls after. pages_ and the pager share one index order. completeOnboarding() ends the
 * survey once, and asynchronous work keeps a weak_ptr to alive_ to learn whether the sheet still
 * exists.
 */
#include "features/desktop_integration/OnboardingSheet.h"

#include "features/desktop_integration/DesktopIntegrationMetrics.h"
#include "features/desktop_integration/OnboardingProgressButton.h"
#include "features/desktop_integration/OnboardingVideoCard.h"
#include "features/player/MediaPlayerFactory.h"
#include "features/rating/AppRatingService.h"
#include "widgets/navigation/AppNavigator.h"
#include "services/AnalyticsService.h"
#include "services/FeatureFlagsService.h"
#include "services/RemoteConfigService.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace app {
namespace {

using Metrics = DesktopIntegrationMetrics::OnboardingSheet;
using std::chrono::milliseconds;

// Built at the first call and not at program start, so it depends on no initialisation order
// between statics.
const Logger& logger() {
  static const Logger log(QStringLiteral("OnboardingSheet"));
  return log;
}

// The colour goes in through the palette, because QLabel draws plain text in the WindowText role.
// With no parent given, the label gets one when a layout takes it in.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  return l;
}

QString pageObjectName(OnboardingSurvey::Page page) {
  using Page = OnboardingSurvey::Page;
  switch (page) {
    case Page::video: return QStringLiteral("onboardingVideoPage");
    case Page::howDidYouHear: return QStringLiteral("onboardingHowDidYouHearPage");
    case Page::userType: return QStringLiteral("onboardingUserTypePage");
    case Page::recordingSources: return QStringLiteral("onboardingRecordingSourcesPage");
    case Page::useCases: return QStringLiteral("onboardingUseCasesPage");
    case Page::rating: return QStringLiteral("onboardingRatingPage");
    // The affirmation pages share this one name, so a lookup by name alone can't tell them apart.
    default: return QStringLiteral("onboardingAffirmationPage");
  }
}

// A pill option: blue with white text when chosen; multiple choice ends with a circle or a check.
QPushButton* optionButton(const QString& text, bool chosen, bool multiple) {
  // The button has no text of its own: a caption label and the mark sit in a layout inside it, and
  // the "option" property holds the option's text. `chosen` is fixed at building, so a changed
  // answer needs a new button, which rebuildPages() makes.
  const Theme& theme = ThemeController::current();
  auto* b = new QPushButton();
  b->setObjectName(QStringLiteral("onboardingOption"));
  b->setProperty("option", text);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(Metrics::optionHeight);
  b->setFont(Theme::font(Metrics::optionText, QFont::Medium));
  const QColor fill = chosen ? theme.colors.primary : theme.colors.chipFill;
  const QColor ink = chosen ? theme.colors.onPrimary : theme.colors.text;
  // The radius is half the height, which rounds the ends fully: a height of 44 would give 22.
  b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%3px;"
                                  "text-align:left;padding:0 16px;}")
                       .arg(fill.name(QColor::HexArgb), ink.name(QColor::HexArgb))
                       .arg(Metrics::optionHeight / 2));
  auto* row = new QHBoxLayout(b);
  row->setContentsMargins(16, 0, 16, 0);
  auto* caption = new QLabel(text, b);
  caption->setFont(b->font());
  // Presses pass through the label to the button, which is the part that reacts.
  caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Under a styled button the label takes its colour from a style sheet too.
  caption->setStyleSheet(QStringLiteral("QLabel{color:%1;background:transparent;}").arg(ink.name(QColor::HexArgb)));
  row->addWidget(caption, 1);
  if (multiple) {
    auto* mark = new QLabel(b);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setPixmap(glyphPixmap(chosen ? Glyph::checkCircleSolid : Glyph::checkbox, Metrics::optionGlyph, ink));
    row->addWidget(mark);
  }
  return b;
}

}  // namespace

// Over the pager while it moves: the page left and the page coming, side by
// side, shifted by the eased progress. Clicks go through to the new page.
class OnboardingPageSlide : public QWidget {
 public:
  explicit OnboardingPageSlide(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("onboardingPageSlide"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  // Takes both pictures and goes back to shift 0, so a start during a running move simply replaces
  // it. `direction` is 1 when the new page comes in from the right and -1 when it comes from the
  // left.
  void start(QPixmap from, QPixmap to, int direction) {
    from_ = std::move(from);
    to_ = std::move(to);
    direction_ = direction;
    shift_ = 0;
  }
  void setShift(qreal shift) {
    shift_ = shift;
    update();
  }
  // The slide lives as long as the sheet, so its two page-sized pictures are dropped between
  // moves.
  void release() {
    from_ = QPixmap();
    to_ = QPixmap();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The pictures have a transparent ground: without this fill the live page under the slide
    // would show through them.
    painter.fillRect(rect(), ThemeController::current().colors.modalBackground);
    // At width 400, shift 0.25 and direction 1 the offset is 100: the old page is drawn at -100
    // and the new one at 300. With direction -1 the offset is -100, which puts them at 100 and
    // -300.
    const int offset = int(std::lround(shift_ * width())) * direction_;
    painter.drawPixmap(-offset, 0, from_);
    painter.drawPixmap(direction_ * width() - offset, 0, to_);
  }

 private:
  QPixmap from_;
  QPixmap to_;
  int direction_ = 1;
  qreal shift_ = 0;
};

// Builds the widgets and wires the animations before it starts the video and the flag read. That
// order matters: both lead to refresh(), which reaches into the pager, the controls and the fades,
// and loadFeatureFlag() gets there before it returns when `flags` is null.
OnboardingSheet::OnboardingSheet(std::function<void()> onComplete, bool dismissOnComplete, FeatureFlagsService* flags,
                                 Preferences& preferences, QWidget* parent, std::function<bool()> readDismissable)
    : QWidget(parent),
      onComplete_(std::move(onComplete)),
      dismissOnComplete_(dismissOnComplete),
      flags_(flags),
      preferences_(&preferences),
      pageMove_(Metrics::pageMoveMs),
      dotsFade_(Metrics::fadeMs),
      controlsFade_(Metrics::fadeMs),
      controlsResize_(Metrics::fadeMs) {
  setObjectName(QStringLiteral("onboardingSheet"));
  const Theme& theme = ThemeController::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(Metrics::padding, Metrics::topBar, Metrics::padding, Metrics::padding);
  layout->setSpacing(Metrics::gap);

  pager_ = new QStackedWidget(this);
  pager_->setObjectName(QStringLiteral("onboardingPager"));
  layout->addWidget(pager_, 1);

  // An empty strip that reserves the row. paintEvent() draws the dots at its geometry, on the
  // sheet itself, which is why each tick of their fade repaints the sheet.
  dots_ = new QWidget(this);
  dots_->setObjectName(QStringLiteral("onboardingDots"));
  dots_->setFixedHeight(Metrics::dot);
  layout->addWidget(dots_);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("onboardingControls"));
  bottom_ = bottom;
  auto* bottomColumn = new QVBoxLayout(bottom);
  bottomColumn->setContentsMargins(0, 0, 0, 0);
  bottomColumn->setSpacing(Metrics::gap / 2);
  auto* progress = new OnboardingProgressButton(bottom);
  progress->setObjectName(QStringLiteral("onboardingContinueButton"));
  progress->setFixedSize(progress->sizeHint());
  connect(progress, &QAbstractButton::clicked, this, [this] { nextPage(); });
  continueButton_ = progress;
  bottomColumn->addWidget(progress, 0, Qt::AlignHCenter);
  auto* login = new QPushButton(QStringLiteral("Login"), bottom);
  login->setObjectName(QStringLiteral("onboardingLoginButton"));
  login->setFlat(true);
  login->setCursor(Qt::PointingHandCursor);
  login->setFont(Theme::font(Metrics::optionText, QFont::Medium));
  login->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;}").arg(theme.colors.primary.name()));
  connect(login, &QAbstractButton::clicked, this, [this] { skipOnboarding(); });
  loginButton_ = login;
  bottomColumn->addWidget(login, 0, Qt::AlignHCenter);
  bottomColumn->addStretch(1);
  layout->addWidget(bottom);
  // The effect sits on "Continue" alone; "Login" doesn't fade but is shown or hidden with the
  // page.
  controlsEffect_ = new QGraphicsOpacityEffect(progress);
  progress->setGraphicsEffect(controlsEffect_);

  slide_ = new OnboardingPageSlide(this);
  // The controller's value stays linear and the easing is applied here, so pageMoveProgress() can
  // report the plain share of time.
  pageMove_.setOnTick([this] {
    slide_->setShift(AnimationController::transform(AnimationController::Curve::easeInOut, pageMove_.value()));
  });
  pageMove_.setOnFinished([this](AnimationController::Status) {
    slide_->hide();
    slide_->release();
  });
  // Both fades start at their shown end, so fadeTo() has nothing to start when the first page
  // wants its controls visible.
  dotsFade_.setValue(1);
  dotsFade_.setOnTick([this] { update(); });
  controlsFade_.setValue(1);
  controlsFade_.setOnTick([this] {
    controlsEffect_->setOpacity(controlsFade_.value());
    // At opacity 0 the button is hidden as well, so it can't hold the keyboard focus while it is
    // invisible.
    continueButton_->setVisible(controlsFade_.value() > 0);
  });
  controlsResize_.setOnTick([this] {
    const qreal t = AnimationController::transform(AnimationController::Curve::easeInOut, controlsResize_.value());
    // From 120 to 80 at t = 0.25 this gives 120 + qRound(-10) = 110; at t = 1 it lands exactly on
    // controlsTo_.
    setControlsHeight(controlsFrom_ + qRound((controlsTo_ - controlsFrom_) * t));
  });

  // Opening, in this order: the video, the flag (not awaited), dismissable.
  initializeVideo();
  loadFeatureFlag();
  try {
    dismissable_ = readDismissable ? readDismissable() : RemoteConfigService::instance().onboardingDismissable();
  } catch (const std::exception& e) {
    // A failing read leaves dismissable_ at its initial true, and the sheet opens all the same.
    logger().warning(QStringLiteral("Onboarding dismissable unreadable"), QString::fromUtf8(e.what()));
  }
  refresh();
}

// closed_ turns away callbacks that arrive while this body runs; after the members are gone, the
// expired weak_ptr does so. Timers and animations stop first, because their callbacks use the
// widgets and the video released below.
OnboardingSheet::~OnboardingSheet() {
  closed_ = true;
  *alive_ = false;
  muteTimer_.cancel();
  advanceTimer_.cancel();
  affirmationTimer_.cancel();
  loadingTimer_.cancel();
  pageMove_.stop();
  dotsFade_.stop();
  controlsFade_.stop();
  controlsResize_.stop();
  // The card is a child widget and is deleted by the base class after this body, so it has to let
  // go of its raw pointer before the video is destroyed.
  if (videoCard_) videoCard_->setVideo(nullptr);
  video_.reset();
}

void OnboardingSheet::initializeVideo() {
  video_ = MediaPlayerFactory::current().createVideoController(QUrl(QString::fromLatin1(kVideoResource)));
  connect(video_.get(), &VideoController::changed, this, [this] {
    // Goes to refreshControls() and not to refresh(), which would remake the question pages at
    // each change the video reports.
    if (shown()) refreshControls();
  });
  std::weak_ptr<bool> alive = alive_;
  video_->initialize([this, alive](std::optional<QString> error) {
    // The order of the test counts: closed_ belongs to the sheet and may be read only once `alive`
    // shows that the sheet still exists.
    if (alive.expired() || closed_) return;
    if (error) {
      // The card keeps its spinner; "Continue" still leads on.
      logger().warning(QStringLiteral("Onboarding video not ready"), *error);
      return;
    }
    // Matches muted_, which starts as true; from here on toggleMute() keeps the two in step.
    video_->setVolume(0);
    refresh();
    // The user may have moved on while the video was loading. It then stays still, and
    // onPageChanged() starts it on a return to the first page.
    if (currentPage() == Page::video) video_->play();
    muteTimer_ = Clock::current().singleShot(milliseconds(Metrics::muteControlDelayMs), [this] {
      if (closed_) return;
      muteControlShown_ = true;
      refresh();
    });
  });
}

void OnboardingSheet::loadFeatureFlag() {
  std::weak_ptr<bool> alive = alive_;
  // The sheet, the weak_ptr and the service are passed as parameters and not captured: parameters
  // are copied into the coroutine's frame, while captures would die with this temporary lambda at
  // the first suspension.
  [](OnboardingSheet* self, std::weak_ptr<bool> alive, FeatureFlagsService* flags) -> QCoro::Task<> {
    bool skip = false;
    if (flags) {
      try {
        auto read = flags->getFeature(FeatureFlagKey::featureSkipOnboardingSurvey);
        skip = co_await read;
      } catch (const std::exception& e) {
        logger().fine(QStringLiteral("Failed to load feature flag: ") + QString::fromUtf8(e.what()));
        // A read that throws counts as "don't skip", the same result as having no flag service:
        // the user gets the full survey.
        skip = false;
      }
    }
    if (alive.expired() || self->closed_) co_return;
    // Set before refresh(), which builds the page list from the survey, and before startedEvent(),
    // so that the event describes the survey the user will really get.
    self->survey_.skipSurvey = skip;
    self->refresh();
    self->track(QStringLiteral("onboarding_started"), self->survey_.startedEvent(self->dismissable_));
  }(this, alive, flags_);
}

std::optional<double> OnboardingSheet::videoProgress() const {
  if (!video_ || !video_->value().initialized || video_->value().durationMs < 1) return std::nullopt;
  // The casts keep the fraction: 3000 of 12000 ms gives 0.25. The test above rules out a division
  // by zero.
  return double(video_->value().positionMs) / double(video_->value().durationMs);
}

// loadingFinished_ is not reset once it is true, so coming back to the rating page later finds the
// button enabled.
bool OnboardingSheet::continueEnabled() const { return currentPage() != Page::rating || loadingFinished_; }

void OnboardingSheet::track(const QString& event, const QJsonObject& properties) {
  AnalyticsService::instance().trackEvent(event, properties);
}

void OnboardingSheet::nextPage() {
  // After the end only the owner's closing is left: no second "onboarding_completed".
  if (closed_ || completed_ || !continueEnabled()) return;
  // Made again so that the test for the last page goes by the survey as it stands now. With 5
  // pages, index 3 moves on to 4, and index 4 completes.
  pages_ = survey_.buildPages();
  if (current_ < pages_.size() - 1) {
    goTo(current_ + 1);
    return;
  }
  // Tracked before completing, because the owner's callback may delete the sheet and survey_ with
  // it.
  track(QStringLiteral("onboarding_completed"), survey_.completedEvent());
  completeOnboarding();
}

void OnboardingSheet::skipOnboarding() {
  if (closed_ || completed_) return;
  track(QStringLiteral("onboarding_skipped"), survey_.skippedEvent(current_));
  // Forced, so "Login" closes the page even when dismissable_ is false. With dismissOnComplete_
  // off, closing still stays with the caller.
  completeOnboarding(true, true);
}

void OnboardingSheet::dismissedFromOutside() {
  if (!dismissable_) return;
  completeOnboarding(false);
}

void OnboardingSheet::completeOnboarding(bool dismissSheet, bool forceDismiss) {
  if (completed_) return;
  // Set before the callback runs: if the callback closes the page and that leads back here, the
  // second call returns at once and onComplete isn't run twice.
  completed_ = true;
  std::weak_ptr<bool> alive = alive_;
  // A copy: the owner's callback may take the sheet down.
  if (const std::function<void()> onComplete = onComplete_) onComplete();
  // `alive` has to be asked first. The callback may have deleted the sheet, and the other operands
  // are its members.
  if (alive.expired() || !dismissOnComplete_ || !dismissSheet || closed_) return;
  AppNavigator* nav = AppNavigator::current();
  if (!nav) return;
  // Without force a page that may not be dismissed refuses.
  if (forceDismiss || dismissable_) nav->pop();
}

void OnboardingSheet::swipeTo(int index) {
  // Accepts direct neighbours that exist: from index 2 that is 1 or 3, not 2 itself. While the
  // rating page is loading, continueEnabled() refuses a swipe back as well as one forward.
  if (closed_ || !continueEnabled() || index < 0 || index >= pages_.size() || qAbs(index - current_) != 1) return;
  goTo(index);
}

namespace {

// A page as the slide shows it: its children only, on the sheet's own
// ground (a grab would fill the page with the toolkit's window colour).
QPixmap snapshot(QWidget* page) {
  // The picture gets real device pixels and keeps its logical size: a 400 x 500 page at ratio 2
  // fills 800 x 1000 pixels and is still drawn as 400 x 500. Without the ratio, text would look
  // blurred during the slide.
  const qreal ratio = page->devicePixelRatioF();
  QPixmap picture(page->size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  page->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

}  // namespace

// The old page is pictured first, since rebuildPages() may replace its widget. Then the pager
// switches, and onPageChanged() updates current_ and refreshes, so the picture of the new page
// taken in startPageMove() shows its final content. If the index comes out unchanged, nothing
// slides.
void OnboardingSheet::goTo(int index) {
  const int from = current_;
  QWidget* leaving = pager_->currentWidget();
  const QPixmap before = leaving && isVisible() ? snapshot(leaving) : QPixmap();
  rebuildPages();
  pager_->setCurrentIndex(index);
  onPageChanged(index);
  if (!closed_ && current_ != from) startPageMove(before, current_ > from ? 1 : -1);
}

void OnboardingSheet::startPageMove(const QPixmap& before, int direction) {
  QWidget* coming = pager_->currentWidget();
  // `before` is null when the sheet wasn't visible. The pager has already switched by then, so
  // leaving out the slide loses nothing but the movement.
  if (before.isNull() || !coming) return;
  // The slide and the pager are both children of the sheet, so the geometry can be copied without
  // mapping.
  slide_->setGeometry(pager_->geometry());
  slide_->start(before, snapshot(coming), direction);
  slide_->raise();
  slide_->show();
  // Back to 0 so that a move begun during another one runs its full length with the new pictures.
  pageMove_.setValue(0);
  pageMove_.forward();
}

std::optional<qreal> OnboardingSheet::pageMoveProgress() const {
  if (!pageMove_.isAnimating()) return std::nullopt;
  return pageMove_.value();
}

// Starts a fade if it isn't already there or on its way. refreshControls() calls this at each
// video change, and without the two tests a running fade would be started over and over. A fade
// running the other way is turned round.
void OnboardingSheet::fadeTo(AnimationController& fade, bool shown) {
  const auto heading = shown ? AnimationController::Status::forward : AnimationController::Status::reverse;
  if (fade.status() == heading) return;
  if (!fade.isAnimating() && fade.value() == (shown ? 1.0 : 0.0)) return;
  if (shown) {
    fade.forward();
  } else {
    fade.reverse();
  }
}

void OnboardingSheet::setControlsHeight(int height) {
  controlsHeight_ = height;
  bottom_->setFixedHeight(height);
}

// Finds the height that the visible controls need, but no less than bottomMinHeight, and moves
// there. Hidden widgets don't count in the layout's size hint, so the buttons must have their
// visibility set before this call.
void OnboardingSheet::resizeControls() {
  const int target = qMax(Metrics::bottomMinHeight, bottom_->layout()->sizeHint().height());
  // Compared with the goal and not with the height drawn now: repeated calls during a move towards
  // the same height leave it running.
  if (target == controlsTo_) return;
  controlsTo_ = target;
  // The opening height is taken as it is; later changes move there.
  if (controlsHeight_ == 0) {
    setControlsHeight(target);
    return;
  }
  // Starts from the height as drawn, so a change of goal in the middle of a move causes no jump.
  controlsFrom_ = controlsHeight_;
  controlsResize_.setValue(0);
  controlsResize_.forward();
}

// current_ is set first, because currentPage() and the refresh at the end read it. The rest
// depends on the page arrived at, and on the one left for pausing the video.
void OnboardingSheet::onPageChanged(int index) {
  const int previous = current_;
  current_ = index;
  const Page page = currentPage();
  // A page without a logical index, such as an affirmation, sends no view event. The bound keeps
  // the index within the survey's page names.
  if (const auto logical = OnboardingSurvey::logicalIndex(pages_, index);
      logical && *logical < survey_.pageNames().size()) {
    track(QStringLiteral("onboarding_page_viewed"), survey_.pageViewedEvent(*logical));
  }
  if (video_ && video_->value().initialized) {
    // Index 0 stands for the video page: leaving it pauses playback, coming back resumes it.
    // Before the video is initialized neither happens, and the callback in initializeVideo() makes
    // the first start.
    if (previous == 0 && index != 0 && video_->value().playing) video_->pause();
    if (index == 0 && !video_->value().playing) video_->play();
  }
  if (OnboardingSurvey::isAffirmation(page)) {
    // The index is captured and compared when the timer fires: if the user has swiped away in the
    // meantime, the late advance does nothing.
    affirmationTimer_ = Clock::current().singleShot(milliseconds(Metrics::affirmationAdvanceMs), [this, index] {
      if (!closed_ && current_ == index) nextPage();
    });
  }
  // Runs once per sheet: a later return to the rating page neither repeats the steps nor asks for
  // a rating again.
  if (page == Page::rating && !loadingStarted_) {
    loadingStarted_ = true;
    runLoadingStep(0);
  }
  refresh();
}

void OnboardingSheet::tapOption(Question question, const QString& option) {
  if (closed_ || !OnboardingSurvey::options(question).contains(option)) return;
  const bool selected = survey_.choose(question, option);
  // Replaces the question pages, including the button whose click is being handled. `option` may
  // refer to that button's connection, so it stays valid here only because rebuildPages() deletes
  // old pages with deleteLater().
  refresh();
  switch (question) {
    case Question::howDidYouHear:
    case Question::userType:
      track(question == Question::howDidYouHear ? QStringLiteral("onboarding_how_did_you_hear")
                                                : QStringLiteral("onboarding_user_type"),
            {{QStringLiteral("selection"), option}});
      // A second tap restarts the wait: one advance, never past the affirmation.
      advanceTimer_ = Clock::current().singleShot(milliseconds(Metrics::singleChoiceAdvanceMs), [this] {
        if (!closed_) nextPage();
      });
      break;
    case Question::recordingSources:
    case Question::useCases: {
      // Read after choose(), so total_selected is the count with this tap already applied.
      const QStringList& set =
          question == Question::recordingSources ? survey_.recordingSources : survey_.useCases;
      track(question == Question::recordingSources ? QStringLiteral("onboarding_recording_sources")
                                                   : QStringLiteral("onboarding_use_cases"),
            {{QStringLiteral("selection"), option},
             {QStringLiteral("selected"), selected},
             {QStringLiteral("total_selected"), int(set.size())}});
      break;
    }
  }
}

void OnboardingSheet::toggleMute() {
  muted_ = !muted_;
  if (video_) video_->setVolume(muted_ ? 0 : 1);
  refresh();
}

void OnboardingSheet::tapVideo() {
  if (!video_ || !video_->value().initialized) return;
  if (video_->value().playing) {
    video_->pause();
    return;
  }
  if (video_->value().completed) {
    // Playback starts in the callback, once the seek is done, and not beside it. The QPointer
    // covers the case that the sheet has destroyed the controller by then.
    video_->seekTo(0, [video = QPointer<VideoController>(video_.get())] {
      if (video) video->play();
    });
    return;
  }
  video_->play();
}

// Steps 1 to 3 a second each, then the rating prompt, then "Ready!".
void OnboardingSheet::runLoadingStep(int step) {
  if (closed_) return;
  // The last entry is kept for the end. With four entries, steps 0, 1 and 2 are shown on the
  // timer, the call with 3 opens the prompt, and entry 3 appears after the prompt is over.
  const int shownSteps = int(OnboardingSurvey::loadingSteps().size()) - 1;
  if (step < shownSteps) {
    loadingStep_ = step;
    refresh();
    loadingTimer_ = Clock::current().singleShot(milliseconds(Metrics::loadingStepMs),
                                                [this, step] { runLoadingStep(step + 1); });
    return;
  }
  showRatingPrompt();
}

void OnboardingSheet::showRatingPrompt() {
  std::weak_ptr<bool> alive = alive_;
  // Parameters and not captures, for the same reason as in loadFeatureFlag(): they must last
  // across the awaits.
  [](OnboardingSheet* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
    try {
      auto init = AppRatingService::init();
      co_await init;
      if (alive.expired() || self->closed_) co_return;
      // The dialog's buttons and its dismissal speak for the survey.
      auto actions = [self, alive](RatingDialog::StarCount stars) {
        // A plain pointer into the sheet, used in `send` only after the check of `alive`; the
        // dialog may outlast the sheet.
        const OnboardingSurvey* survey = &self->survey_;
        auto send = [survey, alive](const QString& action, std::optional<double> count) {
          if (alive.expired()) return;
          AnalyticsService::instance().trackEvent(QStringLiteral("onboarding_rating_dialog"),
                                                  survey->ratingDialogEvent(action, count));
        };
        // An action of its own: the button's plain close would count as a dismissal.
        auto cancelButton = std::make_shared<QPointer<QWidget>>();
        auto* cancel = new DesktopModalCancelButton([cancelButton, stars, send] {
          send(QStringLiteral("cancel"), double(stars()));
          if (*cancelButton) DialogRoute::pop(*cancelButton, QStringLiteral("cancel"));
        });
        *cancelButton = cancel;
        cancel->setObjectName(QStringLiteral("ratingCancelButton"));
        auto* submit = new DesktopModalActionButton(QStringLiteral("Submit"));
        submit->setObjectName(QStringLiteral("ratingSubmitButton"));
        // The handler is set after construction, so it can capture `submit` directly. The star
        // count is read and sent before the pop closes the dialog.
        submit->setOnPressed([submit, stars, send] {
          const int count = stars();
          send(QStringLiteral("submit"), double(count));
          // A rating of 4 or more also opens the store page; one of 3 is just submitted.
          if (count >= 4) {
            // Not awaited, so the dialog closes without waiting for the store. The task is moved
            // into the coroutine's frame as a parameter, and a failure ends here as a log line.
            [](auto open) -> QCoro::Task<> {
              try {
                co_await open;
              } catch (const std::exception& e) {
                logger().fine(QStringLiteral("Store page not opened: ") + QString::fromUtf8(e.what()));
              }
            }(AppRatingService::openStorePage());
          }
          DialogRoute::pop(submit, QStringLiteral("submit"));
        });
        return QList<QWidget*>{cancel, submit};
      };
      // The preferences are captured on their own because they outlive the sheet: the "later" is
      // recorded even when the sheet is gone, while the event needs its survey.
      auto dismissed = [self, alive, preferences = self->preferences_] {
        AppRatingService::recordLater(*preferences);
        if (alive.expired()) return;
        self->track(QStringLiteral("onboarding_rating_dialog"),
                    self->survey_.ratingDialogEvent(QStringLiteral("dismissed"), std::nullopt));
      };
      auto dialog = AppRatingService::showStarDialog(self->window(), actions, dismissed);
      co_await dialog;
    } catch (const std::exception& e) {
      // The failure is logged and goes no further, so the lines below still run. Otherwise
      // loadingFinished_ would stay false and the user would be stuck on the rating page with
      // "Continue" off.
      logger().warning(QStringLiteral("Rating prompt failed"), QString::fromUtf8(e.what()));
    }
    if (alive.expired() || self->closed_) co_return;
    self->loadingStep_ = int(OnboardingSurvey::loadingSteps().size()) - 1;
    self->loadingFinished_ = true;
    self->refresh();
  }(this, alive);
}

// ---- drawing ----

void OnboardingSheet::refresh() {
  // Pages come before controls, because refreshControls() fills in widgets that rebuildPages() may
  // just have made. The signal goes last, when the getters already give the new state.
  if (closed_) return;
  rebuildPages();
  refreshControls();
  emit stateChanged();
}

void OnboardingSheet::rebuildPages() {
  pages_ = survey_.buildPages();
  if (pages_ == builtPages_) {
    // Only the question pages show answers: draw them again.
    for (int i = 0; i < pages_.size(); ++i) {
      if (!OnboardingSurvey::questionOf(pages_.at(i))) continue;
      // Swapped in place: the new page goes in at i, which pushes the old one to i + 1, and taking
      // that out restores the other indexes. The video and rating pages keep their widgets, and so
      // their card and spinner.
      QWidget* old = pager_->widget(i);
      QWidget* fresh = buildPage(pages_.at(i));
      pager_->insertWidget(i, fresh);
      pager_->removeWidget(old);
      // removeWidget() neither deletes the page nor takes away its parent, so it is hidden until
      // the event loop deletes it. An immediate delete could destroy a button in the middle of its
      // own click.
      old->hide();
      old->deleteLater();
    }
    // Swapping pages can change the pager's current index, so it is set again from current_.
    pager_->setCurrentIndex(current_);
    return;
  }
  while (pager_->count() > 0) {
    QWidget* old = pager_->widget(0);
    pager_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  for (Page page : pages_) pager_->addWidget(buildPage(page));
  builtPages_ = pages_;
  // A shorter list pulls the position back to its last page: with current_ at 4 and 2 pages left,
  // the result is 1.
  current_ = qBound(0, current_, int(pages_.size()) - 1);
  pager_->setCurrentIndex(current_);
}

QWidget* OnboardingSheet::buildPage(Page page) {
  QWidget* w = nullptr;
  if (const auto question = OnboardingSurvey::questionOf(page)) {
    w = buildQuestionPage(*question);
  } else if (OnboardingSurvey::isAffirmation(page)) {
    w = buildAffirmationPage(page);
  } else if (page == Page::video) {
    w = buildVideoPage();
  } else {
    w = buildRatingPage();
  }
  w->setObjectName(pageObjectName(page));
  return w;
}

QWidget* OnboardingSheet::buildQuestionPage(Question question) {
  const Theme& theme = ThemeController::current();
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The card shows through the scroll area.
  QPalette clear = scroll->palette();
  // The viewport and the inner widget inherit this palette. That matters because setWidget() turns
  // the inner widget's background fill on: it is then filled with this transparent colour.
  clear.setColor(QPalette::Window, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  scroll->setPalette(clear);
  scroll->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget();
  inner->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(inner);
  column->setSpacing(Metrics::optionGap);
  // Together with the stretch at the end this centres the question vertically; when the options
  // need more height than there is, both shrink to nothing and the area scrolls.
  column->addStretch(1);
  auto* title = label(OnboardingSurvey::title(question), Theme::font(Metrics::titleText, QFont::Bold), theme.colors.text);
  title->setObjectName(QStringLiteral("onboardingQuestionTitle"));
  column->addWidget(title);
  column->addSpacing(Metrics::gap);
  const bool multiple = OnboardingSurvey::isMultipleChoice(question);
  for (const QString& option : OnboardingSurvey::options(question)) {
    auto* b = optionButton(option, survey_.isChosen(question, option), multiple);
    // The question and the option are captured by value, since the loop's reference ends long
    // before a click.
    connect(b, &QAbstractButton::clicked, this, [this, question, option] { tapOption(question, option); });
    column->addWidget(b);
  }
  column->addStretch(1);
  scroll->setWidget(inner);
  return scroll;
}

QWidget* OnboardingSheet::buildAffirmationPage(Page page) {
  auto* w = new QWidget();
  auto* column = new QVBoxLayout(w);
  auto* text = label(survey_.affirmationText(page), Theme::font(Metrics::affirmationText, QFont::Bold),
                     ThemeController::current().colors.text);
  text->setObjectName(QStringLiteral("onboardingAffirmationText"));
  column->addWidget(text);
  return w;
}

QWidget* OnboardingSheet::buildVideoPage() {
  auto* card = new OnboardingVideoCard();
  // The card gets a plain pointer; the sheet owns the video and clears this pointer in its
  // destructor.
  card->setVideo(video_.get());
  connect(card, &OnboardingVideoCard::clicked, this, [this] { tapVideo(); });
  // A child of the card, so it goes with it. Its place isn't set here, because the card has no
  // final size yet; refreshControls() finds the button by its object name and moves it.
  auto* mute = new QToolButton(card);
  mute->setObjectName(QStringLiteral("onboardingMuteButton"));
  mute->setFixedSize(Metrics::muteSize, Metrics::muteSize);
  mute->setCursor(Qt::PointingHandCursor);
  mute->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:%1px;background:%2;}")
                          .arg(Metrics::muteSize / 2)
                          .arg(Theme::faded(Qt::black, 0.45).name(QColor::HexArgb)));
  mute->setIcon(glyphPixmap(muted_ ? Glyph::noAudio : Glyph::audio, Metrics::muteSize / 2, Qt::white));
  mute->setVisible(muteControlShown_);
  connect(mute, &QToolButton::clicked, this, [this] { toggleMute(); });
  videoCard_ = card;
  return card;
}

QWidget* OnboardingSheet::buildRatingPage() {
  const Theme& theme = ThemeController::current();
  auto* w = new QWidget();
  auto* column = new QVBoxLayout(w);
  column->setSpacing(Metrics::gap);
  column->addStretch(1);
  column->addWidget(label(QStringLiteral("Let AI Listen for you"), Theme::font(Metrics::titleText, QFont::Bold),
                          theme.colors.text));
  auto* icon = new QLabel(w);
  icon->setObjectName(QStringLiteral("onboardingLoadingIcon"));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  // Built empty: the text and the icon come from the current loading step in refreshControls(),
  // which refresh() calls after the pages are built.
  auto* text = label(QString(), Theme::font(Metrics::stepText, QFont::Medium), theme.colors.statusNeutralText);
  text->setObjectName(QStringLiteral("onboardingLoadingText"));
  column->addWidget(text);
  auto* spinner = new ProgressRing(Metrics::spinner, Metrics::spinnerStroke, w);
  spinner->setObjectName(QStringLiteral("onboardingLoadingSpinner"));
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addStretch(1);
  loadingIcon_ = icon;
  loadingText_ = text;
  loadingSpinner_ = spinner;
  return w;
}

void OnboardingSheet::refreshControls() {
  const Page page = currentPage();
  const bool affirmation = OnboardingSurvey::isAffirmation(page);
  // continueButton_ is assigned once, in the constructor, from an OnboardingProgressButton, and
  // the cast relies on that.
  auto* progress = static_cast<OnboardingProgressButton*>(continueButton_);
  progress->setProgress(page == Page::video ? videoProgress() : std::nullopt);
  progress->setEnabled(continueEnabled());
  // A control fading out takes no more clicks.
  progress->setAttribute(Qt::WA_TransparentForMouseEvents, affirmation);
  fadeTo(controlsFade_, !affirmation);
  // Has to come before resizeControls(), which measures the controls with "Login" already shown or
  // hidden.
  loginButton_->setVisible(page == Page::video);
  resizeControls();
  // The dots are gone on affirmations and during the loading steps, and come back with "Ready!".
  fadeTo(dotsFade_, !affirmation && (page != Page::rating || loadingFinished_));
  if (videoCard_) {
    if (auto* mute = videoCard_->findChild<QToolButton*>(QStringLiteral("onboardingMuteButton"))) {
      mute->setVisible(muteControlShown_ && page == Page::video);
      mute->setIcon(glyphPixmap(muted_ ? Glyph::noAudio : Glyph::audio, Metrics::muteSize / 2, Qt::white));
      // Worked out at each refresh, because the card may have changed its size. QRect::right() is
      // the last pixel inside: for a card from 0 to 299, an inset of 12 and a button 32 wide, x is
      // 299 - 12 - 32 = 255.
      const QRect card = OnboardingVideoCard::cardRect(videoCard_->rect());
      mute->move(card.right() - Metrics::muteInset - mute->width(), card.top() + Metrics::muteInset);
    }
    videoCard_->update();
  }
  // The text, icon and spinner are made together in buildRatingPage(), so one test covers all
  // three. The pointer is null while no rating page has been built.
  if (loadingText_) {
    const auto& step = OnboardingSurvey::loadingSteps().at(loadingStep_);
    loadingText_->setText(step.text);
    loadingIcon_->setPixmap(glyphPixmap(step.icon, Metrics::stepGlyph, ThemeController::current().colors.primary));
    loadingSpinner_->setVisible(!loadingFinished_);
  }
  update();
}

void OnboardingSheet::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), Theme::Modal::radius, Theme::Modal::radius);
  painter.fillPath(path, theme.colors.modalBackground);
  // The page dots, one per logical page, under the pager.
  if (dotsOpacity() <= 0) return;
  painter.setOpacity(dotsOpacity());
  const int n = dotCount();
  // There is one gap fewer than dots. Five dots of 8 with gaps of 6 take 40 + 24 = 64, so the
  // first starts 32 left of the centre and the others follow every 14.
  const int total = n * Metrics::dot + (n - 1) * Metrics::dotGap;
  const QRect area = dots_->geometry();
  const std::optional<int> lit = litDot();
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < n; ++i) {
    // An empty optional equals no number, so without a lit dot they are all drawn in the plain
    // colour.
    painter.setBrush(lit == i ? theme.colors.primary : theme.colors.chipFill);
    painter.drawEllipse(area.center().x() - total / 2 + i * (Metrics::dot + Metrics::dotGap), area.top(),
                        Metrics::dot, Metrics::dot);
  }
}

}  // namespace app
