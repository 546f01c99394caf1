/*
 * Derives the chat input bar from a plain State and merges the picked recordings, without keeping
 * anything between calls.
 */
#include "features/chat/ChatInputRules.h"

#include "features/ask_ai/widgets/AskAIInputBar.h"

namespace app::ChatInputRules {
namespace {

// The dictation and answer hints are the Ask AI bar's; only the idle one is the chat's own.
QString hintFor(const State& s) {
  const QString idle = !s.hasTranscript ? QStringLiteral("Transcribing...")
                       : s.hasMessages  ? QStringLiteral("Ask a follow-up question...")
                                        : QStringLiteral("Ask anything about this recording...");
  return AskAIInputBar::hintFor(s.dictation, s.awaitingAnswer, idle);
}

RightButton buttonFor(const State& s) {
  const bool pending = s.status == RequestStatus::pending;
  // The order is the priority: a pending request wins over typed text, and typed text over the
  // microphone. Input of blanks alone does not bring up Send.
  if (pending && s.awaitingAnswer) return RightButton::stop;
  if (pending) return RightButton::spinner;
  if (!s.input.trimmed().isEmpty()) return RightButton::send;
  return s.hasMessages ? RightButton::micAndNewChat : RightButton::mic;
}

}  // namespace

Bar bar(const State& state) {
  Bar b;
  b.button = buttonFor(state);
  // While loading, only the button is worked out; the hint stays empty and the field disabled, as
  // Bar starts out.
  if (state.loading) return b;
  b.hint = hintFor(state);
  b.fieldEnabled = state.status != RequestStatus::pending && state.dictation == DictationState::idle;
  return b;
}

bool videoAnalyzerAllowed(double durationSeconds) { return durationSeconds <= kVideoAnalyzerMaxSeconds; }

QStringList mergePicked(const QStringList& added, const QStringList& received, const QString& recordingId) {
  QStringList chosen;
  for (const QString& id : received) {
    if (id != recordingId) chosen.append(id);
  }
  // With added [A, B], received [B, R, C] and own recording R, chosen is [B, C]; C is appended to
  // give [A, B, C], then A is removed, leaving [B, C]. Recordings kept from before hold their
  // order, and a repeated new id is added once.
  QStringList next = added;
  for (const QString& id : chosen) {
    if (!next.contains(id)) next.append(id);
  }
  next.removeIf([&chosen](const QString& id) { return !chosen.contains(id); });
  return next;
}

}  // namespace app::ChatInputRules
