#include "features/ask_ai/DesktopAskAIHistoryModal.h"

#include "services/ApiClient.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "features/library/widgets/DialogBody.h"
#include "widgets/DialogRoute.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {
namespace {

using Metrics = Theme::AskAIPanel;

const Logger& log() {
  static const Logger logger(QStringLiteral("DesktopAskAIPanel"));
  return logger;
}

// A row that hands its session over on a click anywhere but its delete button.
class HistoryRow : public QWidget {
 public:
  HistoryRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

DesktopAskAIHistoryModal::DesktopAskAIHistoryModal(ApiClient* api, OnSelect onSelect, QWidget* parent)
    : QWidget(parent),
      service_(api ? MultiFileSessionService(*api) : MultiFileSessionService()),
      onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("askAiHistory"));
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(0, 0, 0, 0);
  setMinimumHeight(Metrics::historyHeight - 120);
  rebuild();
  loadSessions();
}

DialogRoute* DesktopAskAIHistoryModal::show(QWidget* context, ApiClient* api, OnSelect onSelect) {
  auto* body = new DesktopAskAIHistoryModal(api, std::move(onSelect));
  auto* modal = new DesktopModal(QStringLiteral("Recent Sessions"), body, {});
  modal->setCardWidth(Metrics::historyWidth);
  modal->setMaxHeight(Metrics::historyHeight);
  return DialogRoute::push(context, modal, DialogRoute::Options{DesktopModal::barrierColor(), true});
}

DesktopAskAIHistoryModal* DesktopAskAIHistoryModal::of(DialogRoute* route) {
  return route ? route->findChild<DesktopAskAIHistoryModal*>() : nullptr;
}

QString DesktopAskAIHistoryModal::subtitle(const MultiFileSession& session, const QDateTime& now) {
  const qsizetype n = session.fileIds.size();
  return QStringLiteral("%1 %2 \u2022 %3").arg(n).arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                                     session.timeAgo(now));
}

QCoro::Task<> DesktopAskAIHistoryModal::loadSessions() {
  QPointer<DesktopAskAIHistoryModal> self(this);
  loading_ = true;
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

QCoro::Task<> DesktopAskAIHistoryModal::deleteSession(QString id) {
  QPointer<DesktopAskAIHistoryModal> self(this);
  auto* text = DialogBody::line(QStringLiteral("Delete this chat session? This cannot be undone."),
                                QStringLiteral("deleteSessionText"));
  auto* cancel = new DesktopModalCancelButton;
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteSessionConfirmButton"));
  confirm->setDestructive(true);
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  auto asking = DesktopModal::show(this, QStringLiteral("Delete Session"), text, {cancel, confirm}, options);
  const QVariant answer = co_await asking;
  if (!self || !answer.toBool()) co_return;
  co_await deleteConfirmed(id);
}

QCoro::Task<> DesktopAskAIHistoryModal::deleteConfirmed(QString id) {
  QPointer<DesktopAskAIHistoryModal> self(this);
  sessions_.removeIf([&id](const MultiFileSession& s) { return s.id == id; });
  rebuild();
  auto deleting = service_.deleteMultiFileSession(id);
  const bool deleted = co_await deleting;
  if (deleted || !self) co_return;
  ToastOptions toast;
  toast.isError = true;
  showToast(this, QStringLiteral("Failed to delete session"), toast);
  co_await loadSessions();
}

void DesktopAskAIHistoryModal::choose(const MultiFileSession& session) {
  const OnSelect onSelect = onSelect_;
  const MultiFileSession chosen = session;
  DialogRoute::pop(this);
  if (onSelect) onSelect(chosen);
}

void DesktopAskAIHistoryModal::rebuild() {
  while (QLayoutItem* item = body_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const Theme& theme = ThemeController::current();
  auto centred = [this](QWidget* w) { body_->addWidget(w, 0, Qt::AlignHCenter); };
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
  for (const MultiFileSession& s : sessions_) body_->addWidget(buildRow(s));
  body_->addStretch();
}

QWidget* DesktopAskAIHistoryModal::buildRow(const MultiFileSession& session) {
  auto* row = new HistoryRow([this, session] { choose(session); }, this);
  row->setObjectName(QStringLiteral("askAiHistoryRow"));
  auto* line = new QHBoxLayout(row);
  auto* texts = new QVBoxLayout();
  auto* title = new QLabel(row);
  title->setObjectName(QStringLiteral("askAiHistoryTitle"));
  title->setText(title->fontMetrics().elidedText(session.title(), Qt::ElideRight, Metrics::historyWidth - 120));
  title->setToolTip(session.title());
  auto* sub = new QLabel(subtitle(session, Clock::current().now()), row);
  sub->setObjectName(QStringLiteral("askAiHistorySubtitle"));
  texts->addWidget(title);
  texts->addWidget(sub);
  line->addLayout(texts, 1);
  const QString id = session.id;
  auto* bin = new IconButton(Glyph::trash, QStringLiteral("Delete"), [this, id] { deleteSession(id); }, row);
  bin->setObjectName(QStringLiteral("askAiHistoryDelete"));
  line->addWidget(bin);
  return row;
}

}  // namespace app
