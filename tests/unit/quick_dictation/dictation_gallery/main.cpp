// The Quick Dictation sheet's gallery: one sheet per state, side by side, on
// virtual time. Nothing in the app opens this sheet on the desktop; this is
// where it is looked at. With --screenshot it renders and saves a PNG.
#include "ScriptedDictationSource.h"

#include "features/quick_dictation/MobileDictationSheet.h"
#include "theme.h"
#include "timing/VirtualClock.h"
#include "utils/Clock.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <vector>

using namespace app;
using namespace std::chrono_literals;
using dictationsheettest::ScriptedDictationSource;

namespace {

// The source is on the heap, so the address given to the sheet's services stays the same wherever
// the cell is moved. The sheet pointer is null until place() fills it.
struct Cell {
  QString name;
  std::unique_ptr<ScriptedDictationSource> source = std::make_unique<ScriptedDictationSource>();
  MobileDictationSheet* sheet = nullptr;
};

// Steps are always a whole 10 ms, so a span that is no multiple of 10 is rounded up: 25 ms moves
// the clock by 30.
void settle(timing::VirtualClock& clock, std::chrono::milliseconds by) {
  for (std::chrono::milliseconds passed{0}; passed < by; passed += 10ms) {
    clock.advance(10ms);
    QApplication::processEvents();
  }
}

// A button that is not found is passed over silently, and the cell then just stays in its earlier
// state.
void press(MobileDictationSheet* sheet, const char* name) {
  if (auto* button = sheet->findChild<QAbstractButton*>(QString::fromLatin1(name))) {
    QTest::mouseClick(button, Qt::LeftButton);
  }
  QApplication::processEvents();
}

// The sheet must already show its result, because the editor is used without a check.
void edit(MobileDictationSheet* sheet, const QString& more) {
  auto* editor = sheet->findChild<QTextEdit*>(QStringLiteral("dictationEditor"));
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, more);
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("dictation_gallery"));
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("theme"),
                    QStringLiteral("light")});
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Save a PNG and quit"), QStringLiteral("path")});
  parser.process(application);
  ThemeController::instance().setBrightness(
      parser.value(QStringLiteral("theme")) == QLatin1String("dark") ? Theme::Brightness::dark
                                                                      : Theme::Brightness::light,
      false);
  timing::VirtualClock clock;
  // Set before the first sheet is built, so that the sheets' waits run on time that settle()
  // moves.
  Clock::setCurrent(&clock);

  QWidget window;
  QPalette ground = window.palette();
  ground.setColor(QPalette::Window, Theme::mix(ThemeController::current().colors.sheetBackground,
                                               ThemeController::current().colors.text, 0.15));
  window.setPalette(ground);
  window.setAutoFillBackground(true);
  auto* grid = new QGridLayout(&window);
  grid->setContentsMargins(24, 24, 24, 24);
  grid->setSpacing(24);

  const QStringList names{"listening", "live text, paused", "transcribing", "result, copied",
                          "edited", "saved", "no speech", "initialising"};
  std::vector<Cell> cells(names.size());
  for (int i = 0; i < names.size(); ++i) cells[i].name = names[i];
  const auto place = [&](Cell& cell, int index) {
    // Saving needs a dictation id; without one the "saved" cell would show an error instead.
    cell.source->id = QStringLiteral("dict_gallery");
    MobileDictationSheet::Services services;
    services.dictation = cell.source.get();
    services.copyToClipboard = [](QString) -> QCoro::Task<> { co_return; };
    services.updateDictationInHistory = [](QString, QString) -> QCoro::Task<> { co_return; };
    services.openHistory = [](QWidget*) {};
    cell.sheet = new MobileDictationSheet(services);
    auto* column = new QVBoxLayout;
    auto* label = new QLabel(cell.name.toUpper());
    label->setFont(Theme::font(11, QFont::DemiBold));
    column->addWidget(label);
    column->addWidget(cell.sheet);
    // Four cells to a row: index 5 lands in the second row, second column.
    grid->addLayout(column, index / 4, index % 4);
  };
  // Every sheet but the last starts listening.
  for (int i = 0; i + 1 < int(cells.size()); ++i) place(cells[i], i);
  window.show();
  // Takes the sheets past their 385 ms start delay, so they are listening before any words are
  // spoken.
  settle(clock, 400ms);

  const QString words = QStringLiteral("Remind me to send the quarterly figures to Dana before Thursday's review.");
  cells[1].source->say(words);
  cells[1].source->tick(42);
  press(cells[1].sheet, "recordingPauseResume");
  for (int i : {3, 4, 5}) {
    cells[i].source->say(words);
    press(cells[i].sheet, "recordingStop");
  }
  // Stopped with nothing said, which leads to the "no speech" state.
  press(cells[6].sheet, "recordingStop");
  cells[0].source->tick(7);
  // Exactly the wait that follows a stop. Going on for much longer would let the "Copied" caption
  // of cell 3 run out.
  settle(clock, 3s);
  edit(cells[4].sheet, QStringLiteral(" And book the room."));
  edit(cells[5].sheet, QStringLiteral(" And book the room."));
  // Pressed after the last settle(), so the short-lived saved caption stays up.
  press(cells[5].sheet, "dictationSaveButton");
  // Virtual time no longer moves from here, so this sheet's 3 s wait does not end and it stays
  // transcribing.
  cells[2].source->say(words);
  press(cells[2].sheet, "recordingStop");
  // Built last for the same reason: its start delay never passes, which keeps it initialising.
  place(cells.back(), int(cells.size()) - 1);
  window.adjustSize();

  if (!parser.isSet(QStringLiteral("screenshot"))) return application.exec();
  QElapsedTimer t;
  // This is real time, spent letting layout and painting catch up; the virtual clock stands still
  // meanwhile.
  t.start();
  while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
  const bool saved = window.grab().save(parser.value(QStringLiteral("screenshot")));
  Clock::setCurrent(nullptr);
  // A picture that could not be saved gives exit code 1, so a calling script can tell.
  return saved ? 0 : 1;
}
