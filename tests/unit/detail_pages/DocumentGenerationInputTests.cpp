/*
 * Checks the box in which a user asks for a document to be created from a recording: its limits,
 * hint and colours, its settings menu, the output language and the run itself. The fixture loads
 * the page data, and make() builds a box around it with services that record what they are given
 * or fail on request. Coroutines are waited for with QCoro::waitFor, after which the tests look at
 * toasts, the recorded calls and, for a run, the request sent and the result stored in the holder.
 */
#include "PagesTestKit.h"
#include "TextFaults.h"

#include "features/library/LibraryProvider.h"
#include "features/templates/DocumentGenerationInput.h"
#include "features/templates/TemplateProcessor.h"
#include "widgets/ThemeController.h"

#include <QAction>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

using app::DocumentGenerationInput;
using pagestests::kFile;

app::File fileWith(std::optional<double> duration, std::optional<QList<app::AVMediaType>> streams) {
  app::File f;
  f.id = kFile;
  f.duration = duration;
  f.streams = std::move(streams);
  return f;
}

TEST(DocumentGenerationRules, AnalysisUpToFiftyMinutesAndTheHintByStreams) {
  using app::AVMediaType;
  struct Case {
    const char* name;
    std::optional<app::File> file;
    bool mayTurnOn;
    QString hint;
  };
  const QString video = "What would you like to create from this Video?";
  const QString audio = "What would you like to create from this Audio?";
  const QString either = "What would you like to create from this Audio/Video?";
  // The limit is inclusive: 3000 s may be analysed and 3000.5 s may not, while an absent duration
  // or file counts as short enough. For the hint, video in the list wins over audio; an absent or
  // empty list, like no file, gives the wording for both.
  const std::vector<Case> cases{
      {"exactly 3000 s", fileWith(3000, QList{AVMediaType::audio, AVMediaType::video}), true, video},
      {"3000.5 s", fileWith(3000.5, QList{AVMediaType::video}), false, video},
      {"no duration counts as 0", fileWith(std::nullopt, QList{AVMediaType::audio}), true, audio},
      {"empty stream list", fileWith(10, QList<AVMediaType>{}), true, either},
      {"no stream list", fileWith(10, std::nullopt), true, either},
      {"no file", std::nullopt, true, either},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentGenerationInput::mayTurnOn(c.file), c.mayTurnOn) << c.name;
    EXPECT_EQ(DocumentGenerationInput::hintText(c.file), c.hint) << c.name;
  }
}

class DocumentGenerationInputTest : public pagestests::PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    installRuns();
    load();
  }
  void TearDown() override {
    // The runs go first, while the lists that the box's callbacks write to still exist.
    runs.reset();
    testsupport::drainEvents();
  }
  DocumentGenerationInput* make() {
    app::DocumentGenerationInputSlot::Args args;
    args.fileId = kFile;
    args.onRunStarted = [this](const QString& id, const QString&) { started << id; };
    args.onRunUpdated = [this](const QString& key, const QJsonObject&) { updated << key; };
    DocumentGenerationInput::Services services;
    services.provider = &holder;
    services.templateRuns = runs.get();
    services.loadOutputLanguage = []() -> QCoro::Task<QString> { co_return QStringLiteral("de"); };
    services.saveOutputLanguage = [this](QString code) -> QCoro::Task<bool> {
      saves << code;
      co_return saveSucceeds;
    };
    services.generateTitle = [](QString) -> QCoro::Task<QString> {
      throw std::runtime_error("no title today");
      // Not reached, but the co_return makes the lambda a coroutine, so the exception is kept in
      // the task and surfaces where it is awaited, not at the call.
      co_return QString();
    };
    services.showAlert = [this](const QString& title, const QString& text) { alerts << title + ": " + text; };
    auto* box = new DocumentGenerationInput(args, services, window.get());
    box->resize(600, 80);
    box->show();
    // The language arrives through a coroutine, so the box is handed out once it is there; tests
    // can then count on "de" unless the wait of 2000 ms runs out.
    testsupport::waitUntil([&] { return box->outputLanguage().has_value(); }, 2000);
    return box;
  }
  void withDuration(std::optional<double> seconds, QList<app::AVMediaType> streams) {
    app::File f = *holder.file();
    f.duration = seconds;
    f.streams = streams;
    holder.setFile(f);
  }
  static QStringList menuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      // An entry built from a widget is listed by the widget's object name. A plain entry gives
      // the first line of its text: the language name comes in a later line and is left out.
      if (auto* w = qobject_cast<QWidgetAction*>(a)) out << w->defaultWidget()->objectName();
      else out << a->text().section('\n', 0, 0);
    }
    return out;
  }

  QStringList started, updated, saves, alerts;
  bool saveSucceeds = true;
};

