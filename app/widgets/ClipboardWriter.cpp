/*
 * Sends writes to an installed writer or, when none is set, to the system clipboard through Qt.
 * The installed pointer is not owned, and it is looked up again at each call of current(), so a
 * swap takes effect with the next write.
 */
#include "widgets/ClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace app {
namespace {

class SystemClipboard : public ClipboardWriter {
 public:
  bool writeRich(const RichClipboardItem& item) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    auto* data = new QMimeData;
    if (!item.html.isEmpty()) data->setData(QStringLiteral("text/html"), item.html.toUtf8());
    if (!item.plainText.isEmpty()) {
      data->setData(QStringLiteral("text/plain;charset=utf-8"), item.plainText.toUtf8());
      data->setText(item.plainText);
    }
    if (!item.png.isEmpty()) data->setData(QStringLiteral("image/png"), item.png);
    // With all three forms empty the clipboard keeps its content. The data was not handed over, so
    // it is deleted here.
    if (data->formats().isEmpty()) {
      delete data;
      return false;
    }
    clipboard->setMimeData(data);  // the clipboard owns it now
    return true;
  }
  void writeText(const QString& text) override {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  }
};

// Returns a reference to the pointer, so the same function serves reading and installing.
ClipboardWriter*& installed() {
  static ClipboardWriter* writer = nullptr;
  return writer;
}

}  // namespace

ClipboardWriter& ClipboardWriter::current() {
  static SystemClipboard system;
  return installed() ? *installed() : system;
}

void ClipboardWriter::setCurrent(ClipboardWriter* writer) { installed() = writer; }

}  // namespace app
