/*
 * Lists the locally kept recordings and lets the user play, upload or delete them. The handlers
 * change a small set of fields, the recordings, the loading flag, the playing and starting ids and
 * the running uploads, and the widgets follow from those: rebuild() makes the whole content anew,
 * while showRowStates() only adjusts the existing rows. Loading, uploading and deleting are
 * coroutines that may outlive the screen, so they hold a QPointer to it and check it after a wait
 * before touching the screen again.
 */
#include "features/storage/StorageScreen.h"

#include "features/library/LibraryProvider.h"
#include "features/player/AudioPlayer.h"
#include "features/player/MediaPlayerFactory.h"
#include "widgets/settings_kit/SettingsCard.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "features/storage/StorageBackupRow.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadData.h"
#include "features/upload/UploadProvider.h"
#include "services/FileUploadHelper.h"
#include "services/LocalRecordingsService.h"
#include "services/SentryService.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("StorageScreen"));
  return log;
}

constexpr int kNameCut = 32;

QLabel* textLabel(const QString& text, int size, QFont::Weight weight, const QColor& color, QWidget* parent) {
  QLabel* label = makeSettingsText(text, size, weight, color, parent);
  label->setWordWrap(true);
  return label;
}

void errorToast(QWidget* context, const QString& text) { showToast(context, text, {.isError = true}); }
void doneToast(QWidget* context, const QString& text) { showToast(context, text, {.icon = Glyph::checkCircle}); }

}  // namespace

StorageScreen::StorageScreen(Services services, bool desktop, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), services_(services), desktop_(desktop),
      player_(MediaPlayerFactory::current().createAudioPlayer()) {
  setObjectName(QStringLiteral("storageScreen"));
  scroll_ = makeSettingsSubScreen(this, desktop_, QStringLiteral("Storage"), QStringLiteral("storageBack"), std::move(onBack));
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { scrolled_ = value > 0; });
  connect(player_.get(), &AudioPlayer::stateChanged, this,
          [this](AudioPlayer::ProcessingState state, bool playing) {
            onPlayerState(state == AudioPlayer::ProcessingState::completed, playing);
          });
  // Rows are rebuilt from the event loop: a row's own signal may be on the stack.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    // The queued call also means a theme change is drawn after the current signal has been fully
    // delivered.
    QMetaObject::invokeMethod(this, &StorageScreen::rebuild, Qt::QueuedConnection);
  });
  // Gives the screen its content at once, before any recording has been read.
  rebuild();
  // The list is read after the first frame.
  QMetaObject::invokeMethod(this, [this] { loadRecordings(); }, Qt::QueuedConnection);
}

StorageScreen::~StorageScreen() {
  // Playback belongs to this screen and must not go on after it closes.
  if (player_) player_->stop();
}

QString StorageScreen::deleteConfirmationText(const QString& name) {
  // A name of 32 characters is shown whole; one of 33 is cut to its first 32 and gets the dots.
  const QString shown = name.size() > kNameCut ? name.left(kNameCut) + QStringLiteral("...") : name;
  return QStringLiteral("This will delete \"%1\". This action cannot be undone.").arg(shown);
}

QString StorageScreen::uploadFileName(const LocalRecording& recording) {
  const QString suffix = QFileInfo(recording.filePath).suffix();
  const QString extension = QStringLiteral(".") + (suffix.isEmpty() ? QStringLiteral("m4a") : suffix);
  if (recording.name.endsWith(extension, Qt::CaseInsensitive)) return recording.name;
  return recording.name + extension;
}

QString StorageScreen::nextUploadId() {
  // Two uploads started in one millisecond must not share their row.
  static qint64 last = 0;
  // Takes the clock or one more than the last id, whichever is larger: two calls at millisecond
  // 1000 give 1000 and 1001. The ids keep rising even if the clock is set back.
  last = std::max(Clock::current().now().toMSecsSinceEpoch(), last + 1);
  return QString::number(last);
}

// Draws twice: first the spinner, then the list once it has been read. deleteRecording() uses it
// too, so the list shown comes from the service each time.
QCoro::Task<> StorageScreen::loadRecordings() {
  QPointer<StorageScreen> self(this);
  loading_ = true;
  rebuild();
  auto reading = services_.localRecordings.getLocalRecordings();
  QList<LocalRecording> list = co_await reading;
  // The screen may have been closed during the wait; its members are gone then.
  if (!self) co_return;
  recordings_ = std::move(list);
  loading_ = false;
  rebuild();
}

