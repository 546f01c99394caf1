// The Ask AI gallery: the narrow twins, which the app never shows, side by
// side (conversation sheet, question bars in their states, history rows,
// the explanation with its demonstration at three moments), or one state of
// the desktop panel. Nothing talks to a service: every address is a closed
// loopback port, and time is virtual so the demonstrations stand still.
// With --screenshot it renders offscreen and saves a PNG.

#include "config.h"
#include "features/ai_text/InlineSourcesDisplay.h"
#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/ask_ai/DesktopAskAIHistoryModal.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/ask_ai/narrow/AnimatedMultiAskAI.h"
#include "features/ask_ai/narrow/AskAIHistorySheet.h"
#include "features/ask_ai/narrow/MultiAskAIExplanationContent.h"
#include "features/ask_ai/narrow/MultiAskAIInput.h"
#include "features/ask_ai/narrow/MultiTurnConversationSheet.h"
#include "features/ask_ai/widgets/AskAIHistoryRow.h"
#include "features/library/LibraryProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/TagsService.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"
#include "theme.h"
#include "timing/VirtualClock.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>

#include <chrono>

using namespace app;
using namespace std::chrono_literals;

namespace {

// Refuses every address and reports failure, so a link followed in a view under test never leaves
// the process.
class NoBrowser : public UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// Fills its whole area with the theme's window background, read afresh on each paint. Both gallery
// windows are built on it, so the views stand on the same ground.
class Panel : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ThemeController::current().colors.windowBackground);
  }
};

// The colour is worked out when the label is made and stored in its palette, so the theme has to
// be set before any caption is built. The label has no parent until a layout takes it.
QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(Theme::font(11, QFont::DemiBold));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Theme::faded(ThemeController::current().colors.text, 0.45));
  label->setPalette(p);
  label->setContentsMargins(16, 10, 0, 2);
  return label;
}

File file(const QString& id, const QString& name, double duration) {
  File f;
  f.id = id;
  f.name = name;
  f.duration = duration;
  return f;
}

// Covers the forms an answer has to render: bold text, a list, and time references both with
// hours, as in [00:04:12], and without, as in [01:15].
const QString answerText = QStringLiteral(
    "Both calls come back to **pricing**:\n\n"
    "- The first customer found the tiers confusing [00:04:12]\n"
    "- The second asked for a yearly plan [01:15]\n\n"
    "Onboarding was praised in both.");

// Everything the views depend on, built once per run and passed by reference. Members are
// initialised in the order they are declared and later ones hold references to earlier ones, so
// the api must stay first, and auth must come after browser and relay but before teams. The shared
// Preferences are read here too, so they have to be installed before this is constructed.
struct Holders {
  ApiClient api;
  SettingsProvider settings{{.rest = api}};
  TagsService tagsService{api};
  TagsProvider tags{tagsService};
  StreamingChatService chat{api};
  AskAIProvider askAI{settings, tags, chat};
  LibraryProvider library{app::Preferences::shared(), &api};
  NoBrowser browser;
  AuthCallbackRelay relay;
  AuthService auth{api, browser, relay};
  TeamProvider teams{auth, Preferences::shared()};

  Holders() {
    // Fills the providers directly, without a request. Only f1 and f2 get a file in the library;
    // the higher ids used further down are bare ids with no file added for them.
    teams.setTeams({TeamFromAPI::fromJson(QJsonObject{{"_id", "t"}, {"teamId", "team_1"}, {"name", "Team"}})});
    library.addFileDirectly(file("f2", "Customer feedback: Tobias", 1930));
    library.addFileDirectly(file("f1", "Customer interview: Maren", 1725));
  }
};

// Moves virtual time on in ticks of 16 ms and handles pending events after each, so timers,
// animations and layouts proceed as they would frame by frame; one big jump would give them no
// chance to run in between. The total is rounded up to whole ticks: 300 ms takes 19 of them and
// advances 304 ms.
void step(timing::VirtualClock& clock, std::chrono::milliseconds total) {
  for (auto done = 0ms; done < total; done += 16ms) {
    clock.advance(16ms);
    QApplication::processEvents();
  }
}

