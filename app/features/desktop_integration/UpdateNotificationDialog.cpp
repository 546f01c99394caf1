/*
 * Builds the update prompt, keeps its card placed in the window, and carries out the user's
 * choice. show() creates the widget, hands it to DialogRoute and waits until the route closes.
 * "Later" and a press beside the card pop that route, while "Update" runs handleUpdatePressed,
 * which either starts an in-app check or opens a web page. info_.belowMinimum decides which
 * controls exist and whether the barrier closes the prompt. The card is in no layout of the
 * dialog, so placeCard must run whenever the window size or the card's content changes.
 */
#include "features/desktop_integration/UpdateNotificationDialog.h"

#include "features/desktop_integration/ManualUpdateCheck.h"
#include "services/models/MeetingEvent.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/RoundedPanel.h"
#include "widgets/ShowToast.h"
#include "widgets/SoftShadow.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("UpdateNotificationDialog"));
  return log;
}

constexpr int kIconTile = 32;
constexpr int kIconGlyph = 18;
constexpr int kPadding = 14;

// The card itself: rounded, a thin edge, light and dark grounds.
class UpdateCard : public QWidget {
 public:
  explicit UpdateCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("updatePromptCard")); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    RoundedPanel::paint(p, rect(), RoundedPanel::card(Theme::Modal::radius), ThemeController::current().colors);
  }
  // Qt passes an ignored press on to the parent widget. Without accept(), a click on the card's
  // text would reach the dialog's mousePressEvent and close the prompt.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }  // not the barrier
};

void errorNotice(QWidget* context, const QString& text) { showToast(context, text, {.isError = true}); }

}  // namespace

UpdateNotificationDialog::UpdateNotificationDialog(UpdateInfo info, Actions actions, QWidget* parent)
    : QWidget(parent), info_(std::move(info)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("updateNotificationDialog"));
  setAttribute(Qt::WA_TranslucentBackground);
  card_ = new UpdateCard(this);
  auto* row = new QHBoxLayout(card_);
  row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  row->setSpacing(12);
  icon_ = new QLabel(card_);
  icon_->setFixedSize(kIconTile, kIconTile);
  icon_->setAlignment(Qt::AlignCenter);
  // The label then fills itself with its palette's Window colour, which is how the tint set in
  // applyTheme becomes visible.
  icon_->setAutoFillBackground(true);
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  headline_ = new QLabel(headline(), card_);
  headline_->setObjectName(QStringLiteral("updatePromptHeadline"));
  // Wrapping makes the card's height depend on its width, which is why placeCard asks the layout
  // for heightForWidth.
  headline_->setWordWrap(true);
  headline_->setFont(Theme::font(13, QFont::Medium));
  texts->addWidget(headline_);
  // required_ and later_ stay null when they are not wanted, so code that uses them must test them
  // first.
  if (showsRequired()) {
    required_ = new QLabel(QStringLiteral("Update required"), card_);
    required_->setObjectName(QStringLiteral("updatePromptRequired"));
    required_->setFont(Theme::font(12, QFont::Medium));
    texts->addWidget(required_);
  }
  row->addLayout(texts, 1);

  if (showsLater()) {
    later_ = new DesktopModalCancelButton([this] { DialogRoute::pop(this); }, card_);
    later_->setObjectName(QStringLiteral("updateLaterButton"));
    later_->setText(QStringLiteral("Later"));
    row->addWidget(later_, 0, Qt::AlignVCenter);
  }
  // A QCoro task starts running when it is called, so the button may drop the returned task and
  // the work still goes on.
  update_ = new DesktopModalActionButton(QStringLiteral("Update"), [this] { handleUpdatePressed(); }, card_);
  update_->setObjectName(QStringLiteral("updateNowButton"));
  row->addWidget(update_, 0, Qt::AlignVCenter);

  connect(&ThemeController::instance(), &ThemeController::changed, this, &UpdateNotificationDialog::applyTheme);
  // Must follow the creation of the labels, because applyTheme writes to headline_ and icon_
  // without a test.
  applyTheme();
  card_->installEventFilter(this);
}

QString UpdateNotificationDialog::headline() const {
  return QStringLiteral("New update available (%1)").arg(info_.latestVersion);
}

QRect UpdateNotificationDialog::cardGeometry(const QSize& window, int cardHeight) {
  // In an 800 x 600 window a card 60 high gets min(380, 768) = 380 as its width and sits at (16,
  // 524). A window 300 wide gives 268, and one narrower than both margins gives 0 instead of a
  // negative width.
  const int width = std::max(0, std::min(kMaxWidth, window.width() - 2 * kMargin));
  return {kMargin, window.height() - kMargin - cardHeight, width, cardHeight};
}

QSize UpdateNotificationDialog::sizeHint() const {
  // The route sizes its content to the window at most: this one fills it.
  return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
}

void UpdateNotificationDialog::placeCard() {
  // The width does not depend on the height, so a first call with height 0 yields the width at
  // which the wrapped text is then measured.
  const QRect probe = cardGeometry(size(), 0);
  const int height = card_->layout()->hasHeightForWidth() ? card_->layout()->heightForWidth(probe.width())
                                                          : card_->sizeHint().height();
  card_->setGeometry(cardGeometry(size(), std::max(height, card_->minimumSizeHint().height())));
  // The shadow is painted by the dialog around the card's geometry, so moving the card means
  // repainting the dialog too.
  update();
}

