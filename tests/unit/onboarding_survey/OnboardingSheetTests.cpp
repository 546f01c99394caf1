/*
 * Drives the onboarding sheet from its video page to completion with fakes for video, flags,
 * rating and analytics, all on a virtual clock. The tests call the sheet's own methods or click
 * its dialog, move time with advance(), and then read the sheet's state and the analytics events
 * it sent. The fixture holds the shared state: the recorded events, the completion counter and the
 * preferences in which dismissed rating dialogs are counted. Flags must be set before open(),
 * because the sheet settles its list of pages while opening.
 */
#include "features/desktop_integration/OnboardingSheet.h"
#include "features/rating/AppRatingService.h"
#include "features/rating/RatingController.h"
#include "features/rating/StarRatingBar.h"

#include "PlayerFakes.h"
#include "SessionTestKit.h"
#include "services/AnalyticsClient.h"
#include "services/AnalyticsService.h"
#include "services/FeatureFlagSource.h"
#include "services/FeatureFlagsService.h"
#include "services/Preferences.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using app::OnboardingSheet;
using Page = app::OnboardingSurvey::Page;
using Question = app::OnboardingSurvey::Question;

using Recorded = std::vector<std::pair<QString, QJsonObject>>;

// Writes captured events into a list it does not own and drops the other calls. The analytics
// service owns this object and outlives a single test, so the fixture has to take it out again
// before the list dies.
class Events : public app::AnalyticsClient {
 public:
  explicit Events(Recorded* out) : out_(out) {}
  void capture(const QString& event, const QJsonObject& properties) override { out_->push_back({event, properties}); }
  void screen(const QString&) override {}
  void identify(const QString&, const QJsonObject&, const QJsonObject&) override {}
  void reset() override {}

 private:
  Recorded* out_;
};

class Flags : public app::FeatureFlagSource {
 public:
  bool getFlag(app::FeatureFlagKey) const override { return skip; }
  // The co_return below makes this a coroutine, so the exception is kept in the task and reaches
  // whoever awaits it, not the code that merely calls the function.
  QCoro::Task<bool> ensureAssigned(app::FeatureFlagKey) override {
    if (fail) throw std::runtime_error("flag store unreadable");
    co_return skip;
  }
  bool skip = false;
  bool fail = false;
};

// Reports that no system review is available, which leaves the store page as the way to rate;
// storeOpened counts how often that was asked for.
class Rating : public app::RatingController {
 public:
  QCoro::Task<> prepare() override { co_return; }
  QCoro::Task<bool> isSystemReviewAvailable() override { co_return false; }
  QCoro::Task<> requestSystemReview() override { co_return; }
  QCoro::Task<> openStorePage(QString) override {
    ++storeOpened;
    co_return;
  }
  int storeOpened = 0;
};

class OnboardingSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    app::AnalyticsService::instance().initialize(std::make_unique<Events>(&events));
    app::AppRatingService::setController(&rating);
    window = std::make_unique<QWidget>();
    window->resize(1000, 800);
    window->show();
  }
  void TearDown() override {
    // The sheet was given the window, so it goes first: a window that owned it as a child would
    // delete it and leave this unique_ptr dangling. Only after settle() has run the remaining
    // deletions are the global services detached from the fixture's rating controller and event
    // list.
    sheet.reset();
    window.reset();
    settle();
    app::AppRatingService::setController(nullptr);
    app::AnalyticsService::instance().initialize(nullptr);
  }

  void open(bool dismissable = true) {
    // On a second open() the new sheet is built before reset() deletes the old one. The completion
    // counter and the recorded events carry over, so a test that opens twice has to zero the
    // counter itself.
    sheet.reset(new OnboardingSheet([this] { ++completions; }, false, &service, *prefs, window.get(),
                                    [dismissable] { return dismissable; }));
    sheet->setGeometry(230, 40, 540, 720);
    sheet->show();
    settle();
  }
  void videoReady() {
    // A length of 3000 ms makes the progress easy to work out: position 750 is 0.25.
    factory.lastController()->finishInit(std::nullopt, 3000, {540, 960});
    settle();
  }
  static void settle() {
    // One round may post further work, such as a deletion that follows a resumed coroutine, so
    // several rounds run. Virtual time does not move here.
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  void advance(std::chrono::milliseconds step) {
    // Timers that come due run on the virtual clock; settle() then delivers what they posted, so a
    // test can check the result on the next line.
    time.clock.advance(step);
    settle();
  }
  // Returns copies in the order of capture. Calling back() or front() on the result is valid only
  // if at least one such event was sent.
  std::vector<QJsonObject> eventsNamed(const QString& name) const {
    std::vector<QJsonObject> out;
    for (const auto& [n, props] : events) {
      if (n == name) out.push_back(props);
    }
    return out;
  }
  // Searches from the window and not from the sheet, since the rating dialog is found there. Null
  // means that no dialog with that button is up.
  QAbstractButton* dialogButton(const char* name) const { return window->findChild<QAbstractButton*>(name); }
  // Runs the rating page to its dialog.
  void runLoadingToDialog() {
    ASSERT_EQ(sheet->currentPage(), Page::rating);
    EXPECT_FALSE(sheet->continueEnabled());
    // Each step is checked 1 ms before its end and then pushed over it, so steps 0, 1 and 2 end at
    // 1000, 2000 and 3000 ms, and the dialog is up after the third.
    for (int step = 0; step < 3; ++step) {
      EXPECT_EQ(sheet->loadingStep(), step);
      advance(999ms);
      EXPECT_EQ(sheet->loadingStep(), step) << "a step lasts 1 s";
      advance(1ms);
    }
    ASSERT_NE(dialogButton("ratingSubmitButton"), nullptr);
    // The loading does not count as finished while the dialog is open; an answer or a dismissal
    // finishes it.
    EXPECT_FALSE(sheet->loadingFinished());
  }

  // Members are destroyed in reverse order, so what the sheet borrows is declared before it. The
  // flag service likewise follows the flag source whose address it takes.
  std::unique_ptr<app::Preferences> prefs = app::Preferences::inMemory();
  sessiontest::VirtualTime time;
  playertest::FakeFactory factory;
  Recorded events;
  Flags flags;
  app::FeatureFlagsService service{&flags};
  Rating rating;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<OnboardingSheet> sheet;
  int completions = 0;
};

TEST_F(OnboardingSheetTest, VideoStartsMutedAndShowsTheMuteControlAfterHalfASecond) {
  open();
  auto* video = factory.lastController();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->source, QUrl("qrc:/assets/video/onboarding.mp4"));
  EXPECT_FALSE(sheet->videoProgress()) << "no fill before the video is ready";
  videoReady();
  EXPECT_EQ(video->value().volume, 0.0);
  EXPECT_EQ(video->plays, 1);
  EXPECT_FALSE(sheet->muteControlShown());
  // 499 ms and then 1 ms pin the delay to exactly 500 ms after the video became ready.
  advance(499ms);
  EXPECT_FALSE(sheet->muteControlShown());
  advance(1ms);
  EXPECT_TRUE(sheet->muteControlShown());
  sheet->toggleMute();
  EXPECT_EQ(video->value().volume, 1.0);
  sheet->toggleMute();
  EXPECT_EQ(video->value().volume, 0.0);

  video->report([](auto& v) { v.positionMs = 750; });
  ASSERT_TRUE(sheet->videoProgress());
  EXPECT_DOUBLE_EQ(*sheet->videoProgress(), 0.25);

  // Ended: a tap goes back to the start and plays.
  video->report([](auto& v) {
    v.playing = false;
    v.completed = true;
  });
  sheet->tapVideo();
  EXPECT_EQ(video->seeks, std::vector<qint64>{0});
  EXPECT_EQ(video->plays, 2);
  sheet->tapVideo();
  EXPECT_EQ(video->pauses, 1);

  // Leaving the first page pauses, coming back plays.
  sheet->tapVideo();
  // The tap just before this resumed the video, which was the third play. Leaving the page
  // therefore makes the second pause, and coming back the fourth play.
  sheet->nextPage();
  EXPECT_EQ(video->pauses, 2);
  sheet->swipeTo(0);
  EXPECT_EQ(video->plays, 4);
}

