/*
 * Derives the processing stage from what the file record already holds, testing the conditions in
 * a fixed order, and gives each stage a text name.
 */
#include "features/detail/FileProcessingStatus.h"

namespace app {

FileProcessingStatus fileProcessingStatus(const std::optional<File>& file, const QJsonObject& systemOutputs) {
  if (!file) return FileProcessingStatus::pending;
  // Missing or empty stream data proves nothing and falls through; only a filled list without
  // audio counts, and it wins over any transcript.
  if (file->streams && !file->streams->isEmpty() && !file->streams->contains(AVMediaType::audio)) {
    return FileProcessingStatus::noAudio;
  }
  const auto& text = file->textData;
  if (text && text->transcriptCompletedAt) {
    if (!text->speakers) return FileProcessingStatus::transcribed;
    // A finished transcript with speakers and no outputs is processingTemplates; one output makes
    // it completed.
    return systemOutputs.isEmpty() ? FileProcessingStatus::processingTemplates : FileProcessingStatus::completed;
  }
  return FileProcessingStatus::transcribing;
}

QString processingStatusName(FileProcessingStatus status) {
  switch (status) {
    case FileProcessingStatus::pending: return QStringLiteral("pending");
    case FileProcessingStatus::transcribing: return QStringLiteral("transcribing");
    case FileProcessingStatus::transcribed: return QStringLiteral("transcribed");
    case FileProcessingStatus::processingTemplates: return QStringLiteral("processingTemplates");
    case FileProcessingStatus::completed: return QStringLiteral("completed");
    case FileProcessingStatus::noAudio: return QStringLiteral("noAudio");
  }
  // Reached only by a value outside the enum.
  return QString();
}

}  // namespace app
