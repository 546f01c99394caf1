/*
 * Stands in for the upload side in chunk writer tests, so a test decides when and how each upload
 * step ends. Every step is recorded first; its completion is then either called on the spot from a
 * preset answer or stored until the test calls it. Parts that arrive as files are read and passed
 * on as bytes, so both ways of delivery end in the same list and follow the same answer rules.
 */
#pragma once

#include "runner/upload/ChunkUploadDelegate.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <vector>

// An upload delegate that records every call and holds each completion
// until the test answers it (or answers at once when told to).
class FakeChunkUploadDelegate : public runner::ChunkUploadDelegate {
 public:
  struct InitCall {
    QString teamId, folderId, fileName, contentType;
    std::optional<QString> localBackupPath, segmentBackupId;
  };

  std::vector<InitCall> initCalls;
  std::vector<std::pair<int, QByteArray>> parts;  // in the order given
  // Keyed by part number: a second upload of a part that is still held replaces the first
  // completion.
  std::map<int, runner::UploadCompletion> pendingParts;
  int finalizeCalls = 0;
  std::optional<QString> temporaryFileId;

  // Answers given at once; unset: held until the test answers.
  std::optional<runner::InitializeUploadResult> initAnswer;
  bool answerPartsAtOnce = false;
  // Looked up when a part is answered, not when it is uploaded, so a test can still make a held
  // part fail. Entries stay, so a repeated part fails again.
  std::map<int, runner::UploadFailure> failingParts;
  // The outer optional says whether to answer at once, the inner one what to answer. The default
  // is an immediate success; std::nullopt holds the completion in pendingFinalize.
  std::optional<std::optional<runner::UploadFailure>> finalizeAnswer = std::optional<runner::UploadFailure>{};

  runner::InitializeUploadCompletion pendingInit;
  runner::UploadCompletion pendingFinalize;

  void initializeUpload(const QString& teamId, const QString& folderId, const QString& fileName,
                        const QString& contentType, const std::optional<QString>& localBackupPath,
                        const std::optional<QString>& segmentBackupId,
                        runner::InitializeUploadCompletion completion) override {
    initCalls.push_back({teamId, folderId, fileName, contentType, localBackupPath, segmentBackupId});
    if (initAnswer) {
      completion(*initAnswer);
    } else {
      // Only the latest held completion is kept, and the test calls it directly.
      pendingInit = std::move(completion);
    }
  }

  void uploadChunk(const QByteArray& data, int partNumber, runner::UploadCompletion completion) override {
    parts.emplace_back(partNumber, data);
    if (answerPartsAtOnce) {
      answerPart(partNumber, std::move(completion));
    } else {
      pendingParts[partNumber] = std::move(completion);
    }
  }

  void finalizeUpload(runner::UploadCompletion completion) override {
    ++finalizeCalls;
    if (finalizeAnswer) {
      completion(*finalizeAnswer);
    } else {
      pendingFinalize = std::move(completion);
    }
  }

  std::optional<QString> tempFileId() const override { return temporaryFileId; }

  // Set: parts may come as files filled in this folder.
  std::optional<QString> partFolder;
  int partsFromFiles = 0;
  std::optional<QString> partFileFolder() const override { return partFolder; }
  void uploadChunkFile(const QString& path, int partNumber, runner::UploadCompletion completion) override {
    ++partsFromFiles;
    // The file must lie directly in partFolder, not in a folder below it. A mismatch fails the
    // test but the part is still taken.
    EXPECT_TRUE(partFolder && QFileInfo(path).absolutePath() == QFileInfo(*partFolder).absoluteFilePath()) << path.toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray data = file.readAll();
    // The file is gone before the completion can run, so the caller cannot count on it afterwards.
    file.remove();
    uploadChunk(data, partNumber, std::move(completion));
  }

  void completePart(int partNumber) {
    // The entry leaves the map before its completion runs, so a completion that uploads another
    // part, or the same one again, can store a new entry. A number that is not held does nothing.
    auto node = pendingParts.extract(partNumber);
    if (!node.empty()) answerPart(partNumber, std::move(node.mapped()));
  }

 private:
  void answerPart(int partNumber, runner::UploadCompletion completion) {
    auto failing = failingParts.find(partNumber);
    if (failing != failingParts.end()) {
      completion(failing->second);
    } else {
      completion(std::nullopt);
    }
  }
};
