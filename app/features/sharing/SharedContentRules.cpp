/*
 * Makes the decisions for viewing shared content from its arguments alone and keeps no state
 * between calls. Raw error text passes through two steps: errorMessageFor() reduces it to a fixed
 * message, and errorView() matches that message exactly to pick title, text and icon. The JSON
 * readers accept values of the wrong type and fall back to empty results, with a warning in some
 * cases. The drag functions turn one offset into position, fade and size, and decide when a drag
 * closes the view.
 */
#include "features/sharing/SharedContentRules.h"

#include "features/detail/DetailScreenRules.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SharedContentScreen"));
  return instance;
}

// The match is case-sensitive, here and in endsWithAny(); callers lower the text first and list
// their words in lower case.
bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.contains(QLatin1String(w)); });
}

bool endsWithAny(const QString& text, std::initializer_list<const char*> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* s) { return text.endsWith(QLatin1String(s)); });
}

// Text for a plain JSON value: 3 gives "3" and true gives "true". Null, missing, array and object
// values give an empty string.
QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble());
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

}  // namespace

// One shared constant, because errorView() recognises the message by comparing it; a reworded copy
// elsewhere would fall through to the general error.
const QString& SharedContentRules::failedToLoad() {
  static const QString text = QStringLiteral("Failed to load shared content");
  return text;
}

const QString& SharedContentRules::invalidFileData() {
  static const QString text = QStringLiteral("Invalid file data received");
  return text;
}

// The first match wins, so the order ranks the causes: "404 not found: connection closed" gives
// "Content not found", not the network message. Text that matches nothing gets the general
// message.
QString SharedContentRules::errorMessageFor(const QString& errorText) {
  const QString text = errorText.toLower();
  if (containsAny(text, {"400", "bad request"})) return failedToLoad();
  if (containsAny(text, {"404", "not found"})) return QStringLiteral("Content not found");
  if (containsAny(text, {"403", "forbidden"})) return QStringLiteral("Access denied");
  if (containsAny(text, {"network", "connection", "timeout"})) return QStringLiteral("Network connection error");
  return QStringLiteral("An error occurred while loading the content");
}

SharedContentRules::ErrorView SharedContentRules::errorView(const QString& message) {
  if (message == failedToLoad()) {
    return {QStringLiteral("Invalid Link"),
            QStringLiteral("The shared link is invalid or expired. Please check the link and try again."), Glyph::link};
  }
  if (message == invalidFileData()) {
    return {QStringLiteral("Unable to Load Content"), QStringLiteral("The content format is not supported or corrupted."),
            toastGlyph(std::nullopt, true)};
  }
  // This literal and the two below repeat what errorMessageFor() returns; change them in both
  // places.
  if (message == QLatin1String("Network connection error")) {
    return {QStringLiteral("Connection Problem"), QStringLiteral("Please check your internet connection and try again."),
            Glyph::wifiOff};
  }
  if (message == QLatin1String("Content not found")) {
    return {QStringLiteral("Content Not Found"), QStringLiteral("The content you're looking for could not be found."),
            Glyph::search};
  }
  if (message == QLatin1String("Access denied")) {
    return {QStringLiteral("Access Denied"), QStringLiteral("You don't have permission to view this content."),
            Glyph::lock};
  }
  return {QStringLiteral("Something Went Wrong"),
          QStringLiteral("An unexpected error occurred while loading the content."), toastGlyph(std::nullopt, true)};
}

// The file's own URL comes first, then a stream address built from its id, and nullopt when both
// are missing. A value that is not a string reads as empty and so counts as missing. An id "a/b"
// becomes "/files/a%2Fb/stream" after the base.
std::optional<QString> SharedContentRules::mediaUrl(const QJsonObject& file, const QString& restBase) {
  const QString url = file.value(QStringLiteral("url")).toString();
  if (!url.isEmpty()) return url;
  const QString id = file.value(QStringLiteral("_id")).toString();
  if (id.isEmpty()) return std::nullopt;
  // The id is one path segment, whatever the answer put in it.
  return restBase + QStringLiteral("/files/") + QString::fromUtf8(QUrl::toPercentEncoding(id)) +
         QStringLiteral("/stream");
}

// Three tests in turn: no thumbnail, an audio file ending, or a single stream that names audio. A
// file without a thumbnail is taken as audio whatever its URL says.
bool SharedContentRules::isAudioFile(const QJsonObject& file) {
  if (file.value(QStringLiteral("thumbUrl")).toString().isEmpty()) return true;
  if (endsWithAny(file.value(QStringLiteral("url")).toString().toLower(), {".mp3", ".m4a", ".wav", ".aac"})) {
    return true;
  }
  const QJsonValue streams = file.value(QStringLiteral("streams"));
  // Two streams, such as picture and sound, do not make an audio file.
  if (!streams.isArray() || streams.toArray().size() != 1) return false;
  const QJsonValue only = streams.toArray().first();
  // A stream may be a plain string like "audio/aac" or an object with a "type"; any other shape
  // gives empty text and so false.
  const QString text = only.isString() ? only.toString() : textOf(only.toObject().value(QStringLiteral("type")));
  return text.toLower().contains(QLatin1String("audio"));
}

