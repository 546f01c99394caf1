// The view kit's gallery: every shared control in one window, in the light or
// the dark theme. With --screenshot it renders offscreen and saves a PNG.

#include "DetailKitSheet.h"
#include "features/library/FolderIconHelper.h"
#include "theme.h"
#include "utils/ResilientCacheManager.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/RecordingControls.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"
#include "widgets/TimestampButton.h"
#include "widgets/UserAvatar.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using namespace app;

namespace {

// Also handed to the detail sheets as their Caption function. The colour is read once, so a label
// made before a theme change keeps the old one.
QLabel* caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(Theme::font(12, QFont::DemiBold));
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, ThemeController::current().colors.onSurface);
  label->setPalette(p);
  return label;
}

// Lines the items up from the left at their own heights. The layout gives them the new widget as
// parent, and the trailing stretch takes the spare width that would otherwise spread them out.
QWidget* row(const QList<QWidget*>& items, int spacing = 12) {
  auto* w = new QWidget;
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return w;
}

QWidget* section(const QString& title, QWidget* body) {
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(caption(title));
  layout->addWidget(body);
  return w;
}

// Paints a diagonal blue to red gradient and returns it as an encoded PNG, so the samples need no
// picture file. The fill covers the whole image, which matters because a new QImage starts with
// undefined pixels.
QByteArray samplePng(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(0x1D, 0x90, 0xFF));
  g.setColorAt(1, QColor(0xDC, 0x26, 0x26));
  p.fillRect(image.rect(), g);
  // The painter has to let go of the image before it is encoded.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A buffer has no file name to take the format from, so it must be named here.
  image.save(&buffer, "PNG");
  return bytes;
}

// Puts a widget in its hovered look without a mouse. The event is delivered before the function
// returns, so it may live on the stack. No leave event follows, so the look stays until a real
// pointer passes.
void hover(QWidget* w) {
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(w, &enter);
}

QWidget* themeSection() {
  const Theme& t = ThemeController::current();
  auto* w = new QWidget;
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // Holds pointers into the current theme, which is fine only because the list is gone before the
  // brightness can change.
  const QList<std::pair<QString, const Theme::TextStyle*>> styles{
      {QStringLiteral("Headline medium"), &t.text.headlineMedium},
      {QStringLiteral("Title large"), &t.text.titleLarge},
      {QStringLiteral("Title medium"), &t.text.titleMedium},
      {QStringLiteral("Body large"), &t.text.bodyLarge},
      {QStringLiteral("Body medium"), &t.text.bodyMedium},
      {QStringLiteral("Body small"), &t.text.bodySmall}};
  for (const auto& [name, style] : styles) {
    auto* label = new QLabel(name);
    label->setFont(style->font());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, style->color);
    label->setPalette(p);
    layout->addWidget(label);
  }
  return w;
}

QWidget* buttonsSection() {
  auto* plain = new IconButton(Glyph::sidebar, QStringLiteral("Sidebar"), [] {});
  plain->setObjectName(QStringLiteral("gallerySidebar"));
  auto* selected = new IconButton(Glyph::search, QStringLiteral("Search"), [] {});
  selected->setSelected(true);
  auto* hovered = new IconButton(Glyph::plus, QStringLiteral("New"), [] {});
  // The disabled look comes from leaving out the callback, not from setEnabled(false).
  auto* disabled = new IconButton(Glyph::folder, QStringLiteral("Folder"));
  hover(hovered);
  return row({plain, hovered, selected, disabled});
}

// The three labels use different forms on purpose: square brackets with padded hours, round
// brackets with a single hour digit, and bare minutes and seconds.
QWidget* timestampSection() {
  auto* plain = new TimestampButton(QStringLiteral("[00:05:07]"));
  auto* active = new TimestampButton(QStringLiteral("(1:02:03)"));
  active->setActive(true);
  auto* iconOnly = new TimestampButton(QStringLiteral("12:30"));
  iconOnly->setShowIconOnly(true);
  return row({plain, active, iconOnly});
}

QWidget* recordingSection() {
  const RecordingControls::Texts texts{QStringLiteral("Discard recording?"),
                                       QStringLiteral("The recording will be lost."),
                                       QStringLiteral("Keep"), QStringLiteral("Discard")};
  auto* recording = new RecordingControls(texts);
  recording->setPulse(0.85);
  auto* paused = new RecordingControls(texts);
  paused->setPaused(true);
  return row({recording, paused}, 48);
}

