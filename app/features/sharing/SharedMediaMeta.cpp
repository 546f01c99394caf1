/*
 * Draws a recording's title block and runs its renaming. A left click on the name label reaches
 * eventFilter, which starts editTitle; that awaits ask_ (showEditSheet unless a caller replaced
 * it) and hands the text to updateTitle, which calls the file service. The service's reply, not
 * the typed text, goes to setName and then to the owner's callback. name_ holds the full name
 * while the label holds a cut copy, so code that needs the name must read name_. The coroutines
 * check a QPointer after waiting, as the widget can be destroyed meanwhile.
 */
#include "features/sharing/SharedMediaMeta.h"

#include "features/templates/DocumentGenerationInputSlot.h"
#include "services/FileSystemService.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/Glyph.h"
#include "widgets/ShowToast.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SharedMediaMeta"));
  return instance;
}

constexpr int kPadding = 16;
constexpr int kBadgeIcon = 14;
constexpr int kNameSize = 20;

// The sheet's body: the field and the two buttons; it closes its route
// with the text to save, or with none.
QWidget* editSheetBody(const QString& current) {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("editTitleSheet"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* field = new DesktopModalTextField(QStringLiteral("Enter title"), body);
  field->setObjectName(QStringLiteral("editTitleField"));
  field->setText(current);
  column->addWidget(field);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // Popping without a value gives the awaiting side an invalid QVariant, which showEditSheet turns
  // into "no answer".
  auto* cancel = new DesktopModalCancelButton([body] { DialogRoute::pop(body); }, body);
  cancel->setObjectName(QStringLiteral("editTitleCancel"));
  // Save and the focus timer both run later from the event loop, so they watch the field through a
  // QPointer instead of trusting the raw pointer.
  QPointer<DesktopModalTextField> f(field);
  auto* save = new DesktopModalActionButton(QStringLiteral("Save"), [body, f] {
    // An empty field still pops a value, an empty string; it is updateTitle that drops it, not the
    // sheet.
    if (f) DialogRoute::pop(body, f->text());
  }, body);
  save->setObjectName(QStringLiteral("editTitleSave"));
  field->setOnSubmitted([body](const QString& text) { DialogRoute::pop(body, text); });
  row->addWidget(cancel, 1);
  row->addWidget(save, 1);
  column->addLayout(row);
  // A zero timer waits for the next turn of the event loop, because at this point the body has not
  // yet been handed to the sheet and focus set now could be lost.
  QTimer::singleShot(0, field, [f] {
    if (f) f->lineEdit()->setFocus(Qt::OtherFocusReason);
  });
  return body;
}

}  // namespace

