// The first-run survey's page kinds, the folder icon sheet, the folders
// sheet and the sign-in screen, offscreen in both themes at the narrow and
// wide window sizes. The video plays through Qt Multimedia; the time from
// opening the sheet to the video's first picture is printed.
#include "config.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/desktop_integration/OnboardingSheet.h"
#include "features/library/LibraryProvider.h"
#include "features/library/widgets/FolderIconSheet.h"
#include "features/library/widgets/FoldersSheet.h"
#include "features/player/VideoController.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/TagsService.h"
#include "services/UrlLauncher.h"
#include "services/models/UserSettings.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>

using Page = app::OnboardingSurvey::Page;
using Question = app::OnboardingSurvey::Question;

namespace {

// Keeps handling events until at least this many milliseconds have passed, so that timers,
// animations and repaints go on running meanwhile. A plain sleep would hold the UI thread and
// freeze the very movement the pictures are to catch.
void settle(int ms) {
  QElapsedTimer shown;
  shown.start();
  while (shown.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Polls the condition between short slices of event handling and gives up after ms. The condition
// is asked once more at the end, so one met during the last slice still counts. It runs many times
// and must have no side effects.
template <typename F>
bool waitFor(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Refuses to open any address, so the sign-in service can be built without a browser starting.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// The window's ground behind a centred sheet, as the sign-in screen's page shows it.
class Backdrop : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    // The painter is a temporary that ends with this statement, as Qt requires before paintEvent
    // returns. The colour is read at paint time and so follows the theme set last.
    QPainter(this).fillRect(rect(), app::ThemeController::current().colors.windowBackground);
  }
};

// grab() renders the widget together with its children, so a sheet parented to the window appears
// on its backdrop in the same picture. The printed path tells whoever runs the program where to
// look.
void save(QWidget& w, const QString& out, const QString& name) {
  const QString path = QDir(out).filePath(name + ".png");
  w.grab().save(path);
  std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, since Qt chooses its platform plugin there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  // The settings live in memory for this run. They are made the shared instance before the library
  // is built, because the library below takes them through shared(); prefs keeps the ownership and
  // must outlive what uses them.
  auto prefs = app::Preferences::inMemory();
  app::Preferences::setShared(prefs.get());
  // Nothing here is sent: the client only has to exist.
  qputenv("API_BASE_URL", "http://127.0.0.1:9");
  QCoro::waitFor(app::Config::initialize(false));

  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth(client, browser, relay);
  app::TeamProvider teams(auth, *prefs);
  app::LibraryProvider library{app::Preferences::shared(), &client};
  app::TagsService tagsService(client);
  app::TagsProvider tags(tagsService);
  app::SettingsProvider settings({.rest = client});
  // The folder icons are a JSON text inside one tag, not a nested object. fld_a and fld_b have an
  // entry and fld_c has none, which covers a folder with no chosen icon.
  settings.setUserSettings(app::UserSettings::fromJson(QJsonObject{
      {"_id", "usr_1"},
      {"email", "demo@vantrel.test"},
      {"tags", QJsonObject{{"folder_icons", R"({"fld_a":"Briefcase","fld_b":"GraduationCap"})"}}}}));
  auto folder = [](const QString& id, const QString& name) {
    app::Folder f;
    f.id = id;
    f.name = name;
    return f;
  };
  library.setFolders({folder("fld_a", "Customer calls"), folder("fld_b", "Lectures"), folder("fld_c", "Ideas")});
  library.setSelectedFolder(folder("fld_b", "Lectures"));

  // Two themes at two widths make four passes of ten pictures, and the folders sheet adds two
  // more: 42 files. The theme and width in the tag, such as light_768, keep one pass from
  // overwriting another.
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    const QString theme = brightness == app::Theme::Brightness::light ? "light" : "dark";
    for (const int width : {768, 1200}) {
      const QString tag = theme + "_" + QString::number(width);
      {
        app::AuthScreen screen{app::AuthScreenServices{}};
        screen.resize(width, 800);
        screen.show();
        settle(100);
        save(screen, out, "signin_" + tag);
      }
      Backdrop window;
      window.resize(width, 800);
      window.show();
      // Centres a sheet in the 800-high window: at 768 wide, a 540 by 720 sheet lands at x 114, y
      // 40. setParent() hides a widget, so show() must come after it.
      auto place = [&](QWidget* w, QSize size) {
        w->setParent(&window);
        w->setGeometry((width - size.width()) / 2, (800 - size.height()) / 2, size.width(), size.height());
        w->show();
      };
      {
        QElapsedTimer opening;
        opening.start();
        auto* sheet = new app::OnboardingSheet([] {}, false, nullptr, *prefs, &window);
        place(sheet, {540, 720});
        // What opening holds the UI thread for (the sign-in screen is drawn before it).
        std::printf("sheet opened in %lld ms\n", static_cast<long long>(opening.elapsed()));
        // video() may still be null, so it is tested on each poll before its frame. After five
        // seconds without a picture the run reports that and carries on.
        const bool framed = waitFor([&] { return sheet->video() && !sheet->video()->currentFrame().isNull(); }, 5000);
        std::printf("video first frame: %s after %lld ms\n", framed ? "shown" : "NOT shown",
                    static_cast<long long>(opening.elapsed()));
        settle(1200);
        save(window, out, "survey_video_" + tag);
        sheet->nextPage();
        // Half way through the 300 ms slide, the controls losing "Login".
        settle(150);
        save(window, out, "survey_page_move_" + tag);
        // With the 150 ms before it this makes 350 ms, past the end of the slide, so the tap meets
        // a page at rest.
        settle(200);
        // One tap answers a single-choice question, and the sheet then moves on without
        // nextPage(). The waits below catch the marked option, then the affirmation, then the
        // arrival at the next question.
        sheet->tapOption(Question::howDidYouHear, "Saw it on social media");
        settle(50);
        save(window, out, "survey_single_choice_" + tag);
        settle(400);
        save(window, out, "survey_affirmation_" + tag);
        waitFor([&] { return sheet->currentPage() == Page::userType; }, 3000);
        sheet->nextPage();
        sheet->tapOption(Question::recordingSources, "Work meetings & calls");
        sheet->tapOption(Question::recordingSources, "Podcasts");
        settle(50);
        save(window, out, "survey_multiple_choice_" + tag);
        sheet->nextPage();
        waitFor([&] { return sheet->currentPage() == Page::useCases; }, 3000);
        sheet->nextPage();
        settle(1300);
        save(window, out, "survey_rating_loading_" + tag);
        // The dialog is recognised by its button's object name, which findChild looks for at any
        // depth under the window.
        waitFor([&] { return window.findChild<QWidget*>("ratingSubmitButton") != nullptr; }, 5000);
        settle(300);
        save(window, out, "survey_rating_dialog_" + tag);
        if (auto* cancel = window.findChild<QAbstractButton*>("ratingCancelButton")) cancel->click();
        waitFor([&] { return sheet->loadingFinished(); }, 3000);
        settle(500);
        save(window, out, "survey_rating_ready_" + tag);
        // Deleting the sheet takes it out of the window, so the folder icon sheet is pictured
        // without the survey behind it.
        delete sheet;
      }
      {
        app::FolderIconSheet::present(&window, folder("fld_a", "Customer calls"), tags, settings);
        settle(400);
        save(window, out, "folder_icon_sheet_" + tag);
      }
    }
  }
  // The folders sheet, which nothing on the desktop opens, on its own.
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    Backdrop window;
    window.resize(768, 800);
    window.show();
    app::FoldersSheet::present(&window, {library, teams, tags, settings});
    settle(500);
    save(window, out, QString("folders_sheet_") + (brightness == app::Theme::Brightness::light ? "light" : "dark"));
  }
  return 0;
}
