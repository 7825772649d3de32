/*
 * Plays one MP4 through FFmpeg as a loop of RGBA pictures, with one decoded ahead: rgba_ is the
 * picture shown, nextRgba_ the one waiting. Open builds the demuxer, the decoder and the buffers
 * and decodes the first two pictures. Advance moves clock_ and, while the waiting picture is due,
 * swaps the buffers and has DecodeNext fill the back one again. When DecodeNext has nothing more,
 * Advance waits until the pass is over and rewinds. An Open that fails leaves the decoder closed,
 * and Advance then does nothing.
 */
#include "platform/video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace lw::video {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// Holds for the requested picture and for the video's own size, so one RGBA buffer is at most 4096
// * 4096 * 4 = 67,108,864 bytes.
constexpr int kMaxSide = 4096;

}  // namespace

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() { Close(); }

// Can be called at any time and repeatedly: the av free calls null the pointers they are given,
// and scaler_ is nulled by hand because sws_freeContext takes the pointer itself. The pixel
// buffers, size and duration stay, so rgba() still returns the last picture.
void VideoDecoder::Close() {
  if (scaler_) sws_freeContext(scaler_);
  scaler_ = nullptr;
  if (packet_) av_packet_free(&packet_);
  if (frame_) av_frame_free(&frame_);
  if (codec_) avcodec_free_context(&codec_);
  if (format_) avformat_close_input(&format_);
  stream_ = -1;
  haveNext_ = false;
  framesShown_ = 0;
  clock_ = 0;
}

bool VideoDecoder::Open(const std::string& path, int width, int height, std::string& error) {
  static std::once_flag quiet;
  // Errors are reported through `error`; the library's own lines would only repeat them.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  Close();
  path_ = path;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range";
    return false;
  }
  const AVInputFormat* mp4 = av_find_input_format("mp4");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
  // A file path, never a URL: "file:" makes sure a name with a colon is not taken as a protocol.
  const std::string url = "file:" + path;
  int rc = avformat_open_input(&format_, url.c_str(), mp4, &options);
  // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
  // whether or not the open worked.
  av_dict_free(&options);
  if (rc < 0) {
    format_ = nullptr;
    error = "cannot open " + path + " as MP4: " + AvError(rc);
    return false;
  }
  if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) {
    error = "cannot read " + path + ": " + AvError(rc);
    Close();
    return false;
  }
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || !decoder) {
    error = path + " has no video stream we can decode";
    Close();
    return false;
  }
  AVStream* st = format_->streams[stream_];
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0) {
    error = "cannot set up the decoder for " + path;
    Close();
    return false;
  }
  codec_->thread_count = 1;
  if ((rc = avcodec_open2(codec_, decoder, nullptr)) < 0) {
    error = "cannot open the decoder for " + path + ": " + AvError(rc);
    Close();
    return false;
  }
  if (codec_->width <= 0 || codec_->height <= 0 || codec_->width > kMaxSide || codec_->height > kMaxSide) {
    error = path + " has an unusable picture size";
    Close();
    return false;
  }
  timeBase_ = av_q2d(st->time_base);
  // Stream times count in ticks of the time base: at 1/12800, tick 512 is 0.04 s. A stream without
  // a length falls back to the container's, and then to 0, where Advance goes by the last
  // picture's time.
  duration_ = st->duration > 0 ? st->duration * timeBase_
                               : (format_->duration > 0 ? format_->duration / double(AV_TIME_BASE) : 0);
  width_ = width;
  height_ = height;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  rgba_.assign(size_t(width) * height * 4, 0);
  nextRgba_ = rgba_;
  // Rounds the row up to a multiple of 64: 140 pixels are 560 bytes, and (560 + 63) / 64 * 64
  // gives 576.
  scaledStride_ = (width * 4 + 63) / 64 * 64;
  scaled_.assign(size_t(scaledStride_) * (height + 1) + 64, 0);
  double pts = 0;
  if (!DecodeNext(pts)) {
    error = path + " has no picture that decodes";
    Close();
    return false;
  }
  // DecodeNext writes to nextRgba_, so the first picture must be swapped to the front before the
  // look-ahead below overwrites it. A failed look-ahead is no error: a clip of one picture just
  // starts with haveNext_ false.
  rgba_.swap(nextRgba_);
  lastPts_ = pts;
  framesShown_ = 1;
  clock_ = 0;
  haveNext_ = DecodeNext(nextPts_);
  return true;
}

