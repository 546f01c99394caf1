/*
 * Shows a card of settings rows, three of them with a current value, and keeps those values in
 * step with the settings and the selected team. Clicking a row opens its route on the mounted
 * route stack. The two language values load through coroutines that prefer the service's settings
 * over cached preferences; the vocabulary is read directly from the team. Change signals from both
 * providers lead to refreshAfterFrame(), which reloads the languages after a successful settings
 * update and compares the vocabulary on each pass. render() rewrites all three values together.
 */
#include "features/settings/languages/LanguageSection.h"

#include "features/settings/SettingsProvider.h"
#include "features/settings/languages/LanguageOptions.h"
#include "widgets/settings_kit/OptionItem.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "features/team/TeamProvider.h"
#include "services/Preferences.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("LanguageSection"));
  return instance;
}

// Empty when there is no provider, no selected team or no text under the key, so callers need no
// checks of their own.
QString teamVocabulary(const TeamProvider* teams) {
  if (!teams || !teams->selectedTeam()) return {};
  return teams->selectedTeam()->fileOptions.value(QStringLiteral("customVocabulary")).toString();
}

}  // namespace

LanguageSection::LanguageSection(SettingsProvider& settings, TeamProvider* teams, bool dark, bool desktop,
                                 QWidget* parent)
    : QWidget(parent), settings_(settings), teams_(teams), desktop_(desktop) {
  setObjectName(QStringLiteral("languageSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* card = new SettingsCard(desktop, this);
  card->column()->setContentsMargins(0, 4, 0, 4);
  card->column()->setSpacing(0);
  column->addWidget(card);
  const auto row = [&](const QString& title, Glyph icon, const char* route, const char* name,
                       bool withValue) -> OptionItem* {
    OptionItem::Spec spec;
    spec.title = title;
    spec.icon = icon;
    spec.dark = dark;
    spec.desktop = desktop;
    if (withValue) spec.value = QString();
    const QString target = QString::fromLatin1(route);
    spec.action = [this, target] {
      // The stack is looked up at click time, so a click while none is mounted does nothing.
      if (SettingsRouteStack* stack = SettingsRouteStack::mounted(navigatorKey())) stack->open(target);
    };
    auto* item = new OptionItem(std::move(spec), card);
    item->setObjectName(QLatin1String(name));
    // The divider goes before each row but the first, so none trails the last.
    if (card->column()->count() > 0) card->column()->addWidget(SettingsStyles::listDivider(dark, desktop, card));
    card->column()->addWidget(item);
    return item;
  };
  transcriptionRow_ = row(QStringLiteral("Transcription Language"), Glyph::language, "/transcription-language",
                          "transcriptionLanguageRow", true);
  outputRow_ = row(QStringLiteral("Output Language"), Glyph::globe, "/output-language", "outputLanguageRow", true);
  vocabularyRow_ = row(QStringLiteral("Custom Vocabulary"), Glyph::document, "/custom-vocabulary",
                       "customVocabularyRow", true);
  row(QStringLiteral("Dictation History"), Glyph::clock, "/dictation-history", "dictationHistoryRow", false);
  row(QStringLiteral("My Meetings"), Glyph::calendar, "/my-meetings", "myMeetingsRow", false);

  connect(&settings_, &SettingsProvider::changed, this, &LanguageSection::refreshAfterFrame);
  if (teams_) connect(teams_, &TeamProvider::changed, this, &LanguageSection::refreshAfterFrame);
  // The rows must exist by now, as each load calls render() before its first await.
  auto transcription = loadTranscription();
  auto output = loadOutput();
  loadVocabulary();
  render();
  // Catches an update that had already succeeded before the signals were connected.
  refreshAfterFrame();
}

SettingsRouteStack::Key LanguageSection::navigatorKey() const {
  return desktop_ ? SettingsRouteStack::Key::desktop : SettingsRouteStack::Key::sheet;
}

QString LanguageSection::transcriptionValue() const {
  return transcriptionLoading_ ? QStringLiteral("Loading...") : LanguageOptions::displayName(transcription_);
}

QString LanguageSection::outputValue() const {
  return outputLoading_ ? QStringLiteral("Loading...") : LanguageOptions::displayName(output_);
}

QString LanguageSection::vocabularyValue() const { return vocabularyText(vocabulary_); }

// Counts the lines that are not blank: "alpha", an empty line and "beta" give "2 terms".
QString LanguageSection::vocabularyText(const QString& vocabulary) {
  int terms = 0;
  for (const QString& line : vocabulary.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) ++terms;
  }
  return terms == 0 ? QStringLiteral("None") : QStringLiteral("%1 terms").arg(terms);
}

QCoro::Task<> LanguageSection::loadTranscription() {
  QPointer<LanguageSection> self(this);
  transcriptionLoading_ = true;
  render();
  auto reading = settings_.fetchRecorderSettings();
  const std::optional<QJsonObject> stored = co_await reading;
  if (!self) co_return;  // the section has left the screen
  Preferences& preferences = settings_.preferences();
  const QString key = QString::fromLatin1(kTranscriptionKey);
  const QJsonValue other = stored ? stored->value(QStringLiteral("otherSettings")) : QJsonValue();
  if (other.isObject()) {
    const QJsonValue code = other.toObject().value(key);
    // A settings object without a text code means automatic detection, so the cached code is
    // dropped as well; keeping it would bring an old language back when a later read yields no
    // settings.
    transcription_ = code.isString() ? std::optional<QString>(code.toString()) : std::nullopt;
    transcriptionLoading_ = false;
    if (transcription_) {
      preferences.setString(key, *transcription_);
    } else {
      preferences.remove(key);
    }
  } else {
    // None can mean Auto or nothing cached yet; both show as "Auto".
    transcription_ = preferences.getString(key);
    transcriptionLoading_ = false;
  }
  render();
}

QCoro::Task<> LanguageSection::loadOutput() {
  QPointer<LanguageSection> self(this);
  outputLoading_ = true;
  render();
  auto reading = settings_.fetchRecorderSettings();
  const std::optional<QJsonObject> stored = co_await reading;
  if (!self) co_return;
  Preferences& preferences = settings_.preferences();
  const QString key = QString::fromLatin1(kOutputKey);
  const QJsonValue other = stored ? stored->value(QStringLiteral("otherSettings")) : QJsonValue();
  if (other.isObject()) {
    const QJsonValue code = other.toObject().value(key);
    // Output has no automatic choice, so a missing code becomes "en" and output_ holds a value
    // once loading ends.
    output_ = code.isString() ? code.toString() : QStringLiteral("en");
    preferences.setString(key, *output_);
  } else {
    output_ = preferences.getString(key).value_or(QStringLiteral("en"));
  }
  outputLoading_ = false;
  render();
}

void LanguageSection::loadVocabulary() {
  logger().fine(QStringLiteral("_fetchCustomVocabulary called"));
  if (!teams_ || !teams_->selectedTeam()) {
    logger().fine(QStringLiteral("No selected team found"));
    // vocabulary_ keeps its value here; the comparison in refreshAfterFrame() clears it once there
    // is no team.
    return;
  }
  logger().fine(QStringLiteral("Selected team: ") + teams_->selectedTeam()->name);
  logger().fine(QStringLiteral("Team ID: ") + teams_->selectedTeam()->teamId);
  vocabulary_ = teamVocabulary(teams_);
  logger().fine(QStringLiteral("Custom vocabulary found: ") + vocabulary_);
}

void LanguageSection::refreshAfterFrame() {
  // Several changes before the timer fires share one pass.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // With this as context the timer does not fire into a deleted section.
  QTimer::singleShot(0, this, [this] {
    // Cleared first, so a change raised while this runs can queue a further pass.
    refreshQueued_ = false;
    if (settings_.status() == SettingsStatus::succeeded) {
      ++reloads_;
      auto transcription = loadTranscription();
      auto output = loadOutput();
      // Without the reset to idle, the next change signal would find the same success and reload
      // again.
      settings_.makeUpdateStatusIdle();
    }
    // Checked whatever the settings status, since team changes arrive here too.
    const QString wanted = teamVocabulary(teams_);
    if (wanted != vocabulary_) {
      vocabulary_ = wanted;
      render();
    }
  });
}

void LanguageSection::render() {
  transcriptionRow_->setValue(transcriptionValue());
  outputRow_->setValue(outputValue());
  vocabularyRow_->setValue(vocabularyValue());
}

}  // namespace app
