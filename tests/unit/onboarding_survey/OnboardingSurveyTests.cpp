/*
 * Checks the survey's rules without any window: which pages follow from the answers, how they are
 * numbered and named, which affirmation answers a choice, and what the analytics payloads contain.
 * The tests feed answers in through choose() and read back what the same object derives from them.
 * Page lists are built on request, so a list taken earlier does not follow later answers.
 */
#include "features/desktop_integration/OnboardingSurvey.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using app::OnboardingSurvey;
using Page = OnboardingSurvey::Page;
using Question = OnboardingSurvey::Question;

// One set of answers and the place expected for one page. pagerIndex counts every page in the
// list, while logicalIndex leaves the affirmations out.
struct PageRow {
  const char* name;
  bool skip;
  bool heard;
  bool type;
  QStringList sources;
  QStringList uses;
  Page target;
  int pagerIndex;
  int logicalIndex;
  const char* pageName;
};

TEST(OnboardingSurveyPages, PagerIndexLogicalIndexAndNameFollowTheAnswers) {
  const QString src = OnboardingSurvey::options(Question::recordingSources).first();
  const QString use = OnboardingSurvey::options(Question::useCases).last();
  // An affirmation exists only for an answered question. With just the first one answered the list
  // starts video 0, question 1, affirmation 2, user type 3; without the affirmation, user type is
  // logical page 2. In the skip variant the answers change nothing, so rating is page 1 in both
  // counts.
  const std::vector<PageRow> rows = {
      {"nothing answered: use cases", false, false, false, {}, {}, Page::useCases, 4, 4, "use_cases"},
      {"all answered: use cases", false, true, true, {src}, {use}, Page::useCases, 7, 4, "use_cases"},
      {"all answered: rating", false, true, true, {src}, {use}, Page::rating, 9, 5, "rating"},
      {"only the first answer", false, true, false, {}, {}, Page::userType, 3, 2, "user_type"},
      {"sources only", false, false, false, {src}, {}, Page::useCases, 5, 4, "use_cases"},
      {"skip variant: rating", true, true, true, {src}, {use}, Page::rating, 1, 1, "rating"},
      {"skip variant: video", true, false, false, {}, {}, Page::video, 0, 0, "video"},
  };
  for (const PageRow& row : rows) {
    SCOPED_TRACE(row.name);
    OnboardingSurvey s;
    s.skipSurvey = row.skip;
    if (row.heard) s.choose(Question::howDidYouHear, OnboardingSurvey::options(Question::howDidYouHear).at(4));
    if (row.type) s.choose(Question::userType, OnboardingSurvey::options(Question::userType).at(0));
    for (const QString& o : row.sources) s.choose(Question::recordingSources, o);
    for (const QString& o : row.uses) s.choose(Question::useCases, o);
    const QList<Page> pages = s.buildPages();
    EXPECT_EQ(pages.indexOf(row.target), row.pagerIndex);
    const auto logical = OnboardingSurvey::logicalIndex(pages, row.pagerIndex);
    ASSERT_TRUE(logical);
    EXPECT_EQ(*logical, row.logicalIndex);
    EXPECT_EQ(s.pageNames().value(*logical), QString::fromLatin1(row.pageName));
    EXPECT_EQ(s.pageViewedEvent(*logical).value("page_name").toString(), QString::fromLatin1(row.pageName));
    for (int i = 0; i < pages.size(); ++i) {
      // An affirmation has no logical index at all, so it can neither be numbered nor named in a
      // page view.
      EXPECT_EQ(OnboardingSurvey::logicalIndex(pages, i).has_value(), !OnboardingSurvey::isAffirmation(pages.at(i)));
    }
  }
}

