/*
 * Works out one status from the file, its system outputs and the service's job states in a chain
 * of early returns, whose order decides when several conditions hold. Each status also has a fixed
 * name as text.
 */
#include "widgets/detail_kit/FileProcessingStatus.h"

namespace app {

FileProcessingStatus fileProcessingStatus(const std::optional<File>& file, const QJsonObject& systemOutputs,
                                          const std::optional<Jobs>& jobs) {
  if (!file) return FileProcessingStatus::pending;
  if (file->streams && !file->streams->isEmpty() && !file->streams->contains(AVMediaType::audio)) {
    return FileProcessingStatus::noAudio;
  }
  const auto done = [](const std::optional<QString>& job) { return job && *job == QLatin1String("completed"); };
  const auto& text = file->textData;
  // Read only inside the transcript branch below: a finished post-processing job without a
  // finished transcript still gives transcribing.
  const bool postProcessed = jobs && done(jobs->postProcess);
  if ((text && text->transcriptCompletedAt) || (jobs && done(jobs->transcribe))) {
    if (postProcessed) return FileProcessingStatus::completed;
    // With a completion time but no finished post-processing, missing speakers give transcribed.
    // Once speakers are set, empty system outputs give processingTemplates and non-empty ones
    // completed.
    if (!text || !text->speakers) return FileProcessingStatus::transcribed;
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
  return QString();
}

}  // namespace app
