/*
 * Maps a processing status to a title, a message and two flags, and shows them in a rounded panel.
 * Each refresh reads the status through the callback and stores it; filling the labels, colouring
 * and painting then all derive from that stored value through contentFor. A status without content
 * hides the panel, and a later one with content brings it back.
 */
#include "widgets/detail_kit/ProcessingStatus.h"

#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

std::optional<ProcessingStatus::Content> ProcessingStatus::contentFor(FileProcessingStatus status) {
  switch (status) {
    case FileProcessingStatus::pending:
      return Content{QStringLiteral("Preparing to Transcribe..."), QStringLiteral("This will take a moment"), true, true};
    case FileProcessingStatus::transcribing:
      return Content{QStringLiteral("Transcribing..."),
                     QStringLiteral("Converting speech to text. This may take a minute or two"), true, true};
    // Neither waiting nor final: no spinner, so the finished glyph shows, but still in the accent
    // colours.
    case FileProcessingStatus::transcribed:
      return Content{QStringLiteral("Transcription Ready"),
                     QStringLiteral("Your transcription is ready for searching & asking AI. We're just doing a few "
                                    "more tweaks to improve the transcript."),
                     false, true};
    case FileProcessingStatus::processingTemplates:
      return Content{QStringLiteral("Enhancing your Transcription..."),
                     QStringLiteral("Identifying speakers and improving summaries. This may take a minute or two"), true,
                     true};
    case FileProcessingStatus::noAudio:
      return Content{QStringLiteral("No Audio Track Available"),
                     QStringLiteral("We cannot transcribe without audio. Please try again with a different file."),
                     false, false};
    case FileProcessingStatus::completed: return std::nullopt;
  }
  // Reached only by a value outside the enum, which is treated like completed.
  return std::nullopt;
}

ProcessingStatus::ProcessingStatus(std::function<FileProcessingStatus()> status, QWidget* parent)
    : QWidget(parent), read_(std::move(status)) {
  setObjectName(QStringLiteral("processingStatus"));
  using M = Theme::ProcessingStatus;
  ring_ = new ProgressRing(M::icon, M::ringStroke, this);
  glyph_ = new QLabel(this);
  glyph_->setFixedSize(M::icon, M::icon);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("processingStatusTitle"));
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("processingStatusMessage"));
  message_->setWordWrap(true);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(M::lineGap);
  texts->addWidget(title_);
  texts->addWidget(message_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(M::padding, M::padding, M::padding, M::padding);
  row->setSpacing(M::gap);
  // Ring and glyph share the row's first place; refresh shows one and hides the other, and a
  // hidden widget takes no room in the layout.
  row->addWidget(ring_, 0, Qt::AlignTop);
  row->addWidget(glyph_, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &ProcessingStatus::applyTheme);
  // Comes last because refresh writes to the labels, ring and glyph made above.
  refresh();
}

QString ProcessingStatus::titleText() const { return title_->text(); }

QString ProcessingStatus::messageText() const { return message_->text(); }

void ProcessingStatus::refresh() {
  // Calling an empty std::function would throw, so without a reader the status stays pending and
  // the texts stay empty.
  if (!read_) return;
  status_ = read_();
  const auto content = contentFor(status_);
  if (!content) {
    // The flag marks that the status hid the panel. The old texts stay in the labels, so titleText
    // can still return them while the panel is hidden.
    hiddenByStatus_ = true;
    hide();
    return;
  }
  // A panel that is hidden while the flag is false was hidden by its owner, and refresh leaves it
  // so.
  if (hiddenByStatus_) {
    hiddenByStatus_ = false;
    show();
  }
  title_->setText(content->title);
  message_->setText(content->message);
  ring_->setVisible(content->spinner);
  glyph_->setVisible(!content->spinner);
  // Needed on each refresh and not only on a theme change, since the colours and the glyph depend
  // on the status too.
  applyTheme();
}

// Runs on theme changes as well, when the status may be completed; there is then nothing to
// colour.
void ProcessingStatus::applyTheme() {
  const auto content = contentFor(status_);
  if (!content) return;
  const Theme& theme = ThemeController::current();
  using M = Theme::ProcessingStatus;
  const QColor titleColor = content->accent ? theme.colors.primary : theme.colors.text;
  const QColor messageColor = content->accent ? Theme::faded(theme.colors.primary, 0.8) : theme.colors.statusNeutralText;
  const QColor glyphColor = content->accent ? theme.colors.primary : theme.colors.statusNeutralGlyph;
  ring_->setColor(theme.colors.primary);
  // Chosen for every status, though the label shows only when there is no spinner: noAudio has its
  // own glyph, and transcribed gets the finished one.
  const Glyph glyph = status_ == FileProcessingStatus::noAudio ? Glyph::noAudio : Glyph::finished;
  // The pixmap is drawn for the current theme colour and pixel ratio, so it has to be made anew
  // when the colour changes.
  glyph_->setPixmap(glyphPixmap(glyph, M::icon, glyphColor, devicePixelRatioF()));
  title_->setFont(Theme::font(M::titleSize, QFont::DemiBold));
  message_->setFont(Theme::font(M::messageSize));
  QPalette p = title_->palette();
  p.setColor(QPalette::WindowText, titleColor);
  title_->setPalette(p);
  // The same palette copy serves both labels; only the text colour is replaced before the message
  // gets it.
  p.setColor(QPalette::WindowText, messageColor);
  message_->setPalette(p);
  update();
}

void ProcessingStatus::paintEvent(QPaintEvent*) {
  const auto content = contentFor(status_);
  if (!content) return;
  const Theme& theme = ThemeController::current();
  using M = Theme::ProcessingStatus;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The accent fill is a faded primary colour; noAudio, the one status with content but no accent,
  // gets the neutral chip fill.
  p.setBrush(content->accent ? Theme::faded(theme.colors.primary, M::fillOpacity) : theme.colors.chipFill);
  p.drawRoundedRect(QRectF(rect()), M::radius, M::radius);
}

}  // namespace app
