#include "scenes/field_art.hpp"

#include "engine/core/assets.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"

#include <array>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <functional>

namespace {

using engine::Material;
using engine::Mesh;
using engine::Texture;

/// A value made once per engine under `key` (an engine without an asset cache makes it each time).
template <class T>
std::shared_ptr<T> Shared(engine::Engine& engine, const std::string& key, const std::function<std::shared_ptr<T>()>& make) {
  auto* assets = engine.Find<engine::Assets>();
  if (!assets) return make();
  return assets->Load<T>("generated:" + key, [&](const std::string&) { return make(); });
}

// A small deterministic hash noise in 0..1: the same art on every run.
float Noise(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

// The generated textures are made once per process, on first use, and never change: every
// engine (each test, each benchmark round) shares them, and a headless run pays for them once.
template <class Make>
std::shared_ptr<Texture> Once(Make make) {
  static const std::shared_ptr<Texture> made = make();
  return made;
}

// The ball's skin: the 12 dark pentagons and 20 white hexagons of a match ball, as the
// nearest of the 32 panel centres (an icosahedron's vertices and face centres) to each point,
// with a dark seam where two panels meet.
std::shared_ptr<Texture> BallTexture() {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> pentagons;
  for (float a : {-1.0f, 1.0f})
    for (float b : {-t, t}) {
      pentagons.push_back(glm::normalize(glm::vec3(0, a, b)));
      pentagons.push_back(glm::normalize(glm::vec3(a, b, 0)));
      pentagons.push_back(glm::normalize(glm::vec3(b, 0, a)));
    }
  std::vector<glm::vec3> hexagons;
  for (std::size_t i = 0; i < pentagons.size(); ++i)
    for (std::size_t j = i + 1; j < pentagons.size(); ++j)
      for (std::size_t k = j + 1; k < pentagons.size(); ++k) {
        const float edge = 1.1f;  // neighbouring vertices of the icosahedron are 1.05 apart
        if (glm::distance(pentagons[i], pentagons[j]) < edge && glm::distance(pentagons[j], pentagons[k]) < edge &&
            glm::distance(pentagons[i], pentagons[k]) < edge)
          hexagons.push_back(glm::normalize(pentagons[i] + pentagons[j] + pentagons[k]));
      }
  // Painted when first shown: a run that draws nothing never pays for it.
  auto texture = Texture::Deferred(512, 256, engine::TextureFormat::RGB24, [pentagons, hexagons](Texture& texture) {
    for (int y = 0; y < texture.Height(); ++y)
      for (int x = 0; x < texture.Width(); ++x) {
        const float around = (x + 0.5f) / texture.Width() * glm::two_pi<float>();
        const float up = ((y + 0.5f) / texture.Height() - 0.5f) * glm::pi<float>();
        const glm::vec3 d(std::cos(up) * std::cos(around), std::sin(up), std::cos(up) * std::sin(around));
        float best = -2, second = -2;
        bool dark = false;
        for (const auto* set : {&pentagons, &hexagons})
          for (const glm::vec3& centre : *set) {
            const float closeness = glm::dot(d, centre);
            if (closeness > best) {
              second = best;
              best = closeness;
              dark = set == &pentagons;
            } else if (closeness > second) {
              second = closeness;
            }
          }
        const bool seam = best - second < 0.012f;
        const float shade = 0.96f - 0.05f * Noise(x, y);
        const glm::vec3 panel = dark ? glm::vec3(0.10f, 0.11f, 0.14f) : glm::vec3(shade);
        texture.SetPixel(x, y, glm::vec4(seam ? glm::vec3(0.25f) : panel, 1));
      }
  });
  texture->name = "ball";
  return texture;
}

// Rubber with tread grooves across the tyre's running surface (v goes round the tube).
std::shared_ptr<Texture> TreadTexture() {
  auto texture = std::make_shared<Texture>(128, 64, engine::TextureFormat::RGB24);
  texture->name = "tread";
  texture->wrapMode = engine::TextureWrap::Repeat;
  for (int y = 0; y < texture->Height(); ++y)
    for (int x = 0; x < texture->Width(); ++x) {
      const float v = (y + 0.5f) / texture->Height();
      // The tread faces outwards around v = 0 (the outer equator); the side walls are smooth.
      const bool onTread = v < 0.22f || v > 0.78f;
      const bool groove = onTread && ((x / 4) % 2 == 0) != (v < 0.5f);
      const float rubber = (groove ? 0.45f : 0.85f) + 0.1f * Noise(x, y);
      texture->SetPixel(x, y, glm::vec4(glm::vec3(rubber), 1));
    }
  return texture;
}

// Mown grass: light and dark bands across the field, with blades of noise; one tile covers
// 8 m, two bands.
std::shared_ptr<Texture> GrassTexture() {
  auto texture = std::make_shared<Texture>(256, 256, engine::TextureFormat::RGB24);
  texture->name = "grass";
  texture->wrapMode = engine::TextureWrap::Repeat;
  for (int y = 0; y < texture->Height(); ++y)
    for (int x = 0; x < texture->Width(); ++x) {
      const bool light = y < texture->Height() / 2;
      const glm::vec3 base = light ? glm::vec3(0.36f, 0.62f, 0.25f) : glm::vec3(0.30f, 0.54f, 0.21f);
      const float blade = 0.85f + 0.3f * Noise(x, y) * Noise(x / 2 + 7, y / 3 + 11);
      texture->SetPixel(x, y, glm::vec4(base * blade, 1));
    }
  return texture;
}

// A disc of `color` fading to transparent at its rim, with the given falloff power.
std::shared_ptr<Texture> SoftDisc(const std::string& name, glm::vec3 color, float power) {
  auto texture = std::make_shared<Texture>(64, 64);
  texture->name = name;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float t = std::max(0.0f, 1.0f - glm::length(glm::vec2(x + 0.5f, y + 0.5f) / 32.0f - 1.0f));
      texture->SetPixel(x, y, glm::vec4(color, std::pow(t, power)));
    }
  return texture;
}

std::shared_ptr<Mesh> UnitPlane(engine::Engine& engine) {
  return Shared<Mesh>(engine, "unit-plane", [] { return Mesh::Plane({1, 1}); });
}

std::shared_ptr<Material> Translucent(glm::vec4 color, std::shared_ptr<Texture> texture) {
  auto material = Material::Unlit(color, std::move(texture));
  material->blending = engine::Blending::Transparent;
  material->renderQueue = 3000;
  return material;
}

engine::MeshRenderer& Show(engine::GameObject& object, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material) {
  auto& renderer = object.AddComponent<engine::MeshRenderer>();
  renderer.SetMesh(std::move(mesh));
  renderer.material = std::move(material);
  return renderer;
}

}  // namespace

