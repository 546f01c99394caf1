#pragma once

#include "services/RequestStatus.h"
#include "services/models/File.h"
#include "services/models/PostProcess.h"

#include <QJsonArray>
#include <QString>

#include <optional>

namespace app {

// The detail screen's decisions, as plain functions.
struct DetailScreenRules {
  static constexpr qreal kWideScreen = 600;  // from here the chat sits beside the content
  static constexpr qreal kOverlayMinWidth = 280;
  static constexpr qreal kOverlayMaxFraction = 0.85;

  // By the media's type: an audio file name, or streams known and none of
  // them video (the player's picture decides the rest). A missing thumbnail
  // says nothing: a new recording has none yet.
  static bool isAudio(const File& file);
  // The player's height for a width: the video's ratio (16:9 while
  // unknown); at most 75 % of the height in the desktop layout, else 40 %
  // above 600 wide, else between 26 % and 35 %.
  static qreal videoHeight(qreal width, qreal availableHeight, double aspectRatio, bool desktopLayout);
  // The chat overlay of a narrow screen.
  static qreal overlayWidth(qreal storedWidth, qreal screenWidth);
  // The chat's status from the text its view reports; unknown texts are pending.
  static RequestStatus chatStatus(const QString& text);
  // The "prompts" of the summary output's JSON text; empty when it does not read.
  static QJsonArray suggestions(const QJsonObject& systemOutputs, bool* unreadable = nullptr);
  // The output a completed run selects: the exact key, then "template_<id>",
  // then a stored "template_<id>_…", and only then any key containing it.
  static std::optional<QString> completionKey(const PostProcess::Outputs& outputs, const QString& keyOrId);
};

}  // namespace app
