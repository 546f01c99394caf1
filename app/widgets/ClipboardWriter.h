#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// One clipboard item in several forms at once; a form left empty is not offered.
struct RichClipboardItem {
  QString html;       // "text/html"
  QString plainText;  // "text/plain;charset=utf-8"
  QByteArray png;     // "image/png"
};

// Where clipboard writes go: the system clipboard, or a test's fake (which
// can refuse the rich write). UI thread only.
class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // False when the platform took no item.
  virtual bool writeRich(const RichClipboardItem& item) = 0;
  virtual void writeText(const QString& text) = 0;

  static ClipboardWriter& current();
  // nullptr restores the system clipboard. The caller keeps `writer` alive while installed.
  static void setCurrent(ClipboardWriter* writer);
};

}  // namespace app
