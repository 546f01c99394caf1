/*
 * Builds the picker's choice from the runner's map. The type is read first because it decides
 * which key supplies the title and which fallback stands in for it.
 */
#include "services/models/ScreenCaptureContent.h"

#include "services/models/ChannelAnswerReader.h"

namespace app {

ScreenCaptureContent ScreenCaptureContent::fromMap(const QVariantMap& map) {
  const ChannelAnswerReader r(map);
  ScreenCaptureContent content;
  content.type = r.text(QStringLiteral("type")).value_or(QString());
  // isWindow() looks at the type set just above, so this must stay after it. A missing or unknown
  // type takes the display branch: a map with only a "title" gives "Unknown Display".
  content.title = content.isWindow() ? r.text(QStringLiteral("title")).value_or(QStringLiteral("Untitled"))
                                     : r.text(QStringLiteral("displayName")).value_or(QStringLiteral("Unknown Display"));
  content.appName = r.text(QStringLiteral("appName"));
  content.windowID = r.integer(QStringLiteral("windowID"));
  content.displayID = r.integer(QStringLiteral("displayID"));
  return content;
}

}  // namespace app
