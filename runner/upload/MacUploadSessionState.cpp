/*
 * One table pairs the states with their JSON texts and both conversions scan it, so a text written
 * by one reads back as the same state.
 */
#include "runner/upload/MacUploadSessionState.h"

#include <array>
#include <utility>

namespace runner {
namespace {

// A state without a row here would be written as an empty text, which does not read back.
constexpr std::array<std::pair<MacUploadSessionState, const char*>, 6> kTexts = {{
    {MacUploadSessionState::active, "active"},
    {MacUploadSessionState::uploading, "uploading"},
    {MacUploadSessionState::completing, "completing"},
    {MacUploadSessionState::completed, "completed"},
    {MacUploadSessionState::failed, "failed"},
    {MacUploadSessionState::aborted, "aborted"},
}};

}  // namespace

QString toJsonText(MacUploadSessionState state) {
  for (const auto& [member, text] : kTexts) {
    if (member == state) return QString::fromLatin1(text);
  }
  return {};
}

// The match is exact, case included: "Active" gives none.
std::optional<MacUploadSessionState> macUploadSessionStateFromJsonText(const QString& text) {
  for (const auto& [member, name] : kTexts) {
    if (text == QLatin1String(name)) return member;
  }
  return std::nullopt;
}

// A state not named here counts as finished, which lets cleanupOldSessions() delete its session.
bool isActive(MacUploadSessionState state) {
  return state == MacUploadSessionState::active || state == MacUploadSessionState::uploading ||
         state == MacUploadSessionState::completing;
}

}  // namespace runner
