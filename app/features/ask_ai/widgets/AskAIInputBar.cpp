/*
 * Lays out the one-row question bar and turns typing, clicks and dictated text into calls on the
 * owner's callbacks. The setters, the field's text signal, the microphone's state callback and
 * theme changes lead to refresh(), which derives the look of the children from args_, hasText_ and
 * micState_. Typed questions pass through submit() and dictated ones through onTranscript(); both
 * end in onSend, and the owner then reads text(). Nothing here empties the field after a send; the
 * owner can do so with setText().
 */
#include "features/ask_ai/widgets/AskAIInputBar.h"

#include "features/ask_ai/widgets/AddFilesSheet.h"
#include "features/ask_ai/widgets/AskAIMicButton.h"
#include "features/ask_ai/widgets/AskAISendButton.h"
#include "features/ask_ai/widgets/AskAIStopButton.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

constexpr int kAddSize = 40;
constexpr int kAddGlyph = 18;
constexpr int kCountPixels = 14;
constexpr int kSpinner = 18;
constexpr qreal kSpinnerStroke = 2;
// Serves as the gap between the round button and the box, the gap inside the box, and the box's
// right margin.
constexpr int kGap = 8;
constexpr int kFieldHeight = 40;
constexpr int kFieldPadX = 14;
constexpr int kFieldTextPixels = 14;
constexpr qreal kCircleOpacity = 0.08;

// The 40-point circle at the start of the bar.
class AddFilesButton : public QAbstractButton {
 public:
  explicit AddFilesButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("askAiAddFiles"));
    setFixedSize(kAddSize, kAddSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Add Files"));
    spinner_ = new ProgressRing(kSpinner, kSpinnerStroke, this);
    // (40 - 18) / 2 = 11 on both axes, which centres the ring in the circle.
    spinner_->move((kAddSize - kSpinner) / 2, (kAddSize - kSpinner) / 2);
    spinner_->hide();
  }
  // The ring's colour is set on each call, so a theme change that arrives through refresh()
  // reaches it too.
  void setLook(bool searching, int count) {
    searching_ = searching;
    count_ = count;
    spinner_->setColor(ThemeController::current().colors.primary);
    spinner_->setVisible(searching);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, kCircleOpacity));
    p.drawEllipse(QRectF(rect()));
    // The ring is a child widget and draws itself over the circle, so neither the number nor the
    // plus may be painted under it.
    if (searching_) return;
    if (count_ > 0) {
      QFont font = theme.text.bodyMedium.font();
      font.setPixelSize(kCountPixels);
      font.setWeight(QFont::DemiBold);
      p.setFont(font);
      p.setPen(theme.colors.primary);
      p.drawText(rect(), Qt::AlignCenter, QString::number(count_));
      return;
    }
    paintGlyph(p, Glyph::plus, QRectF(rect()), kAddGlyph, theme.colors.icon);
  }

 private:
  ProgressRing* spinner_ = nullptr;
  bool searching_ = false;
  int count_ = 0;
};

// The rounded box around the question field.
class FieldBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // A radius of half the height gives fully round ends: 20 for the 40-high box.
    box.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(box, ThemeController::current().colors.textFieldFill);
  }
};

}  // namespace

AskAIInputBar::AskAIInputBar(Args args, QWidget* parent) : QWidget(parent), args_(std::move(args)) {
  setObjectName(QStringLiteral("askAiInputBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  auto* addFiles = new AddFilesButton(this);
  connect(addFiles, &QAbstractButton::clicked, this, [this] { openPicker(); });
  // Kept as a plain QWidget because AddFilesButton exists only in this file; refresh() casts it
  // back, so nothing else may be stored here.
  addFiles_ = addFiles;
  row->addWidget(addFiles_);

  auto* box = new FieldBox(this);
  box->setFixedHeight(kFieldHeight);
  auto* inner = new QHBoxLayout(box);
  inner->setContentsMargins(kFieldPadX, 0, kGap, 0);
  inner->setSpacing(kGap);
  field_ = new QLineEdit(box);
  field_->setObjectName(QStringLiteral("askAiQuestion"));
  field_->setFrame(false);
  // Turns off the focus ring macOS would draw around the field inside the rounded box.
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  QFont font = ThemeController::current().text.bodyMedium.font();
  font.setPixelSize(kFieldTextPixels);
  field_->setFont(font);
  // Refreshes only when the field changes between blank and not blank. Typing "a" and then "ab"
  // refreshes once, and a field of spaces counts as blank, so the send button stays away.
  connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const bool now = !text.trimmed().isEmpty();
    if (now == hasText_) return;
    hasText_ = now;
    refresh();
  });
  connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
  inner->addWidget(field_, 1);
  // onStop is tested at the click, so an owner may leave it unset.
  stop_ = new AskAIStopButton([this] {
    if (args_.onStop) args_.onStop();
  }, box);
  send_ = new AskAISendButton([this] { submit(); }, box);
  inner->addWidget(stop_);
  inner->addWidget(send_);
  // Without a dictation holder mic_ stays null, and a blank field with no stream then shows no
  // right-hand button.
  if (args_.dictation) {
    mic_ = new AskAIMicButton(
        *args_.dictation, [this](const QString& text) { onTranscript(text); },
        [this](DictationState state) {
          // The state must be stored before refresh(), which reads it to enable the field and
          // choose the hint.
          micState_ = state;
          refresh();
        },
        box);
    inner->addWidget(mic_);
  }
  row->addWidget(box, 1);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(); });
  refresh();
}

