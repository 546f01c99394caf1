/*
 * Shows one template result in a scrolling column and lets the user edit, copy, save or export it
 * from a floating pill. Changes of inputs, provider, theme or toggles lead to rebuild(), which
 * resolves the current result, picks one of the prebuilt pages through content(), renders the text
 * and refreshes the pill. Text flows from the inputs or provider through shownText(), which cleans
 * it, to render(), which splits it into markdown bodies and thumbnails and reuses them while a
 * result streams in. Saving and exporting are coroutines that may outlast the widget and reach
 * back only through a QPointer.
 */
#include "features/templates/TemplateResponseSection.h"

#include "features/ai_text/AnswerLinks.h"
#include "features/ai_text/DocumentDownloadService.h"
#include "features/ai_text/ScreenshotWidget.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/ScrollController.h"
#include "features/player/VideoPlayerManager.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/CitationUtils.h"
#include "features/templates/ResultCopy.h"
#include "features/templates/ResultMarkdownEditor.h"
#include "features/transcript/ContentFormatter.h"
#include "services/ApiClient.h"
#include "services/UrlLauncher.h"
#include "utils/Clock.h"
#include "utils/PathSegment.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>

namespace app {
namespace {

constexpr int kMessageIcon = 48;
constexpr int kMessageText = 16;
constexpr int kPlainText = 15;
constexpr int kSpinner = 32;

QString rgba(const QColor& c, qreal opacity = 1.0) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF() * opacity);
}

void toast(QWidget* context, const QString& message, Glyph icon, bool isError = false) {
  ToastOptions options;
  options.icon = icon;
  options.isError = isError;
  showToast(context, message, options);
}

}  // namespace

// The five pages, from the no-result label to the editor, are built once as siblings in one area,
// and rebuild() shows one of them. The closing rebuild() call has to stay last because it uses the
// pages and the pill made above.
TemplateResponseSection::TemplateResponseSection(SelectedVideoProvider& provider, Services services, QWidget* parent)
    : QWidget(parent), provider_(provider), services_(std::move(services)) {
  setObjectName(QStringLiteral("templateResponseSection"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("templateResponseScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll_);

  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  auto* area = new QWidget(inner);
  area->setObjectName(QStringLiteral("templateContentArea"));
  auto* areaLayout = new QVBoxLayout(area);
  areaLayout->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kBottomDesktop);
  areaLayout->setSpacing(0);

  noResult_ = new QLabel(QStringLiteral("No result selected"), area);
  noResult_->setObjectName(QStringLiteral("templateNoResult"));
  noResult_->setAlignment(Qt::AlignCenter);
  areaLayout->addWidget(noResult_, 1);

  spinnerPage_ = new QWidget(area);
  spinnerPage_->setObjectName(QStringLiteral("templateSpinner"));
  spinnerPage_->setFixedHeight(kSpinnerHeight);
  auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
  spinnerLayout->addWidget(new ProgressRing(kSpinner, 3, spinnerPage_), 0, Qt::AlignCenter);
  areaLayout->addWidget(spinnerPage_);

  messagePage_ = new QWidget(area);
  messagePage_->setObjectName(QStringLiteral("templateMessage"));
  auto* messageLayout = new QVBoxLayout(messagePage_);
  messageIcon_ = new QLabel(messagePage_);
  messageIcon_->setAlignment(Qt::AlignCenter);
  messageText_ = new QLabel(messagePage_);
  messageText_->setObjectName(QStringLiteral("templateMessageText"));
  messageText_->setAlignment(Qt::AlignCenter);
  messageText_->setFont(Theme::font(kMessageText));
  messageLayout->addWidget(messageIcon_);
  messageLayout->addWidget(messageText_);
  areaLayout->addWidget(messagePage_);

  rendered_ = new QWidget(area);
  rendered_->setObjectName(QStringLiteral("templateRendered"));
  renderedLayout_ = new QVBoxLayout(rendered_);
  renderedLayout_->setContentsMargins(0, 0, 0, 0);
  renderedLayout_->setSpacing(0);
  areaLayout->addWidget(rendered_);

  editor_ = new ResultMarkdownEditor(area);
  areaLayout->addWidget(editor_);
  areaLayout->addStretch(0);
  column_->addWidget(area, 1);
  scroll_->setWidget(inner);
  scroll_->viewport()->setAutoFillBackground(false);

  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    // A slow layout may grow the range only after the window: a reader who
    // has not moved since the text came still wants its end.
    const ScrollController* controller = inputs_.scrollController;
    const bool unmoved = followFrom_ && controller && controller->isAttached() && controller->offset() == *followFrom_;
    if (unmoved || Clock::current().now().toMSecsSinceEpoch() <= followUntilMs_) autoScroll();
  });

  // The pill's parent is the section, not the scrolled column, so it stays in place while the text
  // scrolls under it.
  pill_ = new FloatingActionPill({}, this);
  pill_->setObjectName(QStringLiteral("templatePill"));

  connect(&provider_, &SelectedVideoProvider::changed, this, &TemplateResponseSection::rebuild);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    renderedFrom_.clear();  // the style sheet follows the theme
    rebuild();
  });
  rebuild();
}

