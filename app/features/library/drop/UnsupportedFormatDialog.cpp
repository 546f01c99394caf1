/*
 * Builds the content of a modal that tells which dropped file types were refused, and shows it.
 * The constructor stacks an icon, a sentence, a box of extensions and a note on what is supported;
 * message and formatExtensions supply the texts, and a single extension goes into the sentence
 * instead of the box. show puts a new instance into a modal with one OK button and waits for it to
 * end.
 */
#include "features/library/drop/UnsupportedFormatDialog.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/ThumbnailSquare.h"
#include "widgets/DialogBody.h"
#include "theme.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {
namespace {

constexpr int kShownExtensions = 5;
using Metrics = LibraryMetrics::UnsupportedFormat;

QColor warningColor(const Theme& t) { return t.colors.warning; }

// The monospaced box that lists the extensions.
QLabel* extensionBox(const QString& text) {
  auto* box = DialogBody::themed(text, QStringLiteral("unsupportedExtensions"), Theme::Modal::bodyTextSize,
                                 [](const Theme& t) { return t.colors.modalBodyText; });
  QFont mono(QStringLiteral("SF Mono"), -1);
  mono.setStyleHint(QFont::Monospace);
  // This list replaces the family given to the constructor; Qt takes the first one installed, and
  // the style hint guides the choice when none is.
  mono.setFamilies({QStringLiteral("SF Mono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
  mono.setPixelSize(Theme::Modal::bodyTextSize);
  box->setFont(mono);
  box->setAlignment(Qt::AlignCenter);
  box->setContentsMargins(Metrics::boxPadding, Metrics::boxPadding, Metrics::boxPadding, Metrics::boxPadding);
  // A label does not paint its Window colour by default, so without this the colour set in apply
  // would not show.
  box->setAutoFillBackground(true);
  const auto apply = [box] {
    QPalette p = box->palette();
    p.setColor(QPalette::Window, ThemeController::current().colors.textFieldFill);
    box->setPalette(p);
  };
  apply();
  // With the box as context object the connection ends when the box is destroyed, so apply does
  // not run on a dead pointer.
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, box, apply);
  return box;
}

}  // namespace

UnsupportedFormatDialog::UnsupportedFormatDialog(QStringList extensions, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("unsupportedFormatDialog"));
  auto* column = DialogBody::column(this);
  column->setSpacing(Metrics::gap);
  auto* icon = new ThumbnailSquare(Metrics::iconBox, Metrics::iconRadius);
  icon->setObjectName(QStringLiteral("unsupportedIcon"));
  icon->setFill([](const Theme& t) { return Theme::faded(warningColor(t), Metrics::iconTintOpacity); });
  icon->setGlyph(Glyph::warning, Metrics::iconGlyph, warningColor);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* sentence = DialogBody::line(message(extensions), QStringLiteral("unsupportedMessage"));
  sentence->setAlignment(Qt::AlignCenter);
  column->addWidget(sentence);
  // A single type is already named in the sentence. An empty list takes this branch too and gives
  // an empty box.
  if (extensions.size() != 1) column->addWidget(extensionBox(formatExtensions(extensions)));
  auto* supported = DialogBody::note(QStringLiteral("Supported: MP4, MOV, MKV, AVI, WEBM, MP3, WAV, M4A, OGG, OPUS"),
                                     QStringLiteral("unsupportedSupported"));
  supported->setAlignment(Qt::AlignCenter);
  column->addWidget(supported);
}

QString UnsupportedFormatDialog::formatExtensions(const QStringList& extensions) {
  QStringList shown;
  // mid copes with shorter lists. Seven extensions show five here, and 7 - 5 gives " and 2 more"
  // below.
  for (const QString& extension : extensions.mid(0, kShownExtensions)) shown << QLatin1Char('.') + extension;
  QString text = shown.join(QStringLiteral(", "));
  if (extensions.size() > kShownExtensions) {
    text += QStringLiteral(" and %1 more").arg(extensions.size() - kShownExtensions);
  }
  return text;
}

QString UnsupportedFormatDialog::message(const QStringList& extensions) {
  if (extensions.size() == 1) {
    return QStringLiteral("The file type ") + formatExtensions(extensions) + QStringLiteral(" is not supported.");
  }
  return QStringLiteral("The following file types are not supported:");
}

QCoro::Task<> UnsupportedFormatDialog::show(QWidget* context, QStringList extensions) {
  auto* content = new UnsupportedFormatDialog(std::move(extensions));
  auto* ok = new DesktopModalActionButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("unsupportedOkButton"));
  ok->setOnPressed([ok] { DialogRoute::pop(ok); });
  auto showing = DesktopModal::show(context, QStringLiteral("Unsupported Format"), content, {ok});
  co_await showing;
}

}  // namespace app
