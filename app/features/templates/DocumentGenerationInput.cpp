/*
 * Turns a typed prompt into a one-off template run and lets the user set analysis options and the
 * output language around it. Changes to the options or the processing state go to member fields,
 * and relayout() then rebuilds the visible box from them. The settings menu is built anew from the
 * same fields at each opening. Sending checks the prompt and transcript, waits for a title, then
 * hands a Template to TemplateProcessor::run. The coroutines hold a QPointer to the box, because
 * destroying it does not stop them.
 */
#include "features/templates/DocumentGenerationInput.h"

#include "features/languages/OutputLanguageUtils.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/CustomTemplateService.h"
#include "features/templates/TemplateProcessor.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ContextMenu.h"
#include "widgets/DesktopModal.h"
#include "widgets/Glyph.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("DocumentGenerationInput"));
  return instance;
}

// The heights add up from the parts: 28 for the field plus 4 above and 4 below gives 36; a second
// row of 28 and the spacing of 4 between rows bring it to 68. A change to the column's margins or
// spacing needs these changed too.
constexpr int kCompactHeight = 36;
constexpr int kTwoRowHeight = 68;
constexpr int kFieldHeight = 28;
constexpr int kButton = 28;
constexpr int kLanguageDialogWidth = 400;
constexpr int kLanguageDialogMaxHeight = 500;

const char* const kVideoAnalyzerInfo =
    "The video analyzer watches every frame of your video and analyzes the visual content. It can identify colors, "
    "extract text from the screen, and determine which frames are most important for screenshots. This feature is "
    "perfect for capturing key visual information from your videos.";
const char* const kSceneDetectionInfo =
    "Scene detection identifies major changes in your video, such as transitions between PowerPoint slides or "
    "meaningful scene changes. This feature is especially useful for presentations, user manuals, lectures, and "
    "educational content where you want to capture each distinct section or slide.";

void toast(QWidget* context, const QString& message, bool error) {
  ToastOptions options;
  options.isError = error;
  options.icon = error ? Glyph::errorOutline : Glyph::checkCircle;
  showToast(context, message, options);
}

qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

// A menu entry with a label, an info button and a switch; the entry itself is not chosen.
QWidgetAction* switchEntry(QMenu* menu, const QString& name, const QString& label, bool on,
                           std::function<void()> onSwitch, std::function<void()> onInfo) {
  auto* row = new QWidget(menu);
  row->setObjectName(name + QStringLiteral("Entry"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 4, 12, 4);
  line->addWidget(new QLabel(label, row), 1);
  auto* info = new QToolButton(row);
  info->setObjectName(name + QStringLiteral("Info"));
  // Drawn, not a character: the circled i is missing from common fonts.
  info->setIcon(QIcon(glyphPixmap(Glyph::info, 16, ThemeController::current().colors.icon)));
  info->setAutoRaise(true);
  line->addWidget(info);
  auto* toggle = new QCheckBox(row);
  toggle->setObjectName(name + QStringLiteral("Switch"));
  toggle->setChecked(on);
  line->addWidget(toggle);
  // clicked reports the user's click, not a setChecked() call. The menu closes first, so a dialog
  // opened by the callback does not compete with an open popup. The check mark itself decides
  // nothing; the callback flips the box's own field, and the next menu is drawn from that.
  QObject::connect(toggle, &QCheckBox::clicked, menu, [menu, onSwitch] {
    menu->close();
    onSwitch();
  });
  QObject::connect(info, &QToolButton::clicked, menu, [menu, onInfo] {
    menu->close();
    onInfo();
  });
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(row);
  return action;
}

}  // namespace

