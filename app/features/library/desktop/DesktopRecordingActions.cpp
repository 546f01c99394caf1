/*
 * Shows either a column of action buttons or a status card, and starts or stops recordings,
 * dictation, imports and uploads. Changes in the recorders and in dictation run rebuild(), which
 * writes a View into the widgets; decide() works out such a View from the plain values that
 * inputs() gathers. The actions are coroutines that call the providers and leave the widgets
 * alone, so what they bring about shows up through the same change signals. The hot-key name takes
 * its own path: the listener and refreshHotkeyLabel() both end in applyHotkeyId(), which rebuilds
 * because a chip can widen the whole column.
 */
#include "features/library/desktop/DesktopRecordingActions.h"

#include "features/dictation/DictationProvider.h"
#include "features/dictation/HotkeyService.h"
#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/DesktopRecordingActionButton.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/team/TeamProvider.h"
#include "utils/Logger.h"
#include "widgets/AnimationController.h"
#include "widgets/ProgressRing.h"
#include "widgets/RoundedPanel.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <array>

namespace app {
namespace {

using Metrics = LibraryMetrics::RecordingActions;

// Built at the first call, so it does not depend on the order in which static objects are
// initialised.
const Logger& console() {
  static const Logger instance(QStringLiteral("DesktopRecordingActions"));
  return instance;
}

const Logger& uploadLog() {
  static const Logger instance(QStringLiteral("UploadSelection"));
  return instance;
}

// Rethrows the exception being handled to learn its type. Call it from inside a catch block only:
// with no exception in flight, a bare throw ends the program.
QString errorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The red round stop button with its white square.
class StopButton : public QAbstractButton {
 public:
  explicit StopButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(Metrics::stopSize, Metrics::stopSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Stop"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = ThemeController::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // QAbstractButton asks for a repaint when its pressed state changes, so the disc colour
    // follows isDown() without further code.
    p.setBrush(isDown() ? theme.colors.recordingStopShadow : theme.colors.recordingStopDisc);
    p.drawEllipse(QRectF(rect()));
    paintGlyph(p, Glyph::stop, QRectF(rect()), Metrics::stopGlyph, theme.colors.recordingStopGlyph);
  }
};

}  // namespace

// --- decisions ---

DesktopRecordingActions::View DesktopRecordingActions::decide(const Inputs& in) {
  // Works on plain values alone, so equal inputs give equal results. The order of the cases is the
  // priority: busy beats a recording, and a recording beats dictation. A screen recording at 75
  // seconds with dictation listening gives "Recording in progress", 01:15, a stop button and the
  // badge "Dictating".
  View v;
  const bool postProcessing = in.screenPostProcessing || in.audioPostProcessing;
  const bool busy = postProcessing || in.screenStarting || in.audioStarting;
  const bool recordingShown = (in.screenModeActive || in.audioModeActive) && !busy;
  const bool dictationOn = in.dictationActive || in.dictationProcessing;
  v.showsStatusCard = busy || recordingShown || dictationOn;
  // Each kind of recording blocks the button of the other kind, not its own. Set before the early
  // return, because the action list needs these two values when no card is shown.
  v.audioDisabled = in.screenRecording || in.screenModeActive;
  v.screenDisabled = in.audioRecording || in.audioModeActive;
  if (!v.showsStatusCard) return v;
  if (busy) {
    // Uploading wins over starting when both hold. Neither case sets a clock or a stop button, and
    // the missing clock is what makes rebuild() show the spinner.
    v.statusText = postProcessing ? QStringLiteral("Uploading...") : QStringLiteral("Processing...");
  } else if (in.screenModeActive || in.audioModeActive) {
    v.statusText = QStringLiteral("Recording in progress");
    // If both modes were active at once, the screen recording's time would be shown.
    v.clock = formatClock(in.screenModeActive ? in.screenSeconds : in.audioSeconds);
    v.showsStop = true;
    if (dictationOn) v.dictationBadge = in.dictationProcessing ? QStringLiteral("Processing") : QStringLiteral("Dictating");
  } else if (in.dictationProcessing) {
    v.statusText = QStringLiteral("Processing...");
  } else {
    // What is left here is dictation that is active and not processing: the card is shown, and the
    // other reasons for showing it were handled above.
    v.statusText = QStringLiteral("Listening");
    v.clock = formatClock(in.dictationSeconds);
    v.showsStop = true;
  }
  return v;
}

// Negative input counts as 0. Minutes are not carried into hours: 9 gives 00:09 and 3725 gives
// 62:05.
QString DesktopRecordingActions::formatClock(qint64 seconds) {
  const qint64 s = qMax<qint64>(0, seconds);
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Lower case and without a dot; the file picker puts "*." before each one. The list is built once
// and handed out by reference.
const QStringList& DesktopRecordingActions::uploadExtensions() {
  static const QStringList extensions{
      QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"), QStringLiteral("mkv"),
      QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("webm"), QStringLiteral("3gp"),
      QStringLiteral("m4v"), QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
      QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("opus"), QStringLiteral("wma"),
      QStringLiteral("flac"), QStringLiteral("aiff"), QStringLiteral("alac")};
  return extensions;
}

DesktopRecordingActions::Inputs DesktopRecordingActions::inputs() const {
  const MacRecordingProvider& s = providers_.screen;
  const MacRecordingProvider& a = providers_.audio;
  const DictationProvider& d = providers_.dictation;
  Inputs in;
  in.screenRecording = s.isRecording();
  in.screenStarting = s.isStarting();
  in.screenPostProcessing = s.isPostProcessing();
  in.screenModeActive = s.isHUDModeActive();
  // The cast cuts off the fraction, so 59.9 seconds still count as 59.
  in.screenSeconds = std::chrono::duration_cast<std::chrono::seconds>(s.recordingDuration()).count();
  in.audioRecording = a.isRecording();
  in.audioStarting = a.isStarting();
  in.audioPostProcessing = a.isPostProcessing();
  in.audioModeActive = a.isHUDModeActive();
  in.audioSeconds = std::chrono::duration_cast<std::chrono::seconds>(a.recordingDuration()).count();
  in.dictationActive = d.isDictationModeActive();
  in.dictationProcessing = d.isProcessing();
  in.dictationSeconds = d.recordingSeconds();
  return in;
}

// --- view ---

DesktopRecordingActions::DesktopRecordingActions(Providers providers, Actions actions, QWidget* parent)
    : QWidget(parent),
      providers_(providers),
      actions_(std::move(actions)),
      fade_(std::make_unique<AnimationController>(Metrics::fadeMs)) {
  setObjectName(QStringLiteral("desktopRecordingActions"));
  // Makes Qt fill the panel with the palette's Window colour, which applyTheme() sets.
  setAutoFillBackground(true);
  // Guarantees that pickFile can be called, so uploadRecording() does not test it. The dialog
  // returns an empty path when it is cancelled, which becomes nullopt here.
  if (!actions_.pickFile) {
    actions_.pickFile = [](QWidget* context) -> std::optional<QString> {
      QStringList patterns;
      for (const QString& e : uploadExtensions()) patterns << QStringLiteral("*.") + e;
      // Qt reads the patterns from the parentheses, separated by blanks: "Media (*.mp4 *.mov
      // ...)".
      const QString filter = QStringLiteral("Media (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
      const QString path = QFileDialog::getOpenFileName(context, QString(), QString(), filter);
      if (path.isEmpty()) return std::nullopt;
      return path;
    };
  }

  auto* outer = new QVBoxLayout(this);
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  // The action list.
  actionList_ = new QWidget(stack_);
  actionList_->setObjectName(QStringLiteral("recordingActionList"));
  auto* list = new QVBoxLayout(actionList_);
  list->addStretch();
  heading_ = new QLabel(QStringLiteral("What would you like to do?"), actionList_);
  heading_->setObjectName(QStringLiteral("recordingActionsHeading"));
  heading_->setAlignment(Qt::AlignCenter);
  // A QLabel has no signal for presses and moves, so eventFilter() watches the heading for the
  // start of a window drag.
  heading_->installEventFilter(this);
  list->addWidget(heading_, 0, Qt::AlignHCenter);
  list->addSpacing(Metrics::headingGap);
  auto add = [&](DesktopRecordingActionButton*& slot, const char* name, Glyph glyph, const QString& label,
                 QCoro::Task<> (DesktopRecordingActions::*action)()) {
    // slot is a reference to the member pointer, so this fills audioButton_ and the others. The
    // task the action returns is dropped: the coroutine starts at once and runs on without it.
    slot = new DesktopRecordingActionButton(glyph, label, [this, action] { (this->*action)(); }, actionList_);
    slot->setObjectName(QLatin1String(name));
    list->addWidget(slot, 0, Qt::AlignHCenter);
    list->addSpacing(Metrics::buttonGap);
  };
  add(audioButton_, "newAudioRecordingButton", Glyph::mic, QStringLiteral("New Audio Recording"),
      &DesktopRecordingActions::startAudioRecording);
  add(screenButton_, "newScreenRecordingButton", Glyph::monitor, QStringLiteral("New Screen Recording"),
      &DesktopRecordingActions::startScreenRecording);
  add(importButton_, "importUrlButton", Glyph::link, QStringLiteral("Import URL"), &DesktopRecordingActions::importUrl);
  add(dictationButton_, "newDictationButton", Glyph::audio, QStringLiteral("New Dictation"),
      &DesktopRecordingActions::startDictation);
  add(uploadButton_, "uploadRecordingButton", Glyph::upload, QStringLiteral("Upload Recording"),
      &DesktopRecordingActions::uploadRecording);
  dictationButton_->setOnHotkeyTap([this] { openHotkeySettings(); });
  list->addStretch();
  // The order of the pages matters: the list has to be page 0 and the card page 1, as rebuild()
  // switches by these numbers.
  stack_->addWidget(actionList_);

  // The status card.
  auto* cardPage = new QWidget(stack_);
  auto* cardCentre = new QVBoxLayout(cardPage);
  statusCard_ = new RoundedPanel(Metrics::statusCard, cardPage);
  statusCard_->setObjectName(QStringLiteral("recordingStatusCard"));
  statusCard_->setFixedWidth(Metrics::cardWidth);
  auto* card = new QVBoxLayout(statusCard_);
  card->setContentsMargins(0, 0, 0, 0);
  card->setSpacing(Metrics::cardGap);
  auto* statusRow = new QHBoxLayout();
  // Stretches on both sides keep the status text centred, with the badge beside it or alone when
  // the badge is hidden.
  statusRow->addStretch();
  statusText_ = new QLabel(statusCard_);
  statusText_->setObjectName(QStringLiteral("recordingStatusText"));
  statusRow->addWidget(statusText_);
  badge_ = new QLabel(statusCard_);
  badge_->setObjectName(QStringLiteral("dictationBadge"));
  statusRow->addWidget(badge_);
  statusRow->addStretch();
  card->addLayout(statusRow);
  clock_ = new QLabel(statusCard_);
  clock_->setObjectName(QStringLiteral("recordingClock"));
  clock_->setAlignment(Qt::AlignCenter);
  card->addWidget(clock_);
  spinner_ = new ProgressRing(Metrics::spinner, Metrics::spinnerStroke, statusCard_);
  card->addWidget(spinner_, 0, Qt::AlignHCenter);
  auto* stop = new StopButton(statusCard_);
  stop->setObjectName(QStringLiteral("recordingStopButton"));
  // Here the name stop means the local button, so the method has to be called through this.
  connect(stop, &QAbstractButton::clicked, this, [this] { this->stop(); });
  stopButton_ = stop;
  card->addWidget(stopButton_, 0, Qt::AlignHCenter);
  cardCentre->addStretch();
  cardCentre->addWidget(statusCard_, 0, Qt::AlignHCenter);
  cardCentre->addStretch();
  stack_->addWidget(cardPage);

  // Both recorders are followed, since the card reflects either one and each recorder also
  // disables the other's button.
  for (MacRecordingProvider* p : {&providers_.screen, &providers_.audio}) {
    connect(p, &MacRecordingProvider::changed, this, &DesktopRecordingActions::rebuild);
  }
  connect(&providers_.dictation, &DictationProvider::changed, this, &DesktopRecordingActions::rebuild);
  if (providers_.followRecorder) providers_.followRecorder(this, [this] { rebuild(); });
  // The hot key is asked for again each time the application becomes active, besides the changes
  // that the listener reports.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) refreshHotkeyLabel();
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &DesktopRecordingActions::applyTheme);
  // A single function is stored here, so assigning it replaces the one before. The service can
  // outlive this widget, and the QPointer turns a call after its destruction into nothing.
  providers_.hotkeys.hotkeyChangeListener = [self = QPointer<DesktopRecordingActions>(this)](const QString& id) {
    if (self) self->applyHotkeyId(id);
  };
  applyTheme();
  // Runs before the hot key is known, so the dictation button starts without a chip. The answer
  // arrives through applyHotkeyId(), which rebuilds again.
  rebuild();
  refreshHotkeyLabel();
}

DesktopRecordingActions::~DesktopRecordingActions() { providers_.hotkeys.hotkeyChangeListener = nullptr; }

void DesktopRecordingActions::applyTheme() {
  const Theme& theme = ThemeController::current();
  QPalette palette = ThemeController::instance().palette();
  palette.setColor(QPalette::Window, theme.colors.windowBackground);
  setPalette(palette);
  heading_->setFont(Theme::font(Metrics::headingSize, QFont::DemiBold));
  statusText_->setFont(Theme::font(Metrics::statusSize, QFont::Medium));
  clock_->setFont(Theme::font(Metrics::clockSize, QFont::DemiBold));
  badge_->setFont(Theme::font(Metrics::badgeSize, QFont::DemiBold));
  // The badge is left out of this loop because it has its own pair of colours, onPrimary on
  // primary.
  for (QLabel* label : {heading_, statusText_, clock_}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, theme.colors.text);
    label->setPalette(p);
  }
  QPalette badge = badge_->palette();
  badge.setColor(QPalette::WindowText, theme.colors.onPrimary);
  badge.setColor(QPalette::Window, theme.colors.primary);
  // A label does not paint its Window colour unless it fills its background; without this the
  // badge would be text alone.
  badge_->setAutoFillBackground(true);
  badge_->setPalette(badge);
  badge_->setContentsMargins(Metrics::badgePaddingX, Metrics::badgePaddingY, Metrics::badgePaddingX, Metrics::badgePaddingY);
  spinner_->setColor(theme.colors.primary);
  update();
}

// Writes every widget from one View and can run at any time. Up to the page test it only sets
// values, so repeated calls on the same page do not start the fade again.
void DesktopRecordingActions::rebuild() {
  const View v = view();
  audioButton_->setDisabled(v.audioDisabled);
  screenButton_->setDisabled(v.screenDisabled);
  // The disabled states and the hot key have to be set before the widths are read, because
  // fullWidth() counts the chip only when it is shown.
  dictationButton_->setHotkey(hotkeyLabel_);
  const std::array buttons{audioButton_, screenButton_, importButton_, dictationButton_, uploadButton_};
  // If one button needs 215 and the others 200, all five become 215 wide.
  int width = 0;
  for (const auto* b : buttons) width = std::max(width, b->fullWidth());
  for (auto* b : buttons) b->setFixedWidth(width);  // one column: the widest label sets it
  statusText_->setText(v.statusText);
  badge_->setVisible(v.dictationBadge.has_value());
  badge_->setText(v.dictationBadge.value_or(QString()));
  clock_->setVisible(v.clock.has_value());
  clock_->setText(v.clock.value_or(QString()));
  // The spinner stands in exactly when there is no clock, so the card shows one or the other.
  spinner_->setVisible(!v.clock.has_value());
  stopButton_->setVisible(v.showsStop);
  const int page = v.showsStatusCard ? 1 : 0;
  if (stack_->currentIndex() == page) return;
  stack_->setCurrentIndex(page);
  // Fade in the page that takes over.
  for (int i = 0; i < stack_->count(); ++i) stack_->widget(i)->setGraphicsEffect(nullptr);
  auto* effect = new QGraphicsOpacityEffect(stack_->currentWidget());
  effect->setOpacity(0);
  stack_->currentWidget()->setGraphicsEffect(effect);
  // The widget owns its effect and deletes it when another is set or it is cleared, as the loop
  // above does at the next switch. The tick callback may still hold it then, hence the guarded
  // pointer.
  QPointer<QGraphicsOpacityEffect> shown(effect);
  // Stopped and set back to 0 first, so a switch in the middle of a fade begins from fully
  // transparent and not from the old position.
  fade_->stop();
  fade_->setValue(0);
  fade_->setOnTick([this, shown] {
    if (shown) shown->setOpacity(AnimationController::transform(AnimationController::Curve::easeInOut, fade_->value()));
  });
  fade_->forward();
}

bool DesktopRecordingActions::eventFilter(QObject* watched, QEvent* event) {
  // A drag that starts on the heading moves the window.
  if (watched == heading_ && event->type() == QEvent::MouseButtonPress) dragSent_ = false;
  // dragSent_ allows one request per press: the press clears it, the first move with the left
  // button held sets it, and the moves that follow are ignored.
  if (watched == heading_ && event->type() == QEvent::MouseMove && !dragSent_) {
    const auto* move = static_cast<QMouseEvent*>(event);
    if (move->buttons() & Qt::LeftButton) {
      dragSent_ = true;
      startWindowDrag();
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString DesktopRecordingActions::folderId() const { return providers_.library.currentFolderId(); }

QString DesktopRecordingActions::teamId() const { return providers_.teams.selectedTeamId(); }

// --- actions ---

QCoro::Task<> DesktopRecordingActions::startRecording(MacRecordingProvider& target, const MacRecordingProvider& other,
                                                      QString kind) {
  // Tells from the target which recorder is the other one, for the log texts; kind is likewise
  // used for logging alone.
  const bool screen = target.mode() != MacRecordingMode::audioOnly;
  // The same condition by which decide() disables the button, tested again here against the
  // recorder's current state.
  if (other.isRecording() || other.isHUDModeActive()) {
    console().info(QStringLiteral("Cannot start %1 recording - %2 recording is active")
                       .arg(kind, screen ? QStringLiteral("audio") : QStringLiteral("screen")));
    co_return;
  }
  try {
    // The holder asks for the AI consent and the permissions itself.
    auto start = target.activateRecordingMode();  // runs on by itself
    Q_UNUSED(start);
    // The start is not awaited, so this line says that it was asked for, not that the recording
    // runs.
    console().info(screen ? QStringLiteral("Starting screen recording") : QStringLiteral("Starting audio recording"));
  } catch (...) {
    console().info(QStringLiteral("Error starting %1 recording: ").arg(kind) + errorText());
  }
}

QCoro::Task<> DesktopRecordingActions::startAudioRecording() {
  // The first argument is the recorder to start; the second is only asked whether it is active.
  auto start = startRecording(providers_.audio, providers_.screen, QStringLiteral("audio"));
  co_await start;
}

QCoro::Task<> DesktopRecordingActions::startScreenRecording() {
  auto start = startRecording(providers_.screen, providers_.audio, QStringLiteral("screen"));
  co_await start;
}

QCoro::Task<> DesktopRecordingActions::importUrl() {
  if (!actions_.importLink) {
    console().warning(QStringLiteral("Link import is not available"));
    co_return;
  }
  // Read before the dialog opens, so the import goes to the folder and team that were current at
  // the click, even if the library moves on meanwhile.
  const QString folder = folderId();
  const QString team = teamId();
  auto dialog = DesktopUrlImportDialog::show(this, folder, team, actions_.importLink);
  co_await dialog;
}

QCoro::Task<> DesktopRecordingActions::startDictation() {
  try {
    auto start = providers_.dictation.activateDictationMode(true);
    console().info(QStringLiteral("Starting dictation"));
    // Awaited, unlike the start of a recording, so an exception from inside the activation reaches
    // the catch below.
    co_await start;
  } catch (...) {
    console().info(QStringLiteral("Error starting dictation: ") + errorText());
  }
}

QCoro::Task<> DesktopRecordingActions::uploadRecording() {
  try {
    // Team and folder are taken before the picker opens, so the file goes where the user was when
    // the button was clicked.
    const QString team = teamId();
    const QString folder = folderId();
    uploadLog().info(QStringLiteral("🔄 Starting file upload process"));
    uploadLog().info(QStringLiteral("📂 Opening file picker"));
    const std::optional<QString> path = actions_.pickFile(this);
    if (!path) {
      uploadLog().info(QStringLiteral("ℹ️ No file selected or picker cancelled"));
      co_return;
    }
    // Takes what follows the last slash: "/a/b/talk.mp4" gives "talk.mp4". Without a slash
    // lastIndexOf() returns -1, the start becomes 0 and the whole text is the name.
    const QString name = path->mid(path->lastIndexOf(QLatin1Char('/')) + 1);
    uploadLog().info(QStringLiteral("📄 File selected: ") + name + QStringLiteral(" (") +
                     QString::number(QFileInfo(*path).size()) + QStringLiteral(" bytes)"));
    // Without an upload function the action ends here, after the choice has been logged.
    if (!actions_.uploadFile) co_return;
    const QString file = *path;
    auto upload = actions_.uploadFile(file, team, folder, name);
    // This coroutine uses no member of the widget after the wait, so the panel may be replaced
    // while the upload runs.
    co_await upload;  // the upload state reports progress and outcome itself
  } catch (...) {
    uploadLog().severe(QStringLiteral("❌ Error in file upload process"), errorText());
  }
}

QCoro::Task<> DesktopRecordingActions::stop() {
  // The panel can be destroyed during any of the waits below. The coroutine therefore keeps a
  // guarded pointer to itself and takes its references to the providers up front, instead of
  // reading providers_ after a wait.
  QPointer<DesktopRecordingActions> self(this);
  MacRecordingProvider& screen = providers_.screen;
  MacRecordingProvider& audio = providers_.audio;
  DictationProvider& dictation = providers_.dictation;
  bool failed = false;
  try {
    // Dictation that is merely processing is left to finish. The three stops run one after
    // another, and each condition is read when its turn comes, after the waits before it.
    if (dictation.isDictationModeActive() && (dictation.isListening() || dictation.isStarting())) {
      console().info(QStringLiteral("Stopping dictation from main window"));
      auto stopping = dictation.stopDictation();
      co_await stopping;
    }
    if (screen.isHUDModeActive()) {
      console().info(QStringLiteral("Stopping screen recording from main window"));
      // By now the panel may be gone; self.data() then gives null, where this would be a dangling
      // pointer.
      auto stopping = screen.stopRecording(self.data());
      co_await stopping;
    }
    if (audio.isHUDModeActive()) {
      console().info(QStringLiteral("Stopping audio recording from main window"));
      auto stopping = audio.stopRecording(self.data());
      co_await stopping;
    }
  } catch (...) {
    console().info(QStringLiteral("Error stopping recording: ") + errorText());
    // A failure jumps over the stops still ahead. The flag does not record which one failed, so
    // the block below addresses dictation and both recorders.
    failed = true;
  }
  if (failed) {
    // Never leave the panel on "Processing..." because of a failed stop.
    dictation.clearProcessingState();
    screen.setProcessingState();
    audio.setProcessingState();
  }
}

QCoro::Task<> DesktopRecordingActions::openHotkeySettings() {
  auto call = providers_.hotkeys.windowControl().showHotkeySettings();
  logWindowControlFailure(co_await call, QStringLiteral("Failed to open hotkey settings: "));
}

QCoro::Task<> DesktopRecordingActions::startWindowDrag() {
  auto call = providers_.hotkeys.windowControl().startWindowDrag();
  logWindowControlFailure(co_await call, QStringLiteral("Failed to start window drag: "));
}

void DesktopRecordingActions::logWindowControlFailure(const NativeAck& reply, const QString& failure) {
  // A failed window call has no effect on the panel; it is logged with its code and nothing else
  // happens.
  if (!reply.isSuccess()) console().info(failure + reply.failureCode());
}

void DesktopRecordingActions::applyHotkeyId(const QString& hotkeyId) {
  const QString label = HotkeyService::getHotkeyDisplayName(hotkeyId);
  // Compares the displayed names and not the ids, so an id that reads the same as the current one
  // causes no rebuild.
  if (label == hotkeyLabel_) return;
  hotkeyLabel_ = label;
  rebuild();
}

QCoro::Task<> DesktopRecordingActions::refreshHotkeyLabel() {
  QPointer<DesktopRecordingActions> self(this);
  QString id;
  try {
    auto fetch = providers_.hotkeys.getDictationHotkey();
    id = co_await fetch;
  } catch (...) {
    // A failed request falls back to this id, so the chip still gets a name.
    id = QStringLiteral("fn");
  }
  // The widget may have been destroyed while the answer was awaited; the late result is then
  // dropped.
  if (self) self->applyHotkeyId(id);
}

}  // namespace app
