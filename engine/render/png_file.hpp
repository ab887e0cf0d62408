// PNG files of pictures: the encoder (libpng at its fastest level with the Sub filter, which
// keeps a screen's picture within ~1.3x the size of the default settings at several times the
// speed) and files written on a thread of their own, so that a frame does not wait for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace engine {

/// `height` rows of `width` pixels of `channels` bytes (3 RGB, 4 RGBA), the top row first at
/// `topRow` and each next one `stride` bytes further (negative for rows kept bottom-up), as a
/// PNG file's bytes; empty when libpng fails. Any thread.
std::vector<std::uint8_t> EncodePng(const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
                                    int channels);

/// Writes `bytes` to `path`; on failure no file is left there and the message says why.
/// Any thread.
std::string WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

/// A file being written on another thread. Its result is taken on the thread that waits (the
/// main thread: the failure's log line is written there), by Wait or else by the destructor.
class PendingWrite {
public:
  PendingWrite() = default;
  explicit PendingWrite(std::future<std::string> failure) : failure(std::move(failure)) {}
  PendingWrite(PendingWrite&&) = default;
  /// Waits for the write this one replaces first.
  PendingWrite& operator=(PendingWrite&& other) noexcept;
  ~PendingWrite() { Wait(); }

  /// Blocks until the file is written; true when it was (or nothing was being written).
  bool Wait();

private:
  std::future<std::string> failure;  // empty on success
};

}  // namespace engine
