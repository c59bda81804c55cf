// The recorder hooks: the engine's recorder field holds the one recorder, made and deleted only here.
#include "engine/media/mixer/recording_hooks.h"

#include <memory>

#include "engine/media/mixer/conference.h"
#include "engine/media/recorder/call_recorder.h"

namespace media {
namespace {

// The Resources folder that holds the engine's Tones folder (and beside it Tools); empty when unknown.
std::filesystem::path resources_folder(const CConference& engine) {
  std::filesystem::path tones = engine.tones_folder_;
  if (!tones.has_filename()) {
    tones = tones.parent_path();
  }
  return tones.parent_path();
}

}  // namespace

void StartRecording(CConference& engine) {
  FinishRecording(engine);
  const char* directory = engine.rec_directory_ ? engine.rec_directory_->c_str() : nullptr;
  engine.recorder_ = std::make_unique<CCallRecorder>(engine.rec_format_, directory, resources_folder(engine));
}

void FinishRecording(CConference& engine) {
  const std::unique_ptr<CCallRecorder> recorder = std::move(engine.recorder_);
  if (recorder) {
    recorder->ConvertToOutputFormat();
  }
}

void RecorderWriteInputStream(CCallRecorder* recorder, const std::int16_t* samples, std::size_t bytes) {
  if (recorder) {
    recorder->WriteInputStream(samples, bytes);
  }
}

void RecorderWriteOutputStream(CCallRecorder* recorder, const std::int16_t* samples, std::size_t bytes) {
  if (recorder) {
    recorder->WriteOutputStream(samples, bytes);
  }
}

void RecorderAddHoldSignal(CCallRecorder* recorder) {
  if (recorder) {
    recorder->AddHoldSignal();
  }
}

}  // namespace media