// Refuses only the endings listed; nullopt means there is no objection, not that the format is
// known to play.
std::optional<QString> SharedContentRules::unsupportedFormat(const QString& mediaUrl) {
  if (endsWithAny(mediaUrl.toLower(), {".avi", ".wmv", ".flv", ".webm", ".ogv", ".3gp", ".rm", ".rmvb"})) {
    return QStringLiteral("This video format is not supported for playback");
  }
  return std::nullopt;
}

SharedContentRules::ChatInputs SharedContentRules::chatInputs(const QJsonObject& payload) {
  ChatInputs out;
  const QJsonValue chatValue = payload.value(QStringLiteral("chat"));
  // A missing or null chat is normal and stays silent. Any other non-object costs both the session
  // id and the messages, hence two warnings; toObject() then gives an empty object, so the reads
  // below find nothing and do not warn again.
  if (!chatValue.isObject() && !chatValue.isUndefined() && !chatValue.isNull()) {
    logger().warning(QStringLiteral("⚠️ Error extracting chat session ID"));
    logger().warning(QStringLiteral("⚠️ Error extracting chat messages"));
  }
  const QJsonObject chat = chatValue.toObject();
  const QJsonValue session = chat.value(QStringLiteral("sessionId"));
  if (session.isString()) {
    out.sessionId = session.toString();
  } else if (!session.isUndefined() && !session.isNull()) {
    logger().warning(QStringLiteral("⚠️ Error extracting chat session ID"));
  }
  const QJsonValue conversation = chat.value(QStringLiteral("conversation"));
  if (conversation.isArray()) {
    for (const QJsonValue& entry : conversation.toArray()) {
      // One bad entry is skipped without losing the rest of the conversation.
      if (!entry.isObject()) continue;
      const QJsonObject m = entry.toObject();
      // Renames role and content to sender and message. An entry lacking one of them is kept with
      // an empty string in its place.
      out.messages.append(QJsonObject{{QStringLiteral("sender"), textOf(m.value(QStringLiteral("role")))},
                                      {QStringLiteral("message"), textOf(m.value(QStringLiteral("content")))}});
    }
  } else if (!conversation.isUndefined() && !conversation.isNull()) {
    logger().warning(QStringLiteral("⚠️ Error extracting chat messages"));
  }

  bool unreadable = false;
  const QJsonObject system =
      payload.value(QStringLiteral("postProcess")).toObject().value(QStringLiteral("systemPromptResponses")).toObject();
  const QJsonArray prompts = DetailScreenRules::suggestions(system, &unreadable);
  if (unreadable) {
    // A summary text that does not read gives no suggestions at all.
    logger().warning(QStringLiteral("⚠️ Error extracting chat suggestions"));
    return out;
  }
  // Prompts from the summary take precedence; the chat's own suggestions are read only when there
  // are none, and the two lists are never mixed.
  if (!prompts.isEmpty()) {
    out.suggestions = prompts;
    return out;
  }
  for (const QJsonValue& entry : chat.value(QStringLiteral("suggestions")).toArray()) {
    if (entry.isObject()) out.suggestions.append(entry);
  }
  return out;
}

qreal SharedContentRules::dragTo(qreal offset, qreal delta, qreal height) {
  // std::clamp needs its lower bound not to exceed the upper one; the max keeps that true for a
  // height below kDragTop.
  return std::clamp(offset + delta, kDragTop, std::max(kDragTop, height));
}

// Either condition is enough: a fast flick closes at a small offset, and a slow drag closes once
// it is past kCloseOffset. A value exactly at its limit does not count.
bool SharedContentRules::dragCloses(qreal offset, qreal speed) { return speed > kCloseSpeed || offset > kCloseOffset; }

// Fades over the first 100 units: 25 gives 0.75, and 100 or more gives 0. At or above the rest
// position it stays fully opaque.
qreal SharedContentRules::backdropOpacity(qreal offset) {
  return offset > 0 ? std::max(0.0, 1.0 - offset / 100.0) : 1.0;
}

// Shrinks ten times more slowly than the backdrop fades: an offset of 100 gives 0.9, unless
// kMinScale is higher.
qreal SharedContentRules::scale(qreal offset) { return offset > 0 ? std::max(kMinScale, 1.0 - offset / 1000.0) : 1.0; }

// Tells whether a scroll area between the target and the section, the section itself excluded, can
// still take this sideways movement. The walk goes on outwards past areas that cannot, so an outer
// one may still answer.
bool SharedContentRules::scrollsSideways(const QWidget* target, const QWidget* section, int deltaX) {
  for (const QWidget* w = target; w && w != section; w = w->parentWidget()) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    if (!area || area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) continue;
    const QScrollBar* bar = area->horizontalScrollBar();
    // An empty range means the content fits and there is nothing to scroll.
    if (bar->maximum() <= bar->minimum()) continue;
    // A positive delta moves towards the minimum. With a range of 0 to 200 and the bar at 0, a
    // positive delta finds no room here while a negative one does.
    if (deltaX > 0 ? bar->value() > bar->minimum() : bar->value() < bar->maximum()) return true;
  }
  return false;
}

}  // namespace app
