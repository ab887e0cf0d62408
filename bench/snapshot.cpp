// A snapshot of the 1080x1920 screen as the face-paint share takes it: the read-back of the
// drawn picture and its PNG file, on the main thread (what a frame waited for before) and
// with the file written on a thread of its own (what the frame waits for now), beside bare
// libpng encoding the same pixels at level 1 with the Sub filter, the encoder's own floor.
#include "engine/core/log.hpp"
#include "engine/render/render_system.hpp"
#include "engine/render/texture.hpp"
#include "scenes/module_services.hpp"

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kKickingGameScene = 3;

struct DrawnScreen {
  std::unique_ptr<engine::Engine> engine = std::make_unique<engine::Engine>();
  engine::RenderSystem* renderer = nullptr;
  std::filesystem::path file = std::filesystem::temp_directory_path() / "fanar-bench-snapshot.png";

  DrawnScreen() {
    engine::Log::SetEcho(nullptr);
    std::string error;
    if (!ProvideModuleServices(*engine, ModuleServices{}, &error)) throw std::runtime_error(error);
    auto opened = engine::RenderSystem::Open(*engine, {}, &error);
    if (!opened) throw std::runtime_error(error);
    renderer = &engine->Provide(std::move(opened));
    engine->LoadScene(kKickingGameScene);
    engine->RunFor(1.0);
    renderer->Draw();
  }
  ~DrawnScreen() { std::filesystem::remove(file); }

  std::shared_ptr<engine::Texture> ReadBack() const {
    const glm::ivec2 size = engine->screenSize;
    auto picture = std::make_shared<engine::Texture>(size.x, size.y, engine::TextureFormat::RGB24);
    if (!picture->ReadPixels({0, 0, size.x, size.y}, 0, 0)) throw std::runtime_error("no read-back");
    return picture;
  }
};

void SnapshotReadBackAndPngOnTheMainThread(benchmark::State& state) {
  DrawnScreen screen;
  for (auto _ : state) benchmark::DoNotOptimize(screen.ReadBack()->WritePNG(screen.file));
}
BENCHMARK(SnapshotReadBackAndPngOnTheMainThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the frame pays: the read-back and handing a copy to the writer; the wait for the file
// (a share's) is outside the measurement.
void SnapshotReadBackWithThePngInTheBackground(benchmark::State& state) {
  DrawnScreen screen;
  for (auto _ : state) {
    engine::PendingWrite write = screen.ReadBack()->WritePNGInBackground(screen.file);
    state.PauseTiming();
    write.Wait();
    state.ResumeTiming();
  }
}
BENCHMARK(SnapshotReadBackWithThePngInTheBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// libpng alone, into memory, on the pixels of the same picture.
bool BarePng(const std::vector<std::uint8_t>& rgb, int width, int height, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + size);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void BareLibpngLevel1SubFilter(benchmark::State& state) {
  DrawnScreen screen;
  const auto picture = screen.ReadBack();
  const std::vector<std::uint8_t> rgb(picture->Pixels().begin(), picture->Pixels().end());
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(BarePng(rgb, picture->Width(), picture->Height(), out));
  }
  state.counters["png_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BareLibpngLevel1SubFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
