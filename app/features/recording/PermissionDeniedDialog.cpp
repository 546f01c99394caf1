/*
 * Tells the user which recording permissions are missing and waits until they are granted or the
 * user gives up. show puts a PermissionDeniedContent into a DesktopModal and awaits its answer.
 * The content re-reads the permissions from a timer and on the app's return to the foreground;
 * both lead to checkPermissions, which updates rows and description and closes with true once what
 * was missing at opening is granted. Cancel closes with false. An await can outlast the widget, so
 * the coroutines hold a QPointer to it and check it before touching members again.
 */
#include "features/recording/PermissionDeniedDialog.h"

#include "features/desktop_integration/PermissionsService.h"
#include "widgets/DialogBody.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("PermissionDeniedDialog"));
  return instance;
}

constexpr int kTextSize = 13;
constexpr int kRowIcon = 18;
constexpr int kStatusIcon = 14;
constexpr int kRowGap = 8;
constexpr int kSpinner = 14;

// The type is checked as well as the value: an absent key, the number 1 or the text "true" reads
// as false, though QVariant::toBool alone would convert the last two.
bool entry(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QLatin1String(key));
  return value.typeId() == QMetaType::Bool && value.toBool();
}

// The role points to a colour member instead of holding a colour, so each repaint reads it from
// the theme then current. The label is the connection's context object: Qt drops the connection
// with the label, so paint does not run on a dead pointer.
QLabel* glyphLabel(Glyph glyph, int size, QColor Theme::Colors::*role, const QString& objectName) {
  auto* label = new QLabel;
  label->setObjectName(objectName);
  auto paint = [label, glyph, size, role] {
    label->setPixmap(glyphPixmap(glyph, size, ThemeController::current().colors.*role, label->devicePixelRatioF()));
  };
  paint();
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, label, paint);
  return label;
}

}  // namespace

QString PermissionDeniedDialog::description(bool microphoneMissing, bool screenCaptureMissing,
                                            const QVariantMap& details) {
  const QString microphoneDetail = details.value(QStringLiteral("microphone")).toString();
  const QString screenDetail = details.value(QStringLiteral("screenCapture")).toString();
  // A detail counts when its own permission is missing; one for a granted permission is ignored.
  // With both missing and a detail for the microphone alone, the result is that detail, a space
  // and the general screen sentence. Without a usable detail the fixed texts further down apply.
  const bool told = (microphoneMissing && !microphoneDetail.isEmpty()) || (screenCaptureMissing && !screenDetail.isEmpty());
  if (told) {
    // What this machine lacks, in the runner's words; a general line for the rest.
    QStringList lines;
    if (microphoneMissing) {
      lines << (microphoneDetail.isEmpty() ? QStringLiteral("Vantrel needs Microphone access to record audio.")
                                           : microphoneDetail);
    }
    if (screenCaptureMissing) {
      lines << (screenDetail.isEmpty() ? QStringLiteral("Vantrel needs Screen Recording permission to capture the screen.")
                                       : screenDetail);
    }
    return lines.join(QLatin1Char(' '));
  }
  if (microphoneMissing && screenCaptureMissing) {
    return QStringLiteral("Vantrel needs Microphone and Screen Recording permissions to record. Check that a "
                          "microphone is connected and that this session allows screen capture.");
  }
  if (microphoneMissing) {
    return QStringLiteral("Vantrel needs Microphone access to record audio. Check that a microphone is connected and "
                          "that the sound server is running.");
  }
  return QStringLiteral("Vantrel needs Screen Recording permission to capture audio and screen content. Check that "
                        "this session allows screen capture.");
}

