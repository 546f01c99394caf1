/*
 * Turns the open recording's transcript and chapters into plain text and copies such text to the
 * clipboard. The two content getters read the provider, throw internally on malformed data and
 * catch it at their own end, so callers get a message in place of the content. The copy coroutines
 * build their text first and then share copyToClipboard, which confirms with a tap and a toast.
 * formatDuration and timeToSeconds convert between seconds and clock texts.
 */
#include "features/transcript/ContentFormatter.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "utils/Logger.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/ShowToast.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace app::ContentFormatter {
namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("ContentFormatter"));
  return logger;
}

// Here the map's name counts even when empty or raw: the AI reads ids as given.
QString labelFor(const std::optional<File>& file, const std::optional<QString>& speakerId) {
  // A segment without a speaker becomes "SPEAKER", which is itself looked up in the map. An id the
  // map lacks serves as its own label.
  const QString id = speakerId.value_or(QStringLiteral("SPEAKER"));
  if (file && file->textData && file->textData->speakers) {
    const auto it = file->textData->speakers->constFind(id);
    if (it != file->textData->speakers->cend()) return it->name;
  }
  return id;
}

// The blank line after each entry separates it from the next; callers trim the one left at the
// end.
QString line(qint64 seconds, const QString& label, const QString& text) {
  return u'[' + QString::number(seconds) + QStringLiteral("] ") + label + QStringLiteral(": ") + text +
         QStringLiteral("\n\n");
}

// A missing or null member gives the fallback, but any other type throws, which getChaptersContent
// turns into its error text.
QString stringField(const QJsonObject& o, const QString& key, const QString& fallback) {
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) return fallback;
  if (!v.isString()) throw std::runtime_error(("\"" + key + "\" is not a string").toStdString());
  return v.toString();
}

// Takes the strings by value, so the coroutine owns them while it is suspended; references to the
// callers' temporaries would dangle by then.
QCoro::Task<> copyWhenNotEmpty(QWidget* context, QString text, QString message) {
  if (!text.isEmpty()) {
    auto copyToClipboardCall = copyToClipboard(context, std::move(text), std::move(message));
    co_await copyToClipboardCall;
  }
}

}  // namespace

QString getTranscriptContent(const SelectedVideoProvider& provider) {
  try {
    const auto& file = provider.file();
    const QList<CompactSegment>& compact = provider.transcript().compactSegments;
    if (!compact.isEmpty()) {
      // Sorts a copy, as the provider's list is const. The stable sort keeps segments with equal
      // start times in their given order.
      QList<CompactSegment> sorted = compact;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const CompactSegment& a, const CompactSegment& b) { return a.startTime < b.startTime; });
      QString text;
      // For example 1499 ms gives 1, 1500 ms gives (1500 + 500) / 1000 = 2, and -1500 ms gives -2.
      for (const CompactSegment& s : sorted) {
        // Halves away from zero, in whole milliseconds: no binary rounding of 1.5 s.
        const qint64 seconds = s.startTime >= 0 ? (s.startTime + 500) / 1000 : -((-s.startTime + 500) / 1000);
        text += line(seconds, labelFor(file, s.speakerId), s.text);
      }
      return text.trimmed();
    }
    // Used only when there are no compact segments. Starts here are fractional seconds and are
    // cut, not rounded: 1.9 gives 1.
    if (file && file->textData && file->textData->transcript) {
      const auto& segments = file->textData->transcript->segments;
      if (segments.isEmpty()) return QStringLiteral("No transcript segments available");
      QString text;
      for (const Segment& s : segments) {
        // Converting an infinity or NaN to an integer is undefined behaviour, so it has to be
        // stopped before the cast below.
        if (!std::isfinite(s.start)) throw std::runtime_error("a segment start is not a number");
        text += line(qint64(std::trunc(s.start)), labelFor(file, s.speaker), s.text);
      }
      return text.trimmed();
    }
    return QStringLiteral("No transcript available");
  } catch (const std::exception& e) {
    log().severe(QStringLiteral("Error getting transcript content"), QString::fromUtf8(e.what()));
    return QStringLiteral("Error retrieving transcript content: ") + QString::fromUtf8(e.what());
  }
}

QCoro::Task<> copyTranscript(QWidget* context, const SelectedVideoProvider& provider) {
  return copyWhenNotEmpty(context, getTranscriptContent(provider), QStringLiteral("Transcript copied to clipboard"));
}