// A thin border round a twin, in the theme's palette as the app's sheets give it.
class Frame : public QWidget {
 public:
  Frame(QWidget* content, int width, int height) {
    setFixedSize(width, height);
    setPalette(ThemeController::instance().palette());
    auto* l = new QVBoxLayout(this);
    // Keeps the content off the outermost pixel, where the border is drawn. A frame of 430 by 860
    // therefore leaves its content 428 by 858.
    l->setContentsMargins(1, 1, 1, 1);
    l->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(AskAIMetrics::AskAINarrow::lineColor(ThemeController::current()));
    // A one pixel pen draws the right and bottom edges just outside the given rectangle, so it is
    // shrunk by one to keep them within the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

QWidget* framed(QWidget* content, int width, int height) { return new Frame(content, width, height); }

// Builds all four columns first, then shows the window and lets time run, and at the end either
// saves the picture or stays open. The window lives on the stack and owns every widget added to
// it, so they are gone before the holders they refer to.
int twins(Holders& h, timing::VirtualClock& clock, const QString& shot) {
  Panel window;
  window.setPalette(ThemeController::instance().palette());
  window.resize(1860, 940);
  auto* columns = new QHBoxLayout(&window);
  columns->setSpacing(24);
  // Adds a column to the window and returns it to be filled. Each one is closed with a stretch,
  // which keeps its contents at the top.
  auto column = [&] {
    auto* c = new QVBoxLayout;
    c->setSpacing(4);
    columns->addLayout(c);
    return c;
  };

  // 1: the conversation sheet over a turn that got no answer, then a finished answer with its sources.
  auto* sheetColumn = column();
  sheetColumn->addWidget(caption("CONVERSATION SHEET: no answer, then a finished one, sources"));
  // The empty assistant message stands for the turn without an answer. The session goes into the
  // provider before the sheet is built on it.
  h.askAI.loadSession({StreamingChatMessage::user("Who called first?"), StreamingChatMessage::assistant(QString()),
                       StreamingChatMessage::user("What do the two customers agree on?"),
                       StreamingChatMessage::assistant(answerText)},
                      {"f1", "f2"}, "s1");
  auto* sheet = new MultiTurnConversationSheet({"f1", "f2"}, {}, {h.askAI, h.library, &h.teams, nullptr, h.api});
  sheetColumn->addWidget(framed(sheet, 430, 860));
  sheetColumn->addStretch();

  // 2: the question bar in its states.
  auto* barColumn = column();
  // Adds one captioned bar. Text is simply put in the field; error acts only as a switch, and its
  // wording is not used: when it is not empty, a single space is submitted as the question to
  // bring the error about.
  auto bar = [&](const char* title, MultiAskAIInput::Inputs inputs, const QString& text = {}, const QString& error = {}) {
    barColumn->addWidget(caption(title));
    MultiAskAIInput::Services services{h.askAI, h.library, h.settings, h.tags, &h.teams, nullptr, h.api, {}};
    auto* b = new MultiAskAIInput(std::move(inputs), std::move(services));
    b->setFixedWidth(430);
    if (!text.isEmpty()) b->field()->setText(text);
    if (!error.isEmpty()) {
      b->field()->setText(" ");
      b->processQuestion();
    }
    barColumn->addWidget(b);
  };
  bar("BAR: nothing chosen", {{}, {}, {}, false});
  bar("BAR: Ask-AI mode", {{}, {}, {}, true});
  bar("BAR: one file, typed", {{"f1"}, {}, {}, false}, "What did Maren say about pricing?");
  bar("BAR: two files", {{"f1", "f2"}, {}, {}, false});
  // Ids f1 to f10, a full selection.
  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << QStringLiteral("f%1").arg(i + 1);
  bar("BAR: maximum", {ten, {}, {}, false});
  bar("BAR: an error", {{"f1"}, {}, {}, false}, {}, "error");
  barColumn->addStretch();

  // 3: the history sheet's rows and its empty state.
  auto* historyColumn = column();
  historyColumn->addWidget(caption("YOUR CHATS: rows"));
  // Ages are counted back from the virtual clock, the same moment that is handed to each row, so
  // the rows do not depend on the time that passes during the run. The three fall an hour, a
  // minute and a half, and twenty days before it.
  const QDateTime now = clock.now();
  auto rows = new QWidget;
  auto* rowsColumn = new QVBoxLayout(rows);
  struct S { const char* id; const char* title; int files; qint64 ago; };
  for (const S& s : {S{"a", "What do the two customers agree on?", 2, 3600},
                     S{"b", "Summarise every support call of the last week and list the open problems", 1, 90},
                     S{"c", "Untitled", 0, 20 * 86400}}) {
    MultiFileSession session;
    session.id = s.id;
    for (int i = 0; i < s.files; ++i) session.fileIds << QStringLiteral("f%1").arg(i);
    session.conversation = {{"user", s.title}};
    session.updatedAt = now.addSecs(-s.ago);
    rowsColumn->addWidget(new AskAIHistoryRow({session, now, 300, true, {}, {}}));
  }
  historyColumn->addWidget(framed(rows, 400, 220));
  historyColumn->addWidget(caption("YOUR CHATS: empty"));
  historyColumn->addWidget(framed(new AskAIHistorySheet(h.api, {}), 400, 260));
  historyColumn->addStretch();

  // 4: the demonstration at three moments; each starts when it is first shown.
  auto* demoColumn = column();
  const QColor accent = AskAIMetrics::AskAINarrow::accent(ThemeController::current());
  demoColumn->addWidget(caption("DEMO: answering"));
  auto* answering = new AnimatedMultiAskAI(accent);
  answering->setFixedSize(380, 300);
  demoColumn->addWidget(answering);
  demoColumn->addWidget(caption("EXPLANATION: the demo typing"));
  auto* explanation = new MultiAskAIExplanationContent;
  explanation->setFixedWidth(380);
  // Hidden explicitly, so showing the window does not show it as well and its demonstration does
  // not begin yet. The same goes for the choosing one below.
  explanation->hide();
  demoColumn->addWidget(explanation);
  demoColumn->addWidget(caption("DEMO: choosing"));
  auto* choosing = new AnimatedMultiAskAI(accent);
  choosing->setFixedSize(380, 200);
  choosing->hide();
  demoColumn->addWidget(choosing);
  demoColumn->addStretch();
  window.show();
  // The pauses between the show calls decide which moment each demonstration has reached. By the
  // end the first has run for 6000 + 2400 + 2608 = 11008 ms, the explanation for 5008 ms and the
  // last for 2608 ms, so changing one step also shifts every demonstration already showing.
  step(clock, 6000ms);
  explanation->show();
  step(clock, 2400ms);
  choosing->show();
  step(clock, 2600ms);
  if (shot.isEmpty()) return QApplication::exec();
  // The image format follows from the path's suffix. A failed save gives exit code 1, so a calling
  // script can notice it.
  return window.grab().save(shot) ? 0 : 1;
}

// Shows the desktop panel in one state. Selection mode and session are prepared before the panel
// is built; whatever needs a living panel, such as typed text, opened sources, the history and
// scrolling, is done after it has been shown and given time.
int panel(Holders& h, timing::VirtualClock& clock, const QString& state, int width, const QString& shot) {
  Panel window;
  window.setPalette(ThemeController::instance().palette());
  window.resize(width, 760);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  // Every state but limit uses Ask-AI mode. A name that is not recognised gets no session and no
  // further steps, and so looks the same as empty.
  const bool askMode = state != QLatin1String("limit");
  if (state == QLatin1String("limit")) {
    h.library.enterSelectionMode();
    // Selects f1 to f11, one more than the ten shown as the maximum in the gallery's question bar.
    for (int i = 0; i < 11; ++i) h.library.toggleFileSelection(QStringLiteral("f%1").arg(i + 1));
  } else {
    h.library.enterAskAIMode();
  }
  if (state == QLatin1String("sources") || state == QLatin1String("history")) {
    h.askAI.loadSession({StreamingChatMessage::user("What do the two customers agree on?"),
                         StreamingChatMessage::assistant(answerText)},
                        {"f1", "f2"}, "s1");
  }
  if (state == QLatin1String("long")) {
    // Taller than the panel, so its scroll bar shows, and a turn that got no answer.
    QString longer;
    for (int i = 0; i < 12; ++i) longer += answerText + QStringLiteral("\n\n");
    h.askAI.loadSession({StreamingChatMessage::user("What do the two customers agree on?"),
                         StreamingChatMessage::assistant(longer), StreamingChatMessage::user("And the third one?"),
                         StreamingChatMessage::assistant(QString()), StreamingChatMessage::user("Try again"),
                         StreamingChatMessage::assistant(answerText)},
                        {"f1", "f2"}, "s1");
  }
  auto* p = new DesktopAskAIPanel(askMode, {h.library, h.askAI, &h.teams, nullptr, h.api, h.browser});
  layout->addWidget(p);
  window.show();
  step(clock, 300ms);
  // Entered once the panel is on screen, so the picture shows the limit together with text already
  // in the input.
  if (state == QLatin1String("limit")) p->input()->setPlainText("Typed before the eleventh");
  if (state == QLatin1String("sources")) {
    for (auto* d : p->findChildren<InlineSourcesDisplay*>()) d->toggle();
  }
  if (state == QLatin1String("history")) p->showHistoryModal();
  step(clock, 600ms);
  if (state == QLatin1String("long")) {
    // Down to the turn that got no answer: its question near the top.
    auto* scroll = p->findChild<QScrollArea*>(QStringLiteral("askAiMessages"));
    const auto questions = p->findChildren<QLabel*>(QStringLiteral("askAiUserMessage"));
    if (questions.size() == 3) {
      // The position is measured inside the scrolled content, so it is only meaningful after the
      // steps above have settled the layout. Taking off 300 leaves the second question that far
      // below the top edge: at y 1500 the bar is set to 1200. The scroll bar itself keeps the
      // value within its range.
      scroll->verticalScrollBar()->setValue(questions[1]->mapTo(scroll->widget(), QPoint()).y() - 300);
    }
    step(clock, 100ms);
  }
  if (shot.isEmpty()) return QApplication::exec();
  return window.grab().save(shot) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ask_ai_gallery"));
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("theme"),
                    QStringLiteral("light")});
  parser.addOption({QStringLiteral("panel"), QStringLiteral("empty, sources, long, limit or history"), QStringLiteral("state")});
  parser.addOption({QStringLiteral("width"), QStringLiteral("The panel's width"), QStringLiteral("width"),
                    QStringLiteral("1200")});
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Save a PNG and quit"), QStringLiteral("path")});
  parser.process(application);