// Covers the ways an avatar can be filled: two names, one name with stray spaces, no name, an
// icon, a picture, and a picture that cannot be decoded. The good picture travels inside its data
// URI, so no request is needed.
QWidget* avatarSection() {
  const QString dataUri =
      QStringLiteral("data:image/png;base64,") + QString::fromLatin1(samplePng(40, 40).toBase64());
  auto* initials = new UserAvatar({}, QStringLiteral("Ada Lovelace"), 20);
  auto* single = new UserAvatar({}, QStringLiteral("  grace  "), 20);
  auto* unknown = new UserAvatar({}, {}, 20);
  auto* icon = new UserAvatar({}, {}, 20);
  icon->setIcon(Glyph::person);
  auto* picture = new UserAvatar(dataUri, QStringLiteral("Ada Lovelace"), 20);
  // The part after the comma is not base64, so this avatar has to fall back on something other
  // than its picture.
  auto* broken = new UserAvatar(QStringLiteral("data:image/png;base64,@@@"), QStringLiteral("Bad Data"), 20);
  auto* large = new UserAvatar({}, QStringLiteral("Vantrel User"), 32);
  return row({initials, single, unknown, icon, picture, broken, large});
}

QWidget* imageSection() {
  // A picture already in the cache loads without the network.
  const QUrl cached(QStringLiteral("https://gallery.invalid/sample.png"));
  // The picture must be in the cache before the widgets that ask for it are made. The host ends in
  // .invalid, a reserved ending that never resolves, so a cache miss could not be covered up by a
  // download.
  ResilientCacheManager::instance().putFile(cached, samplePng(160, 90));
  auto* loaded = new ErrorHandlingNetworkImage(cached.toString());
  // The sample is 160 by 90. At a width of 120 its height is 67.5, so this box fits it almost
  // exactly and next to nothing is cropped.
  loaded->setBoxSize(120, 68);
  // Cuts the fade to almost nothing, so a screenshot does not catch the picture half transparent.
  loaded->setFadeInDuration(1);
  auto* contain = new ErrorHandlingNetworkImage(cached.toString());
  // A square box makes the fit visible: scaled to a width of 68 the sample is only about 38 high,
  // which leaves some 30 pixels of the box free.
  contain->setBoxSize(68, 68);
  contain->setFit(ErrorHandlingNetworkImage::Fit::contain);
  contain->setFadeInDuration(1);
  // This text can never load, so the last three images stay in their failed state: with the
  // default placeholder, with a custom one, and with none.
  auto* failed = new ErrorHandlingNetworkImage(QStringLiteral("not a web address"));
  failed->setBoxSize(120, 68);
  auto* custom = new ErrorHandlingNetworkImage(QStringLiteral("not a web address"));
  custom->setBoxSize(120, 68);
  auto* ring = new ProgressRing(20, 2);
  ring->setColor(ThemeController::current().colors.primary);
  custom->setPlaceholder(ring);
  auto* empty = new ErrorHandlingNetworkImage(QStringLiteral("not a web address"));
  empty->setBoxSize(120, 68);
  empty->setShowDefaultPlaceholder(false);
  return row({loaded, contain, failed, custom, empty});
}

QWidget* toastSection() {
  auto* w = new QWidget;
  auto* layout = new QGridLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Takes the content by value, so the named samples below are copied into their toasts. The width
  // cap of 420 is what makes the long text wrap.
  auto make = [](CustomToast::Content content) {
    auto* toast = new CustomToast(std::move(content));
    toast->setMaximumCardWidth(420);
    return toast;
  };
  CustomToast::Content success{QStringLiteral("Recording uploaded"), Glyph::checkCircle};
  CustomToast::Content failure{QStringLiteral("Could not move the file"), Glyph::errorOutline, true};
  CustomToast::Content action{QStringLiteral("File deleted"), Glyph::checkCircle};
  action.actionLabel = QStringLiteral("Undo");
  action.onActionPressed = [] {};
  CustomToast::Content offline{QStringLiteral("You are offline"), Glyph::wifiOff, true};
  CustomToast::Content progress{QStringLiteral("Moving 3 files…")};
  auto* ring = new ProgressRing(20, 2);
  ring->setColor(ThemeController::current().colors.primary);
  // Copying the content copies this pointer, not the ring. A widget can have only one parent, so
  // this content must be made into a single toast.
  progress.leading = ring;
  CustomToast::Content longText{
      QStringLiteral("A long notice wraps onto more lines when it is wider than the card may be, "
                     "and the card grows to hold it."),
      Glyph::checkCircle};
  layout->addWidget(make(success), 0, 0, Qt::AlignLeft);
  layout->addWidget(make(failure), 0, 1, Qt::AlignLeft);
  layout->addWidget(make(action), 1, 0, Qt::AlignLeft);
  layout->addWidget(make(offline), 1, 1, Qt::AlignLeft);
  layout->addWidget(make(progress), 2, 0, Qt::AlignLeft);
  layout->addWidget(make(longText), 2, 1, Qt::AlignLeft);
  return w;
}