// With every question answered, the pager holds ten pages: video 0, then each question followed by
// its affirmation (1 to 8), and rating 9. Use cases is thus page 7 in the pager but page 4 in the
// events, which leave the three affirmations before it out of the count.
TEST_F(OnboardingSheetTest, EveryQuestionAnsweredReachesUseCasesAtPagerSevenAndCompletesOnce) {
  open();
  videoReady();
  ASSERT_EQ(eventsNamed("onboarding_started").size(), 1u);
  EXPECT_TRUE(eventsNamed("onboarding_started").front().value("onboarding_dismissable").toBool());
  EXPECT_FALSE(eventsNamed("onboarding_started").front().value("skip_survey_variant").toBool(true));
  EXPECT_TRUE(eventsNamed("onboarding_page_viewed").empty()) << "the first page sends no view";

  sheet->nextPage();
  ASSERT_EQ(sheet->currentPage(), Page::howDidYouHear);
  sheet->tapOption(Question::howDidYouHear, QStringLiteral("Found it in the App Store"));
  EXPECT_EQ(eventsNamed("onboarding_how_did_you_hear").back().value("selection").toString(),
            "Found it in the App Store");
  // A single-choice question moves on by itself 300 ms after the tap; the affirmation that follows
  // stays for 1000 ms.
  advance(299ms);
  EXPECT_EQ(sheet->currentPage(), Page::howDidYouHear);
  advance(1ms);
  ASSERT_EQ(sheet->currentPage(), Page::howDidYouHearAffirmation);
  auto* text = sheet->findChild<QLabel*>("onboardingAffirmationText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Welcome! You're in the right place");
  EXPECT_FALSE(sheet->litDot()) << "no dot is lit on an affirmation";
  advance(999ms);
  EXPECT_EQ(sheet->currentPage(), Page::howDidYouHearAffirmation);
  advance(1ms);
  ASSERT_EQ(sheet->currentPage(), Page::userType);

  // Two quick taps advance once: the affirmation is not skipped.
  sheet->tapOption(Question::userType, QStringLiteral("Just exploring"));
  advance(100ms);
  sheet->tapOption(Question::userType, QStringLiteral("I'm drowning in meetings"));
  // 400 ms have now passed since the first tap. Two independent timers would have fired at 300 and
  // 400 ms and moved two pages. The second answer is the one that is kept, as the completed event
  // shows further down.
  advance(300ms);
  ASSERT_EQ(sheet->currentPage(), Page::userTypeAffirmation);
  advance(1000ms);
  ASSERT_EQ(sheet->currentPage(), Page::recordingSources);

  sheet->tapOption(Question::recordingSources, QStringLiteral("Podcasts"));
  sheet->tapOption(Question::recordingSources, QStringLiteral("My ideas & voice notes"));
  sheet->tapOption(Question::recordingSources, QStringLiteral("Podcasts"));
  // Each tap sends an event, also the one that takes a choice back: Podcasts on, ideas on,
  // Podcasts off leaves a total of 1.
  const auto toggles = eventsNamed("onboarding_recording_sources");
  ASSERT_EQ(toggles.size(), 3u);
  EXPECT_FALSE(toggles[2].value("selected").toBool(true));
  EXPECT_EQ(toggles[2].value("total_selected").toInt(), 1);
  advance(5000ms);
  EXPECT_EQ(sheet->currentPage(), Page::recordingSources) << "multiple choice never moves on by itself";
  sheet->nextPage();
  ASSERT_EQ(sheet->currentPage(), Page::recordingSourcesAffirmation);
  advance(1000ms);
  ASSERT_EQ(sheet->currentPage(), Page::useCases);
  EXPECT_EQ(sheet->currentIndex(), 7);
  const QJsonObject viewed = eventsNamed("onboarding_page_viewed").back();
  EXPECT_EQ(viewed.value("page_index").toInt(), 4);
  EXPECT_EQ(viewed.value("page_name").toString(), "use_cases");

  sheet->tapOption(Question::useCases, QStringLiteral("All of the above"));
  const QJsonObject useCase = eventsNamed("onboarding_use_cases").back();
  EXPECT_EQ(useCase.value("selection").toString(), "All of the above");
  EXPECT_TRUE(useCase.value("selected").toBool());
  EXPECT_EQ(useCase.value("total_selected").toInt(), 1);
  EXPECT_EQ(sheet->survey().useCases, QStringList{"All of the above"}) << "an ordinary option";
  // Leads to the use-case affirmation; the second that follows runs it out and brings up the
  // rating page.
  sheet->nextPage();
  advance(1000ms);
  runLoadingToDialog();
  sheet->swipeTo(sheet->currentIndex() - 1);
  EXPECT_EQ(sheet->currentPage(), Page::rating) << "no swiping until the loading finished";

  // Four stars submit and open the store page.
  window->findChild<app::StarRatingBar*>("ratingStars")->setRating(4);
  QTest::mouseClick(dialogButton("ratingSubmitButton"), Qt::LeftButton);
  settle();
  const QJsonObject submitted = eventsNamed("onboarding_rating_dialog").back();
  EXPECT_EQ(submitted.value("action").toString(), "submit");
  EXPECT_EQ(submitted.value("stars").toDouble(), 4.0);
  EXPECT_TRUE(submitted.value("opened_store").toBool());
  EXPECT_EQ(rating.storeOpened, 1);
  EXPECT_EQ(app::AppRatingService::laterCount(*prefs), 0);
  EXPECT_TRUE(sheet->loadingFinished());
  // Steps 0 to 2 are the ones being loaded; 3 is reached only once the dialog has been answered.
  EXPECT_EQ(sheet->loadingStep(), 3);
  EXPECT_TRUE(sheet->continueEnabled());

  sheet->nextPage();
  EXPECT_EQ(completions, 1);
  const QJsonObject done = eventsNamed("onboarding_completed").back();
  EXPECT_EQ(done.value("how_did_you_hear").toString(), "Found it in the App Store");
  EXPECT_EQ(done.value("user_type").toString(), "I'm drowning in meetings");
  EXPECT_EQ(done.value("recording_sources").toArray(), QJsonArray({"My ideas & voice notes"}));
  EXPECT_EQ(done.value("use_cases_count").toInt(), 1);
  // Both ways of ending are tried again after completion, and neither may run the callback or send
  // a second event.
  sheet->nextPage();
  sheet->dismissedFromOutside();
  EXPECT_EQ(completions, 1) << "onComplete runs once";
  EXPECT_EQ(eventsNamed("onboarding_completed").size(), 1u);
}