void DressBall(engine::GameObject& ball, float radius) {
  engine::Engine& engine = ball.engine();
  auto mesh = Shared<Mesh>(engine, "ball-mesh", [radius] { return Mesh::Sphere(radius, 32, 20); });
  auto material = Shared<Material>(engine, "ball-material", [] {
    auto made = Material::Lit(glm::vec4(1), Once([] { return BallTexture(); }));
    made->glossiness = 0.45f;
    return made;
  });
  Show(ball, mesh, material);
}

void DressTyres(engine::GameObject& box, glm::vec3 size, int axis, bool frame) {
  engine::Engine& engine = box.engine();
  // The two axes across the holes' axis: the tyres lie in rows along them.
  const int across = axis == 0 ? 2 : 0, up = axis == 1 ? 2 : 1;
  const float thickness = size[axis];
  const float diameter = std::min({size[across], size[up], std::max(thickness * 3.0f, 0.5f), 0.66f});
  const int columns = std::max(1, static_cast<int>(std::round(size[across] / diameter)));
  const int rows = std::max(1, static_cast<int>(std::round(size[up] / diameter)));
  const glm::vec2 cell(size[across] / columns, size[up] / rows);
  // A tyre: a fat tube, its cross-section stretched along the axis to the box's thickness.
  const float outer = std::min(cell.x, cell.y) * 0.49f;
  const float tube = outer * 0.36f;
  const float width = std::min(thickness * 0.5f, outer * 0.45f) / tube;
  auto tyre = Mesh::Torus(outer - tube, tube, 28, 12);
  // The torus lies in x-z around y: stretch it along y, then turn y onto the box's axis.
  glm::mat4 turn = glm::scale(glm::mat4(1.0f), {1, width, 1});
  if (axis == 0) turn = glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 0, 1)) * turn;
  if (axis == 2) turn = glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1, 0, 0)) * turn;
  const glm::vec4 paints[] = {{0.92f, 0.92f, 0.9f, 1}, {0.85f, 0.16f, 0.14f, 1}, {0.97f, 0.78f, 0.12f, 1}};
  auto mesh = std::make_shared<Mesh>();
  mesh->name = frame ? "FrameTyres" : "Tyres";
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      glm::vec3 at(0.0f);
      at[across] = (column + 0.5f) * cell.x - size[across] * 0.5f;
      at[up] = (row + 0.5f) * cell.y - size[up] * 0.5f;
      const int index = row * columns + column;
      const glm::vec4 color = frame            ? paints[0]
                              : index % 3 == 1 ? paints[(index / 3) % 3]
                                               : glm::vec4(0.16f, 0.16f, 0.17f, 1);
      mesh->Append(*tyre, glm::translate(glm::mat4(1.0f), at) * turn, color);
    }
  auto material = Shared<Material>(engine, "tyre-material", [] {
    auto made = Material::Lit(glm::vec4(1), Once([] { return TreadTexture(); }));
    made->textureScale = {6, 1};
    made->glossiness = 0.15f;
    return made;
  });
  Show(box, mesh, material);
}