void UpdateNotificationDialog::resizeEvent(QResizeEvent*) { placeCard(); }

void UpdateNotificationDialog::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn here because a child widget cannot paint outside its own rectangle.
  SoftShadow{theme.colors.modalShadow, Theme::Modal::shadowBlur / 2, QPointF(0, Theme::Modal::shadowOffsetY / 2)}
      .paint(p, QRectF(card_->geometry()), Theme::Modal::radius);
}

bool UpdateNotificationDialog::eventFilter(QObject* watched, QEvent* event) {
  // Qt sends LayoutRequest to the card when the size needs of its content change, for example
  // after a new font or text. No resize of the dialog comes with it, so the card is measured again
  // here.
  if (watched == card_ && event->type() == QEvent::LayoutRequest) placeCard();
  return QWidget::eventFilter(watched, event);
}

void UpdateNotificationDialog::mousePressEvent(QMouseEvent* event) {
  // Accepted even when the prompt stays open, so a press beside a required update does not travel
  // on to a parent widget.
  event->accept();
  if (closesOnBarrier()) DialogRoute::pop(this);
}

void UpdateNotificationDialog::applyTheme() {
  const Theme& theme = ThemeController::current();
  QPalette p = palette();
  p.setColor(QPalette::WindowText, theme.colors.modalTitle);
  headline_->setPalette(p);
  if (required_) {
    QPalette r = required_->palette();
    r.setColor(QPalette::WindowText, theme.colors.warning);
    required_->setPalette(r);
  }
  QPalette tile = icon_->palette();
  tile.setColor(QPalette::Window, Theme::faded(theme.colors.primary, theme.isDark() ? 0.22 : 0.12));
  icon_->setPalette(tile);
  // The glyph's colour is part of the pixmap, so a theme change needs a new one; the device pixel
  // ratio keeps it sharp on scaled screens.
  icon_->setPixmap(glyphPixmap(Glyph::download, kIconGlyph, theme.colors.primary, devicePixelRatioF()));
  // The card reads the theme's colours while painting, so a repaint is enough for it.
  card_->update();
}

QCoro::Task<> UpdateNotificationDialog::handleUpdatePressed() {
  // Whatever is needed after the pop is copied into locals first, and neither branch reads a
  // member after it. The QPointer turns null if the window is destroyed during a wait.
  QPointer<QWidget> window(this->window());
  const UpdateInfo info = info_;
  if (actions_.direct) {
    // The copy keeps the function object alive across the co_await below; a coroutine lambda reads
    // its captures from that object.
    std::function<QCoro::Task<>()> check = actions_.checkForUpdates;
    // A required update leaves the prompt up behind the updater's outcome.
    if (!info.belowMinimum) DialogRoute::pop(this);
    logger().info(QStringLiteral("🔄 Triggering the in-app update check for the direct build"));
    if (check) {
      auto running = check();
      co_await running;
    } else {
      auto running = ManualUpdateCheck::run([window](const QString& text, bool isError) {
        if (window) showToast(window, text, {.isError = isError});
      });
      co_await running;
    }
    co_return;
  }
  UrlLauncher* browser = actions_.browser;
  // Closes the prompt whatever belowMinimum says, unlike the direct path, so the notices below
  // appear over the window without it.
  DialogRoute::pop(this);
  if (!info.updateUrl) {
    logger().warning(QStringLiteral("⚠️ No update URL provided"));
    errorNotice(window, QStringLiteral("Update URL not available. Please check for updates manually."));
    co_return;
  }
  // The tests run left to right and stop at the first failure: no browser, then a link that is not
  // accepted, then a refused open. All three end in the same notice.
  try {
    // The address comes from the remote configuration: only a web page is opened.
    if (!browser || !isJoinableLink(*info.updateUrl) || !browser->openUrl(QUrl(*info.updateUrl))) {
      logger().warning(QStringLiteral("⚠️ Cannot launch update URL: ") + *info.updateUrl);
      errorNotice(window, QStringLiteral("Unable to open the update page. Please update manually."));
      co_return;
    }
    logger().info(QStringLiteral("✅ Opened update URL: ") + *info.updateUrl);
  } catch (const std::exception& e) {
    // The button dropped the task, so an exception leaving this coroutine would reach nobody; it
    // is logged and shown instead.
    logger().severe(QStringLiteral("❌ Error launching update URL: ") + QString::fromUtf8(e.what()));
    errorNotice(window, QStringLiteral("Error opening the update page. Please try again."));
  }
}

QCoro::Task<> UpdateNotificationDialog::show(QWidget* context, UpdateInfo info, Actions actions) {
  // Read before info is moved into the dialog on the next line.
  const bool dismissible = !info.belowMinimum;
  auto* dialog = new UpdateNotificationDialog(std::move(info), std::move(actions));
  DialogRoute::Options options;
  options.barrierColor = Qt::transparent;
  // Has to agree with closesOnBarrier(), which rules the presses that the dialog itself receives.
  options.barrierDismissible = dismissible;
  auto open = DialogRoute::open(context, dialog, options);
  co_await open;
}

}  // namespace app
