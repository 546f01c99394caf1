#pragma once

#include "widgets/ClipboardWriter.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// Access to the system clipboard (through ClipboardWriter::current()).
class ClipboardUtils {
 public:
  static QCoro::Task<> copyToClipboard(QString text);
  // One item with every form the item holds; when the platform refuses it,
  // the plain text alone. Answers whether the rich item went through.
  static bool copyRich(const RichClipboardItem& item);
  // The trimmed clipboard text when it is an absolute https link; none otherwise.
  static QCoro::Task<std::optional<QString>> getHttpsUrlFromClipboard();
  // The rule on one text.
  static std::optional<QString> httpsUrlFrom(const QString& text);
};

}  // namespace app