TEST_F(OnboardingSheetTest, SkipVariantShowsTwoPagesAndADismissedDialogCountsLater) {
  // Must come before open(), which is when the sheet asks for the flag.
  flags.skip = true;
  open();
  EXPECT_EQ(sheet->pages(), (QList<Page>{Page::video, Page::rating}));
  EXPECT_EQ(sheet->dotCount(), 2);
  ASSERT_EQ(eventsNamed("onboarding_started").size(), 1u);
  EXPECT_TRUE(eventsNamed("onboarding_started").front().value("skip_survey_variant").toBool());
  sheet->nextPage();
  runLoadingToDialog();
  // Closed without a button.
  ASSERT_TRUE(app::DialogRoute::pop(dialogButton("ratingSubmitButton")));
  settle();
  const QJsonObject dismissed = eventsNamed("onboarding_rating_dialog").back();
  EXPECT_EQ(dismissed.value("action").toString(), "dismissed");
  EXPECT_FALSE(dismissed.contains("stars"));
  EXPECT_EQ(app::AppRatingService::laterCount(*prefs), 1);
  EXPECT_EQ(rating.storeOpened, 0);
  ASSERT_TRUE(sheet->loadingFinished());
  sheet->nextPage();
  ASSERT_EQ(completions, 1);
  const QJsonObject done = eventsNamed("onboarding_completed").back();
  EXPECT_EQ(done.value("how_did_you_hear").toString(QStringLiteral("x")), "");
  EXPECT_EQ(done.value("user_type").toString(QStringLiteral("x")), "");
  EXPECT_EQ(done.value("recording_sources_count").toInt(-1), 0);
  EXPECT_EQ(done.value("use_cases_count").toInt(-1), 0);
  EXPECT_TRUE(done.value("skip_survey_variant").toBool());
}

