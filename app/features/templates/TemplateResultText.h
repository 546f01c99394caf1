#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace app {

// The text preparation of a template result, shared by its view, its copy
// and its PDF export: screenshot markers ("[SCREENSHOT](seconds)") made
// whole seconds, time-stamp links shown as small arrows or taken out, and
// markers taken out. Pure functions, any thread.
namespace TemplateResultText {

// A normalised marker; group 1 holds the seconds.
const QRegularExpression& markerPattern();

// A marker whose content reads as a time above 0 (or is exactly "0")
// becomes whole seconds; any other marker stays as written.
QString normalizeScreenshotMarkers(const QString& text);
// Time-stamp links with the spaces around them go, the spacing is tidied.
QString removeLinks(const QString& text);
// Markers go, each with at most one line break after it.
QString removeScreenshots(const QString& text);
// What copy works on: citations cleaned, markers normalised, then the removals the switches ask for.
QString processedText(const QString& text, bool linksHidden, bool screenshotsHidden);
// What the view shows: markers normalised, each time-stamp link as "[ ↗ ](target)",
// then the removals the switches ask for.
QString displayText(const QString& text, bool linksHidden, bool screenshotsHidden);
// What the PDF export sends: labelled time-stamp links cut out (the spaces stay) and the markers removed, as asked.
QString pdfText(const QString& text, bool linksHidden, bool screenshotsHidden);

// A time-stamp link with a label / a normalised marker.
bool hasLinks(const QString& text);
bool hasScreenshots(const QString& text);

// The shown text cut at every marker (and at most one line break after it):
// each piece with the seconds of the marker that follows it, the last without.
struct Piece {
  QString markdown;
  std::optional<qint64> screenshotAt;
  friend bool operator==(const Piece&, const Piece&) = default;
};
QList<Piece> splitAtMarkers(const QString& text);
// splitAtMarkers of a text that grows at its end, scanning the new part
// only: the pieces up to the last marker that can no longer change are
// kept. A text that is not a continuation is split whole.
class MarkerSplit {
 public:
  QList<Piece> run(const QString& text);

 private:
  QString settled_;      // the text up to the end of that marker
  QList<Piece> pieces_;  // its pieces
};

// "1h 2m 3s", "2m 3s", "42s".
QString formatTimestamp(qint64 seconds);
// Seconds of a tapped time-stamp target ("->" in front is skipped); 0 when unreadable.
qint64 targetSeconds(const QString& target);
// AI text may carry file: or custom-scheme links: only web and mail links are opened.
bool isOpenableLink(const QString& target);

}  // namespace TemplateResultText
}  // namespace app
