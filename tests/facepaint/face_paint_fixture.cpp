/*
 * Runs the face-paint module inside the test process against a content service on this machine.
 * Construction packs the sample and starts the service; Boot then builds an engine on the data
 * folder, which outlives each engine, so preferences and cached bundles carry over from one boot
 * to the next. Time moves only as frames are stepped on a simulated clock, and the query methods
 * read the live scene objects, so they need a booted engine.
 */
#include "tests/facepaint/face_paint_fixture.hpp"

#include "engine/core/log.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_system.hpp"
#include "engine/ui/canvas_group.hpp"
#include "facepaint/mask_icon_button.hpp"
#include "engine/render/texture.hpp"
#include "scenes/module_services.hpp"
#include "tools/bundle_packer.hpp"
#include "tools/facepaint_sample.hpp"

#include "engine/content/bundle_manifest.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::filesystem::path& file, std::string_view text) {
  WriteAll(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The manifest goes to Android/Android beside the bundle. A given hash is written as it is, so a
// test can make the manifest disagree with the bundle; the size is still the real one.
std::filesystem::path Site(const std::filesystem::path& folder, const std::vector<std::uint8_t>& bundle, std::string hash) {
  if (hash.empty()) hash = engine::Sha256Hex(bundle);
  WriteAll(folder / "Android/Android", engine::BundleManifest::Encode({{"facepaintbundle", {hash, bundle.size()}}}));
  WriteAll(folder / "Android/facepaintbundle", bundle);
  return folder;
}

bool HasCachedBundle(const std::filesystem::path& data) {
  std::error_code error;
  // Only a regular file named by a version hash counts, so a file under another name does not. A
  // missing cache folder gives false.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data / "bundle-cache", error))
    if (entry.is_regular_file() && engine::IsVersionHash(entry.path().filename().string())) return true;
  return false;
}

// `data` is built from `work`, so `work` must stay declared before it in the class. The folder
// itself is not created here.
FacePaintFixture::FacePaintFixture() : data(work.Path() / "data") {
  engine::Log::SetEcho(nullptr);
  // The log is shared by the whole process; clearing it keeps earlier tests' lines out of LogHas.
  engine::Log::Clear();
  sampleSite = PackSample("sample");
  server = Serve(sampleSite);
}

FacePaintFixture::~FacePaintFixture() { engine.reset(); }

std::filesystem::path FacePaintFixture::PackSample(const std::string& name,
                                                   const std::function<void(const std::filesystem::path&)>& change) {
  const std::filesystem::path source = work.Path() / name / "source", site = work.Path() / name / "site";
  // EXPECT is used because gtest's ASSERT macros cannot return from a function that has a result.
  EXPECT_TRUE(WriteFacepaintSample(source));
  if (change) change(source);
  EXPECT_TRUE(PackBundle(source, site, "facepaintbundle"));
  return site;
}

std::unique_ptr<ContentServer> FacePaintFixture::Serve(const std::filesystem::path& root, std::size_t bytesPerSecond) {
  ContentServerOptions options;
  options.root = root;
  // Services started by one test share this TLS folder.
  options.tlsFolder = work.Path() / "tls";
  options.bytesPerSecond = bytesPerSecond;
  options.limits.workers = 4;
  options.log = [](const std::string&) {};
  std::string error;
  auto started = ContentServer::Start(std::move(options), error);
  EXPECT_TRUE(started) << error;
  // Null when the start failed, with the failure already recorded.
  return started;
}

void FacePaintFixture::Boot(std::optional<std::string> address, bool renderer, const std::function<void()>& setup) {
  // Without this, the assignment below would construct the new engine while the old one was still
  // alive.
  engine.reset();
  engine = std::make_unique<engine::Engine>();
  ModuleServices services;
  services.dataFolder = data;
  services.configuration.caBundle = server->CaBundle().string();
  if (renderer) {
    // A still camera picture of one vivid colour: what the snapshot must find in the frame.
    engine::Texture picture(64, 48, engine::TextureFormat::RGB24);
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x) picture.SetPixel(x, y, kCameraColour);
    std::filesystem::create_directories(data);
    ASSERT_TRUE(picture.WritePNG(data / "camera.png"));
    services.cameraFile = data / "camera.png";
  }
  std::string error;
  host = ProvideModuleServices(*engine, services, &error);
  ASSERT_TRUE(host) << error;
  // Each frame advances game time by 1/60 s, so RunUntil's default of 5 seconds is about 300
  // frames however long they really take.
  engine->SetClock(std::make_unique<engine::SimulatedClock>(1.0 / 60.0));
  auto& prefs = engine->Get<engine::PreferenceStore>();
  // An address from an earlier boot would still be in the store. After this, nullopt means no key
  // at all, while an empty string is stored as such.
  prefs.DeleteKey("facepaint_url");
  if (address) prefs.SetString("facepaint_url", *address);
  if (renderer) {
    // SDL reads this when its video starts, so it has to be set before the renderer opens.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto opened = engine::RenderSystem::Open(*engine, engine::GlContextOptions{{16, 16}, true, false, "tests"}, &error);
    ASSERT_TRUE(opened) << error;
    engine->Provide(std::move(opened));
  }
  if (setup) setup();
  engine->LoadScene(1);
  engine->Frame();
}

bool FacePaintFixture::RunUntil(const std::function<bool()>& condition, double seconds) {
  const double end = engine->time.time + seconds;
  // The condition is tested before the time limit, so one that already holds succeeds without
  // stepping a frame, even with zero seconds.
  while (!condition()) {
    if (engine->time.time >= end) return false;
    engine->Frame();
  }
  return true;
}

bool FacePaintFixture::CatalogueBuilt() const {
  // The order matters: the instance is checked before Manager() dereferences it, and Object()
  // throws if the scene has no such object.
  return engine->ActiveScene() == 2 && LoadAssetBundle::Instance && Facepaint::GameManager::instance &&
         !Manager().reloadedAssets && Object("BackGroundImage").GetComponent<engine::CanvasGroup>()->alpha == 0;
}

void FacePaintFixture::OpenCamera(const std::string& address, bool renderer) {
  Boot(address, renderer);
  ASSERT_TRUE(RunUntil([&] { return CatalogueBuilt(); })) << "the camera scene did not open with its catalogue";
}

engine::GameObject& FacePaintFixture::Object(std::string_view name) const {
  // The first match in the engine's order wins when names repeat.
  for (engine::GameObject* object : engine->Objects())
    if (object->name == name) return *object;
  throw std::runtime_error("no object " + std::string(name));
}

std::vector<std::string> FacePaintFixture::Entries() const {
  std::vector<std::string> names;
  // Destroyed entries can still be among the children, so they are skipped.
  for (engine::Transform* child : Object("IconScrollPanel").transform.Children())
    if (!child->gameObject().IsDestroyed()) names.push_back(child->gameObject().GetComponent<MaskIconButton>()->maskName);
  return names;
}

std::string FacePaintFixture::PaintOnFace() const {
  const auto& material = Object("FaceLayer").GetComponent<engine::MeshRenderer>()->material;
  // No texture reads as an empty name.
  return material->mainTexture ? material->mainTexture->name : "";
}

bool FacePaintFixture::LogHas(const std::string& line) const {
  const auto& lines = engine::Log::Lines();
  // The whole line must match, not a part of it.
  return std::any_of(lines.begin(), lines.end(), [&](const engine::LogLine& logged) { return logged.text == line; });
}
