// The system clipboard's text. The desktop backend uses SDL's clipboard while SDL's video
// subsystem is up (a window exists); otherwise it logs and keeps the text in memory. The
// recording backend keeps every text put, for headless runs and tests.
// An engine service; main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Clipboard {
public:
  virtual ~Clipboard() = default;
  virtual void SetText(std::string_view text) = 0;
  virtual std::string GetText() const = 0;
};

class DesktopClipboard final : public Clipboard {
public:
  void SetText(std::string_view text) override;
  std::string GetText() const override;

private:
  std::string kept;  // without a video subsystem
};

class RecordingClipboard final : public Clipboard {
public:
  void SetText(std::string_view text) override;
  std::string GetText() const override { return texts.empty() ? std::string() : texts.back(); }
  /// Every text put, in order.
  std::vector<std::string> texts;
};

}  // namespace engine
