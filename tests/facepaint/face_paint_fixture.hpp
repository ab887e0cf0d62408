// The face-paint experience for one test: our sample content packed into a folder of the
// test's and served by the real content service over HTTPS on 127.0.0.1, and a module run
// (started and restarted on one data folder) that opens the start-up scene with the content
// address stored. Not shared between threads; one per test.
#pragma once

#include <glm/vec4.hpp>

#include "engine/core/engine.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "facepaint/catalogue_loader.hpp"
#include "facepaint/facepaint_manager.hpp"
#include "services/content_server.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file);
void WriteAll(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
void WriteText(const std::filesystem::path& file, std::string_view text);
/// A site in `folder` whose manifest lists `bundle` under `hash` (its own SHA-256 unless given).
std::filesystem::path Site(const std::filesystem::path& folder, const std::vector<std::uint8_t>& bundle, std::string hash = {});
/// Whether the data folder's bundle cache holds a bundle.
bool HasCachedBundle(const std::filesystem::path& data);

/// The colour of the still camera picture a scene with a renderer shows.
inline constexpr glm::vec4 kCameraColour{1.0f, 0.45f, 0.0f, 1.0f};

class FacePaintFixture : public ::testing::Test {
protected:
  static constexpr const char* kBundlePath = "/Android/facepaintbundle";
  static constexpr const char* kConnectionMessage = "CHECK YOUR CONNECTION\nAND TRY AGAIN.";
  /// The sample's catalogue as Entries() gives it, the helmet-only entry first.
  static inline const std::vector<std::string> kSampleEntries{"", "flag", "mask", "stars", "stripes"};

  FacePaintFixture();
  ~FacePaintFixture() override;

  /// Writes the sample into `name`/source, lets `change` alter it, and packs it into
  /// `name`/site (the folder a server serves).
  std::filesystem::path PackSample(const std::string& name, const std::function<void(const std::filesystem::path&)>& change = {});
  /// A content service over `root`.
  std::unique_ptr<ContentServer> Serve(const std::filesystem::path& root, std::size_t bytesPerSecond = 0);

  /// A fresh module run on the data folder (the previous one ends first), with the content
  /// address stored as `address` (nothing stored when it is nullopt) and the start-up scene
  /// loaded; `renderer` opens the offscreen renderer, as a run with pictures does. `setup`
  /// runs once the services are there, before the scene starts.
  void Boot(std::optional<std::string> address, bool renderer = false, const std::function<void()>& setup = {});
  /// Steps frames until `condition` holds; false when `seconds` of game time passed first.
  bool RunUntil(const std::function<bool()>& condition, double seconds = 5);
  void Run(double seconds) { engine->RunFor(seconds); }
  /// Boots with `address` and waits for the camera scene with its catalogue built.
  void OpenCamera(const std::string& address, bool renderer = false);
  bool CatalogueBuilt() const;

  engine::GameObject& Object(std::string_view name) const;
  Facepaint::GameManager& Manager() const { return *Facepaint::GameManager::instance; }
  LoadAssetBundle& Loader() const { return *LoadAssetBundle::Instance; }
  /// The mask names of the strip's entries in order ("" for the helmet-only entry).
  std::vector<std::string> Entries() const;
  std::string PaintOnFace() const;
  bool LogHas(const std::string& line) const;

  TempFolder work;
  std::filesystem::path data;
  std::filesystem::path sampleSite;  ///< the sample as packed, unchanged
  std::unique_ptr<ContentServer> server;
  std::unique_ptr<engine::Engine> engine;
  engine::StandInHost* host = nullptr;
};
