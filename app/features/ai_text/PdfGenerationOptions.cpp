#include "features/ai_text/PdfGenerationOptions.h"

namespace app {

QJsonObject PdfGenerationOptions::toJson() const {
  QJsonObject json;
  if (includeScreenshots) json.insert(QStringLiteral("includeScreenshots"), true);
  if (customContent) json.insert(QStringLiteral("customContent"), *customContent);
  if (customTitle) json.insert(QStringLiteral("customTitle"), *customTitle);
  return json;
}

QString PdfGenerationOptions::fileName() const {
  if (!customTitle) return QStringLiteral("transcript.pdf");
  return QString(*customTitle).replace(u'/', u'-') + QStringLiteral("-document.pdf");
}

}  // namespace app
