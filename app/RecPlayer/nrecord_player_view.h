// The browser's player: a play and stop control over one sound file played by the media engine. Stopping goes back
// to the beginning. Main thread only.
#pragma once

#include <QPushButton>
#include <memory>

#include "engine/media/sound/nsound.h"

namespace recplayer {

class NRecordPlayerView : public QPushButton, private media::NSoundDelegate {
  Q_OBJECT

 public:
  explicit NRecordPlayerView(QWidget* parent = nullptr);
  ~NRecordPlayerView() override;

  // Takes the player over (null for none); stops the one before.
  void setSound(std::unique_ptr<media::NSound> sound);
  bool hasSound() const { return sound_ != nullptr; }
  // Plays from the beginning; nothing without a sound.
  void play();
  // Stops and goes back to the beginning.
  void stop();
  bool isPlaying() const { return started_ && sound_->isPlaying(); }

 private:
  void didFinishPlaying(media::NSound& sender) override;
  void ShowPlaying(bool playing);

  std::unique_ptr<media::NSound> sound_;
  // The sound was started and not stopped here since: a sound never started counts as playing in the engine.
  bool started_ = false;
};

}  // namespace recplayer
