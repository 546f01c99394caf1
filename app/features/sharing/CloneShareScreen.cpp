/*
 * Shows the modal that imports a shared file by its token and tells how that went.
 * showCloneShareDialog() pushes the screen on a DialogRoute and awaits its close. The first
 * showEvent() starts the entrance animation and importFile(), which awaits the service, stores the
 * outcome in result_ and has render() set the texts, badge and buttons from it. An imported result
 * refreshes the library and closes the route with true after a delay; the other outcomes wait for
 * a button.
 */
#include "features/sharing/CloneShareScreen.h"

#include "features/sharing/CloneShareService.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QFuture>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroFuture>

#include <chrono>

namespace app {

namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("CloneShareScreen"));
  return instance;
}

constexpr int kMaxCardWidth = 340;
constexpr int kSideMargin = 40;
constexpr int kRadius = 20;
const QColor kSuccessGreen(0x00, 0xA3, 0x50);
const QColor kAlreadyBlue(0x1D, 0x90, 0xFF);
const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kButtonBlue(0x00, 0x7A, 0xFF);

struct ViewLook {
  QColor colour;
  Glyph glyph;
  QString title;
};

// Without a default case the compiler can warn when a new status is not handled. The error status
// leaves the switch for the last return, which also covers a value outside the enum.
ViewLook lookOf(CloneShareStatus status) {
  switch (status) {
    case CloneShareStatus::success: return {kSuccessGreen, Glyph::checkCircle, QStringLiteral("File Imported")};
    case CloneShareStatus::alreadyImported:
      return {kAlreadyBlue, Glyph::checkCircle, QStringLiteral("Already in Your Library")};
    case CloneShareStatus::invalidToken: return {kOrange, Glyph::link, QStringLiteral("Link Expired or Invalid")};
    case CloneShareStatus::emailMismatch: return {kOrange, Glyph::person, QStringLiteral("Wrong Account")};
    case CloneShareStatus::notFound: return {kRed, Glyph::document, QStringLiteral("File Unavailable")};
    case CloneShareStatus::error: break;
  }
  return {kRed, Glyph::errorOutline, QStringLiteral("Something Went Wrong")};
}

// A 64-point circle of the view's colour at 10 %, its glyph at 32 points.
class Badge : public QWidget {
 public:
  explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }
  void set(const QColor& colour, Glyph glyph) {
    colour_ = colour;
    glyph_ = glyph;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_;
    // Only the copy is made faint; the glyph below keeps the full colour.
    fill.setAlphaF(0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(rect());
    paintGlyph(p, glyph_, QRectF(rect()), 32, colour_);
  }

 private:
  QColor colour_;
  Glyph glyph_ = Glyph::checkCircle;
};

// Fades the dialog in and scales it around its centre by the entrance
// value (ease-out-back: slightly past 1, then back).
class EntranceEffect : public QGraphicsEffect {
 public:
  // Holds the controller by reference, so the controller must still exist whenever the effect
  // draws.
  EntranceEffect(const AnimationController& entrance, QObject* parent) : QGraphicsEffect(parent), entrance_(entrance) {}

 protected:
  void draw(QPainter* painter) override {
    const qreal t = entrance_.value();
    const qreal curved = AnimationController::transform(AnimationController::Curve::easeOutBack, t);
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    const qreal dpr = pixmap.devicePixelRatio();
    // The pixmap's size is in device pixels while the painter works in logical ones: at a ratio of
    // 2, a pixmap 680 wide gives a box 340 wide.
    const QRectF box(offset, QSizeF(pixmap.size()) / dpr);
    // Grows from 0.9 to 1 as curved goes from 0 to 1; an overshoot to 1.1 gives 1.01. Opacity
    // takes the plain value t instead, so the overshoot does not touch it.
    const qreal scale = 0.9 + 0.1 * curved;
    painter->save();
    painter->setOpacity(qBound<qreal>(0, t, 1));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre and back makes the dialog grow evenly on all sides instead
    // of from its top left corner.
    painter->translate(box.center());
    painter->scale(scale, scale);
    painter->translate(-box.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
  }

 private:
  const AnimationController& entrance_;
};

QPushButton* pill(const QString& text, bool primary, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // The style sheets' radius of 22 is half this height, which makes the ends round; change them
  // together.
  button->setFixedHeight(44);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(Theme::font(15, QFont::DemiBold));
  const QString sheet =
      primary ? QStringLiteral("QPushButton{background:#007AFF;color:white;border:none;border-radius:22px;}"
                               "QPushButton:pressed{background:#0062CC;}")
              : QStringLiteral("QPushButton{background:rgba(0,122,255,0.08);color:#007AFF;border:none;"
                               "border-radius:22px;}QPushButton:pressed{background:rgba(0,122,255,0.18);}");
  button->setStyleSheet(sheet);
  return button;
}

}  // namespace

