#pragma once

#include "features/ai_text/AnswerLinks.h"
#include "features/templates/CitationUtils.h"
#include "widgets/detail_kit/PillAction.h"
#include "features/templates/ResolvedTemplateResponse.h"
#include "features/templates/TemplateResultText.h"
#include "services/FileSystemService.h"
#include "utils/ClockTimer.h"
#include "utils/Logger.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace app {

class ApiClient;
class FileSharer;
class FloatingActionPill;
class ResultMarkdownEditor;
class ScrollController;
class SelectedVideoProvider;
class UrlLauncher;
class VideoPlayerManager;

// One template result of the open recording: the current version found in
// the recording's outputs (stored, or still streaming), rendered as Markdown
// with small "↗" time-stamp links and screenshot thumbnails, with a floating
// pill to edit and save, copy, show or hide links and screenshots, and
// download as PDF. A tapped time stamp seeks the player; a streaming result
// is followed down while the reader stays near its end.
//
// Selection: Qt Widgets has no selection that spans several widgets, and a
// thumbnail is a widget of its own (it loads, seeks on a tap, opens full
// screen on a long press). So a result with screenshots is selectable piece
// by piece (each body between two thumbnails), not across them; Copy gives
// the whole result. UI thread only.
class TemplateResponseSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAutoScrollSlack = 120;
  static constexpr int kAutoScrollMs = 150;
  static constexpr int kFollowWindowMs = 250;
  static constexpr int kSpinnerHeight = 200;
  static constexpr int kSideMargin = 16;
  static constexpr int kTopMargin = 8;
  static constexpr int kBottomDesktop = 16;
  static constexpr int kBottomMobile = 80;
  static constexpr int kPillInset = 16;

  struct Inputs {
    std::optional<QString> templateKey;
    std::optional<QJsonObject> resultMap;
    ScrollController* scrollController = nullptr;  // the parent's; attached to this view's scroll bar
    VideoPlayerManager* playerManager = nullptr;
    QString recordingId;
    bool desktopLayout = true;
  };
  // What the view talks to: the edits' and the PDFs' client, the
  // screenshots' files, the links' browser and the PDFs' sharer.
  struct Services {
    ApiClient& api;
    FileSystemService files;
    UrlLauncher& launcher;
    FileSharer& sharer;
    QString pdfFolder;  // empty: the private documents folder
  };

  enum class Content { noResult, loading, text, editor, error, empty };
  enum class Action { edit, save, cancel, copy, links, screenshots, downloadPdf };

  TemplateResponseSection(SelectedVideoProvider& provider, Services services, QWidget* parent = nullptr);
  ~TemplateResponseSection() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // Shown first in the scroll view (header, then chip bar); the view takes them.
  void setLeadingWidgets(QWidget* header, QWidget* chipBar);

  // Decisions, as the view shows them.
  ResolvedTemplateResponse resolved() const;
  QString shownText() const;
  Content content() const;
  bool showsPill() const;
  QList<Action> pillActions() const;
  PillAction pillAction(Action action) const;
  bool linksHidden() const { return linksHidden_; }
  bool screenshotsHidden() const { return screenshotsHidden_; }
  bool isEditing() const { return editing_; }
  bool isDownloading() const { return downloading_ > 0; }
  ResultMarkdownEditor* editor() const { return editor_; }
  FloatingActionPill* pill() const { return pill_; }
  // The rendered column: bodies and thumbnails in order.
  QWidget* renderedColumn() const { return rendered_; }

  // A tap on a pill action, as the pill delivers it.
  void tap(Action action);
  // A tap on a link of the rendered text.
  void handleLink(const QString& target);
  void handleTimestampNavigation(const QString& target);

  // The chip bar's menu: each does nothing unless `key` is this view's template key.
  void editResponse(const QString& key);
  void copyResponse(const QString& key);
  void toggleScreenshots(const QString& key);
  void toggleLinks(const QString& key);
  void downloadResponse(const QString& key);

  QCoro::Task<> saveEditedResponse();
  void cancelEdit();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void render(const QString& text);
  void renderPieces(const QString& text);
  void clearRendered();
  void refreshPill();
  void placePill();
  void scheduleAutoScroll();
  void autoScroll();
  bool canSeek() const;
  void seek(qint64 seconds, bool withToast);
  void startEditing(const QString& text);
  void copyText(const QString& text);
  QCoro::Task<> downloadPdf(QString text);
  QString resultStyleSheet() const;

  SelectedVideoProvider& provider_;
  Services services_;
  Inputs inputs_;
  Logger log_{QStringLiteral("TemplateResponseSection")};
  bool linksHidden_ = false;
  bool screenshotsHidden_ = false;
  bool editing_ = false;
  int downloading_ = 0;
  QString lastText_;
  std::optional<QString> lastKey_;
  QString renderedFrom_;  // the display text the column was built from
  // The shown text's passes over a result that grows (links shown).
  GrowingPass display_{[](const QString& text) { return TemplateResultText::displayText(text, false, false); }};
  GrowingPass displayWithoutShots_{[](const QString& text) { return TemplateResultText::displayText(text, false, true); }};
  TemplateResultText::MarkerSplit pieces_;  // the display text cut at its markers
  mutable QString shownFrom_;  // the raw text shown_ was made from
  mutable QString shown_;
  mutable GrowingPass cleaned_{[](const QString& text) {
                                 return TemplateResultText::normalizeScreenshotMarkers(CitationUtils::cleanupCitations(text));
                               },
                               true};
  bool renderedHidden_ = false;

  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QStackedWidget* stack_;
  QLabel* noResult_;
  QWidget* spinnerPage_;
  QWidget* messagePage_;
  QLabel* messageIcon_;
  QLabel* messageText_;
  QWidget* rendered_;
  QVBoxLayout* renderedLayout_;
  ResultMarkdownEditor* editor_;
  FloatingActionPill* pill_;
  ClockTimer autoScroll_;
  qint64 followUntilMs_ = -1;
  bool followNearEnd_ = false;
  std::optional<int> followFrom_;  // the offset a follow starts from, until it moves
  ClockTimer focusEditor_;
};

}  // namespace app