QString getChaptersContent(const SelectedVideoProvider& provider) {
  const QString none = QStringLiteral("No chapters available");
  try {
    const QJsonValue output = provider.postProcess().systemPromptResponses.value(QStringLiteral("CHAPTERS"));
    const QJsonValue response = output.toObject().value(QStringLiteral("responseText"));
    // An absent or null output is an ordinary "none"; a responseText of another type counts as
    // malformed and throws.
    if (!output.isObject() || response.isUndefined() || response.isNull()) return none;
    if (!response.isString()) throw std::runtime_error("responseText is not a string");
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(response.toString().toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) throw std::runtime_error(parse.errorString().toStdString());
    const QJsonValue chapters = doc.object().value(QStringLiteral("chapters"));
    // A "chapters" member that is missing, not an array or empty is also treated as none, without
    // a log line.
    if (!chapters.isArray() || chapters.toArray().isEmpty()) return none;
    QString text;
    for (const QJsonValue& entry : chapters.toArray()) {
      // One bad entry gives up the whole text, including the chapters already added.
      if (!entry.isObject()) throw std::runtime_error("a chapter is not an object");
      const QJsonObject c = entry.toObject();
      const QString start = stringField(c, QStringLiteral("start"), QStringLiteral("00:00"));
      // Stricter than Chapter::seconds: a start of "02.5" reads as 2 there but is an error here.
      const std::optional<qint64> seconds = timeToSeconds(start);
      if (!seconds) throw std::runtime_error(("start \"" + start + "\" is not a time").toStdString());
      text += u'[' + formatDuration(*seconds) + QStringLiteral("] ") +
              stringField(c, QStringLiteral("title"), QString()) + u'\n' +
              stringField(c, QStringLiteral("notes"), QString()) + QStringLiteral("\n\n");
    }
    return text.trimmed();
  } catch (const std::exception& e) {
    log().severe(QStringLiteral("Error getting chapters content"), QString::fromUtf8(e.what()));
    return QStringLiteral("Error retrieving chapters content");
  }
}

QCoro::Task<> copyChapters(QWidget* context, const SelectedVideoProvider& provider) {
  return copyWhenNotEmpty(context, getChaptersContent(provider), QStringLiteral("Chapters copied to clipboard"));
}

// 3725 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds, so "01:02:05"; 125 gives "2:05" and 45
// gives "0:45". Minutes are padded only when hours are shown.
QString formatDuration(qint64 seconds) {
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds / 60) % 60;
  const qint64 secs = seconds % 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours > 0) return two(hours) + u':' + two(minutes) + u':' + two(secs);
  return QString::number(minutes) + u':' + two(secs);
}

// "1:02:05" gives 3600 + 120 + 5 = 3725. Each part is checked before the count matters, so
// "1:2:3:4" gives 1 but "1:2:3:x" gives none.
std::optional<qint64> timeToSeconds(const QString& text) {
  // Splitting an empty text still yields one empty part, which fails the number check, so
  // values[0] below always exists.
  const QStringList parts = text.split(u':');
  QList<qint64> values;
  for (const QString& part : parts) {
    bool ok = false;
    const qint64 v = part.toLongLong(&ok, 10);
    // Bounded so that h * 3600 cannot overflow.
    if (!ok || v < 0 || v > 1'000'000'000) return std::nullopt;
    values.append(v);
  }
  if (values.size() == 3) return values[0] * 3600 + values[1] * 60 + values[2];
  if (values.size() == 2) return values[0] * 60 + values[1];
  return values[0];
}

QCoro::Task<> copyToClipboard(QWidget* context, QString text, QString toastMessage) {
  // The widget may be destroyed while the clipboard call is pending; the guarded pointer then
  // reads as null instead of dangling.
  const QPointer<QWidget> view(context);
  auto copyToClipboardCall = ClipboardUtils::copyToClipboard(std::move(text));
  co_await copyToClipboardCall;
  // Reached only after the clipboard call has finished, so the tap and toast do not come ahead of
  // it.
  HapticFeedback::mediumImpact();
  ToastOptions toast;
  toast.icon = Glyph::checkCircle;
  showToast(view.data(), toastMessage, toast);
}

}  // namespace app::ContentFormatter