CloneShareScreen::CloneShareScreen(QString token, std::shared_ptr<CloneShareService> service,
                                   std::function<void()> refreshLibrary, QWidget* parent)
    : QWidget(parent),
      token_(std::move(token)),
      service_(std::move(service)),
      refreshLibrary_(std::move(refreshLibrary)) {
  setObjectName(QStringLiteral("cloneShareScreen"));
  setAccessibleName(QStringLiteral("Clone Share Import"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 28, 24, 24);
  layout->setSpacing(0);
  // Badge and spinner share this row of fixed height. render() shows one and hides the other, so
  // the swap does not move the texts below.
  auto* top = new QWidget(this);
  top->setFixedHeight(64);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  badge_ = new Badge(top);
  spinner_ = new ProgressRing(36, 3, top);
  spinner_->setColor(kButtonBlue);
  topLayout->addWidget(badge_, 0, Qt::AlignCenter);
  topLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  layout->addWidget(top);
  layout->addSpacing(16);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("cloneShareTitle"));
  title_->setFont(Theme::font(18, QFont::DemiBold));
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("cloneShareMessage"));
  message_->setFont(Theme::font(14));
  for (QLabel* label : {title_, message_}) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
  }
  applyTheme();
  // A theme switch while the dialog is open repaints the card and recolours its texts.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    applyTheme();
    update();
  });
  layout->addWidget(title_);
  layout->addSpacing(8);
  layout->addWidget(message_);
  layout->addSpacing(20);
  done_ = pill(QStringLiteral("Done"), true, this);
  done_->setObjectName(QStringLiteral("cloneShareDone"));
  retry_ = pill(QStringLiteral("Retry"), false, this);
  retry_->setObjectName(QStringLiteral("cloneShareRetry"));
  layout->addWidget(done_);
  layout->addSpacing(8);
  layout->addWidget(retry_);
  // Pops without a value, which showCloneShareDialog() turns into nullopt.
  connect(done_, &QPushButton::clicked, this, [this] { DialogRoute::pop(this); });
  // Retry is shown only after an error result, and importFile() hides it again through render()
  // before it awaits, so a second click cannot start an overlapping import.
  connect(retry_, &QPushButton::clicked, this, [this] { importFile(); });

  // The widget takes ownership of the effect, which is why the tick below asks for it each time
  // and tests for null.
  setGraphicsEffect(new EntranceEffect(entrance_, this));
  entrance_.setOnTick([this] {
    if (QGraphicsEffect* effect = graphicsEffect()) effect->update();
  });
  // result_ is still empty, so this first pass shows the spinner state before the import has
  // begun.
  render();
}

// The timer and the animation call back into this object, so both are stopped here. A suspended
// importFile() cannot be stopped this way; it reads the cleared flag when it resumes and leaves
// without touching a member.
CloneShareScreen::~CloneShareScreen() {
  *alive_ = false;
  dismiss_.cancel();
  entrance_.stop();
}

QSize CloneShareScreen::sizeHint() const {
  int width = kMaxCardWidth;
  // Keeps 40 points free on each side: a parent 400 wide gives 320, one 600 wide gives the full
  // 340, and one narrower than 80 gives 0 instead of a negative width.
  if (parentWidget()) width = qMax(0, qMin(kMaxCardWidth, parentWidget()->width() - 2 * kSideMargin));
  // The labels wrap, so the height depends on the width just chosen.
  return {width, layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height()};
}

void CloneShareScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets a show event each time it is shown again; the flag keeps the import and the
  // entrance to the first one.
  if (started_) return;
  started_ = true;
  entrance_.forward();
  importFile();
}

QCoro::Task<> CloneShareScreen::importFile() {
  // This copy shares the flag with the screen, so it can still be read after the screen is
  // destroyed during the await.
  const std::shared_ptr<bool> alive = alive_;
  loading_ = true;
  // Drops the outcome of an earlier try, so Retry returns to the spinner and the old error text
  // goes.
  result_.reset();
  render();
  logger().info(QStringLiteral("📥 Starting clone-share import"));
  // The coroutine's own reference keeps the service alive until the call ends, even if the screen
  // goes first.
  std::shared_ptr<CloneShareService> service = service_;
  auto importSharedFileCall = service->importSharedFile(token_);
  const CloneShareResult result = co_await importSharedFileCall;
  if (!*alive) co_return;
  loading_ = false;
  result_ = result;
  render();
  // Other outcomes stay on screen with their buttons; only an imported one refreshes the library
  // and starts the timer.
  if (!result.imported()) co_return;
  logger().info(QStringLiteral("✅ Clone-share import succeeded"));
  if (refreshLibrary_) refreshLibrary_();
  scheduleDismiss();
}

void CloneShareScreen::scheduleDismiss() {
  // The value true marks this close as a success for the handler in showCloneShareDialog(). The
  // timer is kept in dismiss_ so that the destructor can cancel it.
  dismiss_ = Clock::current().singleShot(std::chrono::milliseconds(kDismissDelayMs), [this] {
    DialogRoute::pop(this, QVariant(true));
  });
}

