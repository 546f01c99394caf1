// The start-up benchmark's yardstick that draws what the library's first
// frame draws, without any of the app's data work: a main window of the
// library's size with the app's menus, a header, 50 text rows in the app's
// font and one avatar decoded from a PNG file (the first argument). It logs
// its first frame the way the app logs the library's.
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStringListModel>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The app's font families and its row text size.
QFont appFont(int pixelSize, QFont::Weight weight) {
  QFont font;
  font.setFamilies({QStringLiteral("SF Pro"), QStringLiteral("SF Pro Text"), QStringLiteral("Inter"),
                    QStringLiteral("Helvetica Neue"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// The first paint of any widget in the window counts, as the app counts the
// first paint of its library screen.
class FirstFrameLog : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !logged_) {
      logged_ = true;
      std::fputs("🖼️ First library frame\n", stdout);
      std::fflush(stdout);
      watched->removeEventFilter(this);
    }
    return false;
  }

 private:
  bool logged_ = false;
};

void addMenus(QMenuBar* bar) {
  const struct {
    const char* title;
    std::initializer_list<const char*> entries;  // empty text: a separator
  } menus[] = {
      {"Vantrel", {"About Vantrel", "", "Check for Updates…", "", "Settings...", "", "Quit Vantrel"}},
      {"File",
       {"New Audio Recording", "New Screen Recording", "New Dictation", "", "Import URL...", "Upload Recording...", "",
        "New Folder"}},
      {"Edit", {"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}},
      {"View", {"Toggle Compact Mode", "", "Enter Full Screen"}},
      {"Window", {"Minimize", "Zoom", "", "Bring All to Front"}},
      {"Help", {"Vantrel Help", "Visit Website"}},
  };
  for (const auto& menu : menus) {
    QMenu* m = bar->addMenu(QString::fromUtf8(menu.title));
    for (const char* entry : menu.entries) {
      if (*entry == '\0') {
        m->addSeparator();
      } else {
        m->addAction(QString::fromUtf8(entry));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1200, 800);
  auto* bar = new QMenuBar(&window);
  bar->setNativeMenuBar(false);
  addMenus(bar);
  window.setMenuBar(bar);

  auto* central = new QWidget(&window);
  auto* column = new QVBoxLayout(central);
  auto* headerRow = new QHBoxLayout;
  auto* header = new QLabel(QStringLiteral("My Library"), central);
  header->setFont(appFont(34, QFont::Bold));
  headerRow->addWidget(header, 1);
  auto* avatar = new QLabel(central);
  // The format is given and nothing else is tried: no image plugin is probed for the file.
  QImage picture;
  if (argc > 1) {
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    reader.setAutoDetectImageFormat(false);
    picture = reader.read();
  }
  if (!picture.isNull()) avatar->setPixmap(QPixmap::fromImage(picture.scaled(32, 32, Qt::KeepAspectRatio)));
  headerRow->addWidget(avatar);
  column->addLayout(headerRow);

  QStringList rows;
  for (int i = 1; i <= 50; ++i) rows << QStringLiteral("Recording %1 · Weekly sync with the design team").arg(i);
  auto* model = new QStringListModel(rows, central);
  auto* list = new QListView(central);
  list->setFont(appFont(14, QFont::Normal));
  list->setModel(model);
  column->addWidget(list, 1);
  window.setCentralWidget(central);

  FirstFrameLog firstFrame;
  list->viewport()->installEventFilter(&firstFrame);
  window.show();
  return app.exec();
}
