// Plays a video file into an RGBA picture of a chosen size, looping, muted.
// Used for the promotion panel's cached clips.
//
// Only plain files are opened (no network or other protocol, whatever the
// file says) and only as MP4; a damaged, empty or truncated file is an error
// at Open or ends the clip early, never a crash. Decoding runs on one thread
// and is deterministic for a given file and sequence of Advance calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace lw::video {

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Opens `path` and decodes its first picture, scaled to width × height.
  // False with `error` set when the file is not a playable MP4 video.
  bool Open(const std::string& path, int width, int height, std::string& error);
  void Close();
  bool isOpen() const { return format_ != nullptr; }

  // Moves the play time on by `seconds`; true when the picture changed. At the
  // end the clip starts again from its first picture.
  bool Advance(double seconds);

  // width × height × 4 bytes, rows top first.
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Length of one pass in seconds (from the file, or from the frames seen).
  double duration() const { return duration_; }
  int framesShown() const { return framesShown_; }

 private:
  // Decodes the next picture into rgba_; false at the end or on an error.
  bool DecodeNext(double& pts);
  bool Rewind();

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int stream_ = -1;
  double timeBase_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> rgba_;
  double duration_ = 0;
  double clock_ = 0;       // play time within the pass
  double nextPts_ = 0;     // time of the picture decoded ahead
  double lastPts_ = 0;     // time of the picture shown
  bool haveNext_ = false;
  std::vector<std::uint8_t> nextRgba_;
  // What the scaler writes into: rows padded to 64 bytes and slack after the
  // last one. Its vector code stores whole blocks, past the end of a row whose
  // length is not a multiple of the block (140 pixels), so it never writes
  // into nextRgba_ directly.
  std::vector<std::uint8_t> scaled_;
  int scaledStride_ = 0;
  int framesShown_ = 0;
  std::string path_;
};

}  // namespace lw::video