TemplateResponseSection::~TemplateResponseSection() = default;

// Counting from at puts the widgets above the content area, and a null one takes no slot: a lone
// chip bar lands at index 0.
void TemplateResponseSection::setLeadingWidgets(QWidget* header, QWidget* chipBar) {
  int at = 0;
  for (QWidget* w : {header, chipBar}) {
    if (!w) continue;
    w->setParent(column_->parentWidget());
    column_->insertWidget(at++, w);
  }
}

void TemplateResponseSection::setInputs(Inputs inputs) {
  const bool otherKey = inputs.templateKey != inputs_.templateKey;
  // The new inputs go in before cancelEdit() can run, because that calls rebuild() and would
  // otherwise draw the old result.
  inputs_ = std::move(inputs);
  if (otherKey) {
    lastText_.clear();
    lastKey_.reset();
    // An edit belongs to the result it was opened for.
    if (editing_) cancelEdit();
  }
  if (inputs_.scrollController && inputs_.scrollController->bar() != scroll_->verticalScrollBar()) {
    inputs_.scrollController->attach(scroll_->verticalScrollBar());
  }
  // Looks the area up by the object name given in the constructor; both strings have to match or
  // area is null here.
  auto* area = scroll_->widget()->findChild<QWidget*>(QStringLiteral("templateContentArea"));
  area->layout()->setContentsMargins(kSideMargin, kTopMargin, kSideMargin,
                                     inputs_.desktopLayout ? kBottomDesktop : kBottomMobile);
  rebuild();
}

ResolvedTemplateResponse TemplateResponseSection::resolved() const {
  return ResolvedTemplateResponse::resolve(inputs_.templateKey, inputs_.resultMap,
                                           provider_.postProcess().userPromptResponses);
}

// The pill's edit, copy and export all start from this cleaned text; the toggles for links and
// screenshots are applied later, by whoever uses it.
QString TemplateResponseSection::shownText() const {
  const ResolvedTemplateResponse r = resolved();
  if (!r.map) return {};
  // A run's growing text is held once by the holder, not in the entry.
  const QString* live = r.streaming && r.key ? provider_.streamingText(*r.key) : nullptr;
  const QString raw = live ? *live : ResolvedTemplateResponse::responseText(*r.map);
  // The decisions of one build all ask; a streamed result is cleaned once a chunk.
  if (raw != shownFrom_ || shown_.isNull()) {
    shownFrom_ = raw;
    // A growing text is cleaned over its new lines only.
    shown_ = cleaned_.run(raw);
    if (shown_.isNull()) shown_ = QLatin1String("");
  }
  return shown_;
}

