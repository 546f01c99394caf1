// The yardstick of the start-up benchmark: a bare Qt window that logs its
// first frame the way the app logs the library's.
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      std::fputs("🖼️ First library frame\n", stdout);
      std::fflush(stdout);
    }
    return QWidget::event(event);
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window window;
  window.resize(1200, 800);
  window.show();
  return app.exec();
}