SharedMediaMeta::SharedMediaMeta(QString recordingId, QString name, TitleUpdated onTitleUpdated,
                                 FileSystemService& files, SelectedVideoProvider* holder,
                                 const DocumentGenerationInputSlot::Factory& promptInput, RunStarted onRunStarted,
                                 RunUpdated onRunUpdated, QWidget* parent)
    : QWidget(parent),
      recordingId_(std::move(recordingId)),
      name_(std::move(name)),
      onTitleUpdated_(std::move(onTitleUpdated)),
      files_(files),
      ask_(&SharedMediaMeta::showEditSheet) {
  // Both label fonts and palettes must be in place before the name is measured, so showName comes
  // after applyTheme below.
  setObjectName(QStringLiteral("sharedMediaMeta"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding / 2, kPadding, kPadding / 2);
  column->setSpacing(6);
  auto* caption = new QHBoxLayout;
  caption->setSpacing(6);
  badge_ = new QLabel(this);
  caption_ = new QLabel(QStringLiteral("Shared with you"), this);
  caption_->setObjectName(QStringLiteral("sharedWithYou"));
  caption->addWidget(badge_);
  caption->addWidget(caption_, 1);
  column->addLayout(caption);
  nameLabel_ = new QLabel(this);
  nameLabel_->setObjectName(QStringLiteral("sharedTitle"));
  nameLabel_->setFont(Theme::systemTextFont(kNameSize, QFont::DemiBold));
  nameLabel_->setCursor(Qt::PointingHandCursor);
  nameLabel_->setToolTip(QStringLiteral("Edit Title"));
  // QLabel has no click signal, so the click is picked up in eventFilter.
  nameLabel_->installEventFilter(this);
  column->addWidget(nameLabel_);

  // The run callbacks and the holder are only passed on to the input; this widget keeps no copy of
  // them.
  DocumentGenerationInputSlot::Args args;
  args.fileId = recordingId_;
  args.provider = holder;
  args.onRunStarted = std::move(onRunStarted);
  args.onRunUpdated = std::move(onRunUpdated);
  // An empty factory, or one that returns null, leaves prompt_ null and the block ends with the
  // name.
  prompt_ = promptInput ? promptInput(args, this) : nullptr;
  if (prompt_) {
    prompt_->setObjectName(QStringLiteral("documentGenerationInput"));
    column->addWidget(prompt_);
  }
  applyTheme();
  showName();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

void SharedMediaMeta::applyTheme() {
  const Theme& theme = ThemeController::current();
  const QColor muted = Theme::mix(theme.colors.windowBackground, theme.colors.text, 0.6);
  // The glyph is rendered at the screen's pixel ratio so that it stays sharp on a scaled display.
  badge_->setPixmap(glyphPixmap(Glyph::link, kBadgeIcon, muted, devicePixelRatioF()));
  caption_->setFont(theme.text.bodySmall.font());
  for (QLabel* label : {caption_, nameLabel_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, label == caption_ ? muted : theme.colors.text);
    label->setPalette(p);
  }
  update();
}

// Does not call onTitleUpdated_, so an owner can set the name without hearing its own change back.
void SharedMediaMeta::setName(const QString& name) {
  name_ = name;
  showName();
}

void SharedMediaMeta::showName() {
  // One line, cut with an ellipsis at the block's width.
  const int room = qMax(0, width() - 2 * kPadding);
  // With 16 points of padding on each side, a width of 332 leaves 300 for the text. At a width of
  // 32 or less there is no room to measure against, so a limit of 10000 keeps the name whole until
  // a resize brings a real width.
  nameLabel_->setText(nameLabel_->fontMetrics().elidedText(name_, Qt::ElideRight, room > 0 ? room : 10000));
}

void SharedMediaMeta::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  showName();
}

void SharedMediaMeta::paintEvent(QPaintEvent*) {
  // The hairline under the block.
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setPen(QPen(Theme::mix(theme.colors.windowBackground, theme.colors.text, 0.15), 1));
  // Drawn on the last pixel row, height() - 1, since a line at height() would fall outside the
  // widget.
  p.drawLine(0, height() - 1, width(), height() - 1);
}

bool SharedMediaMeta::eventFilter(QObject* watched, QEvent* event) {
  if (watched == nameLabel_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // The returned task is dropped on purpose of the call's shape: a QCoro task starts at once and
    // runs on without its handle, so the event handler returns while the sheet is open.
    editTitle();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QString>> SharedMediaMeta::showEditSheet(QWidget* context, QString current) {
  auto shown = StretchyBottomSheet::show(context, editSheetBody(current), QStringLiteral("Edit Title"), {});
  const QVariant value = co_await shown;
  // Only a missing value means cancelled; an empty string is valid and is returned as text.
  if (!value.isValid()) co_return std::nullopt;
  co_return value.toString();
}

QCoro::Task<> SharedMediaMeta::editTitle() {
  QPointer<SharedMediaMeta> alive(this);
  // The sheet gets the full name_, not the label's text, so a cut name is never offered for
  // saving.
  auto asking = ask_(this, name_);
  const std::optional<QString> text = co_await asking;
  // The widget may have gone while the sheet was open, so alive is tested before any member is
  // used.
  if (!alive || !text) co_return;
  auto saving = updateTitle(*text);
  co_await saving;
}

QCoro::Task<> SharedMediaMeta::updateTitle(QString text) {
  // Trimming serves only this test: "  Demo " is sent with its spaces, while "   " ends here with
  // no request and no message.
  if (text.trimmed().isEmpty()) co_return;
  QPointer<SharedMediaMeta> alive(this);
  auto request = files_.updateFile(recordingId_, text);
  const std::optional<QString> stored = co_await request;
  // If the block is gone the request may still have succeeded, but neither the toast nor the
  // owner's callback runs.
  if (!alive) co_return;
  if (!stored) {
    logger().severe(QStringLiteral("❌ Error updating title"), QStringLiteral("no new name from the service"));
    ToastOptions options;
    options.isError = true;
    showToast(this, QStringLiteral("Failed to update title"), options);
    co_return;
  }
  // The name is set before the callback, so an owner that reads name() from it sees the new one.
  setName(*stored);
  if (onTitleUpdated_) onTitleUpdated_(*stored);
}

}  // namespace app
