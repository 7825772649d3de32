// Plays a cached video file into a RenderTexture (which a RawImage shows),
// looping, muted, at a fixed picture size. Decoding happens in the update of
// the frame; the texture is uploaded when it is drawn, only when it changed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/ComponentRegistry.h"

namespace lw {

class RenderTexture;
namespace video {
class VideoDecoder;
}

class VideoPlayer : public Component {
 public:
  std::string url;            // a plain file path
  bool isLooping = true;
  std::string targetTexture;  // RenderTexture name
  int width = 270, height = 480;  // the decoded picture size
  // Called when a file cannot be played (after an error line).
  std::function<void(const std::string& error)> errorReceived;

  VideoPlayer();
  ~VideoPlayer() override;
  // Opens `url` (again, if it changed) and plays from the start; false when it cannot be played.
  bool Play();
  void Stop();
  bool isPlaying() const { return playing_; }
  // The picture on screen was written this many times (tests).
  int framesWritten() const { return framesWritten_; }
  void OnUpdate() override;

  static void Fields(FieldList<VideoPlayer>& f) {
    f.Add("url", &VideoPlayer::url).Add("isLooping", &VideoPlayer::isLooping)
        .Add("targetTexture", &VideoPlayer::targetTexture).Add("width", &VideoPlayer::width)
        .Add("height", &VideoPlayer::height);
  }

 private:
  void WriteFrame();
  std::unique_ptr<video::VideoDecoder> decoder_;
  std::shared_ptr<RenderTexture> texture_;
  std::string openUrl_;
  double played_ = 0;
  bool playing_ = false;
  int framesWritten_ = 0;
};

}  // namespace lw
