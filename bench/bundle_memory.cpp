// Peak resident memory of the camera scene building its catalogue and skin from a hostile
// bundle, each run in a child process of its own so that one figure does not carry another's
// peak: a picture bomb (pictures of 16384 and 4096 pixels a side, a few MB as a file, over
// 5 GiB decoded) and a bundle of 20,000 icons; beside them the floor (the same scene with a
// small bundle) and the bare decoder (stb_image) with no limit on a picture of 8192 pixels a
// side, a quarter of one bomb picture (256 MiB decoded). Each also gives the build's wall
// time and its longest frame (wall).
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/canvas_group.hpp"
#include "facepaint/catalogue_loader.hpp"
#include "scenes/module_services.hpp"
#include "tools/flat_png.hpp"

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

struct ChildFigures {
  double peakResidentMiB = 0;
  double wallMs = 0;         // the build, from its start to the overlay's fade
  double longestFrameMs = 0;
  double entries = 0;
};

// Runs `work` in a child process; the child's peak resident memory and what `work` wrote.
ChildFigures InChild(const std::function<ChildFigures()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const ChildFigures figures = work();
    [[maybe_unused]] const ssize_t written = write(channel[1], &figures, sizeof figures);
    _exit(0);
  }
  close(channel[1]);
  ChildFigures figures;
  [[maybe_unused]] const ssize_t read = ::read(channel[0], &figures, sizeof figures);
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  figures.peakResidentMiB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  return figures;
}

// The camera scene builds its catalogue and skin from `bytes`, frame by frame.
ChildFigures BuildCatalogue(const std::vector<std::uint8_t>& bytes) {
  engine::Log::SetEcho(nullptr);
  char folder[] = "/tmp/fanar-bench-XXXXXX";
  const std::filesystem::path data = mkdtemp(folder);
  ChildFigures figures;
  {
    engine::Engine engine;
    ModuleServices services;
    services.dataFolder = data;
    std::string error;
    ProvideModuleServices(engine, services, &error);
    engine.LoadScene(2);
    engine.Frame();
    LoadAssetBundle& loader = *LoadAssetBundle::Instance;
    std::shared_ptr<engine::ContentBundle> bundle = engine::ContentBundle::OpenBytes(bytes, "facepaintbundle");
    const Clock::time_point start = Clock::now();
    loader.StartCoroutine(loader.LoadAssetsFromBundle(bundle));
    // The build ends by letting touches through the overlay.
    auto* overlay = loader.BackGroundImage->GetComponent<engine::CanvasGroup>();
    for (int frame = 0; frame < 100'000 && overlay->blocksRaycasts; ++frame) {
      const Clock::time_point frameStart = Clock::now();
      engine.Frame();
      figures.longestFrameMs = std::max(figures.longestFrameMs, std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
    }
    figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.entries = static_cast<double>(loader.IconScrollPanel->transform.Children().size());
  }
  std::filesystem::remove_all(data);
  return figures;
}

void Report(benchmark::State& state, const std::vector<std::uint8_t>& bundle, const std::function<ChildFigures()>& work) {
  ChildFigures figures;
  for (auto _ : state) figures = InChild(work);
  state.counters["peak_rss_MiB"] = figures.peakResidentMiB;
  state.counters["build_wall_ms"] = figures.wallMs;
  state.counters["longest_frame_wall_ms"] = figures.longestFrameMs;
  state.counters["entries"] = figures.entries;
  state.counters["bundle_KiB"] = static_cast<double>(bundle.size()) / 1024.0;
}

void Catalogue(benchmark::State& state, const std::vector<engine::ZipEntry>& entries) {
  const std::vector<std::uint8_t> bundle = engine::BuildZip(entries);
  Report(state, bundle, [&] { return BuildCatalogue(bundle); });
}

void FloorSmallBundle(benchmark::State& state) {
  std::vector<engine::ZipEntry> entries{{"assets/images/ui/mask_button.png", FlatPng(96, 96)}};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "paint" + std::to_string(i);
    entries.push_back({"assets/images/mask_icons/" + name + "_icon.png", FlatPng(128, 128)});
    entries.push_back({"assets/resources/" + name + ".png", FlatPng(512, 512)});
  }
  Catalogue(state, entries);
}
BENCHMARK(FloorSmallBundle)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& BombPicture() {
  static const std::vector<std::uint8_t> picture = FlatPng(16384, 16384);
  return picture;
}

void PictureBomb(benchmark::State& state) {
  // Two pictures of 1 GiB each when decoded, and sixty of 64 MiB (4096 a side: within the
  // side limit, so only the bundle's total stops them).
  std::vector<engine::ZipEntry> entries{{"assets/images/ui/mask_button.png", BombPicture()},
                                        {"assets/images/ui/headline_bar.png", BombPicture()}};
  const std::vector<std::uint8_t> large = FlatPng(4096, 4096);
  for (int i = 0; i < 30; ++i) {
    const std::string name = "paint" + std::to_string(i);
    entries.push_back({"assets/images/mask_icons/" + name + "_icon.png", large});
    entries.push_back({"assets/resources/" + name + ".png", large});
  }
  Catalogue(state, entries);
}
BENCHMARK(PictureBomb)->Iterations(1)->Unit(benchmark::kMillisecond);

void TwentyThousandIcons(benchmark::State& state) {
  std::vector<engine::ZipEntry> entries{{"assets/images/ui/mask_button.png", FlatPng(96, 96)}};
  const std::vector<std::uint8_t> icon = FlatPng(128, 128), paint = FlatPng(256, 256);
  for (int i = 0; i < 20'000; ++i) {
    const std::string name = "paint" + std::to_string(10'000 + i);
    entries.push_back({"assets/images/mask_icons/" + name + "_icon.png", icon});
    entries.push_back({"assets/resources/" + name + ".png", paint});
  }
  Catalogue(state, entries);
}
BENCHMARK(TwentyThousandIcons)->Iterations(1)->Unit(benchmark::kMillisecond);

void BareDecoderOnAQuarterBombPicture(benchmark::State& state) {
  const std::vector<std::uint8_t> picture = FlatPng(8192, 8192);
  Report(state, picture, [&] {
    ChildFigures figures;
    const Clock::time_point start = Clock::now();
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(picture.data(), static_cast<int>(picture.size()), &width, &height, &channels, 4);
    figures.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    figures.entries = pixels ? 1 : 0;
    stbi_image_free(pixels);
    return figures;
  });
}
BENCHMARK(BareDecoderOnAQuarterBombPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