// Builds a modal to be laid out inside the gallery like an ordinary widget, with no overlay behind
// it. With an error, the field holds a name containing the "/" that the message complains about;
// the message is set directly, so no validation runs here.
DesktopModal* sampleModal(bool withError) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* field = new DesktopModalTextField(QStringLiteral("Folder name"));
  if (withError) {
    field->setText(QStringLiteral("Projects/2024"));
    field->setErrorText(QStringLiteral("A folder name cannot contain \"/\""));
  }
  layout->addWidget(field);
  auto* cancel = new DesktopModalCancelButton;
  auto* create = new DesktopModalActionButton(QStringLiteral("Create"), [] {});
  create->setIcon(Glyph::plus);
  auto* modal = new DesktopModal(QStringLiteral("New Folder"), body, {cancel, create});
  modal->setIcon(Glyph::folder);
  return modal;
}

// Shows two ways to a button that cannot be used: the cancel button is switched off with
// setEnabled(false), while the second "Save" simply has no callback. The loading button does have
// one, so its look comes from the loading flag alone.
QWidget* modalButtonsSection() {
  auto* cancel = new DesktopModalCancelButton;
  auto* cancelDisabled = new DesktopModalCancelButton;
  cancelDisabled->setEnabled(false);
  auto* action = new DesktopModalActionButton(QStringLiteral("Save"), [] {});
  auto* disabled = new DesktopModalActionButton(QStringLiteral("Save"));
  auto* loading = new DesktopModalActionButton(QStringLiteral("Save"), [] {});
  loading->setLoading(true);
  auto* destructive = new DesktopModalActionButton(QStringLiteral("Discard"), [] {});
  destructive->setDestructive(true);
  return row({cancel, cancelDisabled, action, disabled, loading, destructive});
}

// Child widgets that do not fill their own background let this colour show through. It is read
// once, so the theme must be set before the call.
void fillWithWindowBackground(QWidget* w) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ThemeController::current().colors.windowBackground);
  w->setPalette(p);
}

// Fills itself once, in the constructor, from the theme in force at that moment. A later change of
// brightness would leave the captions and the background in their old colours, so main() sets the
// theme first.
class Gallery : public QWidget {
 public:
  Gallery() {
    setObjectName(QStringLiteral("viewGallery"));
    fillWithWindowBackground(this);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(32);
    auto* left = new QVBoxLayout;
    left->setSpacing(18);
    left->addWidget(section(QStringLiteral("Theme text styles"), themeSection()));
    left->addWidget(section(QStringLiteral("IconButton: plain, hovered, selected, disabled"),
                            buttonsSection()));
    left->addWidget(section(QStringLiteral("TimestampButton: plain, active, icon only"),
                            timestampSection()));
    left->addWidget(section(QStringLiteral("RecordingControls: recording, paused"), recordingSection()));
    left->addWidget(section(QStringLiteral("UserAvatar"), avatarSection()));
    left->addWidget(section(QStringLiteral("ErrorHandlingNetworkImage: cover, contain, failed, custom, empty"),
                            imageSection()));
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(18);
    right->addWidget(section(QStringLiteral("CustomToast"), toastSection()));
    right->addWidget(section(QStringLiteral("DesktopModal buttons"), modalButtonsSection()));
    auto* modals = new QWidget;
    auto* modalColumn = new QVBoxLayout(modals);
    modalColumn->setContentsMargins(0, 0, 0, 0);
    modalColumn->setSpacing(0);
    // The left alignment lets each modal keep its own width instead of being stretched across the
    // column.
    modalColumn->addWidget(sampleModal(false), 0, Qt::AlignLeft);
    modalColumn->addWidget(sampleModal(true), 0, Qt::AlignLeft);
    right->addWidget(section(QStringLiteral("DesktopModal"), modals));
    right->addStretch(1);
    // Only the right column has a stretch factor, so extra window width goes there and the left
    // one stays near its preferred width.
    columns->addLayout(left, 0);
    columns->addLayout(right, 1);
  }
};

