// The play and stop control.
#include "app/RecPlayer/nrecord_player_view.h"

namespace recplayer {
namespace {

// The recordings play as they were recorded: the file volume whose gain is 1.0.
constexpr float kUnitGainVolume = 1.0f / 0.015f;

}  // namespace

NRecordPlayerView::NRecordPlayerView(QWidget* parent) : QPushButton(parent) {
  ShowPlaying(false);
  connect(this, &QPushButton::clicked, this, [this] { isPlaying() ? stop() : play(); });
}

NRecordPlayerView::~NRecordPlayerView() = default;

void NRecordPlayerView::setSound(std::unique_ptr<media::NSound> sound) {
  stop();
  sound_ = std::move(sound);
  if (sound_) {
    sound_->setDelegate(this);
  }
}

void NRecordPlayerView::play() {
  if (sound_) {
    started_ = sound_->playWithVolume(kUnitGainVolume);
    ShowPlaying(started_);
  }
}

void NRecordPlayerView::stop() {
  if (sound_) {
    sound_->stop();
  }
  started_ = false;
  ShowPlaying(false);
}

void NRecordPlayerView::didFinishPlaying(media::NSound&) { ShowPlaying(false); }

void NRecordPlayerView::ShowPlaying(bool playing) { setText(playing ? tr("Stop") : tr("Play")); }

}  // namespace recplayer
