/*
 * Keeps the answers of a short survey and derives from them the pages to show, the affirmation
 * lines and the analytics payloads. Answers enter through choose() as option texts, and
 * buildPages() adds an affirmation page after each question that has one. Two indexes are in use:
 * the pager index counts all pages of buildPages(), the logical index leaves the affirmations out,
 * and logicalIndex() turns the first into the second. Options, affirmation texts and page names
 * are matched by position, so they must be edited together. skipSurvey cuts the flow down to video
 * and rating and is reported in each event.
 */
#include "features/desktop_integration/OnboardingSurvey.h"

#include <QJsonArray>

namespace app {

// The lists are function-local statics, built on the first call and never changed, so the returned
// reference stays valid for callers to keep. The texts double as the stored answers and as the
// values sent in the events, so rewording one changes the analytics as well.
const QStringList& OnboardingSurvey::options(Question question) {
  // The order matters: affirmationForHowDidYouHear() picks its reply by the position of the answer
  // in this list.
  static const QStringList howDidYouHear = {
      QStringLiteral("I was desperately searching for this"), QStringLiteral("Someone sent me a Vantrel link"),
      QStringLiteral("Saw it on social media"),               QStringLiteral("A friend/coworker recommended it"),
      QStringLiteral("Found it in the App Store"),            QStringLiteral("I honestly forgot")};
  // Tied by position to the replies in affirmationForUserType(); a seventh option here needs a
  // seventh reply there.
  static const QStringList userType = {
      QStringLiteral("I need to remember what was said"), QStringLiteral("I want to create content faster"),
      QStringLiteral("I'm drowning in meetings"),         QStringLiteral("I need to study more efficiently"),
      QStringLiteral("I collaborate with my team"),       QStringLiteral("Just exploring")};
  static const QStringList recordingSources = {
      QStringLiteral("Work meetings & calls"), QStringLiteral("School lectures & study sessions"),
      QStringLiteral("My ideas & voice notes"), QStringLiteral("Interviews & conversations"),
      QStringLiteral("Podcasts"),              QStringLiteral("YouTube content"),
      QStringLiteral("Whatever I need")};
  static const QStringList useCases = {
      QStringLiteral("AI-generated summaries"),  QStringLiteral("Searchable transcripts"),
      QStringLiteral("Automatic note-taking"),   QStringLiteral("Chat with my recordings"),
      QStringLiteral("YouTube video summaries"), QStringLiteral("All of the above")};
  switch (question) {
    case Question::howDidYouHear: return howDidYouHear;
    case Question::userType: return userType;
    case Question::recordingSources: return recordingSources;
    case Question::useCases: return useCases;
  }
  // Reached only by a value outside the enum; a reference must still be returned, so one of the
  // lists stands in.
  return useCases;
}

QString OnboardingSurvey::title(Question question) {
  switch (question) {
    case Question::howDidYouHear: return QStringLiteral("How did you hear about Vantrel?");
    case Question::userType: return QStringLiteral("Which best describes you?");
    case Question::recordingSources: return QStringLiteral("What will you record most?");
    case Question::useCases: return QStringLiteral("What would help you most?");
  }
  return {};
}

bool OnboardingSurvey::isMultipleChoice(Question question) {
  return question == Question::recordingSources || question == Question::useCases;
}

// Gives nothing for the video, rating and affirmation pages, which ask no question. The default
// case also takes in a page added later, so a new question page must be given its own case here.
std::optional<OnboardingSurvey::Question> OnboardingSurvey::questionOf(Page page) {
  switch (page) {
    case Page::howDidYouHear: return Question::howDidYouHear;
    case Page::userType: return Question::userType;
    case Page::recordingSources: return Question::recordingSources;
    case Page::useCases: return Question::useCases;
    default: return std::nullopt;
  }
}

bool OnboardingSurvey::isAffirmation(Page page) {
  return page == Page::howDidYouHearAffirmation || page == Page::userTypeAffirmation ||
         page == Page::recordingSourcesAffirmation || page == Page::useCasesAffirmation;
}

// The reply has the same position as the answer in options(): "Saw it on social media" is at index
// 2 and gives "You've got good taste". Two options share one reply, which is repeated so that the
// positions still line up.
QString OnboardingSurvey::affirmationForHowDidYouHear(const QString& answer) {
  const QStringList& o = options(Question::howDidYouHear);
  static const QStringList texts = {
      QStringLiteral("You found it. We've got you."),      QStringLiteral("Your friend knows what's up"),
      QStringLiteral("You've got good taste"),             QStringLiteral("Welcome! You're in the right place"),
      QStringLiteral("Welcome! You're in the right place"), QStringLiteral("No worries. You're here now")};
  const qsizetype i = o.indexOf(answer);
  // indexOf() gives -1 for a text that is no option, the empty one included, and the reply is then
  // empty. at() needs an index in range, so there must be as many replies as options.
  return i < 0 ? QString() : texts.at(i);
}

// Works like affirmationForHowDidYouHear(), by position: "Just exploring" at index 5 gets the
// sixth reply.
QString OnboardingSurvey::affirmationForUserType(const QString& answer) {
  const QStringList& o = options(Question::userType);
  static const QStringList texts = {
      QStringLiteral("We'll never let you forget again"), QStringLiteral("We'll 10x your content speed"),
      QStringLiteral("Time to come up for air"),           QStringLiteral("Study smarter, not harder"),
      QStringLiteral("Your team will love this"),          QStringLiteral("You're about to discover something special")};
  const qsizetype i = o.indexOf(answer);
  return i < 0 ? QString() : texts.at(i);
}

const QList<OnboardingSurvey::LoadingStep>& OnboardingSurvey::loadingSteps() {
  static const QList<LoadingStep> steps = {
      {QStringLiteral("We're setting everything up for you"), Glyph::settings},
      {QStringLiteral("Preparing features for you.."), Glyph::sparkle},
      {QStringLiteral("Setting up templates.."), Glyph::document},
      {QStringLiteral("Ready!"), Glyph::checkCircle}};
  return steps;
}

// Built anew from the present answers, so the list grows while the user answers: 6 pages with
// nothing answered, 10 with everything, 2 when the survey is skipped. An affirmation goes in right
// after its own question, so answering a question leaves the indexes up to that page as they were
// and shifts the later ones.
QList<OnboardingSurvey::Page> OnboardingSurvey::buildPages() const {
  QList<Page> pages{Page::video};
  if (!skipSurvey) {
    pages << Page::howDidYouHear;
    if (howDidYouHear) pages << Page::howDidYouHearAffirmation;
    pages << Page::userType;
    if (userType) pages << Page::userTypeAffirmation;
    pages << Page::recordingSources;
    // Multiple choice counts as answered while at least one option is selected; clearing the last
    // one takes the affirmation page out again.
    if (!recordingSources.isEmpty()) pages << Page::recordingSourcesAffirmation;
    pages << Page::useCases;
    if (!useCases.isEmpty()) pages << Page::useCasesAffirmation;
  }
  pages << Page::rating;
  return pages;
}

// Must list the pages of buildPages() without the affirmations, in the same order, because
// pageViewedEvent() looks names up by logical index.
QStringList OnboardingSurvey::pageNames() const {
  if (skipSurvey) return {QStringLiteral("video"), QStringLiteral("rating")};
  return {QStringLiteral("video"),       QStringLiteral("how_did_you_hear"), QStringLiteral("user_type"),
          QStringLiteral("recording_sources"), QStringLiteral("use_cases"), QStringLiteral("rating")};
}

// With the pages video, howDidYouHear, howDidYouHearAffirmation, userType, pager index 3 gives 2,
// which is "user_type" in pageNames(). Index 2 is an affirmation and gives nothing, as does an
// index outside the list.
std::optional<int> OnboardingSurvey::logicalIndex(const QList<Page>& pages, int pagerIndex) {
  if (pagerIndex < 0 || pagerIndex >= pages.size() || isAffirmation(pages.at(pagerIndex))) return std::nullopt;
  int logical = 0;
  for (int i = 0; i < pagerIndex; ++i) {
    if (!isAffirmation(pages.at(i))) ++logical;
  }
  return logical;
}

// The two single-choice replies depend on the answer, the two multiple-choice ones are fixed.
// Without an answer the empty string is looked up, matches no option and gives an empty text.
QString OnboardingSurvey::affirmationText(Page page) const {
  switch (page) {
    case Page::howDidYouHearAffirmation: return affirmationForHowDidYouHear(howDidYouHear.value_or(QString()));
    case Page::userTypeAffirmation: return affirmationForUserType(userType.value_or(QString()));
    case Page::recordingSourcesAffirmation: return QStringLiteral("Never lose important information again");
    case Page::useCasesAffirmation: return QStringLiteral("We've got all of that, and more");
    default: return {};
  }
}

// A single choice overwrites the earlier answer and returns true even when the same option is
// picked again, so it can be changed but not cleared here. The option is stored as given, without
// a check against options().
bool OnboardingSurvey::choose(Question question, const QString& option) {
  switch (question) {
    case Question::howDidYouHear: howDidYouHear = option; return true;
    case Question::userType: userType = option; return true;
    case Question::recordingSources:
    case Question::useCases: {
      QStringList& set = question == Question::recordingSources ? recordingSources : useCases;
      // removeAll() returns how many entries it took out, so a count above zero means the option
      // was selected and is now off. An option picked again later goes to the end of the list.
      if (set.removeAll(option) > 0) return false;
      set << option;
      return true;
    }
  }
  return false;
}

// Comparing an empty optional with a string is false, so an unanswered single choice marks no
// option.
bool OnboardingSurvey::isChosen(Question question, const QString& option) const {
  switch (question) {
    case Question::howDidYouHear: return howDidYouHear == option;
    case Question::userType: return userType == option;
    case Question::recordingSources: return recordingSources.contains(option);
    case Question::useCases: return useCases.contains(option);
  }
  return false;
}

QJsonObject OnboardingSurvey::startedEvent(bool dismissable) const {
  return {{QStringLiteral("onboarding_dismissable"), dismissable}, {QStringLiteral("skip_survey_variant"), skipSurvey}};
}

// value() gives an empty name for an index outside the list instead of asserting as at() would.
QJsonObject OnboardingSurvey::pageViewedEvent(int logical) const {
  return {{QStringLiteral("page_index"), logical},
          {QStringLiteral("page_name"), pageNames().value(logical)},
          {QStringLiteral("skip_survey_variant"), skipSurvey}};
}

// Unanswered single choices go out as empty strings and empty selections as empty arrays, so the
// keys are the same whatever was answered.
QJsonObject OnboardingSurvey::completedEvent() const {
  return {{QStringLiteral("how_did_you_hear"), howDidYouHear.value_or(QString())},
          {QStringLiteral("user_type"), userType.value_or(QString())},
          {QStringLiteral("recording_sources"), QJsonArray::fromStringList(recordingSources)},
          {QStringLiteral("recording_sources_count"), int(recordingSources.size())},
          {QStringLiteral("use_cases"), QJsonArray::fromStringList(useCases)},
          {QStringLiteral("use_cases_count"), int(useCases.size())},
          {QStringLiteral("skip_survey_variant"), skipSurvey}};
}

// Holds whatever had been answered by then. Unlike completedEvent() it sends no counts and adds
// the page the caller passes in.
QJsonObject OnboardingSurvey::skippedEvent(int currentPage) const {
  return {{QStringLiteral("current_page"), currentPage},
          {QStringLiteral("how_did_you_hear"), howDidYouHear.value_or(QString())},
          {QStringLiteral("user_type"), userType.value_or(QString())},
          {QStringLiteral("recording_sources"), QJsonArray::fromStringList(recordingSources)},
          {QStringLiteral("use_cases"), QJsonArray::fromStringList(useCases)},
          {QStringLiteral("skip_survey_variant"), skipSurvey}};
}

// "stars" is left out when no value is given. "opened_store" is added for "submit" alone and is
// true from 4 stars: 3.5 gives false, 4.0 gives true, and a missing rating counts as 0.
QJsonObject OnboardingSurvey::ratingDialogEvent(const QString& action, std::optional<double> stars) const {
  QJsonObject out{{QStringLiteral("action"), action}, {QStringLiteral("skip_survey_variant"), skipSurvey}};
  if (stars) out.insert(QStringLiteral("stars"), *stars);
  if (action == QLatin1String("submit")) out.insert(QStringLiteral("opened_store"), stars.value_or(0) >= 4);
  return out;
}

}  // namespace app