// One glyph at its usual size over its name, for the icon sheet.
class IconCell : public QWidget {
 public:
  IconCell(QPixmap pixmap, QString name) : pixmap_(std::move(pixmap)), name_(std::move(name)) {
    setFixedSize(kWidth, kHeight);
  }

 protected:
  // Places the pixmap by its logical size, so a 48 pixel image on a 2x screen counts as 24. A 24
  // pixel square glyph in the 100 by 58 cell lands at x = 38, y = 6; the name starts at y = 36
  // with 22 pixels of height left and is cut with an ellipsis beyond 96 pixels.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QSize logical = pixmap_.deviceIndependentSize().toSize();
    p.drawPixmap((width() - logical.width()) / 2, kTop, pixmap_);
    p.setFont(Theme::font(10));
    p.setPen(ThemeController::current().colors.onSurface);
    const QRect text(0, kTop + logical.height() + 6, width(), height() - kTop - logical.height() - 6);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, p.fontMetrics().elidedText(name_, Qt::ElideRight, width() - 4));
  }

 private:
  static constexpr int kWidth = 100;
  static constexpr int kHeight = 58;
  static constexpr int kTop = 6;
  QPixmap pixmap_;
  QString name_;
};

// Fills the grid row by row: with 12 columns, item 14 goes to row 1, column 2. The column count is
// a divisor and must not be zero.
QWidget* iconGrid(const QList<std::pair<QPixmap, QString>>& icons, int columns) {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(4);
  for (int i = 0; i < icons.size(); ++i) {
    grid->addWidget(new IconCell(icons[i].first, icons[i].second), i / columns, i % columns);
  }
  // The column after the last one is empty and takes the spare width, which keeps the cells packed
  // to the left.
  grid->setColumnStretch(columns, 1);
  return w;
}