// The order of the tests is the precedence. An open edit hides everything but a missing result,
// text beats the spinner and the error flag, and error or empty is reached only with no text and
// no run under way. A streaming result with its first words therefore shows text, and one flagged
// as failed but holding text shows it too.
TemplateResponseSection::Content TemplateResponseSection::content() const {
  const ResolvedTemplateResponse r = resolved();
  if (!r.map) return Content::noResult;
  if (editing_) return Content::editor;
  const QString text = shownText();
  const bool loading = r.processing || (r.streaming && text.isEmpty());
  if (!text.isEmpty()) return Content::text;
  if (loading) return Content::loading;
  return ResolvedTemplateResponse::flag(*r.map, QStringLiteral("error")) ? Content::error : Content::empty;
}

// A processing result gets no pill even when it already has text, while one that is only streaming
// gets it with its first text.
bool TemplateResponseSection::showsPill() const {
  const ResolvedTemplateResponse r = resolved();
  return r.map && !r.processing && !shownText().isEmpty();
}

QList<TemplateResponseSection::Action> TemplateResponseSection::pillActions() const {
  const QString text = shownText();
  QList<Action> out;
  if (editing_) {
    out << Action::save << Action::cancel;
  } else {
    out << Action::edit << Action::copy;
  }
  // Judged on the text before hiding, so the toggle stays on the pill after its links or
  // screenshots are hidden and can bring them back.
  if (TemplateResultText::hasLinks(text)) out << Action::links;
  if (TemplateResultText::hasScreenshots(text)) out << Action::screenshots;
  out << Action::downloadPdf;
  return out;
}

PillAction TemplateResponseSection::pillAction(Action action) const {
  PillAction a;  // the tap is the pill's: tap(action)
  switch (action) {
    case Action::edit: a.icon = Glyph::edit; break;
    case Action::save: a.icon = Glyph::check; break;
    case Action::cancel: a.icon = Glyph::close; break;
    case Action::copy: a.icon = Glyph::copy; break;
    case Action::links:
      a.icon = Glyph::link;
      a.iconOpacity = linksHidden_ ? 0.5 : 1.0;
      break;
    case Action::screenshots:
      a.icon = Glyph::image;
      a.iconOpacity = screenshotsHidden_ ? 0.5 : 1.0;
      break;
    case Action::downloadPdf:
      a.icon = Glyph::download;
      a.isLoading = downloading_ > 0;
      break;
  }
  return a;
}

void TemplateResponseSection::tap(Action action) {
  switch (action) {
    case Action::edit: startEditing(shownText()); break;
    case Action::save: saveEditedResponse(); break;
    case Action::cancel: cancelEdit(); break;
    case Action::copy: copyText(shownText()); break;
    case Action::links:
      linksHidden_ = !linksHidden_;
      rebuild();
      break;
    case Action::screenshots:
      screenshotsHidden_ = !screenshotsHidden_;
      rebuild();
      break;
    case Action::downloadPdf:
      // Taps are ignored while an export runs; downloadResponse() has no such check, so
      // downloading_ is a count that can go above 1.
      if (downloading_ == 0) downloadPdf(shownText());
      break;
  }
}

void TemplateResponseSection::rebuild() {
  const ResolvedTemplateResponse r = resolved();
  // A new key forgets the last text, so its first streamed text counts as new. A result without a
  // key leaves both as they are.
  if (r.key && r.key != lastKey_) {
    lastKey_ = r.key;
    lastText_.clear();
  }
  const QString text = shownText();
  // Has to run before render() below, while the scroll bar still reflects the old text.
  if (r.map && r.streaming && !text.isEmpty() && text != lastText_) scheduleAutoScroll();
  if (r.map) lastText_ = text;

  const Content shown = content();
  const Theme& theme = ThemeController::current();
  noResult_->setVisible(shown == Content::noResult);
  spinnerPage_->setVisible(shown == Content::loading);
  messagePage_->setVisible(shown == Content::error || shown == Content::empty);
  rendered_->setVisible(shown == Content::text);
  editor_->setVisible(shown == Content::editor);
  for (QLabel* label : {noResult_, messageText_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, label == noResult_ ? 0.6 : 1.0));
    label->setPalette(p);
  }
  if (shown == Content::error || shown == Content::empty) {
    const bool error = shown == Content::error;
    const QColor ink = error ? Theme::faded(theme.colors.error, 0.7) : Theme::faded(theme.colors.text, 0.5);
    messageIcon_->setPixmap(glyphPixmap(error ? Glyph::errorOutline : Glyph::document, kMessageIcon, ink, devicePixelRatioF()));
    messageText_->setText(error ? QStringLiteral("Error processing template") : QStringLiteral("No content available"));
  }
  if (shown == Content::text) render(text);
  refreshPill();
}

