/*
 * Stateless calculations for the detail screen: player and overlay sizes, the chat status, and
 * lookups in the stored outputs. Each answer depends on the arguments alone, and missing or
 * unreadable input leads to a fallback value instead of an error.
 */
#include "features/detail/DetailScreenRules.h"

#include "features/player/MediaPlayerState.h"

#include <QJsonDocument>

#include <algorithm>

namespace app {

bool DetailScreenRules::isAudio(const File& file) { return MediaPlayerState::isAudioFile(file); }

qreal DetailScreenRules::videoHeight(qreal width, qreal availableHeight, double aspectRatio, bool desktopLayout) {
  const double ratio = aspectRatio > 0 ? aspectRatio : 16.0 / 9.0;
  const qreal natural = width / ratio;
  if (desktopLayout) return std::min(natural, availableHeight * 0.75);
  if (width > kWideScreen) return std::min(natural, availableHeight * 0.4);
  // The lower bound can exceed the natural height: 360 wide at 16:9 is 202.5, but with 800
  // available the result is 208. A width of exactly 600 still lands here.
  return std::clamp(natural, availableHeight * 0.26, availableHeight * 0.35);
}

qreal DetailScreenRules::overlayWidth(qreal storedWidth, qreal screenWidth) {
  const qreal most = screenWidth * kOverlayMaxFraction;
  // std::clamp needs its lower bound no greater than the upper. On a screen 300 wide the most is
  // 255, below the minimum of 280, so both bounds become 255.
  return std::clamp(storedWidth, std::min(kOverlayMinWidth, most), most);
}

RequestStatus DetailScreenRules::chatStatus(const QString& text) {
  if (text == QLatin1String("idle")) return RequestStatus::idle;
  if (text == QLatin1String("succeeded")) return RequestStatus::succeeded;
  if (text == QLatin1String("failed")) return RequestStatus::failed;
  return RequestStatus::pending;
}

QJsonArray DetailScreenRules::suggestions(const QJsonObject& systemOutputs, bool* unreadable) {
  if (unreadable) *unreadable = false;
  const QJsonValue output = systemOutputs.value(QStringLiteral("SUMMARY_AND_PROMPTS"));
  if (!output.isObject()) return {};
  const QString text = output.toObject().value(QStringLiteral("responseText")).toString();
  if (text.isEmpty()) return {};
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    // Set only for text that is present but is not a JSON object; a missing output, an empty text
    // or absent prompts give an empty array without it.
    if (unreadable) *unreadable = true;
    return {};
  }
  return doc.object().value(QStringLiteral("prompts")).toArray();
}

std::optional<QString> DetailScreenRules::completionKey(const PostProcess::Outputs& outputs, const QString& keyOrId) {
  if (outputs.contains(keyOrId)) return keyOrId;
  const QString own = QStringLiteral("template_") + keyOrId;
  if (outputs.contains(own)) return own;
  // Two full passes, so a loose match early in the order cannot beat a stored result further on.
  // For id "7", a plain search could pick "template_71".
  for (const auto& entry : outputs) {
    if (PostProcess::isStoredResultOf(entry.first, keyOrId)) return entry.first;
  }
  for (const auto& entry : outputs) {
    if (entry.first.contains(keyOrId)) return entry.first;
  }
  return std::nullopt;
}

}  // namespace app
