// Face-paint costs, in wall time: opening a cached 50-entry bundle (read, hash check, archive
// index) and building its catalogue in the camera scene (over the frames it takes); a 1080 x 1920
// snapshot (screen read-back and the PNG written); and the content service sending a 16 MiB
// bundle over TLS on 127.0.0.1 (MB/s), against cpp-httplib's own TLS server sending the same
// bytes from memory.
#include "engine/content/bundle_cache.hpp"
#include "engine/content/bundle_manifest.hpp"
#include "engine/content/zip_writer.hpp"
#include "engine/core/log.hpp"
#include "engine/render/render_system.hpp"
#include "facepaint/catalogue_loader.hpp"
#include "scenes/build_list.hpp"
#include "scenes/module_services.hpp"
#include "services/content_server.hpp"
#include "services/local_ca.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace {

// mkdtemp replaces the six X's in place with a unique suffix and creates the folder, so the
// pattern has to be a writable string. Every call gives a new folder, which the caller removes.
std::filesystem::path MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fanar-bench-XXXXXX").string();
  return mkdtemp(pattern.data());
}

// Red holds `shade`, while green and blue ramp along x and y: in a 128-pixel picture, the pixel at
// x = 64, y = 32 gets green 0.5 and blue 0.25.
std::vector<std::uint8_t> Png(int size, std::uint8_t shade) {
  engine::Texture texture(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) texture.SetPixel(x, y, {shade / 255.0f, x / float(size), y / float(size), 1});
  return texture.EncodeToPNG();
}

// 50 icons of 128 px with their 512 px paints, and the two entry backgrounds.
std::vector<std::uint8_t> FiftyEntryBundle() {
  std::vector<engine::ZipEntry> entries;
  for (int i = 0; i < 50; ++i) {
    // Counting from 100 keeps every name at three digits (paint100 to paint149), so text order and
    // number order agree.
    const std::string name = "paint" + std::to_string(100 + i);
    // The shade steps by 5 and peaks at 49 * 5 = 245, which still fits a byte. Each icon therefore
    // differs from the others and shares its shade with its paint.
    entries.push_back({"assets/images/mask_icons/" + name + "_icon.png", Png(128, static_cast<std::uint8_t>(i * 5))});
    entries.push_back({"assets/resources/" + name + ".png", Png(512, static_cast<std::uint8_t>(i * 5))});
  }
  entries.push_back({"assets/images/ui/mask_button.png", Png(96, 255)});
  entries.push_back({"assets/images/ui/mask_button_tap.png", Png(96, 200)});
  return engine::BuildZip(entries);
}

