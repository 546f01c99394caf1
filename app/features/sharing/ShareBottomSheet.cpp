/*
 * Runs the share sheet's actions as coroutines and plain handlers that change a few state fields,
 * from which render() then rewrites the link line, the Copy button and the rows. The first show
 * event starts the link request; taps start the rest. The sheet can be destroyed during a wait, so
 * a coroutine that uses the sheet afterwards takes its own copy of the alive_ pointer first and
 * tests it before touching a member. Outcomes are told by toasts, and by flags that fall back
 * after kFlagMs.
 */
#include "features/sharing/ShareBottomSheet.h"

#include "utils/SaveTarget.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/sharing/LinkShareDialog.h"
#include "features/sharing/MediaDownload.h"
#include "features/sharing/ShareActionRow.h"
#include "features/transcript/ContentFormatter.h"
#include "services/FileSystemService.h"
#include "services/UrlLauncher.h"
#include "theme.h"
#include "utils/Logger.h"
#include "utils/SaveTarget.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace app {

namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ShareBottomSheet"));
  return instance;
}

const QString kNoLink = QStringLiteral("Share link not available");
// Adds up to 40, the same as kLabelLeft in ShareActionRow.cpp; change the two together or the
// hairlines no longer line up with the labels.
constexpr int kRowIndent = 12 + 16 + 12;  // the hairlines start past the icon

void errorToast(QWidget* context, const QString& message) {
  ToastOptions toast;
  toast.isError = true;
  showToast(context, message, toast);
}

void toast(QWidget* context, const QString& message, Glyph icon) {
  ToastOptions options;
  options.icon = icon;
  showToast(context, message, options);
}

// The holder only supplies the left margin. The inner line carries the object name by which
// render() finds it to colour it, so the name must stay the same in both places.
QWidget* hairline(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(kRowIndent, 0, 0, 0);
  auto* line = new QWidget(holder);
  line->setFixedHeight(1);
  line->setObjectName(QStringLiteral("shareHairline"));
  layout->addWidget(line);
  return holder;
}

}  // namespace

// For the name "Standup" and a URL ending in "/rec.mp4?x=1", path() leaves out the query, the last
// segment is "rec.mp4", and ".mp4" is handed on as the extension. A name that already holds a dot
// gets none added, and neither does one whose URL segment has no dot.
QString ShareBottomSheet::suggestedFileName(const QString& name, const QUrl& mediaUrl) {
  // The recording's name is the server's: only ever a bare name.
  if (name.contains(QLatin1Char('.'))) return SaveTarget::bareName(name);
  const QString segment = mediaUrl.path().section(QLatin1Char('/'), -1);
  const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return SaveTarget::bareName(name, QString());
  return SaveTarget::bareName(name, QLatin1Char('.') + segment.mid(dot + 1));
}

