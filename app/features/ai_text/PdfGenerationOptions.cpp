#include "features/ai_text/PdfGenerationOptions.h"

#include "utils/SaveTarget.h"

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
  // A long title is cut to fit one name of the file system, its ending kept.
  return SaveTarget::bareName(*customTitle, QStringLiteral("-document.pdf"), QStringLiteral("document"));
}

}  // namespace app
