/*
 * Loads the stored sessions and shows a spinner, an error, an empty text or the rows. The state
 * lives in loading_, error_ and sessions_; the coroutines change those and then call rebuild(),
 * which discards the old widgets and lays out new ones. A row's bin starts deleteSession(), which
 * asks and passes on to deleteConfirmed(), and a failed deletion leads back to loadSessions().
 * Each coroutine holds a QPointer to the list, which may be deleted while it waits.
 */
#include "features/ask_ai/widgets/AskAIHistoryList.h"

#include "features/ask_ai/AskAIMetrics.h"
#include "features/ask_ai/widgets/AskAIHistoryRow.h"
#include "widgets/DialogBody.h"
#include "services/ApiClient.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = AskAIMetrics::AskAIPanel;

const Logger& log() {
  static const Logger logger(QStringLiteral("AskAIHistory"));
  return logger;
}

}  // namespace

AskAIHistoryList::AskAIHistoryList(ApiClient& api, OnSelect onSelect, Options options, QWidget* parent)
    : QWidget(parent),
      service_(api),
      onSelect_(std::move(onSelect)),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("askAiHistory"));
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(0, 0, 0, 0);
  rebuild();
  // The task runs at once up to its first wait and then goes on by itself, so nothing has to hold
  // it.
  loadSessions();
}

QCoro::Task<> AskAIHistoryList::loadSessions() {
  QPointer<AskAIHistoryList> self(this);
  loading_ = true;
  // An old error is dropped with the reload, or rebuild() would show it again even after the
  // sessions arrived.
  error_.reset();
  rebuild();
  try {
    auto loading = service_.getMultiFileSessions();
    QList<MultiFileSession> list = co_await loading;
    if (!self) co_return;
    sessions_ = std::move(list);
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Error loading sessions: ") + QString::fromUtf8(e.what()));
    if (!self) co_return;
    error_ = QStringLiteral("Failed to load history");
  }
  loading_ = false;
  rebuild();
}

QCoro::Task<> AskAIHistoryList::deleteSession(QString id) {
  QPointer<AskAIHistoryList> self(this);
  auto* text = DialogBody::line(options_.confirmText, QStringLiteral("deleteSessionText"));
  auto* cancel = new DesktopModalCancelButton;
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteSessionConfirmButton"));
  confirm->setDestructive(true);
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  auto asking = DesktopModal::show(this, QStringLiteral("Delete Session"), text, {cancel, confirm}, options);
  const QVariant answer = co_await asking;
  // Only a result that converts to true, such as the one the Delete button pops, goes on; an
  // invalid QVariant converts to false.
  if (!self || !answer.toBool()) co_return;
  auto deleteConfirmedCall = deleteConfirmed(id);
  co_await deleteConfirmedCall;
}

QCoro::Task<> AskAIHistoryList::deleteConfirmed(QString id) {
  QPointer<AskAIHistoryList> self(this);
  // The row goes before the service answers. Nothing is put back by hand on failure: the reload at
  // the end fetches the list again.
  sessions_.removeIf([&id](const MultiFileSession& s) { return s.id == id; });
  rebuild();
  auto deleting = service_.deleteMultiFileSession(id);
  const bool deleted = co_await deleting;
  if (!self) co_return;
  if (deleted) {
    if (options_.toastOnDeleted) showToast(this, QStringLiteral("Session deleted"), {});
    co_return;
  }
  ToastOptions toast;
  toast.isError = true;
  showToast(this, QStringLiteral("Failed to delete session"), toast);
  auto loadSessionsCall = loadSessions();
  co_await loadSessionsCall;
}

void AskAIHistoryList::choose(const MultiFileSession& session) {
  if (onSelect_) onSelect_(session);
}

void AskAIHistoryList::rebuild() {
  // takeAt() hands over the layout item but does not delete its widget, so both are disposed of
  // here; a stretch has no widget.
  while (QLayoutItem* item = body_->takeAt(0)) {
    if (QWidget* gone = item->widget()) {
      gone->hide();  // not drawn again while it waits to be deleted
      // Not deleted directly, since Retry leads here from its own clicked signal and is one of the
      // widgets removed.
      gone->deleteLater();
    }
    delete item;
  }
  const Theme& theme = ThemeController::current();
  auto centred = [this](QWidget* w) { body_->addWidget(w, 0, Qt::AlignHCenter); };
  // The order of the tests matters: loading hides an old error, and an error hides the rows or the
  // empty text.
  if (loading_) {
    body_->addStretch();
    centred(new ProgressRing(Metrics::processingRing, 2, this));
    body_->addStretch();
    return;
  }
  if (error_) {
    body_->addStretch();
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphPixmap(Glyph::warning, 32, Metrics::errorColor(theme)));
    centred(icon);
    auto* text = new QLabel(*error_, this);
    text->setObjectName(QStringLiteral("askAiHistoryError"));
    centred(text);
    auto* retry = new QPushButton(QStringLiteral("Retry"), this);
    retry->setObjectName(QStringLiteral("askAiHistoryRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { loadSessions(); });
    centred(retry);
    body_->addStretch();
    return;
  }
  if (sessions_.isEmpty()) {
    body_->addStretch();
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphPixmap(Glyph::clock, 32, theme.colors.text));
    centred(icon);
    auto* title = new QLabel(QStringLiteral("No history available yet"), this);
    title->setObjectName(QStringLiteral("askAiHistoryEmpty"));
    centred(title);
    centred(new QLabel(QStringLiteral("Your recent sessions will appear here"), this));
    body_->addStretch();
    return;
  }
  // Read once, so that all rows measure their age from the same moment.
  const QDateTime now = Clock::current().now();
  for (const MultiFileSession& s : sessions_) {
    const QString id = s.id;
    AskAIHistoryRow::Args args;
    args.session = s;
    args.now = now;
    args.titleWidth = options_.titleWidth;
    args.chevron = options_.chevron;
    // Both callbacks hold copies, because sessions_ can be replaced or lose the entry while the
    // row still exists.
    args.onChoose = [this, s] { choose(s); };
    args.onDelete = [this, id] { deleteSession(id); };
    body_->addWidget(new AskAIHistoryRow(std::move(args), this));
  }
  body_->addStretch();
}

}  // namespace app