ShareBottomSheet::ShareBottomSheet(QString fileId, std::function<void()> onClose, const SelectedVideoProvider& provider,
                                   Services services, QWidget* parent)
    : QWidget(parent), fileId_(std::move(fileId)), onClose_(std::move(onClose)), provider_(provider),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("shareBottomSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 16);
  layout->setSpacing(0);

  auto* linkRow = new QWidget(this);
  auto* linkLayout = new QHBoxLayout(linkRow);
  linkLayout->setContentsMargins(12, 8, 4, 8);
  link_ = new QLabel(linkRow);
  link_->setObjectName(QStringLiteral("shareLinkText"));
  link_->setFont(Theme::font(14));
  link_->setMinimumWidth(0);
  // With the Ignored policy the length of the link has no say in the layout: the label takes the
  // width left beside the Copy button, and render() cuts the text to fit.
  link_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  copy_ = new QPushButton(QStringLiteral("Copy"), linkRow);
  copy_->setObjectName(QStringLiteral("shareCopyLink"));
  copy_->setFlat(true);
  copy_->setCursor(Qt::PointingHandCursor);
  copy_->setFont(Theme::font(14, QFont::DemiBold));
  linkLayout->addWidget(link_, 1);
  linkLayout->addWidget(copy_);
  layout->addWidget(linkRow);
  layout->addSpacing(24);
  connect(copy_, &QPushButton::clicked, this, [this] { copyLink(); });
  // The link and the hairlines take their colours from the theme: a switch while open recolours them.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { render(); });

  // The handlers that are coroutines return a task which these callbacks drop. QCoro starts a task
  // at once and lets it run on without its handle, so nothing has to keep it.
  shareRow_ = new ShareActionRow(Glyph::share, QStringLiteral("Share"), [this] { shareGeneratedLink(); }, this);
  downloadRow_ = new ShareActionRow(Glyph::download, QStringLiteral("Download"), [this] { downloadFile(); }, this);
  transcriptRow_ = new ShareActionRow(Glyph::copy, QStringLiteral("Copy Transcript"), [this] { copyTranscript(); }, this);
  chaptersRow_ = new ShareActionRow(Glyph::document, QStringLiteral("Copy Chapters"), [this] { copyChapters(); }, this);
  const QList<ShareActionRow*> rows{shareRow_, downloadRow_, transcriptRow_, chaptersRow_};
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // A line goes before each row but the first: three lines for four rows.
    if (i > 0) layout->addWidget(hairline(this));
    layout->addWidget(rows[i]);
  }
  render();
}

// The bool is shared with the waiting coroutines, so it can still be read after the sheet is gone.
ShareBottomSheet::~ShareBottomSheet() { *alive_ = false; }

DialogRoute* ShareBottomSheet::open(QWidget* context, const QString& fileId, const SelectedVideoProvider& provider,
                                    Services services) {
  // The sheet needs its close callback before the route exists. Both callbacks therefore share
  // this box, which is filled once push() returns; the QPointer in it turns null when the route is
  // deleted, and closing then does nothing.
  auto route = std::make_shared<QPointer<DialogRoute>>();
  auto* sheet = new ShareBottomSheet(fileId, [route] {
    if (*route) (*route)->close();
  }, provider, std::move(services));
  *route = StretchyBottomSheet::push(context, sheet, QStringLiteral("Share"), [route] {
    if (*route) (*route)->close();
  });
  return *route;
}

void ShareBottomSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding and showing the same sheet again must not ask for a second link.
  if (started_) return;
  started_ = true;
  generateShareLink();
}

// The link is cut to the width it has now.
void ShareBottomSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  render();
}

QCoro::Task<> ShareBottomSheet::generateShareLink() {
  // Copied before the wait: afterwards alive_ itself may be gone along with the sheet.
  const std::shared_ptr<bool> alive = alive_;
  generatingLink_ = true;
  render();
  std::optional<QString> link;
  bool failed = false;
  try {
    // Lives in the coroutine's frame, so it stays valid while the request is under way.
    FileSystemService service(&services_.api);
    auto shareFileCall = service.shareFile(fileId_);
    link = co_await shareFileCall;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("❌ Failed to generate share link"), QString::fromUtf8(e.what()));
    failed = true;
  }
  if (!*alive) co_return;
  generatingLink_ = false;
  shareLink_ = link;
  render();
  if (failed) errorToast(this, QStringLiteral("Failed to generate share link"));
}

void ShareBottomSheet::raise(Flag& flag) {
  flag.on = true;
  render();
  // A running timer is left alone: taps at 0 and 1500 ms still drop the flag at 2000 ms.
  if (flag.reset.isActive()) return;
  // The callback runs after this call has returned, so it keeps the address of the flag. That
  // works because the flags passed in are members of the sheet; a local Flag would dangle.
  Flag* target = &flag;
  flag.reset = Clock::current().singleShot(std::chrono::milliseconds(kFlagMs), [this, target] {
    target->on = false;
    render();
  });
}

