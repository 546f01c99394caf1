/*
 * Covers its parent with a dimmed barrier and a centred card that describes the current outage.
 * The service's status and the theme both feed refresh, which rewrites the texts and colours and
 * lays the card out again. The retry button starts a new check, and the status changes from it
 * come back through the same refresh.
 */
#include "features/shell/NetworkStatusModal.h"

#include "features/shell/ShellMetrics.h"
#include "services/NetworkStatusService.h"
#include "theme.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace app {

namespace {

using Metrics = ShellMetrics::NetworkStatus;

}  // namespace

// The service is held by reference and must outlive the overlay.
NetworkStatusModal::NetworkStatusModal(NetworkStatusService& network, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), network_(network), onRetry_(std::move(onRetry)) {
  setObjectName(QStringLiteral("networkStatusModal"));
  card_ = new QWidget(this);
  card_->setObjectName(QStringLiteral("networkStatusCard"));
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  layout->setSpacing(Metrics::gap);
  title_ = new QLabel(card_);
  title_->setObjectName(QStringLiteral("networkStatusTitle"));
  message_ = new QLabel(card_);
  message_->setObjectName(QStringLiteral("networkStatusMessage"));
  for (QLabel* l : {title_, message_}) {
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    layout->addWidget(l);
  }
  retry_ = new DesktopModalActionButton(QStringLiteral("Retry"), [this] { retry(); }, card_);
  retry_->setObjectName(QStringLiteral("networkStatusRetryButton"));
  retry_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  layout->addWidget(retry_);
  connect(&network_, &NetworkStatusService::changed, this, &NetworkStatusModal::refresh);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &NetworkStatusModal::refresh);
  refresh();
}

// Any status other than offline gets the outage wording. message() makes the same test, so the
// title and the text agree.
QString NetworkStatusModal::title() const {
  return network_.status() == NetworkStatus::offline ? QStringLiteral("No Internet Connection")
                                                     : QStringLiteral("Service Unavailable");
}

QString NetworkStatusModal::message() const {
  return network_.status() == NetworkStatus::offline
             ? QStringLiteral("Vantrel couldn't connect to the internet. Check your connection and try again.")
             : QStringLiteral("Vantrel couldn't connect to our servers. Our team is working to restore service.");
}

bool NetworkStatusModal::isRetryBusy() const { return retry_->isLoading(); }

void NetworkStatusModal::refresh() {
  const Theme& theme = ThemeController::current();
  title_->setText(title());
  message_->setText(message());
  title_->setFont(theme.text.titleLarge.font());
  message_->setFont(theme.text.bodyMedium.font());
  // One palette serves both labels: setPalette takes a copy, so changing the text colour
  // afterwards leaves the title as it was.
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme.colors.modalTitle);
  title_->setPalette(p);
  p.setColor(QPalette::WindowText, theme.colors.modalBodyText);
  message_->setPalette(p);
  retry_->setLoading(network_.status() == NetworkStatus::checking);
  // New texts or fonts can change the card's height while the overlay keeps its size, so the
  // layout is redone by hand. Passing null works because the handler never reads its event.
  resizeEvent(nullptr);
  update();
}

void NetworkStatusModal::retry() {
  QPointer<NetworkStatusModal> self(this);
  // The pointer is a parameter and not a capture: a coroutine keeps its parameters in its frame,
  // whereas captures would vanish with this temporary lambda at the end of the statement.
  [](QPointer<NetworkStatusModal> self) -> QCoro::Task<> {
    auto check = self->network_.checkStatus();
    co_await check;
    // The overlay may have been destroyed during the check. The callback runs whatever the check
    // found.
    if (self && self->onRetry_) self->onRetry_();
  }(self);
}

QRect NetworkStatusModal::cardRect() const { return card_->geometry(); }

void NetworkStatusModal::resizeEvent(QResizeEvent*) {
  const int width = qMin(Metrics::cardMaxWidth, qMax(0, this->width() - 2 * Metrics::sideMargin));
  // Set before the height is asked for, so the layout measures the button at its final width.
  retry_->setFixedWidth(qMax(0, width - 2 * Metrics::padding));  // the pill spans the card
  // A layout without height-for-width support answers -1, and the size hint then gives the height.
  const int height = card_->layout()->heightForWidth(width) > 0 ? card_->layout()->heightForWidth(width)
                                                                 : card_->sizeHint().height();
  card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

// Accepting the press keeps it from propagating to the parent widget.
void NetworkStatusModal::mousePressEvent(QMouseEvent* event) { event->accept(); }

void NetworkStatusModal::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter painter(this);
  QColor barrier = theme.colors.modalBarrier;
  barrier.setAlphaF(Metrics::barrierOpacity);
  painter.fillRect(rect(), barrier);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The card's background is painted here, at the card widget's position; the card then draws its
  // labels and button on top.
  path.addRoundedRect(QRectF(card_->geometry()), Theme::Modal::radius, Theme::Modal::radius);
  painter.fillPath(path, theme.colors.modalBackground);
}

}  // namespace app