TEST_F(DocumentGenerationInputTest, LongRecordingsRefuseAnalysisAndTheBoxGrowsARow) {
  withDuration(3000.5, {app::AVMediaType::audio, app::AVMediaType::video});
  DocumentGenerationInput* box = make();
  box->handleVideoModeToggle();
  box->handleSceneDetectionToggle();
  EXPECT_FALSE(box->videoAnalyzer());
  EXPECT_FALSE(box->sceneDetection());
  EXPECT_EQ(alerts, (QStringList{"Video Too Long: Video analyzer is not available for videos longer than 50 minutes.",
                                 "Video Too Long: Scene detection is not available for videos longer than 50 minutes."}));

  // 3000 s is exactly the limit, so both toggles now turn on and add no alert.
  withDuration(3000, {app::AVMediaType::video});
  box->handleVideoModeToggle();
  box->handleSceneDetectionToggle();
  EXPECT_TRUE(box->isTwoRows());
  EXPECT_TRUE(box->findChild<QWidget*>("videoAnalyzerChip")->isVisible());
  EXPECT_TRUE(box->findChild<QWidget*>("sceneDetectionChip")->isVisible());
  // Turning off is always allowed, also once the recording counts as long.
  withDuration(4000, {app::AVMediaType::video});
  QTest::mouseClick(box->findChild<QWidget*>("videoAnalyzerChip"), Qt::LeftButton);
  box->handleSceneDetectionToggle();
  EXPECT_FALSE(box->isTwoRows());
  EXPECT_EQ(alerts.size(), 2);
}

TEST_F(DocumentGenerationInputTest, TheHintAndTheTypedTextFollowTheTheme) {
  // The box sits on the theme's ground: its ink must be the theme's too, or
  // the hint reads dark on dark.
  auto& theme = app::ThemeController::instance();
  DocumentGenerationInput* box = make();
  auto* field = box->findChild<QLineEdit*>("promptField");
  for (const auto brightness : {app::Theme::Brightness::dark, app::Theme::Brightness::light}) {
    theme.setBrightness(brightness, false);
    const bool dark = brightness == app::Theme::Brightness::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    const QPalette& p = field->palette();
    EXPECT_EQ(p.color(QPalette::PlaceholderText), app::ThemeController::current().colors.textFieldPlaceholder);
    EXPECT_EQ(p.color(QPalette::Text), app::ThemeController::current().colors.text);
    // The equality works both ways: the dark theme needs ink lighter than 128, the light theme
    // needs ink of 128 or below.
    EXPECT_EQ(p.color(QPalette::Text).lightness() > 128, dark);
  }
}

TEST_F(DocumentGenerationInputTest, TheMenuFollowsTheStreamsAndNamesTheLanguage) {
  withDuration(10, {app::AVMediaType::audio, app::AVMediaType::video});
  DocumentGenerationInput* box = make();
  QMenu* menu = box->buildSettingsMenu();
  EXPECT_EQ(menuTexts(menu), (QStringList{"videoAnalyzerEntry", "sceneDetectionEntry", "Output Language"}));
  EXPECT_TRUE(menu->findChild<QAction*>("outputLanguageEntry")->text().contains("German"));
  delete menu;
  withDuration(10, {app::AVMediaType::audio});
  // The menu is built from the streams at the time of the call, so the old one is deleted and a
  // new one built after the change.
  menu = box->buildSettingsMenu();
  EXPECT_EQ(menuTexts(menu), QStringList{"Output Language"});
  EXPECT_EQ(box->field()->placeholderText(), "What would you like to create from this Audio?");
  delete menu;
}

