#pragma once

#include "features/ask_ai/StreamingChatOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// Which way one question of the recording chat travels, decided from the
// chat's inputs and state alone. A plain value.
struct ChatRoute {
  enum class Kind {
    noTeam,     // nothing can be sent
    shared,     // the AI proxy with the shared recording's transcript
    video,      // the multimodal analysis of this recording
    streaming,  // the answer stream, one recording or several
  };
  Kind kind = Kind::noTeam;
  QString teamId;
  std::optional<StreamingChatOptions> options;  // streaming only

  struct Inputs {
    QString recordingId;
    bool isSharedView = false;
    bool hasTranscript = false;
    std::optional<QString> ownerTeamId;
    QString selectedTeamId;
    bool videoAnalyzerOn = false;
    QStringList addedFileIds;
    std::optional<QString> sessionId;
  };
  static ChatRoute choose(const Inputs& in);
};

}  // namespace app
