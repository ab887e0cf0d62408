#include "engine/device/camera_texture.hpp"

#include "engine/core/log.hpp"
#include "engine/device/file_camera.hpp"
#include "engine/device/frame_conversion.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace engine {
namespace {

constexpr double kDefaultFramesPerSecond = 30;
constexpr double kTimeTolerance = 1e-6;

// The first line of an exception's message: OpenCV's end in a newline.
std::string Reason(const std::exception& error) {
  const std::string what = error.what();
  return what.substr(0, what.find('\n'));
}

class StillStream final : public FrameStream {
public:
  StillStream(cv::Mat image, std::string what) : image(std::move(image)), what(std::move(what)) {}

  bool Next(double, Texture& picture) override {
    if (shown) return false;
    shown = true;
    return converter.Convert(image, picture, what);
  }

private:
  cv::Mat image;
  std::string what;
  FrameConverter converter;
  bool shown = false;
};

class VideoStream final : public FrameStream {
public:
  VideoStream(std::unique_ptr<cv::VideoCapture> capture, cv::Mat first, std::string what)
      : capture(std::move(capture)), frame(std::move(first)), what(std::move(what)) {
    const double rate = this->capture->get(cv::CAP_PROP_FPS);
    framesPerSecond = std::isfinite(rate) && rate > 0 && rate <= 1000 ? rate : kDefaultFramesPerSecond;
    const double angle = this->capture->get(cv::CAP_PROP_ORIENTATION_META);
    rotation = std::isfinite(angle) ? ((static_cast<int>(angle) % 360) + 360) % 360 : 0;
  }

  bool Next(double elapsed, Texture& picture) override {
    auto due = static_cast<long>(std::floor(std::max(elapsed, 0.0) * framesPerSecond + kTimeTolerance));
    if (frameCount > 0) due %= frameCount;
    if (due == shown || failed) return false;
    try {
      return Show(due, picture);
    } catch (const std::exception& error) {
      Log::Warning("camera " + what + ": " + Reason(error) + "; the camera stops");
      failed = true;
      return false;
    }
  }

  int RotationAngle() const override { return rotation; }
  bool Failed() const override { return failed; }

private:
  bool Show(long due, Texture& picture) {
    if (due < position - 1) Rewind();
    // Frames before the due one are skipped undecoded; the end of the file, met on the way,
    // tells how many frames it has, and the video loops.
    while (position <= due) {
      const bool read = position == due ? capture->read(frame) : capture->grab();
      if (read) {
        ++position;
        continue;
      }
      if (position == 0) {
        Log::Warning("camera " + what + ": no frame can be read; the camera stops");
        failed = true;
        return false;
      }
      frameCount = position;
      due %= frameCount;
      Rewind();
    }
    shown = due;
    return converter.Convert(frame, picture, what);
  }

  void Rewind() {
    capture->set(cv::CAP_PROP_POS_FRAMES, 0);
    position = 0;
  }