TEST_F(DocumentGenerationInputTest, TheBoxAndItsMenuShowEveryGlyphAndWholeTexts) {
  const struct {
    const char* name;
    QList<app::AVMediaType> streams;
  } kinds[] = {{"video", {app::AVMediaType::audio, app::AVMediaType::video}}, {"audio", {app::AVMediaType::audio}}};
  for (const auto& kind : kinds) {
    withDuration(10, kind.streams);
    DocumentGenerationInput* box = make();
    QMenu* menu = box->buildSettingsMenu();
    // popup() returns at once, unlike exec(), so the test can go on and let pending events run
    // before the menu is checked.
    menu->popup(box->mapToGlobal(QPoint(0, box->height())));
    testsupport::drainEvents();
    // Joining the faults and comparing with an empty text makes a failure print the whole list.
    EXPECT_EQ(testsupport::menuTextFaults(menu).join("\n").toStdString(), "") << kind.name;
    EXPECT_EQ(testsupport::textFaults(box).join("\n").toStdString(), "") << kind.name;
    menu->close();
    delete menu;
    if (kind.streams.contains(app::AVMediaType::video)) {
      // Both on: their chips join the settings button in a second row.
      box->handleVideoModeToggle();
      box->handleSceneDetectionToggle();
      // Typed text also brings up the send button, so the box is checked with chips, text and
      // button together.
      box->field()->setText("Write a one-page brief");
      testsupport::drainEvents();
      EXPECT_EQ(testsupport::textFaults(box).join("\n").toStdString(), "") << kind.name << " with both chips";
    }
    delete box;
  }
}

TEST_F(DocumentGenerationInputTest, TheLanguageIsSavedOrKept) {
  DocumentGenerationInput* box = make();
  QCoro::waitFor(box->updateOutputLanguage("fr"));
  EXPECT_EQ(box->outputLanguage(), QStringLiteral("fr"));
  EXPECT_TRUE(toasts().contains("Output language updated to French"));
  saveSucceeds = false;
  // The refused save leaves the language at "fr", the last one that was saved, although "es" was
  // passed to the service.
  QCoro::waitFor(box->updateOutputLanguage("es"));
  EXPECT_EQ(box->outputLanguage(), QStringLiteral("fr"));
  EXPECT_TRUE(toasts().contains("Failed to update language"));
  EXPECT_EQ(saves, (QStringList{"fr", "es"}));
}

TEST_F(DocumentGenerationInputTest, APromptRunsAsAOneOffTemplate) {
  DocumentGenerationInput* box = make();
  EXPECT_FALSE(box->sendButton()->isVisible());
  // The send button and the run judge the text differently: three spaces are enough to show the
  // button, but the run counts them as empty, shows a toast and starts nothing.
  QTest::keyClicks(box->field(), "   ");
  EXPECT_TRUE(box->sendButton()->isVisible());  // the control looks at the untrimmed text
  QCoro::waitFor(box->handleTemplateProcessing());
  EXPECT_TRUE(toasts().contains("Please enter a template prompt"));
  EXPECT_TRUE(started.isEmpty());

  box->field()->setText("  Write a haiku  ");
  QCoro::waitFor(box->handleTemplateProcessing());
  ASSERT_EQ(started.size(), 1);
  EXPECT_TRUE(QRegularExpression("^custom_\\d{13}$").match(started[0]).hasMatch()) << started[0].toStdString();
  EXPECT_TRUE(box->field()->text().isEmpty());
  EXPECT_FALSE(box->isProcessing());
  const auto sent = requestsTo("/v2/proxy/ai/completion");
  ASSERT_EQ(sent.size(), 1);  // the title came from the failing stand-in
  // The prompt goes out with its outer spaces; trimming serves the check for emptiness, not the
  // request.
  EXPECT_TRUE(bodyOf(sent[0]).value("prompt").toString().contains("  Write a haiku  "));
  QStringList stored;
  // The response key holds the run id between a prefix and a further part, so it is searched for
  // by its start.
  for (const QString& k : holder.postProcess().userPromptResponses.keys()) {
    if (k.startsWith("template_" + started[0] + "_")) stored << k;
  }
  EXPECT_EQ(stored.size(), 1);
  const QJsonObject result = *holder.postProcess().userPromptResponses.find(stored[0]);
  // generateTitle throws in this fixture, and the run takes a title of its own instead of failing.
  EXPECT_TRUE(result.value("promptTitle").toString().startsWith("Custom Template "));
}

TEST_F(DocumentGenerationInputTest, NoTranscriptNoRun) {
  // SetUp() has already loaded the usual data, so the changed details need a second load(). An
  // empty segment list counts as no transcript.
  setDetails(QJsonObject{{"transcript", QJsonObject{{"compact_segments", QJsonArray{}}}}});
  load();
  DocumentGenerationInput* box = make();
  box->field()->setText("Summarise");
  QCoro::waitFor(box->handleTemplateProcessing());
  EXPECT_TRUE(toasts().contains("Templates will be ready when transcript is available"));
  EXPECT_TRUE(started.isEmpty());
  // Unlike a run that started, a refused one keeps the prompt in the field.
  EXPECT_EQ(box->field()->text(), "Summarise");
}

}  // namespace