QCoro::Task<bool> PermissionDeniedDialog::show(QWidget* context, bool microphoneMissing, bool screenCaptureMissing,
                                               PermissionsService& permissions, QVariantMap details) {
  auto* content = new PermissionDeniedContent(microphoneMissing, screenCaptureMissing, permissions, std::move(details));
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  options.icon = Glyph::warning;
  auto showing = DesktopModal::show(context, QStringLiteral("Permission Required"), content, {}, options);
  const QVariant answer = co_await showing;
  // A modal closed without a bool answer counts as not granted.
  co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

PermissionDeniedContent::PermissionDeniedContent(bool microphoneMissing, bool screenCaptureMissing,
                                                 PermissionsService& permissions, QVariantMap details, QWidget* parent)
    : QWidget(parent),
      microphoneMissing_(microphoneMissing),
      screenCaptureMissing_(screenCaptureMissing),
      permissions_(permissions) {
  setObjectName(QStringLiteral("permissionDeniedContent"));
  auto* column = DialogBody::column(this);
  column->setSpacing(kRowGap);
  description_ = DialogBody::themed(PermissionDeniedDialog::description(microphoneMissing, screenCaptureMissing, details),
                                    QStringLiteral("permissionDescription"), kTextSize,
                                    [](const Theme& t) { return t.colors.modalBodyText; });
  column->addWidget(description_);
  // A row is made for what was missing at opening and stays when that is granted later. A
  // permission without a row keeps a null status pointer, which refreshRows skips.
  if (microphoneMissing) column->addWidget(permissionRow(QStringLiteral("microphone"), QStringLiteral("Microphone")));
  if (screenCaptureMissing) {
    column->addWidget(permissionRow(QStringLiteral("screenCapture"), QStringLiteral("Screen Recording")));
  }

  waiting_ = new QWidget;
  waiting_->setObjectName(QStringLiteral("permissionWaiting"));
  auto* waitingRow = new QHBoxLayout(waiting_);
  waitingRow->setContentsMargins(0, 0, 0, 0);
  waitingRow->addWidget(new ProgressRing(kSpinner, 1.5));
  auto* waitingText = DialogBody::themed(QStringLiteral("Waiting for permission..."),
                                         QStringLiteral("permissionWaitingText"), kTextSize,
                                         [](const Theme& t) { return t.colors.modalBodyText; });
  QFont italic = waitingText->font();
  italic.setItalic(true);
  waitingText->setFont(italic);
  waitingRow->addWidget(waitingText, 1);
  column->addWidget(waiting_);

  settingsMessage_ = DialogBody::themed(QString(), QStringLiteral("permissionSettingsMessage"), kTextSize,
                                        [](const Theme& t) { return t.colors.modalBodyText; });
  settingsMessage_->setVisible(false);
  column->addWidget(settingsMessage_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancelButton = new DesktopModalCancelButton([this] { cancel(); });
  cancelButton->setObjectName(QStringLiteral("permissionCancelButton"));
  auto* settingsButton = new DesktopModalActionButton(QStringLiteral("Open Settings"), [this] { openSettings(); });
  settingsButton->setObjectName(QStringLiteral("permissionOpenSettingsButton"));
  buttons->addWidget(cancelButton);
  buttons->addWidget(settingsButton);
  column->addLayout(buttons);

  // Watching starts with the content: the first re-check after 2 s, or at
  // once when the user comes back from System Settings.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) checkPermissions();
  });
  // Set before refreshRows, which shows the waiting line by this flag.
  isPolling_ = true;
  pollTimer_ = Clock::current().repeating(kPollInterval, [this] { checkPermissions(); });
  refreshRows();
}

// The timer's callback holds a bare this, so it must not fire after the widget is gone.
PermissionDeniedContent::~PermissionDeniedContent() { pollTimer_.cancel(); }