// The rules added here come after the shared answer style, so at equal specificity they win under
// CSS ordering. In the dark theme links are white at 0.55 opacity and hr lines white at 0.15.
QString TemplateResponseSection::resultStyleSheet() const {
  const Theme& theme = ThemeController::current();
  const QColor ink = theme.isDark() ? QColor(Qt::white) : QColor(Qt::black);
  // The answer style with the result's own ink, subdued links and full table rules.
  return StreamingMarkdownBody::answerStyleSheet(theme) +
         QStringLiteral("body { color: %1; } a { color: %2; text-decoration: none; }"
                        "blockquote { color: %2; } hr { color: %3; }")
             .arg(rgba(ink), rgba(ink, 0.55), rgba(ink, 0.15));
}

// takeAt() hands each layout item to the caller, so it is deleted here. The widgets are hidden at
// once, as they remain children of rendered_, and deleted later so that one still inside its own
// event handler is not destroyed under it.
void TemplateResponseSection::clearRendered() {
  while (QLayoutItem* item = renderedLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

void TemplateResponseSection::render(const QString& text) {
  // A result streaming in: the passes run over its new lines only. Hidden
  // links are tidied across lines (blank runs, line-edge spaces): then the
  // whole text is passed.
  const QString display = linksHidden_ ? TemplateResultText::displayText(text, true, screenshotsHidden_)
                          : screenshotsHidden_ ? displayWithoutShots_.run(text)
                                               : display_.run(text);
  // Skips the work when text and screenshot toggle match the last successful render and something
  // is on show. The theme handler clears renderedFrom_ to get past this test after a change of
  // colours.
  if (display == renderedFrom_ && renderedHidden_ == screenshotsHidden_ && renderedLayout_->count() > 0) return;
  try {
    renderPieces(display);
    renderedFrom_ = display;
    renderedHidden_ = screenshotsHidden_;
  } catch (const std::exception& error) {
    log_.severe(QStringLiteral("❌ Error rendering markdown content"), QString::fromUtf8(error.what()));
    // Falls back to the text in a plain selectable label, without the hiding passes. Clearing
    // renderedFrom_ at the end makes the next rebuild try markdown again.
    clearRendered();
    auto* plain = new QLabel(text, rendered_);
    plain->setObjectName(QStringLiteral("templatePlainText"));
    plain->setWordWrap(true);
    plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
    plain->setFont(Theme::font(kPlainText));
    QPalette ink = plain->palette();
    ink.setColor(QPalette::WindowText, ThemeController::current().isDark() ? QColor(Qt::white) : QColor(Qt::black));
    plain->setPalette(ink);
    renderedLayout_->addWidget(plain);
    renderedFrom_.clear();
  }
}

// Flattens the pieces into a wanted list of bodies and thumbnails and compares it with the widgets
// on show. If the kinds and order match, only the texts are replaced; otherwise everything is
// built anew. Text A with a screenshot at 30 followed by text B gives three entries, A, 30 and B,
// so a longer B keeps the same three widgets.
void TemplateResponseSection::renderPieces(const QString& display) {
  const QList<TemplateResultText::Piece> pieces = pieces_.run(display);
  // With a single piece the body is made even when blank, and only such a body is created
  // selectable.
  const bool whole = pieces.size() == 1;
  const QString css = resultStyleSheet();
  const auto makeBody = [&](const QString& markdown, bool selectable) {
    auto* body = new StreamingMarkdownBody(rendered_);
    body->setObjectName(QStringLiteral("templateBody"));
    body->setDocumentStyle(css);
    body->setSelectable(selectable);
    body->setLinkTap([this](const QString&, const QString& target, const QString&) { handleLink(target); });
    body->setMarkdown(markdown);
    return body;
  };

  // The same run of bodies and thumbnails as before (a result streaming in):
  // only the texts change.
  QList<QWidget*> existing;
  for (int i = 0; i < renderedLayout_->count(); ++i) {
    if (QWidget* w = renderedLayout_->itemAt(i)->widget()) existing << w;
  }
  QList<std::pair<QString, std::optional<qint64>>> wanted;  // body text (empty: none), thumbnail
  for (const auto& piece : pieces) {
    const bool blank = piece.markdown.trimmed().isEmpty();
    if (!blank || whole) wanted.append({piece.markdown, std::nullopt});
    if (piece.screenshotAt) wanted.append({QString(), piece.screenshotAt});
  }
  bool same = existing.size() == wanted.size();
  for (qsizetype i = 0; same && i < wanted.size(); ++i) {
    // A thumbnail must also match in its second, because the reuse below replaces markdown only
    // and would leave an old picture.
    if (wanted[i].second) {
      auto* shot = qobject_cast<ScreenshotWidget*>(existing[i]);
      same = shot && shot->timestamp() == *wanted[i].second;
    } else {
      same = qobject_cast<StreamingMarkdownBody*>(existing[i]) != nullptr;
    }
  }
  if (same) {
    for (qsizetype i = 0; i < wanted.size(); ++i) {
      if (auto* body = qobject_cast<StreamingMarkdownBody*>(existing[i])) {
        body->setDocumentStyle(css);
        body->setMarkdown(wanted[i].first);
      }
    }
    return;
  }
  clearRendered();
  const QString fileId = provider_.file() ? provider_.file()->id : QString();
  for (const auto& [markdown, seconds] : wanted) {
    if (!seconds) {
      QWidget* body = makeBody(markdown, whole);
      renderedLayout_->addWidget(body);
      // A child created under a parent already on screen starts hidden.
      body->setVisible(true);
      continue;
    }
    QPointer<TemplateResponseSection> self(this);
    // The thumbnail says "Playing from" itself.
    auto onTap = [self](qint64 at) {
      if (self) self->seek(at, false);
    };
    auto* shot = new ScreenshotWidget(*seconds, fileId, onTap, services_.files, rendered_);
    renderedLayout_->addWidget(shot);
    shot->setVisible(true);
  }
}

void TemplateResponseSection::refreshPill() {
  if (!showsPill()) {
    pill_->setVisible(false);
    return;
  }
  FloatingActionPill::Props props;
  props.dark = ThemeController::current().isDark();
  props.embedded = false;
  for (Action a : pillActions()) {
    PillAction action = pillAction(a);
    action.onTap = [this, a] { tap(a); };
    props.actions.append(action);
  }
  pill_->setProps(props);
  pill_->setVisible(true);
  // Keeps the pill above the scroll area. Placing it comes after setProps() because a different
  // set of buttons can change its size.
  pill_->raise();
  placePill();
}

// Mobile centres the pill: a width of 400 and a pill of 200 give x = 100. Clamping at 0 keeps the
// left and top edges in view when the section is smaller than the pill; a width of 150 would
// otherwise give -25.
void TemplateResponseSection::placePill() {
  const QSize size = pill_->sizeHint();
  const int x = inputs_.desktopLayout ? width() - kPillInset - size.width() : (width() - size.width()) / 2;
  // The pill keeps its own bottom spacing below its card.
  const int y = height() - size.height() - (inputs_.desktopLayout ? kPillInset - FloatingActionPill::kBottomSpacing : 0);
  pill_->setGeometry(QRect(QPoint(qMax(0, x), qMax(0, y)), size));
}

void TemplateResponseSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePill();
}

void TemplateResponseSection::scheduleAutoScroll() {
  // Whether the reader is near the end is judged on the text they see now;
  // the new text's height reaches the scroll bar once the column is laid
  // out, so the move runs after the frame and again as the range grows.
  ScrollController* controller = inputs_.scrollController;
  // While a scroll is pending the first judgement stands, so several chunks within one frame share
  // it. Judging again could mistake text that has arrived but was not yet followed for the reader
  // having scrolled away.
  if (!autoScroll_.isActive()) {
    const int max = controller && controller->isAttached() ? controller->maxExtent() : 0;
    // The test of max comes first because a missing controller leaves max at 0 and offset() must
    // not be reached then; this relies on kAutoScrollSlack staying above zero. With max 900 and
    // offset 880, the 20 left are compared with the slack.
    followNearEnd_ = max < kAutoScrollSlack || max - controller->offset() <= kAutoScrollSlack;
    followFrom_.reset();
    if (followNearEnd_ && controller && controller->isAttached()) followFrom_ = controller->offset();
  }
  followUntilMs_ = Clock::current().now().toMSecsSinceEpoch() + kFollowWindowMs;
  if (autoScroll_.isActive()) return;
  autoScroll_ = Clock::current().singleShot(std::chrono::milliseconds(Theme::Motion::frameMs), [this] { autoScroll(); });
}

void TemplateResponseSection::autoScroll() {
  ScrollController* controller = inputs_.scrollController;
  if (!followNearEnd_ || !isVisible() || !controller || !controller->isAttached()) return;
  // Pending layout requests are delivered now so that maxExtent() below includes the new text.
  // This can fire rangeChanged and enter autoScroll() again, so the maximum is read only
  // afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const int max = controller->maxExtent();
  if (controller->offset() == max) return;
  // Once the view moves, the remembered offset no longer tells whether the reader moved, so the
  // time window alone takes over and is renewed for growth during the animation.
  followFrom_.reset();
  followUntilMs_ = Clock::current().now().toMSecsSinceEpoch() + kFollowWindowMs;
  controller->animateTo(max, kAutoScrollMs, AnimationController::Curve::easeOut);
}

void TemplateResponseSection::handleLink(const QString& target) {
  if (linksHidden_ || target.isEmpty()) return;
  if (AnswerLinks::isTimestampTarget(target)) {
    handleTimestampNavigation(target);
    return;
  }
  if (!TemplateResultText::isOpenableLink(target)) {
    log_.warning(QStringLiteral("⚠️ Link not opened (only web and mail links are): ") + target);
    return;
  }
  if (!services_.launcher.openUrl(QUrl(target.trimmed()))) log_.warning(QStringLiteral("⚠️ Could not launch URL: ") + target);
}

void TemplateResponseSection::handleTimestampNavigation(const QString& target) {
  log_.info(QStringLiteral("🕒 Handling timestamp link: ") + target);
  try {
    seek(TemplateResultText::targetSeconds(target), true);
  } catch (const std::exception& error) {
    log_.severe(QStringLiteral("❌ Error handling timestamp link"), QString::fromUtf8(error.what()));
    toast(this, QStringLiteral("Invalid timestamp format"), Glyph::errorOutline, true);
  }
}

// In audio-only mode the seek goes through a callback, so a video controller is not required;
// otherwise one must exist.
bool TemplateResponseSection::canSeek() const {
  const VideoPlayerManager* player = inputs_.playerManager;
  return player && (player->isAudioOnly() ? player->hasAudioSeekCallback() : player->videoController() != nullptr);
}

void TemplateResponseSection::seek(qint64 seconds, bool withToast) {
  // Zero and negative positions are dropped without a toast, so a link to 0 leaves playback alone.
  if (seconds <= 0) return;
  // The manager reaches the audio player too; without either there is nothing to say.
  if (!canSeek()) {
    log_.info(QStringLiteral("🕒 No player ready to seek"));
    return;
  }
  if (withToast) toast(this, QStringLiteral("Playing from ") + ContentFormatter::formatDuration(seconds), Glyph::play);
  inputs_.playerManager->seekTo(std::chrono::seconds(seconds));
}

void TemplateResponseSection::startEditing(const QString& text) {
  editing_ = true;
  editor_->setText(text);
  rebuild();
  QPointer<TemplateResponseSection> self(this);
  // Focus waits for a later turn of the event loop, after rebuild() has shown the editor. editing_
  // is tested again as the edit may have been cancelled meanwhile.
  focusEditor_ = Clock::current().singleShot(std::chrono::milliseconds(0), [self] {
    if (self && self->editing_) self->editor_->field()->setFocus();
  });
}

void TemplateResponseSection::cancelEdit() {
  editing_ = false;
  editor_->setText(QString());
  rebuild();
}

// Applies the current toggles to the text, then hands the copy to ResultCopy and shows the toast
// without waiting for it. The file id is read when the callback runs, and a provider that has gone
// gives none.
void TemplateResponseSection::copyText(const QString& text) {
  const QString processed = TemplateResultText::processedText(text, linksHidden_, screenshotsHidden_);
  QPointer<SelectedVideoProvider> provider(&provider_);
  ResultCopy copy(services_.files, [provider]() -> std::optional<QString> {
    if (!provider || !provider->file()) return std::nullopt;
    return provider->file()->id;
  });
  ResultCopy::start(std::move(copy), processed, screenshotsHidden_);
  toast(this, QStringLiteral("Response copied to clipboard"), Glyph::checkCircle);
}

// Sends the edited text to the service and, on status 200, writes it into the provider. Text, key,
// recording id and API are taken before the wait because the section may be gone or showing
// another result afterwards.
QCoro::Task<> TemplateResponseSection::saveEditedResponse() {
  QPointer<TemplateResponseSection> self(this);
  QPointer<SelectedVideoProvider> provider(&provider_);
  const QString text = editor_->text();
  const ResolvedTemplateResponse r = resolved();
  // The key the run stored the result under, not the one the parent knows it by.
  const QString key = r.key.value_or(inputs_.templateKey.value_or(QString()));
  const QString recordingId =
      !inputs_.recordingId.isEmpty() ? inputs_.recordingId : provider_.file() ? provider_.file()->id : QString();
  ApiClient& api = services_.api;
  bool saved = false;
  try {
    // The exception leads to the same failure toast as a failed request, and the editor stays open
    // with its draft.
    if (key.endsWith(QLatin1String("_streaming"))) throw std::runtime_error("the result is still being written");
    QString title = r.map ? r.map->value(QStringLiteral("promptTitle")).toString() : QString();
    if (title.isEmpty()) title = QStringLiteral("Template Response");
    const QString path = QStringLiteral("/files/actions/") + pathSegment(recordingId) +
                         QStringLiteral("/template-outputs/") + pathSegment(key);
    const QJsonObject body{{QStringLiteral("responseText"), text}, {QStringLiteral("promptTitle"), title}};
    auto putCall = api.put(path, body);
    const ApiResponse response = co_await putCall;
    if (response.statusCode == 200) {
      // The provider is updated even if the section has gone, so the holder matches the service.
      // Copying the entry and changing one field keeps the rest, such as promptTitle.
      if (r.map && provider) {
        QJsonObject updated = *r.map;
        updated.insert(QStringLiteral("responseText"), text);
        provider->replaceUserPromptResponseQuietly(key, updated);
      }
      // Set before the interface work, so an exception there is logged but not reported to the
      // user as a failed save.
      saved = true;
      // Another result may have been opened during the request; its edit is then left alone and no
      // toast appears.
      if (self && self->resolved().key == r.key) {
        self->editing_ = false;
        self->rebuild();
        toast(self, QStringLiteral("Response saved successfully"), Glyph::checkCircle);
      }
      co_return;
    }
    if (self) self->log_.warning(QStringLiteral("⚠️ Saving the edited response answered %1").arg(response.statusCode));
  } catch (const std::exception& error) {
    if (self) self->log_.severe(QStringLiteral("❌ Error saving edited response"), QString::fromUtf8(error.what()));
  }
  if (!saved && self) toast(self, QStringLiteral("Failed to save response"), Glyph::errorOutline, true);
}

// Acts only on the result the parent currently shows; an outdated key or a missing map is ignored
// without notice, and the four methods after this one share the test. Unlike the pill's copy, this
// takes the text from the inputs, not from shownText().
void TemplateResponseSection::copyResponse(const QString& key) {
  if (key != inputs_.templateKey || !inputs_.resultMap) return;
  copyText(ResolvedTemplateResponse::responseText(*inputs_.resultMap));
}

void TemplateResponseSection::editResponse(const QString& key) {
  if (key != inputs_.templateKey || !inputs_.resultMap) return;
  startEditing(ResolvedTemplateResponse::responseText(*inputs_.resultMap));
}

void TemplateResponseSection::toggleScreenshots(const QString& key) {
  if (key != inputs_.templateKey || !inputs_.resultMap) return;
  tap(Action::screenshots);
}

void TemplateResponseSection::toggleLinks(const QString& key) {
  if (key != inputs_.templateKey || !inputs_.resultMap) return;
  tap(Action::links);
}

void TemplateResponseSection::downloadResponse(const QString& key) {
  if (key != inputs_.templateKey || !inputs_.resultMap) return;
  downloadPdf(ResolvedTemplateResponse::responseText(*inputs_.resultMap));
}

QCoro::Task<> TemplateResponseSection::downloadPdf(QString text) {
  QPointer<TemplateResponseSection> self(this);
  ++downloading_;
  refreshPill();
  const Services services = services_;
  const bool linksHidden = linksHidden_;
  const bool screenshotsHidden = screenshotsHidden_;
  const std::optional<File> file = provider_.file();
  QString failure;
  bool failed = false;
  try {
    // Without a file this throws into the catch below, so the count and the pill are still put
    // right at the end.
    if (!file) throw std::runtime_error("No file selected");
    const QString title = file->name.isEmpty() ? QStringLiteral("document") : file->name;
    PdfGenerationOptions options;
    options.includeScreenshots = !screenshotsHidden;
    options.customContent = TemplateResultText::pdfText(text, linksHidden, screenshotsHidden);
    options.customTitle = title;
    DocumentDownloadService documents(services.api, services.sharer, services.pdfFolder);
    DocumentDownloadService::Progress redraw = [self](double, const QString&) {
      if (self) self->update();
    };
    auto generatePdfCall = documents.generatePdf(file->id, redraw, options);
    const QString path = co_await generatePdfCall;
    // Measured after the PDF is made, since the section may have moved, been hidden or gone by
    // then; without an anchor the file is still shared.
    std::optional<QRect> anchor;
    if (self && self->isVisible()) anchor = QRect(self->mapToGlobal(QPoint(0, 0)), self->size());
    auto shareFileCall = documents.shareFile(path, anchor, title);
    const std::optional<QString> kept = co_await shareFileCall;
    // The file is saved: that is the success. Opening it is up to the user.
    if (self && kept) {
      ToastOptions options;
      options.icon = Glyph::checkCircle;
      options.actionLabel = QStringLiteral("Show in Folder");
      UrlLauncher* launcher = &services.launcher;
      // The button may be pressed after the section is gone, so it holds the launcher and folder
      // and not self; the launcher has to outlive the toast.
      options.onActionPressed = [launcher, folder = QFileInfo(*kept).absolutePath()] {
        launcher->openUrl(QUrl::fromLocalFile(folder));
      };
      showToast(self, QStringLiteral("PDF saved to ") + *kept, options);
    }
  } catch (const std::exception& error) {
    failed = true;
    failure = QString::fromUtf8(error.what());
  }
  if (failed && self) {
    self->log_.severe(QStringLiteral("Failed to download PDF"), failure);
    toast(self, QStringLiteral("Failed to download PDF: ") + failure, Glyph::errorOutline, true);
  }
  if (self) {
    // Undoes the increment at the top on success and failure alike. With two exports running the
    // count goes from 2 to 1, and the pill keeps its loading mark until the second ends.
    --self->downloading_;
    self->refreshPill();
  }
}

}  // namespace app