// Storing the bundle and loading the scene happen once, before the loop. Each timed pass opens the
// bundle from the cache, starts the loader's coroutine and runs frames until the panel is full.
void OpenCachedBundleAndBuildFiftyEntries(benchmark::State& state) {
  engine::Log::SetEcho(nullptr);
  const std::filesystem::path data = MakeFolder();
  const std::vector<std::uint8_t> bundle = FiftyEntryBundle();
  const std::string hash = engine::Sha256Hex(bundle);
  engine::Engine engine;
  ModuleServices services;
  services.dataFolder = data;
  std::string error;
  ProvideModuleServices(engine, services, &error);
  engine::BundleCache cache(data / "bundle-cache");
  cache.Store("facepaintbundle", hash, bundle);
  engine.LoadScene(2);
  engine.Frame();
  LoadAssetBundle& loader = *LoadAssetBundle::Instance;
  for (auto _ : state) {
    std::shared_ptr<engine::ContentBundle> opened = cache.Open("facepaintbundle", hash);
    loader.StartCoroutine(loader.LoadAssetsFromBundle(opened));
    // The build waits one frame, then builds a few entries a frame.
    for (int frame = 0; frame < 100 && loader.IconScrollPanel->transform.Children().size() < 51; ++frame) engine.Frame();
    state.PauseTiming();
    // A full panel has 51 children: the 50 bundle entries and HelmetOnly, which the clean-up below
    // leaves in place. Running out of the 100 frames also ends the wait, so the count is checked
    // again here.
    if (loader.IconScrollPanel->transform.Children().size() != 51) state.SkipWithError("catalogue not built");
    // The loop walks a copy of the child list, so that destroying entries cannot disturb the
    // iteration.
    for (engine::Transform* entry : std::vector<engine::Transform*>(loader.IconScrollPanel->transform.Children()))
      if (entry->gameObject().name != "HelmetOnly") engine.Destroy(entry->gameObject());
    // The old entries must be gone before the next pass; otherwise its wait would see 51 children
    // at once and time no build.
    engine.Frame();
    engine::Log::Clear();
    state.ResumeTiming();
  }
  state.counters["bundle_bytes"] = static_cast<double>(bundle.size());
  std::filesystem::remove_all(data);
}
BENCHMARK(OpenCachedBundleAndBuildFiftyEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene is drawn once before the loop, so a pass covers only the read-back, the texture's
// Apply and writing the PNG. Each pass overwrites the same file, and its final size becomes the
// counter.
void Snapshot1080x1920(benchmark::State& state) {
  engine::Log::SetEcho(nullptr);
  // SDL reads this variable when its video system starts, so it has to be set before the renderer
  // opens.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const std::filesystem::path data = MakeFolder();
  engine::Engine engine;
  ModuleServices services;
  services.dataFolder = data;
  std::string error;
  ProvideModuleServices(engine, services, &error);
  auto renderer = engine::RenderSystem::Open(engine, engine::GlContextOptions{{16, 16}, true, false, "bench"}, &error);
  if (!renderer) {
    state.SkipWithError(error.c_str());
    return;
  }
  engine::RenderSystem& drawn = engine.Provide(std::move(renderer));
  engine.LoadScene(2);
  engine.Frame();
  drawn.Draw();
  const std::filesystem::path file = data / "screenshot.png";
  for (auto _ : state) {
    engine::Texture texture(1080, 1920, engine::TextureFormat::RGB24);
    texture.ReadPixels({0, 0, 1080, 1920}, 0, 0);
    texture.Apply();
    if (!texture.WritePNG(file)) state.SkipWithError("not written");
  }
  state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove_all(data);
}
BENCHMARK(Snapshot1080x1920)->Unit(benchmark::kMillisecond)->UseRealTime();

// NoiseSite writes this many bytes and Download expects exactly as many, so a truncated reply
// counts as a failure.
constexpr std::size_t kServedBytes = std::size_t{16} << 20;

// A site whose bundle is 16 MiB of noise (deflate cannot shrink what TLS then carries).
std::filesystem::path NoiseSite(std::string& bytes) {
  const std::filesystem::path site = MakeFolder();
  std::filesystem::create_directories(site / "Android");
  // The fixed seed gives both server benchmarks identical bytes.
  std::mt19937 random(7);
  bytes.resize(kServedBytes);
  for (char& byte : bytes) byte = static_cast<char>(random());
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // server reads it. `bytes` keeps the same content for the server that sends from memory.
  std::ofstream(site / "Android/facepaintbundle", std::ios::binary) << bytes;
  return site;
}

// Both servers are measured through this one client, so its own cost weighs on both figures alike.
void Download(benchmark::State& state, int port, const std::filesystem::path& ca) {
  httplib::SSLClient client("127.0.0.1", port);
  client.set_ca_cert_path(ca.c_str());
  client.enable_server_certificate_verification(true);
  // Reusing the connection keeps a TLS handshake from being part of every download.
  client.set_keep_alive(true);
  for (auto _ : state) {
    auto result = client.Get("/Android/facepaintbundle");
    if (!result || result->body.size() != kServedBytes) state.SkipWithError("download failed");
  }
  // Ten passes, for example, count as 160 MiB; divided by wall time, that gives the reported rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kServedBytes));
}

void ContentServiceServesBundle(benchmark::State& state) {
  std::string bytes;
  const std::filesystem::path site = NoiseSite(bytes);
  ContentServerOptions options;
  options.root = site;
  options.tlsFolder = site / "tls";
  options.log = [](const std::string&) {};
  std::string error;
  auto server = ContentServer::Start(std::move(options), error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  Download(state, server->Port(), server->CaBundle());
  // The server goes first, since its site and TLS folder lie inside the folder removed next.
  server.reset();
  std::filesystem::remove_all(site);
}
// Wall time matters here because the server works on other threads, which the benchmark thread's
// CPU time would leave out.
BENCHMARK(ContentServiceServesBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareHttplibServesSameBytes(benchmark::State& state) {
  std::string bytes;
  const std::filesystem::path site = NoiseSite(bytes);
  std::string error;
  const auto files = EnsureLocalCertificate(site / "tls", error);
  httplib::SSLServer server(files->certificate.c_str(), files->privateKey.c_str());
  // The handler holds `bytes` by reference, so the string must outlive the listener thread; the
  // join below ensures it.
  server.Get("/Android/facepaintbundle", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(bytes, "application/octet-stream");
  });
  // Binding before the thread starts makes the chosen port known here, ready for the client.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Download(state, port, files->caCertificate);
  // Stopping makes listen_after_bind return; without it the join would wait forever.
  server.stop();
  listener.join();
  std::filesystem::remove_all(site);
}
BENCHMARK(BareHttplibServesSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