QString CloneShareScreen::titleText() const { return title_->text(); }
QString CloneShareScreen::messageText() const { return message_->text(); }

// Changes only the labels' palettes, so it can run again at each theme switch without disturbing
// the texts render() has set.
void CloneShareScreen::applyTheme() {
  const Theme& theme = ThemeController::current();
  for (QLabel* label : {title_, message_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, label == title_ ? theme.colors.modalTitle : theme.colors.modalBodyText);
    label->setPalette(p);
  }
}

// Sets every changing part on each call, so it may run in any state. Both buttons start as hidden
// and a status must ask for them.
void CloneShareScreen::render() {
  bool done = false;
  bool retry = false;
  // Testing result_ as well keeps the branch below from reading an empty optional.
  if (loading_ || !result_) {
    title_->setText(QStringLiteral("Importing shared file..."));
    message_->setText(QStringLiteral("This will only take a moment"));
  } else {
    const ViewLook look = lookOf(result_->status);
    static_cast<Badge*>(badge_)->set(look.colour, look.glyph);
    title_->setText(look.title);
    switch (result_->status) {
      case CloneShareStatus::success:
      case CloneShareStatus::alreadyImported: {
        QStringList lines;
        // A result named "Standup" with a resource id gives "Standup" above "Opening file..."; one
        // with neither gives just "Closing...". No button is asked for here, as the timer from
        // importFile() closes an imported result.
        if (result_->resourceName && !result_->resourceName->isEmpty()) lines << *result_->resourceName;
        lines << (result_->resourceId ? QStringLiteral("Opening file...") : QStringLiteral("Closing..."));
        message_->setText(lines.join(QLatin1Char('\n')));
        break;
      }
      case CloneShareStatus::invalidToken:
        message_->setText(
            QStringLiteral("This share link is no longer valid. Ask the sender to share the file again."));
        done = true;
        break;
      case CloneShareStatus::emailMismatch:
        message_->setText(QStringLiteral(
            "This file was shared with a different email address. Please sign in with the correct account."));
        done = true;
        break;
      case CloneShareStatus::notFound:
        message_->setText(
            QStringLiteral("This file is no longer available. It may have been deleted by the owner."));
        done = true;
        break;
      case CloneShareStatus::error:
        // The service's own message is shown when there is one, the general text otherwise. This
        // is the only status that offers Retry.
        message_->setText(result_->message.value_or(QStringLiteral("An unexpected error occurred.")));
        done = true;
        retry = true;
        break;
    }
  }
  const bool busy = loading_ || !result_;
  spinner_->setVisible(busy);
  badge_->setVisible(!busy);
  done_->setVisible(done);
  retry_->setVisible(retry);
  // New texts and buttons change the height the card needs, so the route has to place it again.
  // The constructor also renders, before the screen is pushed, hence the test for a route.
  updateGeometry();
  if (DialogRoute* route = DialogRoute::of(this)) route->relayout();
}

void CloneShareScreen::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-point inset puts the middle of the 1-point border inside the widget; on the very
  // edge, half of the line would be cut off.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  p.fillPath(card, theme.colors.modalBackground);
  p.setPen(QPen(theme.colors.modalHairline, 1));
  p.drawPath(card);
}

// Completes with a result only after the screen closed itself on success; a missing service, a
// route that did not open and the Done button all give nullopt.
QCoro::Task<std::optional<CloneShareResult>> showCloneShareDialog(QWidget* context, QString token,
                                                                  CloneShareDialogOptions options) {
  if (!options.service) {
    logger().warning(QStringLiteral("⚠️ No import client: the clone-share dialog does not open"));
    co_return std::nullopt;
  }
  // Taken out of the options before the await, as are the service and the refresh callback.
  const std::function<void(DialogRoute*)> opened = std::move(options.opened);
  auto* screen = new CloneShareScreen(std::move(token), std::move(options.service), std::move(options.refreshLibrary));
  QPointer<CloneShareScreen> weak(screen);
  // Shared between the closed handler, which fills it while the screen can still be read, and this
  // coroutine, which reads it after the await.
  auto result = std::make_shared<std::optional<CloneShareResult>>();
  DialogRoute::Options routeOptions;
  // An opacity of 0.54 becomes an alpha of 138 (137.7 rounded).
  routeOptions.barrierColor = QColor(0, 0, 0, qRound(0.54 * 255));
  routeOptions.barrierDismissible = false;
  DialogRoute* route = DialogRoute::push(context, screen, routeOptions);
  if (!route) co_return std::nullopt;
  if (opened) opened(route);
  // Only the screen's own close after a success carries a value.
  QObject::connect(route, &DialogRoute::closed, route, [weak, result](const QVariant& value) {
    // Done passes no value, and an invalid QVariant converts to false, so the result stays empty
    // then.
    if (value.toBool() && weak && weak->result()) *result = weak->result();
  });
  QFuture<QVariant> closed = route->result();
  co_await closed;
  co_return *result;
}

}  // namespace app