// relayout() touches the field, the send button, both chips and both rows, so it may first run
// only when all of them exist. Handlers connected earlier use members such as field_ only when
// they fire.
DocumentGenerationInput::DocumentGenerationInput(DocumentGenerationInputSlot::Args args, Services services,
                                                 QWidget* parent)
    : QWidget(parent), args_(std::move(args)), services_(std::move(services)) {
  setObjectName(QStringLiteral("documentGenerationInput"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(6, 4, 6, 4);
  column_->setSpacing(4);
  top_ = new QHBoxLayout;
  top_->setSpacing(4);
  bottom_ = new QHBoxLayout;
  bottom_->setSpacing(4);
  column_->addLayout(top_);
  column_->addLayout(bottom_);

  settings_ = new QToolButton(this);
  settings_->setObjectName(QStringLiteral("promptSettingsButton"));
  settings_->setToolTip(QStringLiteral("Settings"));
  settings_->setFixedSize(kButton, kButton);
  settings_->setAutoRaise(true);
  connect(settings_, &QToolButton::clicked, this, [this] {
    QMenu* menu = buildSettingsMenu();
    menu->popup(settings_->mapToGlobal(QPoint(0, settings_->height())));
    // popup() does not block until the menu closes; the queued call puts the focus back in the
    // prompt field once this click has been handled.
    QMetaObject::invokeMethod(field_, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
  });

  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("promptField"));
  field_->setFrame(false);
  field_->setFixedHeight(kFieldHeight);
  connect(field_, &QLineEdit::textChanged, this, [this] { relayout(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { handleTemplateProcessing(); });

  send_ = new QToolButton(this);
  send_->setObjectName(QStringLiteral("promptSendButton"));
  send_->setText(QStringLiteral("↑"));
  send_->setFixedSize(kButton, kButton);
  connect(send_, &QToolButton::clicked, this, [this] { handleTemplateProcessing(); });

  videoChip_ = new QPushButton(QStringLiteral("Analyzing video"), this);
  videoChip_->setObjectName(QStringLiteral("videoAnalyzerChip"));
  videoChip_->setFlat(true);
  // Clears the option without toggle(), as turning off has no length limit to check. With both
  // options off the box falls back to one row.
  connect(videoChip_, &QPushButton::clicked, this, [this] {
    videoAnalyzer_ = false;
    relayout();
  });
  sceneChip_ = new QPushButton(QStringLiteral("Detecting scenes"), this);
  sceneChip_->setObjectName(QStringLiteral("sceneDetectionChip"));
  sceneChip_->setFlat(true);
  connect(sceneChip_, &QPushButton::clicked, this, [this] {
    sceneDetection_ = false;
    relayout();
  });

  // The stock field and buttons take their ink from the theme, not the system.
  const auto applyTheme = [this] {
    setPalette(ThemeController::instance().palette());
    // The icon is a painted pixmap with its colour fixed in it, so a theme change has to draw it
    // again; the palette alone would not recolour it.
    settings_->setIcon(QIcon(glyphPixmap(Glyph::settings, 18, ThemeController::current().colors.icon)));
  };
  applyTheme();
  connect(&ThemeController::instance(), &ThemeController::changed, this, applyTheme);

  QPointer<DocumentGenerationInput> self(this);
  // The signal covers the whole application, so moves that do not involve the prompt field are
  // dropped. Focus arriving at the field reports true; focus leaving it reports false.
  connect(qApp, &QApplication::focusChanged, this, [self](QWidget* from, QWidget* to) {
    if (!self || (from != self->field_ && to != self->field_)) return;
    if (self->args_.onFocusChanged) self->args_.onFocusChanged(to == self->field_);
  });
  if (services_.provider) connect(services_.provider, &SelectedVideoProvider::changed, this, [this] { relayout(); });
  relayout();
  // Started but not awaited: outputLanguage_ stays empty until the answer arrives, and the menu
  // shows English meanwhile.
  loadOutputLanguage();
}

QString DocumentGenerationInput::hintText(const std::optional<File>& file) {
  // Video is tested first, so a recording with both kinds of stream asks about the video. An
  // unknown file or one without stream information gets the neutral wording.
  if (file && file->streams) {
    if (file->streams->contains(AVMediaType::video)) return QStringLiteral("What would you like to create from this Video?");
    if (file->streams->contains(AVMediaType::audio)) return QStringLiteral("What would you like to create from this Audio?");
  }
  return QStringLiteral("What would you like to create from this Audio/Video?");
}

bool DocumentGenerationInput::hasVideo(const std::optional<File>& file) {
  return file && file->streams && file->streams->contains(AVMediaType::video);
}

bool DocumentGenerationInput::mayTurnOn(const std::optional<File>& file) {
  const double seconds = file ? file->duration.value_or(0) : 0;
  return seconds <= kMaxAnalysisSeconds;
}

// Brings the widgets in line with the state; it has to run after a change of prompt text, options,
// processing flag or recording. Calling it again without a change gives the same result, since
// both rows are emptied and filled anew.
void DocumentGenerationInput::relayout() {
  // none must live as long as file, which may refer to it.
  const std::optional<File> none;
  const std::optional<File>& file = services_.provider ? services_.provider->file() : none;
  field_->setPlaceholderText(hintText(file));
  field_->setEnabled(!processing_);
  // Blanks alone also show the button; handleTemplateProcessing() then turns them down with a
  // message.
  send_->setVisible(!field_->text().isEmpty());
  send_->setEnabled(!processing_);
  send_->setText(processing_ ? QStringLiteral("…") : QStringLiteral("↑"));
  videoChip_->setVisible(videoAnalyzer_);
  sceneChip_->setVisible(sceneDetection_);
  // Only the layout items are deleted. The widgets remain children of the box and are placed again
  // below; without this step, repeated calls would pile up stale items and stretches.
  for (QHBoxLayout* row : {top_, bottom_}) {
    while (row->count()) delete row->takeAt(0);
  }
  if (isTwoRows()) {
    top_->addWidget(field_, 1);
    bottom_->addWidget(settings_);
    bottom_->addWidget(videoChip_);
    bottom_->addWidget(sceneChip_);
    bottom_->addStretch(1);
    bottom_->addWidget(send_);
    setMinimumHeight(kTwoRowHeight);
  } else {
    // The chips need no place here, since one row means both options are off and both chips are
    // hidden.
    top_->addWidget(settings_);
    top_->addWidget(field_, 1);
    top_->addWidget(send_);
    setMinimumHeight(kCompactHeight);
  }
}

QMenu* DocumentGenerationInput::buildSettingsMenu() {
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("promptSettingsMenu"));
  // Each menu serves for one opening and deletes itself when closed, so pointers to it must not be
  // kept.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const std::optional<File> none;
  if (hasVideo(services_.provider ? services_.provider->file() : none)) {
    menu->addAction(switchEntry(
        menu, QStringLiteral("videoAnalyzer"), QStringLiteral("Video Analyzer"), videoAnalyzer_,
        [this] { handleVideoModeToggle(); },
        [this] { alert(QStringLiteral("Video Analyzer"), QString::fromUtf8(kVideoAnalyzerInfo)); }));
    menu->addSeparator();
    menu->addAction(switchEntry(
        menu, QStringLiteral("sceneDetection"), QStringLiteral("Scene Detection"), sceneDetection_,
        [this] { handleSceneDetectionToggle(); },
        [this] { alert(QStringLiteral("Scene Detection"), QString::fromUtf8(kSceneDetectionInfo)); }));
    menu->addSeparator();
  }
  QAction* language = menu->addAction(
      QStringLiteral("Output Language\n") + OutputLanguageUtils::getLanguageName(outputLanguage_.value_or(QStringLiteral("en"))) +
      QStringLiteral("  ›"));
  language->setObjectName(QStringLiteral("outputLanguageEntry"));
  language->setData(QStringLiteral("language"));
  connect(language, &QAction::triggered, this, [this] { showLanguageSelectionDialog(); });
  return menu;
}

// Only turning on is checked against the length: for a recording of 3600 s an option that is off
// stays off behind an alert, while one that is on can still be switched off. setting refers to the
// member itself. Returns true if the value changed.
bool DocumentGenerationInput::toggle(bool& setting, const QString& refusal) {
  if (!setting && !mayTurnOn(services_.provider ? services_.provider->file() : std::nullopt)) {
    alert(QStringLiteral("Video Too Long"), refusal);
    return false;
  }
  setting = !setting;
  relayout();
  return true;
}

void DocumentGenerationInput::handleVideoModeToggle() {
  toggle(videoAnalyzer_, QStringLiteral("Video analyzer is not available for videos longer than 50 minutes."));
}

void DocumentGenerationInput::handleSceneDetectionToggle() {
  toggle(sceneDetection_, QStringLiteral("Scene detection is not available for videos longer than 50 minutes."));
}

void DocumentGenerationInput::alert(const QString& title, const QString& text) {
  if (services_.showAlert) return services_.showAlert(title, text);
  auto* body = new QLabel(text);
  body->setWordWrap(true);
  body->setMaximumWidth(360);
  auto* ok = new DesktopModalActionButton(QStringLiteral("OK"));
  ok->setOnPressed([ok] { DialogRoute::pop(ok); });
  DesktopModal::show(this, title, body, {ok});
}

QCoro::Task<> DocumentGenerationInput::loadOutputLanguage() {
  // After a wait the box may be destroyed, so the result goes into a local and reaches the member
  // through self only.
  QPointer<DocumentGenerationInput> self(this);
  QString code = QStringLiteral("en");
  try {
    if (services_.loadOutputLanguage) {
      auto loading = services_.loadOutputLanguage();
      code = co_await loading;
    } else {
      auto loading = OutputLanguageUtils::getOutputLanguageWithFallback({}, nullptr);
      code = co_await loading;
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to load output language: ") + QString::fromUtf8(e.what()));
    code = QStringLiteral("en");
  }
  if (self) self->outputLanguage_ = code;
}

void DocumentGenerationInput::showLanguageSelectionDialog() {
  auto* list = new QListWidget;
  list->setObjectName(QStringLiteral("outputLanguageList"));
  list->setFixedWidth(kLanguageDialogWidth);
  list->setMaximumHeight(kLanguageDialogMaxHeight);
  for (const OutputLanguage& language : OutputLanguageUtils::getSupportedLanguages()) {
    auto* item = new QListWidgetItem(language.name, list);
    item->setData(Qt::UserRole, language.code);
    if (outputLanguage_ && *outputLanguage_ == language.code) {
      item->setText(language.name + QStringLiteral("  ✓"));
      item->setBackground(QColor(0, 122, 255, 30));
    }
  }
  QPointer<DocumentGenerationInput> self(this);
  connect(list, &QListWidget::itemClicked, list, [self, list](QListWidgetItem* item) {
    // The code is copied out before pop(), because closing the dialog may destroy the list and
    // this item with it. The connection's context is the list, so the box needs its own check
    // through self.
    const QString code = item->data(Qt::UserRole).toString();
    DialogRoute::pop(list);
    if (self) self->updateOutputLanguage(code);
  });
  DesktopModal::show(this, QStringLiteral("Select Output Language"), list, {});
}

QCoro::Task<> DocumentGenerationInput::updateOutputLanguage(QString code) {
  QPointer<DocumentGenerationInput> self(this);
  bool saved = false;
  QString error;
  try {
    // Without a save function saved stays false, and the change is treated as failed, with an
    // empty reason in the log.
    if (services_.saveOutputLanguage) {
      auto saving = services_.saveOutputLanguage(code);
      saved = co_await saving;
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!saved) {
    logger().warning(QStringLiteral("Failed to update output language: ") + error);
    if (self) toast(self, QStringLiteral("Failed to update language"), true);
    co_return;
  }
  // From here on members are used directly, which is allowed only because nothing waits after this
  // test.
  if (!self) co_return;
  outputLanguage_ = code;
  toast(this, QStringLiteral("Output language updated to ") + OutputLanguageUtils::getLanguageName(code), false);
}

QCoro::Task<> DocumentGenerationInput::handleTemplateProcessing() {
  QPointer<DocumentGenerationInput> self(this);
  const QString prompt = field_->text();
  if (prompt.trimmed().isEmpty()) {
    toast(this, QStringLiteral("Please enter a template prompt"), true);
    co_return;
  }
  if (!services_.provider || services_.provider->transcript().compactSegments.isEmpty()) {
    toast(this, QStringLiteral("Templates will be ready when transcript is available"), true);
    co_return;
  }
  // A second call while a title is being made ends here without a message. The flag is set before
  // the first wait, so no other call can slip in between the test and the setting.
  if (processing_) co_return;
  processing_ = true;
  relayout();
  QString title;
  try {
    auto naming = services_.generateTitle ? services_.generateTitle(prompt) : CustomTemplateService::generateTitle(prompt);
    title = co_await naming;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to generate AI title, using fallback: ") + QString::fromUtf8(e.what()));
  }
  // Covers both a failed request, which leaves title empty, and a reply that was blank. The result
  // reads like "Custom Template 1700000000000".
  if (title.isEmpty()) title = QStringLiteral("Custom Template ") + QString::number(nowMs());
  // If the box went away during the title wait, the prompt is dropped and no run starts.
  if (!self) co_return;
  Template tmpl;
  tmpl.id = QStringLiteral("custom_") + QString::number(nowMs());
  tmpl.title = title;
  tmpl.prompt = prompt;
  tmpl.isCustom = true;
  // Cleared before the run, not after it, so the field is usable again and another prompt can be
  // sent while this one is processed.
  processing_ = false;
  field_->clear();
  relayout();
  const bool mediaAnalysis = videoAnalyzer_;
  auto run = TemplateProcessor::run(services_.templateRuns, QPointer<QWidget>(this), args_.fileId, args_.onRunUpdated,
                                    args_.onRunStarted, tmpl, mediaAnalysis, services_.provider);
  co_await run;  // never fails; the box may be gone by now
}

}  // namespace app
