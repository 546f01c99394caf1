/*
 * Rewrites citations in an answer to arrow links and acts on the links a user taps. Drawing goes
 * through displayText(), which runs prepareCitations() and then the shared time-link rewrite. A
 * tap enters at handleLinkTap(), which sorts the target into citation, bare time or browser
 * address; the first two meet in openRecording(). The text functions are static and keep no state,
 * while the tap handlers depend on the panel and library in services_.
 */
#include "features/ask_ai/widgets/DesktopAskAILinks.h"

#include "features/ai_text/AnswerLinks.h"
#include "features/library/LibraryProvider.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace app {
namespace {

// Messages appear under the name DesktopAskAIPanel, not under this class's name.
const Logger& logger() {
  static const Logger log(QStringLiteral("DesktopAskAIPanel"));
  return log;
}

// A macro rather than a constant, so that the compiler can join it to the string literals around
// it in both patterns.
#define UUID_PATTERN "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"

// "<a …href="<uuid>@<time>"…>text</a>"; the time ends before a quote or "#".
const QRegularExpression& anchorCitationPattern() {
  // The capture group opens in the first literal and closes in the last, so captured(1) is the
  // whole "<uuid>@<time>". The lazy ".*?" stops at the first closing tag, which keeps two anchors
  // on a line apart.
  static const QRegularExpression pattern(
      QStringLiteral(R"(<a[^>]+href="()" UUID_PATTERN R"(@[^"#]+)[^>]*>.*?</a>)"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression& citationTargetPattern() {
  static const QRegularExpression pattern(QStringLiteral("^" UUID_PATTERN "@.+$"));
  return pattern;
}

#undef UUID_PATTERN

QString arrowLink(const QString& target) { return QStringLiteral("[ \u2197 ](") + target + u')'; }

// "<a" in either case: the anchors' pattern can match only after one. Each
// "<" is found by the plain search; a search that folds case costs several
// times more on every piece of a stream.
bool hasAnchorOpening(const QString& text) {
  // The bound on at + 1 keeps a "<" at the very end from being read past. "a < b" is passed over,
  // while "<article" also counts; the pattern makes the real decision.
  for (qsizetype at = text.indexOf(u'<'); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'<', at + 1)) {
    if (text[at + 1] == u'a' || text[at + 1] == u'A') return true;
  }
  return false;
}

}  // namespace

DesktopAskAILinks::DesktopAskAILinks(Services services) : services_(std::move(services)) {}

DesktopAskAILinks::CitationProcessingResult DesktopAskAILinks::prepareCitations(const QString& text) {
  CitationProcessingResult result;
  if (text.isEmpty()) {
    result.text = text;
    return result;
  }
  // Shared by both passes, so the numbering runs on from one to the other. A target seen again
  // keeps its number: A, B, A gives A = 1 and B = 2, and all three become arrows.
  const auto number = [&](const QRegularExpressionMatch& m) {
    const QString target = m.captured(1);
    if (!result.citationNumbers.contains(target)) {
      const int next = int(result.citationNumbers.size()) + 1;
      result.citationNumbers.insert(target, next);
    }
    return arrowLink(target);
  };
  // Each form is searched for only where its opening can be found.
  const QString anchors =
      hasAnchorOpening(text) ? AnswerLinks::replaceEach(text, anchorCitationPattern(), number) : text;
  // Tests the text after the anchor pass, so arrow links written by that pass count as well.
  result.text = anchors.contains(QLatin1String("]("))
                    ? AnswerLinks::replaceEach(anchors, AnswerLinks::citationLinkPattern(), number)
                    : anchors;
  return result;
}

QString DesktopAskAILinks::displayText(const QString& content) {
  // The citations are arrows already; the shared rewrite turns the time links.
  return AnswerLinks::rewriteAnswerLinks(prepareCitations(content).text);
}

bool DesktopAskAILinks::isTimestampLink(const QString& target) { return AnswerLinks::isTimestampTarget(target); }

bool DesktopAskAILinks::isCitationTarget(const QString& target) {
  return citationTargetPattern().match(target).hasMatch();
}

bool DesktopAskAILinks::isBrowsable(const QUrl& url) {
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void DesktopAskAILinks::handleLinkTap(const QString& target) {
  if (target.isEmpty()) return;
  // Only the exact citation form names a recording; "mailto:a@b" or
  // "../x@5" are no citations and never become a recording id.
  if (isCitationTarget(target)) {
    handleCitationTap(target);
  } else if (isTimestampLink(target)) {
    handleTimestampNavigation(target);
  } else {
    openInBrowser(target);
  }
}

void DesktopAskAILinks::handleCitationTap(const QString& target) {
  // Checked again because this method is public and can be called without handleLinkTap(); it also
  // guarantees that the "@" below is found.
  if (!isCitationTarget(target)) return;
  const qsizetype at = target.indexOf(u'@');
  const QString fileId = target.left(at);
  const std::chrono::milliseconds time = parseCitationTimestamp(target.mid(at + 1));
  if (!panelShown()) return;
  // The library gets whole seconds, cut rather than rounded: "@75.6" is 75600 ms and opens at
  // second 75.
  openRecording(fileId, std::chrono::duration_cast<std::chrono::seconds>(time).count(), time);
}

void DesktopAskAILinks::handleTimestampNavigation(const QString& target) {
  logger().info(QStringLiteral("🕒 Handling timestamp link: ") + target);
  try {
    // The arrow prefix is removed before parsing, so "->90" and "90" reach the parser as the same
    // text.
    const QString text = target.startsWith(QLatin1String("->")) ? target.mid(2) : target;
    const qint64 seconds = parseTimestamp(text);
    // A time of zero opens nothing and shows no message.
    if (seconds <= 0) return;
    QStringList files = services_.conversationFiles ? services_.conversationFiles() : QStringList();
    // The conversation's own recordings come first; the library's selection is used only when
    // there are none.
    if (files.isEmpty() && services_.library) files = services_.library->selectedFileIds();
    if (files.isEmpty() || !panelShown()) return;
    openRecording(files.first(), seconds, std::chrono::seconds(seconds));
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error handling timestamp link"), QString::fromUtf8(error.what()));
    ToastOptions options;
    options.isError = true;
    showToast(services_.panel, QStringLiteral("Invalid timestamp format"), options);
  }
}

// "12.3456" becomes 12346 ms. Text with no digits, or with two dots as in "1.2.3", does not
// convert and gives 0.
std::chrono::milliseconds DesktopAskAILinks::parseCitationTimestamp(const QString& text) {
  QString kept;
  for (const QChar c : text) {
    if (c.isDigit() || c == u'.') kept += c;
  }
  bool ok = false;
  const double seconds = kept.toDouble(&ok);
  if (!ok || !std::isfinite(seconds) || seconds < 0) return std::chrono::milliseconds(0);
  // Far past any recording's length: kept in range rather than overflowing.
  constexpr double kMaxMs = 1e15;
  // The cap is applied before the conversion to an integer, because a double outside the range of
  // qint64 cannot be converted.
  return std::chrono::milliseconds(qint64(std::llround(std::min(seconds * 1000.0, kMaxMs))));
}

qint64 DesktopAskAILinks::parseTimestamp(const QString& text) { return AnswerLinks::timestampSeconds(text); }

// Fractions are cut and negative times become 0. 3725 s is 1 h, 2 min and 5 s, giving "01:02:05";
// 75.6 s gives "01:15".
QString DesktopAskAILinks::formatTimestampLabel(std::chrono::milliseconds time) {
  const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(time).count());
  const qint64 hours = total / 3600;
  const qint64 minutes = (total % 3600) / 60;
  const qint64 seconds = total % 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return two(minutes) + u':' + two(seconds);
  return two(hours) + u':' + two(minutes) + u':' + two(seconds);
}

// The QPointer turns null once the panel is destroyed, so a late tap is caught as well as one on a
// hidden panel.
bool DesktopAskAILinks::panelShown() const { return services_.panel && services_.panel->isVisible(); }

// Here label is used only for the toast's text, and seconds is the position given to the library.
void DesktopAskAILinks::openRecording(const QString& fileId, qint64 seconds, std::chrono::milliseconds label) {
  ToastOptions options;
  options.icon = Glyph::info;
  showToast(services_.panel, QStringLiteral("Opening recording at ") + formatTimestampLabel(label), options);
  // Each step may close the panel that owns these links: nothing of it is read after the first.
  LibraryProvider* library = services_.library;
  if (!library) return;
  library->exitAskAIMode();
  library->exitSelectionMode();
  // The recording is selected last, after both modes have been left.
  library->setSelectedFileId(fileId, seconds);
}

void DesktopAskAILinks::openInBrowser(const QString& target) {
  // Strict parsing makes a malformed address invalid instead of repairing it, and isBrowsable()
  // then refuses it.
  const QUrl url(target, QUrl::StrictMode);
  if (!isBrowsable(url)) {
    logger().fine(QStringLiteral("Link not opened: ") + target);
    return;
  }
  if (!services_.browser.openUrl(url)) logger().warning(QStringLiteral("⚠️ No browser opened the link"));
}

}  // namespace app