TEST_F(OnboardingSheetTest, ThreeStarsAndCancelNeverOpenTheStore) {
  flags.skip = true;
  open();
  sheet->nextPage();
  runLoadingToDialog();
  window->findChild<app::StarRatingBar*>("ratingStars")->setRating(3);
  QTest::mouseClick(dialogButton("ratingSubmitButton"), Qt::LeftButton);
  settle();
  // Three stars is the highest rating that keeps the store closed; four opened it in the full run
  // above.
  EXPECT_FALSE(eventsNamed("onboarding_rating_dialog").back().value("opened_store").toBool(true));
  EXPECT_EQ(rating.storeOpened, 0);
  EXPECT_EQ(app::AppRatingService::laterCount(*prefs), 0) << "a button is no dismissal";
  // Closing the dialog after Submit must not add a "dismissed" event to the "submit" one.
  EXPECT_EQ(eventsNamed("onboarding_rating_dialog").size(), 1u);
}

TEST_F(OnboardingSheetTest, PagesSlideOver300MsAndTheDotsAndContinueFadeOver200Ms) {
  open();
  EXPECT_FALSE(sheet->pageMoveProgress()) << "nothing moves at opening";
  sheet->nextPage();
  ASSERT_EQ(sheet->currentPage(), Page::howDidYouHear) << "the page is current at once";
  auto* slide = sheet->findChild<QWidget*>("onboardingPageSlide");
  ASSERT_NE(slide, nullptr);
  EXPECT_TRUE(slide->isVisible());
  // An empty progress would not equal 0.0, so this also shows that a move is under way.
  EXPECT_EQ(sheet->pageMoveProgress(), 0.0);
  advance(150ms);
  ASSERT_TRUE(sheet->pageMoveProgress());
  // 150 of 300 ms is half way; the tolerance leaves room for the animation's frame steps.
  EXPECT_NEAR(*sheet->pageMoveProgress(), 0.5, 0.06);
  advance(149ms);
  EXPECT_TRUE(sheet->pageMoveProgress()) << "still moving at 299 ms";
  advance(1ms);
  EXPECT_FALSE(sheet->pageMoveProgress());
  EXPECT_FALSE(slide->isVisible());
  EXPECT_EQ(sheet->dotsOpacity(), 1.0);
  EXPECT_EQ(sheet->controlsOpacity(), 1.0);

  // An affirmation: dots and "Continue" fade out over 200 ms, and back in after it.
  sheet->tapOption(Question::howDidYouHear, QStringLiteral("I honestly forgot"));
  // The 300 ms delay after the tap ends exactly here, so the slide and the 200 ms fades to the
  // affirmation start now and the next steps count from this point.
  advance(300ms);
  ASSERT_EQ(sheet->currentPage(), Page::howDidYouHearAffirmation);
  EXPECT_TRUE(sheet->pageMoveProgress());
  advance(100ms);
  EXPECT_NEAR(sheet->dotsOpacity(), 0.5, 0.06);
  EXPECT_NEAR(sheet->controlsOpacity(), 0.5, 0.06);
  advance(100ms);
  EXPECT_EQ(sheet->dotsOpacity(), 0.0);
  EXPECT_EQ(sheet->controlsOpacity(), 0.0);
  EXPECT_FALSE(sheet->findChild<QAbstractButton*>("onboardingContinueButton")->isVisible());
  // With the two steps of 100 ms before it, this completes the 1000 ms of the affirmation. The
  // next page begins here, and with it the fade back in.
  advance(800ms);
  ASSERT_EQ(sheet->currentPage(), Page::userType);
  advance(100ms);
  EXPECT_NEAR(sheet->controlsOpacity(), 0.5, 0.06);
  advance(100ms);
  EXPECT_EQ(sheet->dotsOpacity(), 1.0);
  EXPECT_EQ(sheet->controlsOpacity(), 1.0);
  EXPECT_TRUE(sheet->findChild<QAbstractButton*>("onboardingContinueButton")->isVisible());

  // Back to the video page by a swipe: the move runs the other way and ends the same.
  sheet->swipeTo(sheet->currentIndex() - 1);
  EXPECT_TRUE(sheet->pageMoveProgress());
  advance(300ms);
  EXPECT_FALSE(sheet->pageMoveProgress());
}