bool VideoDecoder::DecodeNext(double& pts) {
  for (;;) {
    int rc = avcodec_receive_frame(codec_, frame_);
    if (rc == 0) {
      // Made from the first decoded frame, which tells the pixel format, and then kept until
      // Close.
      if (!scaler_)
        scaler_ = sws_getContext(codec_->width, codec_->height, static_cast<AVPixelFormat>(frame_->format), width_,
                                 height_, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler_ || frame_->width != codec_->width || frame_->height != codec_->height) return false;
      uint8_t* dst[4] = {scaled_.data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {scaledStride_, 0, 0, 0};
      sws_scale(scaler_, frame_->data, frame_->linesize, 0, codec_->height, dst, dstStride);
      const size_t row = size_t(width_) * 4;
      for (int r = 0; r < height_; ++r)
        std::memcpy(nextRgba_.data() + size_t(r) * row, scaled_.data() + size_t(r) * scaledStride_, row);
      const int64_t ts = frame_->best_effort_timestamp;
      // Times count from the stream's start. A negative start, which includes the "no value"
      // marker, counts as 0, and a picture without a timestamp gets time 0 and is due at once.
      pts = ts == AV_NOPTS_VALUE ? 0 : (ts - std::max<int64_t>(0, format_->streams[stream_]->start_time)) * timeBase_;
      av_frame_unref(frame_);
      return true;
    }
    if (rc == AVERROR_EOF) return false;
    if (rc != AVERROR(EAGAIN)) return false;
    // Feed the decoder the next packet of our stream (or flush at the end).
    for (;;) {
      rc = av_read_frame(format_, packet_);
      if (rc < 0) {
        // The null packet makes the decoder hand out the pictures it still holds before it reports
        // the end. A read error takes the same way as the end of the file.
        avcodec_send_packet(codec_, nullptr);
        break;
      }
      if (packet_->stream_index != stream_) {
        av_packet_unref(packet_);
        continue;
      }
      rc = avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
      if (rc < 0 && rc != AVERROR(EAGAIN)) return false;
      break;
    }
  }
}

bool VideoDecoder::Rewind() {
  if (av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // Besides dropping old pictures, the flush takes the decoder out of the drained state; without
  // it no packet of the next pass would be accepted.
  avcodec_flush_buffers(codec_);
  return true;
}

bool VideoDecoder::Advance(double seconds) {
  if (!isOpen() || !(seconds > 0)) return false;
  clock_ += seconds;
  bool changed = false;
  // At most one pass of pictures per call, so a long pause does not decode for ever.
  for (int guard = 0; guard < 10000; ++guard) {
    if (!haveNext_) {
      // End of the clip: start again.
      // The last picture stays up until the pass is over.
      const double pass = std::max(duration_, lastPts_ + 1.0 / 30);
      // The last picture gets at least 1/30 s: with no known length and a last picture at 1.0 s,
      // the pass lasts about 1.033 s.
      if (clock_ < pass) break;
      if (!Rewind()) return changed;
      // Whole passes are dropped, not played: with a pass of 2 s, a clock of 7.5 becomes 1.5, and
      // the loop catches up from the first picture.
      clock_ = std::fmod(clock_, pass);
      haveNext_ = DecodeNext(nextPts_);
      if (!haveNext_) return changed;
    }
    if (nextPts_ > clock_) break;
    // The swap trades storage, so a data pointer kept from rgba() now points at the buffer that
    // DecodeNext fills next.
    rgba_.swap(nextRgba_);
    lastPts_ = nextPts_;
    ++framesShown_;
    changed = true;
    haveNext_ = DecodeNext(nextPts_);
  }
  return changed;
}

}  // namespace lw::video