void ShareBottomSheet::copyLink() {
  // While the link is still being made a tap is dropped without a message; the error toast is only
  // for a request that ended with no link.
  if (generatingLink_) return;
  if (!shareLink_) {
    errorToast(this, kNoLink);
    return;
  }
  ClipboardUtils::copyToClipboard(*shareLink_);
  HapticFeedback::mediumImpact();
  raise(linkCopied_);
  toast(this, QStringLiteral("Link copied"), Glyph::checkCircle);
}

QCoro::Task<> ShareBottomSheet::shareGeneratedLink() {
  if (generatingLink_) co_return;
  if (!shareLink_) {
    errorToast(this, kNoLink);
    co_return;
  }
  // A copy of its own, so the text does not depend on the sheet while the share dialog is open. No
  // member is used after either wait, which is why this coroutine takes no alive pointer.
  const QString link = *shareLink_;
  if (services_.shareLink) {
    auto shareLinkCall = services_.shareLink(this, link, kSubject);
    co_await shareLinkCall;
  } else {
    auto showCall = LinkShareDialog::show(this, link, kSubject, services_.launcher);
    co_await showCall;
  }
}

// Only asks the download to stop. downloadFile() is still waiting on run(), and it shows the toast
// and resets the state when that returns. A second tap does nothing, nor does one while the save
// dialog is open, when download_ is still null.
void ShareBottomSheet::cancelDownload() {
  if (!download_ || download_->isCancelled()) return;
  download_->cancel();
  HapticFeedback::lightImpact();
}

// Returns the row to idle. With progress_ at 0 the next download starts with a turning spinner
// rather than an old arc.
void ShareBottomSheet::clearDownload() {
  downloading_ = false;
  progress_ = 0;
  download_ = nullptr;
  render();
}

// The row has two uses: a tap starts a download, and a tap while one is under way cancels it.
QCoro::Task<> ShareBottomSheet::downloadFile() {
  if (downloading_) {
    cancelDownload();
    co_return;
  }
  const std::shared_ptr<bool> alive = alive_;
  // A reference into the provider, read only up to the suggested name. The URL and size are copied
  // out before the save dialog opens, as the provider's file could change while it is up.
  const std::optional<File>& file = provider_.file();
  if (!file || file->url.isEmpty()) {
    errorToast(this, QStringLiteral("File URL not available"));
    clearDownload();
    co_return;
  }
  const QUrl url(file->url);
  // A size of 0 or less counts as unknown and is passed on as -1.
  const qint64 knownSize = file->size > 0 ? qint64(file->size) : -1;
  // Set before the dialog opens, so another tap meanwhile takes the cancel branch instead of
  // opening a second dialog.
  downloading_ = true;
  progress_ = 0;
  render();
  // In the user's Downloads folder, never the program's working folder.
  const QString suggested = QDir(SaveTarget::folder(QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation))
                                .filePath(suggestedFileName(file->name, url));
  const QString title = QStringLiteral("Save Recording");
  const QString path = services_.askSavePath ? services_.askSavePath(this, title, suggested)
                                             : QFileDialog::getSaveFileName(this, title, suggested);
  // The file dialog runs its own event loop, in which the sheet may be destroyed, so the test is
  // needed even though nothing was awaited yet.
  if (!*alive) co_return;
  if (path.isEmpty()) {
    clearDownload();
    co_return;
  }
  // The download outlives the sheet: closing the sheet lets it run to its end.
  auto* download = new MediaDownload(url, path, knownSize);
  download_ = download;
  QPointer<MediaDownload> handle(download);
  connect(download, &MediaDownload::progress, this, [this, handle](qint64 received, qint64 total) {
    if (!handle || handle->isCancelled()) return;
    // 1 MB of 4 MB gives 0.25. Without a known total the value stays 0, which avoids a division by
    // zero and keeps the spinner turning.
    progress_ = total <= 0 ? 0 : qBound<qreal>(0, qreal(received) / qreal(total), 1);
    render();
  });
  auto runCall = download->run();
  const MediaDownload::Result result = co_await runCall;
  // Comes before the alive test so that the download is freed even when the sheet has gone. The
  // delete is deferred because the coroutine may have been resumed from the download's own code.
  download->deleteLater();
  if (!*alive) co_return;
  switch (result.outcome) {
    case MediaDownload::Outcome::saved:
      HapticFeedback::mediumImpact();
      toast(this, QStringLiteral("File saved successfully"), Glyph::download);
      break;
    case MediaDownload::Outcome::cancelled:
      toast(this, QStringLiteral("Download cancelled"), Glyph::cancelOutline);
      break;
    case MediaDownload::Outcome::failed:
      errorToast(this, QStringLiteral("Download failed: ") + result.error);
      break;
  }
  clearDownload();
}

