/*
 * Opens a file with the decoder and copies its pictures into a named texture. Play writes the
 * first picture at once, then each update advances the decoder by the frame's time and writes
 * again only when it reports a new one. Updates sleep while nothing plays, so Play has to wake
 * them.
 */
#include "services/VideoPlayer.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/render/RenderTexture.h"
#include "platform/video/VideoDecoder.h"

namespace lw {

VideoPlayer::VideoPlayer() : decoder_(std::make_unique<video::VideoDecoder>()) {}
VideoPlayer::~VideoPlayer() = default;

bool VideoPlayer::Play() {
  if (!targetTexture.empty() && (!texture_ || texture_->name() != targetTexture))
    texture_ = RenderTexture::Named(targetTexture);
  if (!decoder_->isOpen() || openUrl_ != url) {
    std::string error;
    openUrl_ = url;
    if (url.empty() || !decoder_->Open(url, width, height, error)) {
      if (url.empty()) error = "no video file is set";
      playing_ = false;
      decoder_->Close();
      openUrl_.clear();
      Log::Error("VideoPlayer: cannot play " + url + ": " + error);
      if (texture_) texture_->Clear();
      if (errorReceived) errorReceived(error);
      return false;
    }
  }
  played_ = 0;
  playing_ = true;
  WakeUpdates();
  WriteFrame();
  return true;
}

void VideoPlayer::Stop() { playing_ = false; }

void VideoPlayer::WriteFrame() {
  if (texture_ && decoder_->isOpen()) {
    texture_->Write(decoder_->rgba(), decoder_->width(), decoder_->height());
    ++framesWritten_;
  }
}

void VideoPlayer::OnUpdate() {
  if (!playing_ || !decoder_->isOpen()) return SleepUpdates();  // until the next Play
  const double dt = Engine::Get().deltaTime();
  played_ += dt;
  // Counts time since Play: with a 10 s file, the first update that brings the sum to 10 stops it.
  // A duration of 0 or less never stops it here.
  if (!isLooping && decoder_->duration() > 0 && played_ >= decoder_->duration()) {
    playing_ = false;
    return;
  }
  if (decoder_->Advance(dt)) WriteFrame();
}

LW_REGISTER_COMPONENT(VideoPlayer, Component)

}  // namespace lw
