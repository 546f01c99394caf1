#pragma once

#include "services/models/File.h"
#include "services/models/Jobs.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// How far the service has come with the open recording.
enum class FileProcessingStatus { pending, transcribing, transcribed, processingTemplates, completed, noAudio };

// First match wins: no file; a probed stream list without audio; a
// completed transcript (with speakers and system outputs: completed);
// otherwise still transcribing. A stream list that is empty has not been
// probed yet and says nothing about audio. The service's jobs, when known,
// say it too: a transcription job reported completed is a completed
// transcript (an uploaded or cloned recording may carry no completion time),
// and a completed post-processing job completes it.
FileProcessingStatus fileProcessingStatus(const std::optional<File>& file, const QJsonObject& systemOutputs,
                                          const std::optional<Jobs>& jobs = std::nullopt);

QString processingStatusName(FileProcessingStatus status);

}  // namespace app