void StorageScreen::onPlayerState(bool completed, bool playing) {
  if (completed) {
    // Both ids go, so the row returns to its play icon when the recording has run to its end.
    playingId_.reset();
    startingId_.reset();
    showRowStates();
    return;
  }
  // The row turns to "Stop" when the player reports sound, not when it is pressed. Other reports,
  // such as a plain stop, change nothing here, so the code that stops the player clears the ids
  // itself.
  if (playing && startingId_) {
    playingId_ = startingId_;
    startingId_.reset();
    showRowStates();
  }
}

// Updates the rows in place, which leaves the scroll position and an open delete strip alone and
// can be done while a row's own signal is running.
void StorageScreen::showRowStates() {
  for (const auto& row : rows_) {
    if (!row) continue;
    row->setPlaying(playingId_ && row->id() == *playingId_);
    row->setUploading(isUploading(row->id()));
  }
}

void StorageScreen::togglePlayback(const LocalRecording& recording) {
  try {
    // Pressing the row that plays stops it; any other row goes on to replace what is playing.
    if (playingId_ == recording.id) {
      player_->stop();
      playingId_.reset();
      showRowStates();
      return;
    }
    if (!QFileInfo(recording.filePath).isFile()) {
      errorToast(this, QStringLiteral("Recording file not found"));
      return;
    }
    // The former recording is stopped and its id cleared before the new one loads, so no row shows
    // "Stop" in between.
    player_->stop();
    playingId_.reset();
    // Set before setUrl(), because the callback compares its id with this field.
    startingId_ = recording.id;
    showRowStates();
    QPointer<StorageScreen> self(this);
    // The argument refers to data held by the row's connection, which goes when the rows are
    // rebuilt, so the callback keeps its own copy of the id.
    const QString id = recording.id;
    player_->setUrl(QUrl::fromLocalFile(recording.filePath), [self, id](std::optional<QString> error) {
      // If A is pressed and then B while A still loads, A's answer finds B here and is dropped. An
      // empty id, left by a deletion, fails the comparison too.
      if (!self || self->startingId_ != id) return;  // another backup was started since
      if (error) {
        self->startingId_.reset();
        logger().severe(QStringLiteral("Error playing recording: ") + *error);
        errorToast(self, QStringLiteral("Failed to play recording"));
        return;
      }
      self->player_->play();
    });
  } catch (const std::exception& e) {
    startingId_.reset();
    logger().severe(QStringLiteral("Error playing recording: ") + QString::fromUtf8(e.what()));
    errorToast(this, QStringLiteral("Failed to play recording"));
  }
}