  // Sends standard paths to test locations, so it has to come before anything asks for one.
  QStandardPaths::setTestModeEnabled(true);
  // Both addresses are put in the environment before Config is initialised, so that they are in
  // place when it starts.
  qputenv(qPrintable(Config::variableName(ConfigKey::authBaseUrlV2)), "http://127.0.0.1:9/v2");
  qputenv(qPrintable(Config::variableName(ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
  QCoro::waitFor(Config::initialize());
  // Settings live in memory for this run only. The shared pointer does not own them, so this local
  // has to outlive the holders, which it does by being declared first.
  auto preferences = Preferences::inMemory();
  Preferences::setShared(preferences.get());
  // Set before any widget exists, because captions copy their colours when built. Any value other
  // than dark gives light.
  ThemeController::instance().setBrightness(
      parser.value(QStringLiteral("theme")) == QLatin1String("dark") ? Theme::Brightness::dark : Theme::Brightness::light,
      false);
  // Installed before the holders are built, so that nothing they create starts on real time.
  timing::VirtualClock clock;
  timing::Clock::setCurrent(&clock);
  Holders holders;
  const QString shot = parser.value(QStringLiteral("screenshot"));
  const int rc = parser.isSet(QStringLiteral("panel"))
                     ? panel(holders, clock, parser.value(QStringLiteral("panel")),
                             parser.value(QStringLiteral("width")).toInt(), shot)
                     : twins(holders, clock, shot);
  // Withdrawn while the clock still exists; it is a local, and the global pointer would otherwise
  // be left pointing at a destroyed object.
  timing::Clock::setCurrent(nullptr);
  return rc;
}
