#pragma once

#include "widgets/Glyph.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// What the first-run survey decides without a screen: its page list, the
// questions and their answers, and the analytics payloads. The sheet keeps
// one per opening and draws from it. Thread: UI.
class OnboardingSurvey {
 public:
  enum class Page {
    video,
    howDidYouHear,
    howDidYouHearAffirmation,
    userType,
    userTypeAffirmation,
    recordingSources,
    recordingSourcesAffirmation,
    useCases,
    useCasesAffirmation,
    rating,
  };
  enum class Question { howDidYouHear, userType, recordingSources, useCases };

  struct LoadingStep {
    QString text;
    Glyph icon;
  };

  static const QStringList& options(Question question);
  static QString title(Question question);
  static bool isMultipleChoice(Question question);
  static std::optional<Question> questionOf(Page page);
  static bool isAffirmation(Page page);
  static QString affirmationForHowDidYouHear(const QString& answer);
  static QString affirmationForUserType(const QString& answer);
  static const QList<LoadingStep>& loadingSteps();

  bool skipSurvey = false;
  std::optional<QString> howDidYouHear;
  std::optional<QString> userType;
  QStringList recordingSources;  // in the order chosen
  QStringList useCases;

  // The pages in pager order, affirmations included.
  QList<Page> buildPages() const;
  // The names of the pages that carry a dot.
  QStringList pageNames() const;
  // Pages without affirmations before `pagerIndex`; none for an affirmation page.
  static std::optional<int> logicalIndex(const QList<Page>& pages, int pagerIndex);
  // The text shown on an affirmation page.
  QString affirmationText(Page page) const;

  // Single choice: stores the answer. Multiple choice: toggles it, true when now chosen.
  bool choose(Question question, const QString& option);
  bool isChosen(Question question, const QString& option) const;

  QJsonObject startedEvent(bool dismissable) const;
  QJsonObject pageViewedEvent(int logicalIndex) const;
  QJsonObject completedEvent() const;
  QJsonObject skippedEvent(int currentPage) const;
  // `stars` only for "submit" and "cancel".
  QJsonObject ratingDialogEvent(const QString& action, std::optional<double> stars) const;
};

}  // namespace app
