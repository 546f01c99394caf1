// The detail content's pages, sheets, prompt box and language picker rendered
// for looking at (scripts/galleries.sh).
#include "GalleryShots.h"
#include "PagesTestKit.h"

#include "features/detail/ScrollManager.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/templates/DocumentGenerationInput.h"
#include "features/templates/TemplateSelectionSheet.h"
#include "features/translation/LanguagePickerBottomSheet.h"
#include "widgets/DialogRoute.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

using pagestests::kFile;

// Draws the pages into PNG files and compares nothing, so a run yields pictures for a person to
// judge.
class PagesScreens : public pagestests::PagesTest {
 protected:
  // Saves one picture per width and brightness, so {768, 1200} gives four files. Width and height
  // size the window, not the target; a smaller target keeps its own size and only its file name
  // carries the width.
  void shoot(QWidget* target, const QString& name, const std::vector<int>& widths, int height = 700) {
    const QString dir = testsupport::galleryDir();
    QDir().mkpath(dir);
    for (int width : widths) {
      for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
        app::ThemeController::instance().setBrightness(brightness, false);
        window->resize(width, height);
        // The section is placed by hand rather than by a layout, so it has to follow each resize
        // here. Once the section is deleted this loop finds nothing.
        for (auto* child : window->findChildren<app::TranscriptSectionWidget*>()) child->setGeometry(window->rect());
        testsupport::drainEvents();
        // The condition is never true, so this is a plain 300 ms wait with events running, giving
        // timed repaints a chance to finish before the grab.
        testsupport::waitUntil([] { return false; }, 300);
        const QString theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
        target->grab().save(QStringLiteral("%1/pages_%2_%3_%4.png").arg(dir, name, theme).arg(width));
      }
    }
    // The controller is shared by the whole process, so the last dark pass must not leak into what
    // is drawn next.
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
  }
  app::ScrollManager scroll;
};

TEST_F(PagesScreens, ContentSheetsBoxAndPicker) {
  // Has to come before any shot, because an empty directory would make shoot() write to paths
  // starting at "/".
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  installRuns();
  load();
  auto* section = new app::TranscriptSectionWidget(holder, scroll, nullptr, {api(), browser, sharer}, window.get());
  section->setGeometry(window->rect());
  section->show();
  app::DetailSectionProps props;
  props.fileId = kFile;
  props.onAddTemplate = [] {};
  section->setProps(props);
  auto fit = [&] { section->setGeometry(window->rect()); };
  fit();
  shoot(window.get(), "transcript", {768, 1200});
  props.currentPage = 2;
  section->setProps(props);
  shoot(window.get(), "askai_sticky", {768, 1200});
  props.currentPage = 1;
  section->setProps(props);
  shoot(window.get(), "summary", {1200});
  // With the segments emptied on the service, the holder must load again before the section can
  // show a recording without a transcript.
  setDetails(QJsonObject{{"transcript", QJsonObject{{"compact_segments", QJsonArray{}}}}});
  load();
  props.currentPage = 0;
  section->setProps(props);
  shoot(window.get(), "processing", {1200});
  // The section was given scroll, which is destroyed before the base fixture's window, so it is
  // not left for the window to delete.
  delete section;
  // Undoes the emptied transcript, so the sheets below open on the full recording.
  service().reset();
  load();

  app::TemplateSelectionSheet* sheet = nullptr;
  {
    auto* content = new app::TemplateSelectionSheet(holder, kFile, {}, {}, {}, runs.get(), &api());
    app::StretchyBottomSheet::push(window.get(), content, QStringLiteral("Templates"), {});
    sheet = content;
  }
  shoot(window.get(), "sheet_templates", {768, 1200});
  sheet->tabs()->setCurrentIndex(1);
  shoot(window.get(), "sheet_history", {1200});
  app::DialogRoute::pop(sheet);

  app::DocumentGenerationInputSlot::Args args;
  args.fileId = kFile;
  app::DocumentGenerationInput::Services services;
  services.provider = &holder;
  services.templateRuns = runs.get();
  services.loadOutputLanguage = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
  auto* box = new app::DocumentGenerationInput(args, services, window.get());
  box->setGeometry(20, 20, 560, 80);
  box->show();
  box->handleVideoModeToggle();
  box->handleSceneDetectionToggle();
  box->field()->setText("Write a one-page brief");
  shoot(box, "box_two_rows", {1200});
  QMenu* menu = box->buildSettingsMenu();
  // The box is 80 high, so the menu's corner lands on its lower left edge. popup() returns at
  // once, which lets the test go on and grab the open menu.
  menu->popup(box->mapToGlobal(QPoint(0, 80)));
  testsupport::drainEvents();
  shoot(menu, "box_menu", {1200});
  menu->close();
  delete box;

  // The result is kept but not waited for, as nobody picks a language here and the test must carry
  // on while the picker is up.
  auto picking = app::LanguagePickerBottomSheet::show(window.get(), QStringLiteral("es"));
  testsupport::drainEvents();
  shoot(window.get(), "picker", {768, 1200});
  auto* picker = window->findChild<app::LanguagePickerBottomSheet*>();
  ASSERT_TRUE(picker);
  picker->search()->setText("xyz");
  shoot(window.get(), "picker_nomatch", {1200});
  app::DialogRoute::pop(picker);
}

}  // namespace