  std::unique_ptr<cv::VideoCapture> capture;
  cv::Mat frame;
  std::string what;
  FrameConverter converter;
  double framesPerSecond = kDefaultFramesPerSecond;
  int rotation = 0;
  long position = 1;   // the next frame to read; `frame` holds the one before it, if read
  long shown = -1;     // the frame in the texture
  long frameCount = 0; // known once the end was met
  bool failed = false;
};

// A camera file once its header (a still) or its container (a video) is read, before any
// picture in it is decoded.
struct CheckedFile {
  std::string refusal;  // why it cannot be shown; empty when it can
  bool byHeader = false;  // refused for what its header claims, not for being no picture at all
  std::vector<std::uint8_t> still;
  std::unique_ptr<cv::VideoCapture> video;
};

CheckedFile Refused(std::string why, bool byHeader = false) {
  CheckedFile refused;
  refused.refusal = std::move(why);
  refused.byHeader = byHeader;
  return refused;
}

// Refuses a picture of `width` x `height` past the limits; a video's container reports 0
// for a size it does not know, which is no video.
void CheckSize(CheckedFile& checked, double width, double height) {
  if (!(width >= 1 && height >= 1)) {
    checked.refusal = "not a video or image file";
    return;
  }
  const std::string size = "picture of " + std::to_string(std::lround(width)) + " x " + std::to_string(std::lround(height)) + " pixels";
  if (width > kMaximumCameraSide || height > kMaximumCameraSide)
    checked.refusal = size + " is larger than " + std::to_string(kMaximumCameraSide) + " pixels a side";
  else if (width * height > static_cast<double>(kMaximumCameraPixels))
    checked.refusal = size + " is more than " + std::to_string(kMaximumCameraPixels) + " pixels";
  checked.byHeader = !checked.refusal.empty();
}

// OpenCV's video reader sizes the copy of each frame by the container's size, but its buffer
// by the decoder's: a frame that decodes smaller than the container says (a stream that
// changes size, or a second GIF inside the first) makes it read past that buffer. So every
// frame is decoded here once first, with FFmpeg's own readers and the first video stream as
// OpenCV takes it, and one whose size differs from the container's refuses the file.
std::string FrameSizeRefusal(const std::string& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return "not a video or image file";
  const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(&format, avformat_close_input);
  if (avformat_find_stream_info(format, nullptr) < 0) return "not a video or image file";
  const AVStream* stream = nullptr;
  for (unsigned i = 0; i < format->nb_streams && !stream; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = format->streams[i];
  const AVCodec* codec = stream ? avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
  if (!codec) return "not a video or image file";
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  const std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> freeDecoder(&decoder, avcodec_free_context);
  AVPacket* packet = av_packet_alloc();
  const std::unique_ptr<AVPacket*, void (*)(AVPacket**)> freePacket(&packet, av_packet_free);
  AVFrame* frame = av_frame_alloc();
  const std::unique_ptr<AVFrame*, void (*)(AVFrame**)> freeFrame(&frame, av_frame_free);
  if (!decoder || !packet || !frame || avcodec_parameters_to_context(decoder, stream->codecpar) < 0)
    return "not a video or image file";
  // Only the sizes matter here: the pixels may come out rough, and quicker.
  decoder->skip_loop_filter = AVDISCARD_ALL;
  decoder->skip_idct = AVDISCARD_ALL;
  if (avcodec_open2(decoder, codec, nullptr) < 0) return "not a video or image file";
  const int width = stream->codecpar->width, height = stream->codecpar->height;
  bool ended = false;
  while (!ended) {
    ended = av_read_frame(format, packet) < 0;
    if (!ended && packet->stream_index != stream->index) {
      av_packet_unref(packet);
      continue;
    }
    avcodec_send_packet(decoder, ended ? nullptr : packet);  // a packet it cannot take is skipped, as when playing
    av_packet_unref(packet);
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const bool fits = frame->width == width && frame->height == height && decoder->coded_width >= width &&
                        decoder->coded_height >= height;
      const std::string size = std::to_string(frame->width) + " x " + std::to_string(frame->height);
      av_frame_unref(frame);
      if (!fits)
        return "a frame of " + size + " pixels differs from the video's " + std::to_string(width) + " x " +
               std::to_string(height);
    }
  }
  return {};
}

CheckedFile Check(const std::filesystem::path& file) {
  const std::string what = file.string();
  std::error_code status;
  if (!std::filesystem::is_regular_file(file, status)) return Refused("no such file");
  if (cv::haveImageReader(what)) {
    const std::uintmax_t bytes = std::filesystem::file_size(file, status);
    if (status || bytes > kMaximumStillBytes) return Refused("larger than " + std::to_string(kMaximumStillBytes) + " bytes", !status);
    CheckedFile checked;
    checked.still.resize(bytes);
    if (!std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(checked.still.data()), static_cast<std::streamsize>(bytes)))
      return Refused("cannot be read");
    // Only stills whose header tells their size are read: the decoders of other formats
    // would allocate whatever their header claims before anything could check it.
    const std::optional<PictureHeader> header = ReadPictureHeader(checked.still);
    if (header) CheckSize(checked, header->width, header->height);
    // The header reader also refuses a picture that would decode past 1 GiB, far past ours.
    else checked = Refused("its header gives no readable picture within the limits (a PNG, JPEG, BMP, PNM or HDR still of at most " +
                               std::to_string(kMaximumCameraSide) + " pixels a side and " + std::to_string(kMaximumCameraPixels) + " pixels)",
                           true);
    return checked;
  }
  CheckedFile checked;
  checked.video = std::make_unique<cv::VideoCapture>();
  if (checked.video->open(what, cv::CAP_FFMPEG))
    // The picture is turned by whoever shows it, from the rotation the camera reports.
    checked.video->set(cv::CAP_PROP_ORIENTATION_AUTO, 0);
  if (checked.video->isOpened()) CheckSize(checked, checked.video->get(cv::CAP_PROP_FRAME_WIDTH), checked.video->get(cv::CAP_PROP_FRAME_HEIGHT));
  else checked.refusal = "not a video or image file";
  return checked;
}

FrameStream* Open(const std::filesystem::path& file) {
  CheckedFile checked = Check(file);
  const std::string what = file.string();
  if (checked.refusal.empty() && checked.video) checked.refusal = FrameSizeRefusal(what);
  if (!checked.refusal.empty()) {
    Log::Error("camera " + what + ": " + checked.refusal);
    return nullptr;
  }
  cv::Mat first;
  if (checked.video) checked.video->read(first);
  else first = cv::imdecode(checked.still, cv::IMREAD_UNCHANGED);
  if (first.empty()) {
    Log::Error("camera " + what + ": not a video or image file");
    return nullptr;
  }
  if (checked.video) return new VideoStream(std::move(checked.video), std::move(first), what);
  return new StillStream(std::move(first), what);
}

}  // namespace
}  // namespace engine

// The entry points engine::OpenFileStream and engine::CameraFileRefusal reach through
// VideoLibrary; the stream is the caller's. What OpenCV throws at a file it cannot take is
// one more refusal there, and goes no further.
extern "C" __attribute__((visibility("default"))) engine::FrameStream* VideoLibraryOpenFileStream(
    const std::filesystem::path& file) {
  try {
    return engine::Open(file);
  } catch (const std::exception& error) {
    engine::Log::Error("camera " + file.string() + ": " + engine::Reason(error));
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) void VideoLibraryCheckFile(const std::filesystem::path& file,
                                                                             std::string& refusal) {
  try {
    const engine::CheckedFile checked = engine::Check(file);
    refusal = checked.byHeader ? "camera " + file.string() + ": " + checked.refusal : "";
  } catch (const std::exception&) {
    refusal.clear();  // no picture to judge: opening the camera says so
  }
}