TEST(OnboardingSurveyPages, ChoosingAndUnchoosingASourceDropsItsAffirmation) {
  OnboardingSurvey s;
  const QString whatever = QStringLiteral("Whatever I need");
  // choose() returns whether the option is selected afterwards: true when it was added, false when
  // the same call took it away.
  EXPECT_TRUE(s.choose(Question::recordingSources, whatever));
  EXPECT_TRUE(s.buildPages().contains(Page::recordingSourcesAffirmation));
  // An ordinary option: nothing else is chosen with it.
  EXPECT_EQ(s.recordingSources, QStringList{whatever});
  EXPECT_FALSE(s.choose(Question::recordingSources, whatever));
  EXPECT_FALSE(s.buildPages().contains(Page::recordingSourcesAffirmation));
  EXPECT_EQ(s.buildPages().size(), 6);
}

TEST(OnboardingSurveyPages, AffirmationsAnswerTheChoice) {
  OnboardingSurvey s;
  s.choose(Question::howDidYouHear, QStringLiteral("Found it in the App Store"));
  s.choose(Question::userType, QStringLiteral("Just exploring"));
  EXPECT_EQ(s.affirmationText(Page::howDidYouHearAffirmation), "Welcome! You're in the right place");
  EXPECT_EQ(s.affirmationText(Page::userTypeAffirmation), "You're about to discover something special");
  // No source or use case was chosen here, so these two texts do not depend on the answers, unlike
  // the two above.
  EXPECT_EQ(s.affirmationText(Page::recordingSourcesAffirmation), "Never lose important information again");
  EXPECT_EQ(s.affirmationText(Page::useCasesAffirmation), "We've got all of that, and more");
  // A second choice replaces the first.
  s.choose(Question::howDidYouHear, QStringLiteral("I honestly forgot"));
  EXPECT_EQ(s.affirmationText(Page::howDidYouHearAffirmation), "No worries. You're here now");
}

TEST(OnboardingSurveyPayloads, CompletedSkippedAndRatingCarryTheirFields) {
  OnboardingSurvey s;
  // Even without answers the fields are present; the fallbacks "x", -1 and true would expose a
  // missing one.
  const QJsonObject empty = s.completedEvent();
  EXPECT_EQ(empty.value("how_did_you_hear").toString(QStringLiteral("x")), "");
  EXPECT_EQ(empty.value("user_type").toString(QStringLiteral("x")), "");
  EXPECT_EQ(empty.value("recording_sources").toArray().size(), 0);
  EXPECT_EQ(empty.value("recording_sources_count").toInt(-1), 0);
  EXPECT_EQ(empty.value("use_cases_count").toInt(-1), 0);
  EXPECT_FALSE(empty.value("skip_survey_variant").toBool(true));

  s.choose(Question::useCases, QStringLiteral("Searchable transcripts"));
  s.choose(Question::useCases, QStringLiteral("AI-generated summaries"));
  const QJsonObject done = s.completedEvent();
  // The array keeps both choices in the order in which they were made here.
  EXPECT_EQ(done.value("use_cases").toArray(), QJsonArray({"Searchable transcripts", "AI-generated summaries"}));
  EXPECT_EQ(done.value("use_cases_count").toInt(), 2);
  EXPECT_EQ(s.skippedEvent(3).value("current_page").toInt(), 3);
  EXPECT_FALSE(s.skippedEvent(3).contains("use_cases_count"));

  // No rating means no "stars" field, which keeps a dismissal apart from a rating of 0.
  const QJsonObject dismissed = s.ratingDialogEvent("dismissed", std::nullopt);
  EXPECT_FALSE(dismissed.contains("stars"));
  EXPECT_FALSE(dismissed.contains("opened_store"));
  // "opened_store" belongs to a submit only: true at 4 stars, false at 3, and absent for a cancel,
  // whose stars are still sent.
  EXPECT_TRUE(s.ratingDialogEvent("submit", 4.0).value("opened_store").toBool());
  EXPECT_FALSE(s.ratingDialogEvent("submit", 3.0).value("opened_store").toBool(true));
  EXPECT_EQ(s.ratingDialogEvent("cancel", 0.0).value("stars").toDouble(-1), 0.0);
  EXPECT_FALSE(s.ratingDialogEvent("cancel", 0.0).contains("opened_store"));
}

}  // namespace