// The height follows the content of the current page but has a floor of 84. The test first shows
// the floor with and without Login, then enlarges Login to get a real change of height and checks
// it in both directions.
TEST_F(OnboardingSheetTest, TheControlsResizeOver200MsWhenTheirContentChangesAndNeverGoBelow84) {
  open();
  auto* controls = sheet->findChild<QWidget*>("onboardingControls");
  ASSERT_NE(controls, nullptr);
  EXPECT_EQ(sheet->controlsHeight(), 84) << "Continue and Login fit in the least height";
  EXPECT_EQ(controls->height(), 84);
  sheet->nextPage();
  advance(200ms);
  EXPECT_EQ(sheet->controlsHeight(), 84) << "never below 84 without Login";

  // A taller Login (a larger text size) makes the first page's controls taller: the way back grows them smoothly.
  sheet->findChild<QWidget*>("onboardingLoginButton")->setMinimumHeight(60);
  sheet->swipeTo(0);
  ASSERT_EQ(sheet->currentPage(), Page::video);
  EXPECT_EQ(sheet->controlsHeight(), 84) << "nothing jumps at the move's start";
  advance(100ms);
  const int halfway = sheet->controlsHeight();
  advance(100ms);
  const int tall = sheet->controlsHeight();
  // Needed for the next check to mean anything: if the height had stayed at 84, half way would
  // match trivially.
  EXPECT_GT(tall, 84);
  EXPECT_NEAR(halfway, (84 + tall) / 2.0, 2) << "eased in and out: half way at half time";
  EXPECT_EQ(controls->height(), tall);
  sheet->nextPage();
  // Half way through the shrinking the height must lie strictly between both ends, so a jump in
  // either direction would fail.
  advance(100ms);
  EXPECT_GT(sheet->controlsHeight(), 84);
  EXPECT_LT(sheet->controlsHeight(), tall);
  advance(100ms);
  EXPECT_EQ(sheet->controlsHeight(), 84);
}

