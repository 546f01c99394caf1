/*
 * Keeps a copy of a finished file where the user chooses: a path is proposed, the user is asked,
 * and the file is copied block by block. The question blocks until it is answered and nothing here
 * is awaited, so the coroutine runs through in one go.
 */
#include "features/ai_text/FileSharer.h"

#include "utils/SaveTarget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace app {
namespace {

QString askWithDialog(const QString& suggested, const QString& subject) {
  return QFileDialog::getSaveFileName(QApplication::activeWindow(), subject.isEmpty() ? QStringLiteral("Save As") : subject,
                                      suggested, QStringLiteral("PDF (*.pdf)"));
}

// Through QSaveFile: a failed copy leaves the target as it was.
void copyInto(const QString& from, const QString& to) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error(source.errorString().toStdString());
  QSaveFile target(to);
  if (!target.open(QIODevice::WriteOnly)) throw std::runtime_error(target.errorString().toStdString());
  // Reads 64 KiB at a time, so a large file is never held whole. Any throw in the loop skips
  // commit(), and the unfinished copy is dropped with the QSaveFile.
  while (!source.atEnd()) {
    const QByteArray block = source.read(1 << 16);
    // An empty block alone is no proof of failure, so the error state is asked too.
    if (block.isEmpty() && source.error() != QFileDevice::NoError) throw std::runtime_error(source.errorString().toStdString());
    if (target.write(block) != block.size()) throw std::runtime_error(target.errorString().toStdString());
  }
  if (!target.commit()) throw std::runtime_error(target.errorString().toStdString());
}

}  // namespace

FileSharer& FileSharer::system() {
  static SaveAsFileSharer sharer;
  return sharer;
}

// An empty function falls back to the real dialog, so askPath_ can be called without a check.
SaveAsFileSharer::SaveAsFileSharer(AskPath askPath) : askPath_(askPath ? std::move(askPath) : AskPath(askWithDialog)) {}

QCoro::Task<std::optional<QString>> SaveAsFileSharer::share(QString path, std::optional<QRect>, QString subject) {
  const QString suggested =
      SaveTarget::proposedPath(QFileInfo(path).fileName(), QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation);
  const QString target = askPath_(suggested, subject);
  if (target.isEmpty()) co_return std::nullopt;
  // Choosing the file's own path is a valid answer: it is already there, and copying it onto
  // itself is skipped.
  if (QFileInfo(target).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) copyInto(path, target);
  co_return QFileInfo(target).absoluteFilePath();
}

}  // namespace app
