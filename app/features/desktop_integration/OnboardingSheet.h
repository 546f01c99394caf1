#pragma once

#include "features/desktop_integration/OnboardingSurvey.h"
#include "utils/Clock.h"
#include "widgets/AnimationController.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QPixmap;
class QStackedWidget;

namespace app {

class FeatureFlagsService;
class OnboardingPageSlide;
class Preferences;
class OnboardingVideoCard;
class VideoController;

// The first-run survey over the sign-in screen: the product video, four
// questions with their affirmations, and the closing page that shows the
// rating prompt. Answers go to analytics only. onComplete runs exactly once
// (finished, "Login", or dismissed from outside); with dismissOnComplete off
// its caller closes the page. Every delayed step is on the app clock and is
// dropped with the sheet. Thread: UI.
class OnboardingSheet : public QWidget {
  Q_OBJECT

 public:
  using Page = OnboardingSurvey::Page;
  using Question = OnboardingSurvey::Question;

  static constexpr const char* kVideoResource = "qrc:/assets/video/onboarding.mp4";

  // `flags` (may be null: the full survey) outlives the sheet; `preferences`
  // (where a "not now" of the rating prompt is counted) outlives it too.
  // `readDismissable` empty: the remote configuration's onboarding switch.
  OnboardingSheet(std::function<void()> onComplete, bool dismissOnComplete, FeatureFlagsService* flags,
                  Preferences& preferences, QWidget* parent = nullptr, std::function<bool()> readDismissable = {});
  ~OnboardingSheet() override;

  // What is shown, for the page and for tests.
  const OnboardingSurvey& survey() const { return survey_; }
  QList<Page> pages() const { return pages_; }
  int currentIndex() const { return current_; }
  Page currentPage() const { return pages_.value(current_, Page::video); }
  bool isDismissable() const { return dismissable_; }
  bool isCompleted() const { return completed_; }
  bool loadingFinished() const { return loadingFinished_; }
  int loadingStep() const { return loadingStep_; }
  bool isMuted() const { return muted_; }
  bool muteControlShown() const { return muteControlShown_; }
  // Position over duration, none before the video is ready or while its duration is under 1 ms.
  std::optional<double> videoProgress() const;
  // The "Continue" button reacts (off on the rating page until its loading finished).
  bool continueEnabled() const;
  // Dot count and the lit dot (none on an affirmation page).
  int dotCount() const { return int(survey_.pageNames().size()); }
  std::optional<int> litDot() const { return OnboardingSurvey::logicalIndex(pages_, current_); }
  VideoController* video() const { return video_.get(); }
  // The pager's move to another page: how far it has gone (0 to 1, linear
  // in time), none when no move runs.
  std::optional<qreal> pageMoveProgress() const;
  // The page dots and the "Continue" control fade (0 gone, 1 shown).
  qreal dotsOpacity() const { return dotsFade_.value(); }
  qreal controlsOpacity() const { return controlsFade_.value(); }
  // The bottom controls' height as drawn now; it moves to a new page's
  // height over 200 ms (the first page also holds "Login").
  int controlsHeight() const { return controlsHeight_; }

  // The user's actions.
  void nextPage();
  void skipOnboarding();
  void tapOption(Question question, const QString& option);
  void toggleMute();
  void tapVideo();
  // A swipe to a neighbour page; refused on the rating page until its loading finished.
  void swipeTo(int index);
  // The page was closed from outside (Escape while dismissable): completes without closing anything.
  void dismissedFromOutside();

 signals:
  void stateChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void initializeVideo();
  void loadFeatureFlag();
  void completeOnboarding(bool dismissSheet = true, bool forceDismiss = false);
  void onPageChanged(int index);
  void goTo(int index);
  void startPageMove(const QPixmap& before, int direction);
  void fadeTo(AnimationController& fade, bool shown);
  void resizeControls();
  void setControlsHeight(int height);
  void runLoadingStep(int step);
  void showRatingPrompt();
  void track(const QString& event, const QJsonObject& properties);
  bool shown() const { return !closed_; }

  // Drawing: the page list is made again on every refresh.
  void refresh();
  void rebuildPages();
  QWidget* buildPage(Page page);
  QWidget* buildQuestionPage(Question question);
  QWidget* buildAffirmationPage(Page page);
  QWidget* buildVideoPage();
  QWidget* buildRatingPage();
  void refreshControls();

  std::function<void()> onComplete_;
  bool dismissOnComplete_;
  FeatureFlagsService* flags_;
  Preferences* preferences_;
  OnboardingSurvey survey_;
  QList<Page> pages_;
  QList<Page> builtPages_;
  int current_ = 0;
  bool dismissable_ = true;
  int loadingStep_ = 0;
  bool loadingStarted_ = false;
  bool loadingFinished_ = false;
  bool completed_ = false;
  bool muted_ = true;
  bool muteControlShown_ = false;
  bool closed_ = false;
  std::unique_ptr<VideoController> video_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ClockTimer muteTimer_;
  ClockTimer advanceTimer_;      // the 300 ms advance after a single choice
  ClockTimer affirmationTimer_;  // the 1 s advance off an affirmation
  ClockTimer loadingTimer_;
  AnimationController pageMove_;
  AnimationController dotsFade_;
  AnimationController controlsFade_;
  AnimationController controlsResize_;
  int controlsHeight_ = 0;
  int controlsFrom_ = 0;
  int controlsTo_ = 0;

  QStackedWidget* pager_ = nullptr;
  QWidget* dots_ = nullptr;
  QWidget* bottom_ = nullptr;
  QAbstractButton* continueButton_ = nullptr;
  QAbstractButton* loginButton_ = nullptr;
  QPointer<OnboardingVideoCard> videoCard_;
  QPointer<QLabel> loadingText_;
  QPointer<QLabel> loadingIcon_;
  QPointer<QWidget> loadingSpinner_;
  OnboardingPageSlide* slide_ = nullptr;
  QGraphicsOpacityEffect* controlsEffect_ = nullptr;
};

}  // namespace app