TEST_F(OnboardingSheetTest, TheStarsStartAtNoneAndABareSubmitReportsZeroAndOpensNothing) {
  flags.skip = true;
  open();
  sheet->nextPage();
  runLoadingToDialog();
  auto* stars = window->findChild<app::StarRatingBar*>("ratingStars");
  ASSERT_NE(stars, nullptr);
  EXPECT_EQ(stars->rating(), 0);
  for (int star = 1; star <= app::StarRatingBar::kStars; ++star) EXPECT_FALSE(stars->isFilled(star)) << star;
  QTest::mouseClick(dialogButton("ratingSubmitButton"), Qt::LeftButton);
  settle();
  const auto sent = eventsNamed("onboarding_rating_dialog");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().value("action").toString(), "submit");
  // With -1 as the fallback, a result of 0 proves that the rating was sent although no star was
  // chosen.
  EXPECT_EQ(sent.front().value("stars").toDouble(-1), 0.0);
  EXPECT_FALSE(sent.front().value("opened_store").toBool(true));
  EXPECT_EQ(rating.storeOpened, 0);
}

TEST_F(OnboardingSheetTest, CancelSendsItsStarsAndIsNoDismissal) {
  flags.skip = true;
  open();
  sheet->nextPage();
  runLoadingToDialog();
  window->findChild<app::StarRatingBar*>("ratingStars")->setRating(2);
  QTest::mouseClick(dialogButton("ratingCancelButton"), Qt::LeftButton);
  settle();
  const auto sent = eventsNamed("onboarding_rating_dialog");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().value("action").toString(), "cancel");
  EXPECT_EQ(sent.front().value("stars").toDouble(), 2.0);
  EXPECT_EQ(app::AppRatingService::laterCount(*prefs), 0);
  // settle() has already run the posted deletions, so a null result means that the dialog is
  // really gone.
  EXPECT_EQ(dialogButton("ratingCancelButton"), nullptr);
  EXPECT_TRUE(sheet->loadingFinished());
}

// One sheet completes through Login, a second through an outside dismissal, and a third, not
// dismissable, ignores that dismissal and stays open.
TEST_F(OnboardingSheetTest, LoginAndEscapeCompleteOnceAndEscapeNeedsDismissable) {
  open();
  sheet->skipOnboarding();
  EXPECT_EQ(completions, 1);
  // The page reported is 0 because the sheet is still on the video.
  EXPECT_EQ(eventsNamed("onboarding_skipped").back().value("current_page").toInt(-1), 0);
  sheet->dismissedFromOutside();
  sheet->skipOnboarding();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(eventsNamed("onboarding_skipped").size(), 1u);

  completions = 0;
  open(true);
  sheet->dismissedFromOutside();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(sheet->isVisible()) << "the sheet closes nothing itself";

  completions = 0;
  open(false);
  sheet->dismissedFromOutside();
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(sheet->isCompleted());
}

TEST_F(OnboardingSheetTest, FailingFlagKeepsTheFullSurveyAndAFailedVideoStillLeadsOn) {
  flags.fail = true;
  open();
  // Video, four questions and rating make six: no affirmation is listed before its question is
  // answered, and the failed flag counts as "do not skip".
  EXPECT_EQ(sheet->pages().size(), 6);
  factory.lastController()->finishInit(QStringLiteral("no decoder"));
  settle();
  EXPECT_FALSE(sheet->videoProgress());
  // Twice the usual half second, to show that the mute control does not merely come late after a
  // failed start.
  advance(1000ms);
  EXPECT_FALSE(sheet->muteControlShown());
  sheet->nextPage();
  EXPECT_EQ(sheet->currentPage(), Page::howDidYouHear);
}

TEST_F(OnboardingSheetTest, TimersDieWithTheSheet) {
  open();
  videoReady();
  sheet->nextPage();
  sheet->tapOption(Question::howDidYouHear, QStringLiteral("I honestly forgot"));
  // At this moment the 300 ms timer of the tapped option and the page slide are still running. A
  // callback that outlived the sheet would touch freed memory during the next advance().
  sheet.reset();
  advance(5000ms);
  EXPECT_EQ(time.clock.pendingTimers(), 0);
  EXPECT_EQ(completions, 0);
}

}  // namespace
