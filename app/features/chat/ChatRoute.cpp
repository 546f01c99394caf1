/*
 * Tests the inputs in a fixed order and returns at the first case that fits, so a shared
 * transcript wins over video and video over streaming.
 */
#include "features/chat/ChatRoute.h"

namespace app {

ChatRoute ChatRoute::choose(const Inputs& in) {
  ChatRoute route;
  if (in.isSharedView && in.hasTranscript) {
    route.kind = Kind::shared;
    return route;
  }
  // A shared view without a transcript reaches this line and asks under its owner's team, falling
  // back to the selected one.
  route.teamId = in.isSharedView && in.ownerTeamId ? *in.ownerTeamId : in.selectedTeamId;
  if (route.teamId.isEmpty()) return route;
  if (in.videoAnalyzerOn && in.addedFileIds.isEmpty()) {
    route.kind = Kind::video;
    return route;
  }
  route.kind = Kind::streaming;
  // An empty session id is none: the body leaves it out.
  std::optional<QString> session = in.sessionId && !in.sessionId->isEmpty() ? in.sessionId : std::nullopt;
  route.options = in.addedFileIds.isEmpty()
                      ? StreamingChatOptions::singleFile(in.recordingId, session, route.teamId)
                      : StreamingChatOptions::multiFile(QStringList{in.recordingId} + in.addedFileIds, session, route.teamId);
  return route;
}

}  // namespace app