QCoro::Task<> ShareBottomSheet::copyTranscript() {
  const std::shared_ptr<bool> alive = alive_;
  auto copyTranscriptCall = ContentFormatter::copyTranscript(this, provider_);
  co_await copyTranscriptCall;
  // Raised only after the wait, so the two seconds of green icon count from the end of the copy,
  // not from the tap.
  if (*alive) raise(transcriptCopied_);
}

QCoro::Task<> ShareBottomSheet::copyChapters() {
  const std::shared_ptr<bool> alive = alive_;
  auto copyChaptersCall = ContentFormatter::copyChapters(this, provider_);
  co_await copyChaptersCall;
  if (*alive) raise(chaptersCopied_);
}

// The label's own text may be cut with an ellipsis, so the full text is read from the property
// that render() stores.
QString ShareBottomSheet::linkText() const { return link_->property("fullText").toString(); }

// Sets everything from the state fields and keeps nothing of its own, so it can be called after
// any change and as often as needed. It uses the label, button and rows without null tests, so the
// constructor must have created them first.
void ShareBottomSheet::render() {
  const Theme& theme = ThemeController::current();
  QString text;
  QColor colour = theme.colors.modalBodyText;
  if (generatingLink_) {
    text = QStringLiteral("Generating link...");
    colour.setAlphaF(0.5);
  } else if (shareLink_) {
    text = *shareLink_;
  } else {
    text = QStringLiteral("Failed to generate");
  }
  // Cuts to at least 40 pixels, even when the label is narrower than that or has no width yet.
  link_->setText(link_->fontMetrics().elidedText(text, Qt::ElideRight, qMax(40, link_->width())));
  link_->setToolTip(text);
  link_->setProperty("fullText", text);
  QPalette p = link_->palette();
  p.setColor(QPalette::WindowText, colour);
  link_->setPalette(p);

  copy_->setText(linkCopied_.on ? QStringLiteral("Copied") : QStringLiteral("Copy"));
  copy_->setEnabled(!generatingLink_);
  const QString copyColour = linkCopied_.on ? QStringLiteral("#34C759") : QStringLiteral("#007AFF");
  copy_->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}"
                                      "QPushButton:disabled{color:rgba(0,122,255,0.4);}")
                           .arg(copyColour));

  shareRow_->setMark(generatingLink_ ? ShareActionRow::Mark::spinner : ShareActionRow::Mark::icon);
  shareRow_->setInert(generatingLink_);
  // Unlike the Share row, this one is not made inert while busy, because the tap that cancels has
  // to get through.
  downloadRow_->setMark(downloading_ ? ShareActionRow::Mark::spinner : ShareActionRow::Mark::icon);
  downloadRow_->setProgress(progress_);
  transcriptRow_->setMark(transcriptCopied_.on ? ShareActionRow::Mark::success : ShareActionRow::Mark::icon);
  chaptersRow_->setMark(chaptersCopied_.on ? ShareActionRow::Mark::success : ShareActionRow::Mark::icon);
  for (QWidget* line : findChildren<QWidget*>(QStringLiteral("shareHairline"))) {
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, theme.colors.modalHairline);
    line->setPalette(lp);
    // A plain QWidget does not paint its palette's Window colour unless this is on; without it the
    // lines would not show.
    line->setAutoFillBackground(true);
  }
}

}  // namespace app