void DressGrass(engine::GameObject& ground, glm::vec2 size, float top) {
  auto mesh = Mesh::Plane(size, size / 8.0f);
  for (glm::vec3& vertex : mesh->vertices) vertex.y = top;
  auto material = Material::Lit(glm::vec4(1), Once([] { return GrassTexture(); }));
  material->glossiness = 0.05f;
  Show(ground, mesh, material);
}

void DressKickPlatform(engine::GameObject& platform, float height) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "KickPlatform";
  const glm::mat4 base = glm::translate(glm::mat4(1.0f), {0, -height, 0});
  mesh->Append(*Mesh::Cylinder(0.32f, 0.04f, 40), base, {0.18f, 0.32f, 0.62f, 1});
  mesh->Append(*Mesh::Torus(0.3f, 0.025f, 40, 8), glm::translate(base, {0, 0.04f, 0}), {0.95f, 0.95f, 0.95f, 1});
  mesh->Append(*Mesh::Cylinder(0.025f, height + 0.16f, 12), base, {0.97f, 0.78f, 0.12f, 1});
  mesh->Append(*Mesh::Torus(0.05f, 0.018f, 20, 8), glm::translate(glm::mat4(1.0f), {0, 0.17f, 0}),
               {0.97f, 0.78f, 0.12f, 1});
  auto material = Material::Lit(glm::vec4(1));
  material->glossiness = 0.35f;
  Show(platform, mesh, material);
}

void DressShadow(engine::GameObject& shadow) {
  engine::Engine& engine = shadow.engine();
  auto mesh = UnitPlane(engine);
  auto material = Shared<Material>(engine, "shadow-material", [] {
    return Translucent(glm::vec4(1, 1, 1, 0.75f), Once([] { return SoftDisc("shadow", glm::vec3(0.02f), 0.6f); }));
  });
  Show(shadow, mesh, material);
}

void DressTrailCopy(engine::GameObject& copy, float radius, int index, int count) {
  engine::Engine& engine = copy.engine();
  auto mesh = Shared<Mesh>(engine, "trail-mesh", [radius] { return Mesh::Sphere(radius, 12, 8); });
  const float fade = 1.0f - static_cast<float>(index) / count;
  auto material = Shared<Material>(engine, "trail-material-" + std::to_string(index),
                                   [fade] { return Translucent(glm::vec4(1, 1, 0.9f, 0.3f * fade), nullptr); });
  Show(copy, mesh, material);
  copy.transform.localScale = glm::vec3(0.8f - 0.5f * index / count);
}

void DressSpark(engine::GameObject& spark, int index) {
  engine::Engine& engine = spark.engine();
  auto mesh = Shared<Mesh>(engine, "spark-mesh", [] { return Mesh::Sphere(0.08f, 8, 6); });
  const bool gold = index % 2 == 0;
  auto material = Shared<Material>(engine, gold ? "spark-gold" : "spark-white", [gold] {
    return Material::Unlit(gold ? glm::vec4(1, 0.82f, 0.2f, 1) : glm::vec4(1));
  });
  Show(spark, mesh, material);
}

std::shared_ptr<Material> DressFlash(engine::GameObject& flash) {
  engine::Engine& engine = flash.engine();
  auto mesh = UnitPlane(engine);
  auto material = Translucent(glm::vec4(1, 0.85f, 0.3f, 1), Once([] { return SoftDisc("flash", glm::vec3(1), 1.5f); }));
  Show(flash, mesh, material);
  return material;
}

void AddSun(engine::Engine& engine) {
  engine::GameObject& sun = engine.CreateObject("Sun");
  sun.transform.SetLocalEulerAngles({50.0f, 30.0f, 0.0f});
  sun.AddComponent<engine::Light>();
}
