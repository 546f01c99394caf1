/*
 * Stacks a title row over an optional prompt box and turns mouse input on the remaining ground
 * into taps and drags. setProps() drives the display: it shows or hides the row, passes the title
 * on and rebuilds the prompt when the file changes. A rename goes from the title field through
 * rename() to the file service, and a successful one is then reported to the owner and, in the
 * desktop layout, to the library. Callbacks are read from props_ at the time of the event.
 */
#include "features/detail/MediaMeta.h"

#include "features/detail/EditableTitle.h"
#include "features/library/LibraryProvider.h"
#include "services/FileSystemService.h"
#include "utils/Logger.h"
#include "widgets/IconButton.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>


namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MediaMeta"));
  return instance;
}

constexpr int kTitleSize = 20;
constexpr int kPadding = 16;

}  // namespace

MediaMeta::MediaMeta(FileSystemService& files, LibraryProvider* library,
                     DocumentGenerationInputSlot::Factory promptInput, QWidget* parent)
    : QWidget(parent), files_(files), library_(library), promptInput_(std::move(promptInput)) {
  setObjectName(QStringLiteral("mediaMeta"));
  titleRow_ = new QWidget(this);
  title_ = new EditableTitle(EditableTitle::Rule::header, titleRow_);
  title_->setTextFont(Theme::systemTextFont(kTitleSize, QFont::DemiBold));
  title_->setAlignment(Qt::AlignLeft);
  title_->setCommit([this](QString text) { return rename(std::move(text)); });
  share_ = new IconButton(Glyph::share, QStringLiteral("Share"), [this] {
    if (props_.onShare) props_.onShare(this);
  }, titleRow_);
  share_->setObjectName(QStringLiteral("headerShareButton"));
  auto* row = new QHBoxLayout(titleRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(title_, 1);
  row->addWidget(share_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding / 2, kPadding, kPadding / 2);
  column->setSpacing(8);
  column->addWidget(titleRow_);
}

void MediaMeta::setProps(Props props) {
  props_ = std::move(props);
  titleRow_->setVisible(!props_.desktopLayout);
  title_->setTitle(props_.title);
  // An existing prompt is kept while the file stays the same, so other property changes do not
  // wipe its state. If none could be made, each call tries again.
  if (!prompt_ || promptFileId_ != props_.fileId) buildPrompt();
  // With nothing to show (the desktop layout before the prompt input lands) it takes no room.
  if (parentWidget()) setVisible(!props_.desktopLayout || prompt_);
}

// isHidden() reports the row's own flag; isVisible() would also be false while a parent is not
// shown.
bool MediaMeta::showsTitleRow() const { return !titleRow_->isHidden(); }

void MediaMeta::buildPrompt() {
  // Deleting the widget also takes it out of the layout. The pointer is assigned again below, to
  // null if the factory makes nothing.
  delete prompt_;
  promptFileId_ = props_.fileId;
  DocumentGenerationInputSlot::Args args;
  args.fileId = props_.fileId;
  args.onRunStarted = [this](const QString& id, const QString& title) {
    if (props_.onTemplateRunStarted) props_.onTemplateRunStarted(id, title);
  };
  args.onRunUpdated = [this](const QString& key, const QJsonObject& result) {
    if (props_.onTemplateRunUpdated) props_.onTemplateRunUpdated(key, result);
  };
  // Every focus change the input reports is passed on as false.
  args.onFocusChanged = [this](bool) {
    if (props_.onPromptFocusChanged) props_.onPromptFocusChanged(false);
  };
  prompt_ = promptInput_ ? promptInput_(args, this) : nullptr;
  if (prompt_) {
    prompt_->setObjectName(QStringLiteral("documentGenerationInput"));
    static_cast<QVBoxLayout*>(layout())->addWidget(prompt_);
    prompt_->show();
  }
}

QCoro::Task<std::optional<QString>> MediaMeta::rename(QString text) {
  if (text.trimmed().isEmpty()) co_return std::nullopt;
  QPointer<MediaMeta> alive(this);
  // Copied before the await, because props_ may belong to another file by the time the answer
  // comes.
  const QString fileId = props_.fileId;
  auto request = files_.updateFile(fileId, text);
  const std::optional<QString> stored = co_await request;
  // The stored name is still returned when the header is gone; only the notifications that need
  // its members are skipped.
  if (!alive || !stored) co_return stored;
  if (props_.onTitleChanged) props_.onTitleChanged(*stored);
  // library_ is a guarded pointer, so a library destroyed during the request reads as null here.
  if (props_.desktopLayout && library_) {
    library_->updateFile(fileId, *stored);
    logger().info(QStringLiteral("📱 Updated file list for desktop layout: ") + *stored);
  }
  co_return stored;
}

void MediaMeta::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to the base class, which ignores the press and lets the parent have it. A
  // left press stays accepted, so the moves and the release come here too.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  drag_.press(event->position());
}

void MediaMeta::mouseMoveEvent(QMouseEvent* event) {
  const std::optional<qreal> dy = drag_.move(event->position());
  if (dy && props_.onDragUpdate) props_.onDragUpdate(*dy);
}

void MediaMeta::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // The tracker decides which one the gesture was, so a release reports a drag end or a tap, not
  // both.
  const auto ended = drag_.release();
  if (ended == VerticalDragTracker::Ended::drag && props_.onDragEnd) props_.onDragEnd();
  if (ended == VerticalDragTracker::Ended::tap && props_.onTap) props_.onTap();
}

void MediaMeta::cancelDrag() {
  // With no gesture under way nothing is reported, so a stray cancel does not count as a tap.
  if (drag_.cancel() != VerticalDragTracker::Ended::none && props_.onTap) props_.onTap();
}

}  // namespace app
