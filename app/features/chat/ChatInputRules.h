#pragma once

#include "features/dictation/DictationProvider.h"
#include "services/RequestStatus.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace app {

// What the chat's input bar shows for the chat's state: the field's hint,
// whether it takes text and which right-hand control stands beside it; and
// the settings menu's rules. Plain functions, so the views only draw them.
namespace ChatInputRules {

// Longest recording the video analyzer takes, in seconds (exactly this is allowed).
inline constexpr double kVideoAnalyzerMaxSeconds = 3000;

enum class RightButton { stop, spinner, send, micAndNewChat, mic };

struct State {
  bool loading = false;  // the recording's details are being fetched
  RequestStatus status = RequestStatus::idle;
  bool awaitingAnswer = false;
  DictationState dictation = DictationState::idle;
  bool hasTranscript = false;
  bool hasMessages = false;
  QString input;
};

struct Bar {
  QString hint;  // empty: none
  bool fieldEnabled = false;
  RightButton button = RightButton::mic;

  bool operator==(const Bar&) const = default;
};

Bar bar(const State& state);

// Switching the analyzer on is refused for a recording longer than the limit.
bool videoAnalyzerAllowed(double durationSeconds);

// The picker's answer merged into the added recordings: the chat's own
// recording dropped, new ones appended in order, unticked ones removed.
QStringList mergePicked(const QStringList& added, const QStringList& received, const QString& recordingId);

// The chips show only on an empty chat that has prompts.
inline bool showsChips(const QJsonArray& messages, const QJsonArray& prompts) {
  return messages.isEmpty() && !prompts.isEmpty();
}

}  // namespace ChatInputRules

}  // namespace app