// Every line glyph and every folder icon, so one screenshot per theme shows them all.
class IconSheet : public QWidget {
 public:
  IconSheet() {
    setObjectName(QStringLiteral("iconSheet"));
    fillWithWindowBackground(this);
    const QColor ink = ThemeController::current().colors.onSurface;
    QList<std::pair<QPixmap, QString>> glyphs;
    // Walks the enum by number, so it depends on the values running from 0 without gaps and on
    // finished being the last. A glyph added after finished would not be shown until this bound
    // moves.
    for (int i = 0; i <= int(Glyph::finished); ++i) {
      const auto glyph = Glyph(i);
      // The label is the resource's file name up to its first dot, so an icon can be traced back
      // to its file.
      glyphs.append({glyphPixmap(glyph, 24, ink), QFileInfo(glyphResource(glyph)).baseName()});
    }
    QList<std::pair<QPixmap, QString>> folders;
    for (const FolderIconData& icon : FolderIconHelper::folderIcons()) {
      folders.append({tintedSvgPixmap(icon.resource, 24, ink), icon.name});
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(section(QStringLiteral("Glyph"), iconGrid(glyphs, kColumns)));
    column->addWidget(section(QStringLiteral("Folder icons"), iconGrid(folders, kColumns)));
    column->addStretch(1);
  }

 private:
  // Twelve cells of 100 pixels, eleven gaps of 2 and two margins of 24 make 1270, which just fits
  // the 1280 wide window that main() asks for. One more column would not.
  static constexpr int kColumns = 12;
};

// Lets real time pass while events still run; a plain sleep would hold up timers, animations and
// painting. Each round handles pending events for up to 10 ms, so the wait can overrun slightly,
// and longer if a single handler is slow.
void waitFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace

// Picks one view, shows it, and either runs until the window is closed or saves a screenshot and
// quits. The exit code of a screenshot run is 0 if the image was written and 1 if not, so a script
// can check it.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The name is part of the standard cache path, so it is set before anything asks for that path.
  QCoreApplication::setApplicationName(QStringLiteral("view_gallery"));
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark"), QStringLiteral("theme"),
                    QStringLiteral("light")});
  parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Save a PNG and quit"),
                    QStringLiteral("path")});
  parser.addOption({QStringLiteral("modal"), QStringLiteral("Open a modal and a toast over the gallery")});
  parser.addOption({QStringLiteral("icons"), QStringLiteral("Show every glyph and folder icon instead")});
  parser.addOption({QStringLiteral("detail"), QStringLiteral("Show the recording detail view's parts instead")});
  parser.addOption({QStringLiteral("detail-chrome"), QStringLiteral("Show the detail view's toolbar, controls and pill instead")});
  // Ends the program itself on --help or on an option it does not know, so the code below sees
  // only valid options.
  parser.process(app);
  // Keeps the gallery's sample picture out of the app's own cache.
  QStandardPaths::setTestModeEnabled(true);

  // Only the exact word "dark" selects the dark theme; any other value, "Dark" included, falls
  // back to light.
  const bool dark = parser.value(QStringLiteral("theme")) == QLatin1String("dark");
  // Has to come before the first widget is made, because the sections copy theme colours while
  // they are being built.
  ThemeController::instance().setBrightness(dark ? Theme::Brightness::dark : Theme::Brightness::light,
                                            false);
  // The icon sheet is checked first, so it wins over the detail options, and --modal has no effect
  // together with it.
  if (parser.isSet(QStringLiteral("icons"))) {
    IconSheet sheet;
    sheet.resize(1280, 680);
    sheet.show();
    if (!parser.isSet(QStringLiteral("screenshot"))) return app.exec();
    waitFor(100);
    // No format is passed, so the suffix of the path decides it: icons.png gives a PNG, while a
    // name without a suffix makes the save fail and the program return 1.
    return sheet.grab().save(parser.value(QStringLiteral("screenshot"))) ? 0 : 1;
  }

  if (parser.isSet(QStringLiteral("detail")) || parser.isSet(QStringLiteral("detail-chrome"))) {
    // If both detail options are given, --detail wins.
    QWidget* sheet = parser.isSet(QStringLiteral("detail")) ? gallery::makeDetailKitSheet(caption)
                                                            : gallery::makeDetailChromeSheet(caption);
    fillWithWindowBackground(sheet);
    sheet->resize(900, 1000);
    sheet->show();
    if (!parser.isSet(QStringLiteral("screenshot"))) return app.exec();
    // Longer than for the icons, because the chrome sheet starts its title edit from a 200 ms
    // timer. A shorter wait would photograph the toolbar before the edit.
    waitFor(300);
    return sheet->grab().save(parser.value(QStringLiteral("screenshot"))) ? 0 : 1;
  }

  // Declared after the application object and so destroyed before it, as Qt requires of widgets.
  Gallery gallery;
  gallery.resize(1280, 1040);
  gallery.show();

  // Opened after gallery.show(), so the modal and the toast are placed over a window that already
  // has its size.
  if (parser.isSet(QStringLiteral("modal"))) {
    auto* message = new QLabel(QStringLiteral(
        "The recording and its transcript will be deleted for everyone in the team. "
        "This cannot be undone."));
    message->setWordWrap(true);
    message->setFont(Theme::font(Theme::Modal::bodyTextSize));
    auto* del = new DesktopModalActionButton(QStringLiteral("Delete"), [] {});
    del->setDestructive(true);
    DesktopModal::ShowOptions options;
    options.icon = Glyph::errorOutline;
    DesktopModal::show(&gallery, QStringLiteral("Delete recording?"), message,
                       {new DesktopModalCancelButton, del}, options);
    ToastOptions toast;
    toast.actionLabel = QStringLiteral("Undo");
    toast.onActionPressed = [] {};
    showToast(&gallery, QStringLiteral("Recording moved to My Recordings"), toast);
  }

  if (parser.isSet(QStringLiteral("screenshot"))) {
    waitFor(700);  // the toast's slide-in and the pictures' fade-in
    const QString path = parser.value(QStringLiteral("screenshot"));
    // grab() paints the gallery and its child widgets rather than copying the screen, so other
    // windows lying over it do not end up in the picture.
    if (!gallery.grab().save(path)) return 1;
    return 0;
  }
  return app.exec();
}
