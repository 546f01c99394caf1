/*
 * Copies text or rich items through the current writer and reads links straight from the system
 * clipboard. The link rule works on a plain string, so it can be used without a clipboard.
 */
#include "widgets/ClipboardUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace app {

QCoro::Task<> ClipboardUtils::copyToClipboard(QString text) {
  ClipboardWriter::current().writeText(text);
  co_return;
}

bool ClipboardUtils::copyRich(const RichClipboardItem& item) {
  if (ClipboardWriter::current().writeRich(item)) return true;
  // The text still goes out here, so false means the richer forms were lost.
  ClipboardWriter::current().writeText(item.plainText);
  return false;
}

std::optional<QString> ClipboardUtils::httpsUrlFrom(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  // A bare host name parses as a relative URL and is refused.
  if (!url.isValid() || url.isRelative() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  return trimmed;
}

QCoro::Task<std::optional<QString>> ClipboardUtils::getHttpsUrlFromClipboard() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) co_return std::nullopt;
  co_return httpsUrlFrom(clipboard->text());
}

}  // namespace app
