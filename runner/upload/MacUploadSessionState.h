#pragma once

#include <QString>

#include <optional>

namespace runner {

// Life-cycle of an upload session, stored in JSON as the member's name.
enum class MacUploadSessionState { active, uploading, completing, completed, failed, aborted };

QString toJsonText(MacUploadSessionState state);
// None for a text outside the six.
std::optional<MacUploadSessionState> macUploadSessionStateFromJsonText(const QString& text);
// active, uploading and completing: still to be finished, never aged out.
bool isActive(MacUploadSessionState state);

}  // namespace runner