// Streaming wins over text: with both true the result is stop, so a question already in the field
// cannot be sent until the stream ends.
AskAIInputBar::RightButton AskAIInputBar::rightButtonFor(bool streaming, bool hasText) {
  if (streaming) return RightButton::stop;
  return hasText ? RightButton::send : RightButton::mic;
}

// The microphone's state comes first; streaming and the owner's hint matter only while it is idle.
QString AskAIInputBar::hintFor(DictationState mic, bool streaming, const QString& hint) {
  switch (mic) {
    case DictationState::idle:
      return streaming ? QStringLiteral("AI is responding...") : hint;
    case DictationState::starting:
      return QStringLiteral("Starting...");
    case DictationState::listening:
      return QStringLiteral("Listening...");
    case DictationState::stopping:
    case DictationState::processing:
      return QStringLiteral("Processing...");
  }
  // Reached only by a value that none of the cases names.
  return hint;
}

void AskAIInputBar::setStreaming(bool streaming) {
  args_.isStreaming = streaming;
  refresh();
}

void AskAIInputBar::setAutoSearching(bool autoSearching) {
  args_.isAutoSearching = autoSearching;
  refresh();
}

void AskAIInputBar::setSelectedIds(QStringList ids) {
  args_.selectedIds = std::move(ids);
  refresh();
}

void AskAIInputBar::setHint(QString hint) {
  args_.hint = std::move(hint);
  refresh();
}

QString AskAIInputBar::text() const { return field_->text(); }

// A changed text reaches hasText_ through the textChanged handler, as typing does.
void AskAIInputBar::setText(const QString& text) { field_->setText(text); }

// Can be called at any time after construction and any number of times, since it reads only stored
// values and the current theme.
void AskAIInputBar::refresh() {
  static_cast<AddFilesButton*>(addFiles_)->setLook(args_.isAutoSearching, shownCount());
  // A disabled field refuses typing, but setText() still works on it.
  field_->setEnabled(fieldEnabled(micState_, args_.isStreaming));
  field_->setPlaceholderText(hintFor(micState_, args_.isStreaming, args_.hint));
  QPalette palette = field_->palette();
  const Theme& theme = ThemeController::current();
  palette.setColor(QPalette::Text, theme.colors.textFieldText);
  palette.setColor(QPalette::PlaceholderText, theme.colors.textFieldPlaceholder);
  // The field's own background is clear so that the fill painted by FieldBox shows through.
  palette.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(palette);
  const RightButton shown = rightButton();
  stop_->setVisible(shown == RightButton::stop);
  send_->setVisible(shown == RightButton::send);
  if (mic_) mic_->setVisible(shown == RightButton::mic);
}

// Shared by the Return key and the send button. The text is checked again here because Return also
// arrives when the send button is hidden.
void AskAIInputBar::submit() {
  if (field_->text().trimmed().isEmpty() || args_.isStreaming) return;
  if (args_.onSend) args_.onSend();
}

void AskAIInputBar::onTranscript(const QString& text) {
  field_->setText(text);
  // QLineEdit emits no textChanged when the new text equals the old, so the flag is set here
  // rather than left to that handler.
  hasText_ = !text.trimmed().isEmpty();
  refresh();
  // In the next turn of the loop, once the field shows the text.
  QPointer<AskAIInputBar> self(this);
  // Queued, so onSend runs after the microphone button's callback has returned; the guarded
  // pointer covers a bar destroyed in between.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->args_.onSend) self->args_.onSend();
      },
      Qt::QueuedConnection);
}

// The choice goes straight to the owner's onFilesChosen. The count on the button changes only when
// the owner passes the new ids to setSelectedIds().
void AskAIInputBar::openPicker() {
  AddFilesPicker::Args picker;
  picker.selectedIds = args_.selectedIds;
  picker.onSelectionChanged = args_.onFilesChosen;
  [[maybe_unused]] DialogRoute* route = AddFilesSheet::push(this, std::move(picker), args_.pickerSources);
}

}  // namespace app
