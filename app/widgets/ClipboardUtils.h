#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// Plain-text access to the system clipboard.
class ClipboardUtils {
 public:
  static QCoro::Task<> copyToClipboard(QString text);
  // The trimmed clipboard text when it is an absolute https link; none otherwise.
  static QCoro::Task<std::optional<QString>> getHttpsUrlFromClipboard();
  // The rule on one text.
  static std::optional<QString> httpsUrlFrom(const QString& text);
};

}  // namespace app
