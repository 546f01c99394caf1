/*
 * Shows a prompt in an editable field and saves the edited text as a new custom template; the
 * starting template itself is not changed. open() builds the sheet and wires one close action for
 * both the route and a finished save. handleSubmit() then asks for a title, saves the template and
 * reports the outcome. The sheet may vanish during either request, so after each wait it is
 * reached only through a guarded pointer.
 */
#include "features/templates/TemplateEditSheet.h"

#include "features/templates/CustomTemplateService.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TemplateEditSheet"));
  return instance;
}

// The field shows 6 to 8 lines before it scrolls.
constexpr int kMinLines = 6;
constexpr int kMaxLines = 8;
// Also sets the shape of the handle: a radius of 6 / 2 = 3 and a least height of 4 * 6 = 24
// pixels.
constexpr int kScrollBarWidth = 6;

// Read through Clock, so the id and the fallback title follow whichever clock is current.
QString millisecondsNow() { return QString::number(Clock::current().now().toMSecsSinceEpoch()); }

}  // namespace

TemplateEditSheet::TemplateEditSheet(Template starting, std::function<void()> onClose, std::function<void()> onSaved,
                                     QWidget* parent)
    : QWidget(parent), starting_(std::move(starting)), onClose_(std::move(onClose)), onSaved_(std::move(onSaved)) {
  setObjectName(QStringLiteral("templateEditSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(Theme::Modal::bodyPaddingX, Theme::Modal::bodyPaddingTop, Theme::Modal::bodyPaddingX,
                             Theme::Modal::actionsPaddingBottom);
  layout->setSpacing(Theme::Modal::actionsPaddingTop);

  field_ = new QPlainTextEdit(this);
  field_->setObjectName(QStringLiteral("templatePromptField"));
  field_->setFrameShape(QFrame::NoFrame);
  field_->setPlaceholderText(QStringLiteral("Enter your template prompt here..."));
  field_->setPlainText(starting_.prompt);
  field_->setFont(Theme::font(Theme::TextField::textSize));
  const int line = field_->fontMetrics().lineSpacing();
  // The document's margin counts at top and bottom. With lines of 20 and a margin of 4 the field
  // is between 6 * 20 + 8 = 128 and 8 * 20 + 8 = 168 high. The font must be set before the lines
  // are measured.
  const int frame = 2 * int(field_->document()->documentMargin());
  field_->setMinimumHeight(kMinLines * line + frame);
  field_->setMaximumHeight(kMaxLines * line + frame);
  layout->addWidget(field_);

  button_ = new DesktopModalActionButton(QStringLiteral("Create Template"), [this] { handleSubmit(); }, this);
  button_->setObjectName(QStringLiteral("createTemplateButton"));
  // The desktop card's action pill, where the modal actions sit.
  layout->addWidget(button_, 0, Qt::AlignRight);

  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyTheme(); });
}

DialogRoute* TemplateEditSheet::open(QWidget* context, Template starting, std::function<void()> onClose,
                                     std::function<void()> onSaved) {
  // Built without a close action, because that action needs a pointer to the sheet; it is filled
  // in below, before the sheet is shown.
  auto* sheet = new TemplateEditSheet(std::move(starting), {}, std::move(onSaved));
  QPointer<TemplateEditSheet> guarded(sheet);
  // The close dot and a finished save both run the same close.
  auto close = [guarded, onClose = std::move(onClose)] {
    // A caller's own onClose replaces the pop, so closing the route is then left to it. Otherwise
    // the route is popped only while the sheet still exists.
    if (onClose) {
      onClose();
    } else if (guarded) {
      DialogRoute::pop(guarded);
    }
  };
  sheet->onClose_ = close;
  return StretchyBottomSheet::push(context, sheet, QStringLiteral("Duplicate Template"), close);
}

QString TemplateEditSheet::promptText() const { return field_->toPlainText(); }

QCoro::Task<> TemplateEditSheet::handleSubmit() {
  // A second click while a save is running does nothing, so one prompt is not saved twice at once.
  // The flag is set before the first wait, which leaves no gap between test and set.
  if (saving_) co_return;
  const QString prompt = promptText();
  if (prompt.isEmpty()) {  // not trimmed: a prompt of spaces is saved as typed
    showToast(this, QStringLiteral("Please enter a template prompt"), ToastOptions{.isError = true});
    co_return;
  }
  setSaving(true);
  QPointer<TemplateEditSheet> self(this);
  // Copies: the sheet may close while the requests are out.
  const std::optional<QString> systemPrompt = starting_.systemPrompt;
  const auto onSaved = onSaved_;
  const auto onClose = onClose_;

  QString title;
  // Has its own try block, so a failed title does not stop the save; the template then gets a
  // title with the current time in milliseconds.
  try {
    auto titling = CustomTemplateService::generateTitle(prompt);
    title = co_await titling;
  } catch (const std::exception& error) {
    logger().warning(QStringLiteral("Failed to generate AI title, using fallback: ") + QString::fromUtf8(error.what()));
    title = QStringLiteral("Custom Template ") + millisecondsNow();
  }

  try {
    Template created;
    created.id = QStringLiteral("custom_") + millisecondsNow();
    created.title = title;
    created.description = QString();
    created.featured = false;
    created.prompt = prompt;
    // Carried over from the starting template, since the sheet offers no field for it. The intents
    // are not carried over and stay unset.
    created.systemPrompt = systemPrompt;
    created.isCustom = true;
    auto saving = CustomTemplateService::saveTemplate(created);
    co_await saving;
    // A sheet closed or hidden meanwhile does not undo the save; only the toast and the callbacks
    // are skipped.
    if (self && self->isVisible()) {
      showToast(self, QStringLiteral("Template created"));
      // Runs before onClose, which may take the sheet down.
      if (onSaved) onSaved();
      if (onClose) onClose();
    }
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("Error saving template"), QString::fromUtf8(error.what()));
    if (self && self->isVisible()) showToast(self, QStringLiteral("Error saving template"), ToastOptions{.isError = true});
  }
  // Tested again, because onClose may have destroyed the sheet. After a failure this makes the
  // button usable for another try.
  if (self) self->setSaving(false);
}

// Sets the flag and the button's loading state together, so that they do not drift apart.
void TemplateEditSheet::setSaving(bool saving) {
  saving_ = saving;
  button_->setLoading(saving);
}

void TemplateEditSheet::applyTheme() {
  const Theme::Colors& c = ThemeController::current().colors;
  QPalette p = ThemeController::instance().palette();
  // Lets the sheet's own background show through the field.
  p.setColor(QPalette::Base, Qt::transparent);
  p.setColor(QPalette::Text, c.textFieldText);
  p.setColor(QPalette::PlaceholderText, c.textFieldPlaceholder);
  field_->setPalette(p);
  // A thin bar in the theme's colours: the style's own stays light in the dark theme.
  field_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
                     "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: %4px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(kScrollBarWidth)
          .arg(c.textFieldPlaceholder.name(QColor::HexArgb))
          .arg(kScrollBarWidth / 2)
          .arg(4 * kScrollBarWidth));
}

}  // namespace app