// The recording is passed by value, so it stays valid in the coroutine across the upload whatever
// happens to the row it came from.
QCoro::Task<> StorageScreen::uploadAgain(LocalRecording recording) {
  // One upload per recording at a time; the row's own check guards its taps, and this one holds
  // for any caller.
  if (isUploading(recording.id)) co_return;
  QPointer<StorageScreen> self(this);
  // The holders outlive the screen: an upload that runs on after it closed still ends there.
  UploadProvider& uploads = services_.uploads;
  LibraryProvider& library = services_.library;
  ApiClient& api = services_.api;
  // Each way out after the mark below must call this, or the row would keep its spinner. Once the
  // screen is closed it does nothing.
  const auto settle = [self, id = recording.id] {
    if (!self) return;
    self->uploading_.remove(id);
    self->showRowStates();
  };
  uploading_[recording.id] = true;
  showRowStates();
  // The team and folder are read before the wait, so changing the selection during an upload does
  // not redirect it.
  const QString teamId = services_.teams.selectedTeamId();
  // Without a selected folder the upload goes to "recents".
  const QString folderId = library.selectedFolder() ? library.selectedFolder()->id : QStringLiteral("recents");
  if (teamId.isEmpty()) {
    errorToast(this, QStringLiteral("No team selected"));
    settle();
    co_return;
  }
  if (!QFileInfo(recording.filePath).isFile()) {
    errorToast(this, QStringLiteral("Recording file not found"));
    settle();
    co_return;
  }
  // Declared outside the try, so the catch knows which upload entry to take out again.
  std::optional<QString> uploadId;
  try {
    uploadId = nextUploadId();
    const QString contentType = FileUploadHelper::getContentTypeFromExtension(recording.filePath);
    UploadData row;
    row.fileId = *uploadId;
    row.fileName = recording.name;
    row.folderId = folderId;
    row.progress = 0;
    row.localFilePath = recording.filePath;
    row.mimeType = contentType;
    row.createdAt = Clock::current().now().toLocalTime();
    uploads.addFileToUploads(row);
    FileUploadHelper helper(api);
    // Progress may be reported over a long time, so the callback checks that the provider still
    // exists and holds the id by value.
    QPointer<UploadProvider> progressTarget(&uploads);
    const QString progressId = *uploadId;
    auto sending = helper.uploadFile(contentType, uploadFileName(recording), recording.filePath, folderId, teamId,
                                     [progressTarget, progressId](double fraction) {
                                       if (progressTarget) progressTarget->updateFileProgress(progressId, fraction);
                                     });
    const FinalizeUploadResponse answer = co_await sending;
    // A refusal by the server becomes an exception, so it takes the same path as a failed
    // transfer: logged, reported, entry removed, message shown.
    if (!answer.success) throw std::runtime_error(answer.message.value_or(QStringLiteral("upload refused")).toStdString());
    // The temporary entry goes before the finished file is added, so the recording is not held as
    // an upload and as a file at the same time. Both changes are made even when the screen has
    // been closed; the message alone depends on it.
    uploads.removeFileFromUploads(*uploadId);
    settle();
    library.addFile(answer.file);
    if (self) doneToast(self, QStringLiteral("Recording uploaded successfully"));
  } catch (const std::exception& e) {
    const QString text = describeFailure(std::current_exception());
    logger().severe(QStringLiteral("Error uploading recording: ") + text);
    SentryService::captureException(e, QStringLiteral("Local recording re-upload failed from Storage screen"));
    SentryService::addBreadcrumb(QStringLiteral("upload"),
                                 QJsonObject{{"recording_id", recording.id}, {"recording_name", recording.name}},
                                 QStringLiteral("Local recording upload failed"), QStringLiteral("error"));
    // Without this the failed upload would stay among the running ones.
    if (uploadId) uploads.removeFileFromUploads(*uploadId);
    if (self) errorToast(self, QStringLiteral("Failed to upload recording"));
    settle();
  }
}

