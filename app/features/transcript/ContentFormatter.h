#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace app {

class SelectedVideoProvider;

// The open recording's transcript and chapters as plain text, for the copy
// actions and as the transcript the AI templates read. Never fails towards
// the caller: a failure becomes a fixed error text and a severe log line.
// UI thread only.
namespace ContentFormatter {

// "[seconds] Name: text" lines, blank-line separated; or a fixed message
// ("No transcript available", "No transcript segments available", "Error
// retrieving transcript content: ...").
QString getTranscriptContent(const SelectedVideoProvider& provider);
QCoro::Task<> copyTranscript(QWidget* context, const SelectedVideoProvider& provider);
// "[time] title\nnotes" blocks; or "No chapters available" / "Error
// retrieving chapters content".
QString getChaptersContent(const SelectedVideoProvider& provider);
QCoro::Task<> copyChapters(QWidget* context, const SelectedVideoProvider& provider);
// "m:ss" under an hour, else "hh:mm:ss".
QString formatDuration(qint64 seconds);
// "h:m:s", "m:s" or "s" in whole numbers; none when a part is not one. More
// than three parts count as the first part alone.
std::optional<qint64> timeToSeconds(const QString& text);
// Plain text to the clipboard, then a medium tap and a check toast.
QCoro::Task<> copyToClipboard(QWidget* context, QString text, QString toastMessage);

}  // namespace ContentFormatter

}  // namespace app