QWidget* PermissionDeniedContent::permissionRow(const QString& objectName, const QString& label) {
  // The name does two jobs: it prefixes the child object names and picks the icon and the status
  // field. A name other than "microphone" is taken as the screen row.
  const bool microphone = objectName == QLatin1String("microphone");
  auto* row = new QWidget;
  row->setObjectName(objectName + QStringLiteral("PermissionRow"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(glyphLabel(microphone ? Glyph::mic : Glyph::monitor, kRowIcon, &Theme::Colors::icon,
                             objectName + QStringLiteral("PermissionIcon")));
  line->addWidget(DialogBody::line(label, objectName + QStringLiteral("PermissionLabel")), 1);
  auto* status = new QLabel;
  status->setObjectName(objectName + QStringLiteral("PermissionStatus"));
  status->setFont(Theme::font(kTextSize, QFont::Medium));
  line->addWidget(status);
  (microphone ? microphoneStatus_ : screenStatus_) = status;
  return row;
}

void PermissionDeniedContent::refreshRows() {
  const Theme& theme = ThemeController::current();
  for (auto [status, granted] : {std::pair{microphoneStatus_, microphoneGranted_},
                                 std::pair{screenStatus_, screenCaptureGranted_}}) {
    if (!status) continue;
    status->setText(statusText(granted));
    const QColor color = granted ? theme.colors.success : theme.colors.warning;
    QPalette palette = status->palette();
    palette.setColor(QPalette::WindowText, color);
    status->setPalette(palette);
  }
  waiting_->setVisible(isPolling_);
}

// Reads first and applies afterwards: the grants reach the members after the last await, so the
// rows do not show a half-finished reading. A reading that ends after the dialog has closed is
// discarded.
QCoro::Task<> PermissionDeniedContent::checkPermissions() {
  if (!isShown()) co_return;
  QPointer<PermissionDeniedContent> self(this);
  try {
    auto reading = permissions_.checkPermissionsWithRefresh();
    const QVariantMap all = co_await reading;
    if (!self) co_return;
    const bool microphone = entry(all, "microphone");
    // Stays true when the screen permission was not missing at opening, which spares the separate
    // refresh.
    bool screen = true;
    if (screenCaptureMissing_) {
      auto refreshing = permissions_.forceRefreshScreenCapturePermission();
      screen = co_await refreshing;
      if (!self) co_return;
    }
    // A tick and a resume can overlap: only the first to finish may close.
    if (!isShown()) co_return;
    microphoneGranted_ = microphone;
    screenCaptureGranted_ = screen;
    // Judged against what was missing at opening. With just the microphone missing then,
    // microphone = true gives (true || false) && (true || true) and the dialog closes. With both
    // missing, microphone = true and screen = false gives true && false, and the poll goes on.
    const bool satisfied = (microphone || !microphoneMissing_) && (screen || !screenCaptureMissing_);
    if (!satisfied) {
      // What is missing may have changed (a sound server started, a device came).
      const QVariantMap details = all.value(QStringLiteral("details")).toMap();
      description_->setText(PermissionDeniedDialog::description(microphoneMissing_ && !microphone,
                                                                screenCaptureMissing_ && !screen, details));
    }
    if (satisfied) {
      // Timer and flag are settled before refreshRows so that the waiting line disappears; close
      // comes last because it pops the route that holds this widget.
      pollTimer_.cancel();
      isPolling_ = false;
    }
    refreshRows();
    if (satisfied) close(true);
  } catch (const std::exception& e) {
    // No member is touched here, as the widget may be gone after a failed await. While the dialog
    // stays open the timer keeps running, so a later tick tries again.
    logger().fine(QStringLiteral("Permission re-check failed: ") + QString::fromUtf8(e.what()));
  }
}

// Goes by the grants of the latest finished re-check. With both missing the microphone comes
// first, and a later press opens the screen settings once the microphone is granted; with nothing
// left to grant the press does nothing.
QCoro::Task<> PermissionDeniedContent::openSettings() {
  QString type;
  if (microphoneMissing_ && !microphoneGranted_) {
    type = QStringLiteral("microphone");
  } else if (screenCaptureMissing_ && !screenCaptureGranted_) {
    type = QStringLiteral("screenCapture");
  } else {
    co_return;
  }
  QPointer<PermissionDeniedContent> self(this);
  std::optional<QString> instead;
  try {
    auto opening = permissions_.openSystemSettings(type);
    instead = co_await opening;
  } catch (const std::exception&) {
    instead = QStringLiteral("The settings could not be opened.");
  }
  if (!self) co_return;
  // No value means there is nothing to advise, which also clears the text left by an earlier
  // press.
  settingsMessage_->setText(instead.value_or(QString()));
  settingsMessage_->setVisible(instead.has_value());
}

// Content that sits in no DialogRoute counts as shown until close is called, so re-checks work
// outside a modal too.
bool PermissionDeniedContent::isShown() const {
  if (closing_) return false;
  const DialogRoute* route = DialogRoute::of(const_cast<PermissionDeniedContent*>(this));
  return !route || !route->isClosed();
}

void PermissionDeniedContent::cancel() {
  pollTimer_.cancel();
  close(false);
}

void PermissionDeniedContent::close(bool value) {
  if (closing_) return;
  // Set before the pop, so a second call, even one made while the route closes, returns at once
  // and the first value stands.
  closing_ = true;
  pollTimer_.cancel();
  DialogRoute::pop(this, value);
}

}  // namespace app