QCoro::Task<> StorageScreen::confirmDelete(LocalRecording recording) {
  QPointer<StorageScreen> self(this);
  auto* text = textLabel(deleteConfirmationText(recording.name), Theme::Modal::bodyTextSize, QFont::Normal,
                         ThemeController::current().colors.modalBodyText, nullptr);
  text->setObjectName(QStringLiteral("deleteRecordingText"));
  auto* cancel = new DesktopModalCancelButton;  // the default: closes with no answer
  cancel->setObjectName(QStringLiteral("deleteRecordingCancelButton"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteRecordingConfirmButton"));
  confirm->setDestructive(true);
  // The value true reaches the answer below through this button; closing with no answer gives an
  // empty QVariant, which reads as false, so nothing is deleted.
  confirm->setOnPressed([confirm] { DialogRoute::pop(confirm, true); });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = false;
  auto asking = DesktopModal::show(this, QStringLiteral("Delete Recording"), text, {cancel, confirm}, options);
  const QVariant answer = co_await asking;
  // The question may outlast the screen, and then even a yes is dropped.
  if (!self || !answer.toBool()) co_return;
  auto deleting = deleteRecording(recording);
  co_await deleting;
}

QCoro::Task<> StorageScreen::deleteRecording(LocalRecording recording) {
  QPointer<StorageScreen> self(this);
  // The player is stopped before its file is removed. A recording that is still loading counts as
  // well: clearing startingId_ makes its late setUrl() answer drop out instead of starting
  // playback.
  if (playingId_ == recording.id || startingId_ == recording.id) {
    player_->stop();
    playingId_.reset();
    startingId_.reset();
    showRowStates();
  }
  auto deleting = services_.localRecordings.deleteRecording(recording.id);
  const bool deleted = co_await deleting;
  // The deletion has been carried out or refused by now; a closed screen only misses the message
  // and the reload.
  if (!self) co_return;
  if (!deleted) {
    errorToast(this, QStringLiteral("Failed to delete recording"));
    co_return;
  }
  doneToast(this, QStringLiteral("Recording deleted"));
  auto reloading = loadRecordings();
  co_await reloading;
}

// Called with the row that has just opened, so that one delete strip at most is left open.
void StorageScreen::closeRowActions(StorageBackupRow* except) {
  for (const auto& row : rows_) {
    if (row && row != except) row->closeActions();
  }
}

void StorageScreen::rebuild() {
  const Theme& theme = ThemeController::current();
  // Read before the content is replaced and put back at the end, so a theme change does not throw
  // the user back to the top.
  const int position = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* list = new QVBoxLayout(content);
  const int margin = desktop_ ? 16 : 20;
  list->setContentsMargins(margin, margin, margin, margin);
  list->setSpacing(12);
  // The old rows are children of the old content, which the scroll area deletes when setWidget()
  // gives it a new one, so the list must start again empty.
  rows_.clear();
  // While loading there is no list to show: the stretches above and below keep the spinner in the
  // middle.
  if (loading_) {
    auto* spinner = new ProgressRing(20, 2, content);
    spinner->setObjectName(QStringLiteral("storageLoading"));
    list->addStretch();
    list->addWidget(spinner, 0, Qt::AlignCenter);
    list->addStretch();
    scroll_->setWidget(content);
    return;
  }
  auto* intro = textLabel(
      QStringLiteral("Last 5 recordings are saved locally as backup for offline use, accidental deletions, or failed uploads."),
      SettingsStyles::lineSize(desktop_), QFont::Normal, SettingsStyles::dimmedText(theme), content);
  intro->setObjectName(QStringLiteral("storageIntro"));
  list->addWidget(intro);
  auto* card = new SettingsCard(desktop_, content);
  if (recordings_.isEmpty()) {
    card->setObjectName(QStringLiteral("storageEmptyCard"));
    auto* icon = new QLabel(card);
    icon->setPixmap(glyphPixmap(Glyph::folder, 28, SettingsStyles::dimmedText(theme), devicePixelRatioF()));
    card->column()->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = textLabel(QStringLiteral("No Local Recordings"), SettingsStyles::titleSize(desktop_), QFont::Medium,
                            theme.colors.text, card);
    title->setObjectName(QStringLiteral("storageEmptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    card->column()->addWidget(title);
    auto* line = textLabel(QStringLiteral("Your recordings will be backed up here"), SettingsStyles::lineSize(desktop_),
                           QFont::Normal, SettingsStyles::dimmedText(theme), card);
    line->setAlignment(Qt::AlignHCenter);
    card->column()->addWidget(line);
  } else {
    card->setObjectName(QStringLiteral("storageListCard"));
    card->column()->setContentsMargins(0, 4, 0, 4);
    card->column()->setSpacing(0);
    for (qsizetype i = 0; i < recordings_.size(); ++i) {
      // A copy, which the connections below capture by value: a press then carries its own
      // recording even after recordings_ has been replaced by a reload.
      const LocalRecording recording = recordings_.at(i);
      auto* row = new StorageBackupRow(recording.id, recording.name, desktop_, card);
      // New rows start in their plain state, so what is playing or uploading has to be set again
      // here.
      row->setPlaying(playingId_ == recording.id);
      row->setUploading(isUploading(recording.id));
      connect(row, &StorageBackupRow::playPressed, this, [this, recording] { togglePlayback(recording); });
      // The coroutines for upload and deletion are started and not awaited; they report their own
      // failures.
      connect(row, &StorageBackupRow::uploadPressed, this, [this, recording] { uploadAgain(recording); });
      connect(row, &StorageBackupRow::deletePressed, this, [this, recording] { confirmDelete(recording); });
      connect(row, &StorageBackupRow::actionsOpened, this, [this, row] { closeRowActions(row); });
      card->column()->addWidget(row);
      rows_.push_back(row);
      // Dividers go between rows, not after the last: three recordings get two.
      if (i + 1 < recordings_.size()) {
        // Indented past the play control.
        auto* divider = new QFrame(card);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette p = divider->palette();
        p.setColor(QPalette::Window, SettingsStyles::cardBorder(theme));
        divider->setPalette(p);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(48, 0, 0, 0);
        indent->addWidget(divider);
        card->column()->addLayout(indent);
      }
    }
  }
  list->addWidget(card);
  list->addStretch();
  scroll_->setWidget(content);
  // Has to follow setWidget(), since the scroll range depends on the new content.
  scroll_->verticalScrollBar()->setValue(position);
}

}  // namespace app
