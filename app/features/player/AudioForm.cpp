/*
 * Builds the audio player's widgets once and then only updates them. Clicks do not touch the
 * widgets: they go to the shared MediaPlayerState or to a callback of the owner, and refresh()
 * later copies the resulting state into the labels, icons and colours. The form does not listen to
 * the state itself, so whoever shows it must call refresh() after a change.
 */
#include "features/player/AudioForm.h"

#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerButton.h"
#include "features/player/PlayerFormKit.h"
#include "features/player/SpeedSheet.h"
#include "features/player/WaveformView.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

// "media/Talk.mp3" gives "Talk", while "media/Talk.mp3?x=1" keeps "Talk.mp3?x=1", because the
// ending is looked for at the very end of the text.
QString AudioForm::titleFor(const QString& url) {
  QString name = url.section(QLatin1Char('/'), -1);
  for (const char* suffix : {".mp3", ".m4a", ".wav"}) {
    if (name.endsWith(QLatin1String(suffix))) {
      // Every suffix in the list is four characters long; one of another length would need its own
      // count here.
      name.chop(4);
      // One ending goes at most: "a.mp3.wav" becomes "a.mp3".
      break;
    }
  }
  return name;
}

AudioForm::AudioForm(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("audioForm"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  auto* header = new QHBoxLayout;
  // The callback is read from the state at each click, not captured when the button is made.
  closeButton_ = new PlayerButton(QStringLiteral("closeButton"), PlayerIcon::back, 32, [this] {
    callOwner(state_.params().onClose);
  }, this);
  title_ = playerkit::label(QStringLiteral("audioTitle"), 15, QFont::DemiBold, this);
  // The title comes from a URL, and a QLabel left to detect the format could render markup in it.
  title_->setTextFormat(Qt::PlainText);
  header->addWidget(closeButton_);
  header->addWidget(title_, 1);
  column->addLayout(header);
  column->addStretch(1);
  waveform_ = new WaveformView(state_, this);
  column->addWidget(waveform_);
  auto* times = new QHBoxLayout;
  position_ = playerkit::label(QStringLiteral("positionLabel"), 12, QFont::Medium, this);
  duration_ = playerkit::label(QStringLiteral("durationLabel"), 12, QFont::Medium, this);
  times->addWidget(position_);
  times->addStretch(1);
  times->addWidget(duration_);
  column->addLayout(times);
  auto* controls = new QHBoxLayout;
  controls->addStretch(1);
  muteButton_ = new PlayerButton(QStringLiteral("muteButton"), PlayerIcon::volume, 40, [this] { state_.toggleMute(); },
                                 this);
  playButton_ = new PlayerButton(QStringLiteral("playButton"), PlayerIcon::play, 52,
                                 [this] { state_.togglePlayPause(); }, this);
  spinner_ = new ProgressRing(28, 3, this);
  spinner_->setObjectName(QStringLiteral("playSpinner"));
  // The same 52 as given to the play button, since the two take turns in one place of the row.
  spinner_->setFixedSize(52, 52);
  speedButton_ = new PlayerButton(QStringLiteral("speedButton"), PlayerIcon::speed, 40, [this] {
    SpeedSheet::open(this, [this](double speed) { state_.setSpeed(speed); });
  }, this);
  controls->addWidget(muteButton_);
  controls->addSpacing(16);
  controls->addWidget(playButton_);
  controls->addWidget(spinner_);
  controls->addSpacing(16);
  controls->addWidget(speedButton_);
  controls->addStretch(1);
  column->addLayout(controls);
  column->addStretch(1);
  // Comes last because refresh() uses all the widgets made above.
  refresh();
}

void AudioForm::refresh() {
  const Theme& theme = ThemeController::current();
  const auto& params = state_.params();
  // Hidden only in the desktop layout, and there only when the owner did not ask for close
  // controls.
  closeButton_->setVisible(!params.isDesktopLayout || params.showCloseControls);
  closeButton_->setIcon(params.isDesktopLayout ? PlayerIcon::close : PlayerIcon::back);
  const QString title = titleFor(params.url);
  // Cut to the label's width at this moment, with 40 as the least for a label that has hardly any
  // width yet; the tooltip keeps the full title.
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, qMax(40, title_->width())));
  title_->setToolTip(title);
  playerkit::tint(title_, theme.colors.text);
  for (PlayerButton* b : {closeButton_, muteButton_, playButton_, speedButton_}) b->setColor(theme.colors.text);
  position_->setText(MediaPlayerState::formatDuration(state_.positionMs()));
  playerkit::tint(position_, theme.colors.text);
  duration_->setText(playerkit::durationText(state_.durationMs()));
  playerkit::tint(duration_, theme.colors.text, playerkit::durationKnown(state_.durationMs()) ? 1.0 : 0.5);
  muteButton_->setIcon(state_.isMuted() ? PlayerIcon::volumeOff : PlayerIcon::volume);
  const bool loading = state_.isInitialLoading();
  spinner_->setColor(theme.colors.primary);
  // Spinner and play button get opposite visibility from one reading of the state, so exactly one
  // of them takes part in the row.
  spinner_->setVisible(loading);
  playButton_->setVisible(!loading);
  playButton_->setIcon(state_.isPlaying() ? PlayerIcon::pause : PlayerIcon::play);
  waveform_->update();
}

}  // namespace app
