#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>

namespace app {

class LibraryProvider;
class UrlLauncher;

// What the links of a desktop Ask AI answer do: citations
// ("<uuid>@<second>") open the cited recording at that second, bare time
// links open the conversation's first recording, and anything else goes to
// the browser when it is a web or mail address. The panel makes one and
// hands it to every answer bubble. Only the exact citation form ever
// becomes a recording id, so text the model wrote never reaches a route.
// UI thread only.
class DesktopAskAILinks {
 public:
  struct Services {
    QPointer<QWidget> panel;                            // the toasts' window; gone or hidden: taps do nothing
    LibraryProvider* library = nullptr;                 // where a recording is opened
    std::function<QStringList()> conversationFiles;     // the conversation's recordings, first one first
    UrlLauncher& browser;
  };

  struct CitationProcessingResult {
    QString text;                          // the Markdown with every citation as "[ ↗ ](target)"
    QHash<QString, int> citationNumbers;   // each distinct target, numbered from 1 by first appearance
  };

  explicit DesktopAskAILinks(Services services);

  // HTML anchors (any letter case), then Markdown links, whose target is a citation.
  static CitationProcessingResult prepareCitations(const QString& text);
  // What a bubble draws: the citation rewrite, then the time-link rewrite.
  static QString displayText(const QString& content);
  // The whole target is a bare time ("->…", "h:m:s", "m:s", "90s", "90").
  static bool isTimestampLink(const QString& target);
  // The whole target is "<uuid>@<time>".
  static bool isCitationTarget(const QString& target);

  // A tapped link's target: citation, bare time, or the browser step.
  void handleLinkTap(const QString& target);
  void handleCitationTap(const QString& target);
  void handleTimestampNavigation(const QString& target);

  // Every character but digits and "." dropped, read as seconds (unreadable: 0), to the nearest ms.
  static std::chrono::milliseconds parseCitationTimestamp(const QString& text);
  // Whole seconds of a bare time.
  static qint64 parseTimestamp(const QString& text);
  // "MM:SS" under an hour, else "HH:MM:SS".
  static QString formatTimestampLabel(std::chrono::milliseconds time);
  // Only these schemes leave the app.
  static bool isBrowsable(const QUrl& url);

 private:
  bool panelShown() const;
  void openRecording(const QString& fileId, qint64 seconds, std::chrono::milliseconds label);
  void openInBrowser(const QString& target);

  Services services_;
};

}  // namespace app
