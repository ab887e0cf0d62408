#include "scenes/helmet_model.hpp"

#include <cmath>
#include <functional>

namespace {

// The shell is an ellipsoid around the head: its centre sits behind the eyes, a little
// above them, and it clears the canonical head (15.5 cm wide, about 19 deep) by 1.5 to 2.5 cm.
constexpr glm::vec3 kCentre{0.0f, 2.5f, 4.5f};
constexpr glm::vec3 kRadii{10.2f, 12.5f, 12.0f};
// The face opening: from the brow line down, this far round either side of the front.
constexpr float kBrow = 22.0f, kOpening = 52.0f, kLowerEdge = -45.0f;
constexpr float kVisorHeight = 8.0f;

const glm::vec4 kNavy{0.078f, 0.188f, 0.478f, 1.0f}, kGold{0.949f, 0.761f, 0.188f, 1.0f}, kWhite{0.96f, 0.96f, 0.96f, 1.0f};

// The direction from the centre at `azimuth` degrees round from the front (to the viewer's
// right) and `elevation` degrees up; the front looks out of the face, along -z.
glm::vec3 Around(float azimuth, float elevation) {
  const float a = glm::radians(azimuth), e = glm::radians(elevation);
  return {std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)};
}

// The direction at `along` degrees over the top from the front (0 front, 90 top, 180 back) and
// `across` degrees to the side: the centre stripe's frame, which has no pole on the crown.
glm::vec3 OverTheTop(float along, float across) {
  const float a = glm::radians(along), c = glm::radians(across);
  return {std::sin(c), std::cos(c) * std::sin(a), -std::cos(c) * std::cos(a)};
}

// A grid of `steps` × `steps` quads over the parameters a in [a0, a1], b in [b0, b1], `lift`
// centimetres outside the shell, each triangle wound clockwise seen from outside.
void AddPatch(engine::Mesh& mesh, const std::function<glm::vec3(float, float)>& direction, glm::vec2 a, glm::vec2 b,
              glm::ivec2 steps, float lift, glm::vec4 colour) {
  const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
  for (int j = 0; j <= steps.y; ++j)
    for (int i = 0; i <= steps.x; ++i) {
      const float u = a.x + (a.y - a.x) * static_cast<float>(i) / static_cast<float>(steps.x);
      const float v = b.x + (b.y - b.x) * static_cast<float>(j) / static_cast<float>(steps.y);
      mesh.vertices.push_back(kCentre + (kRadii + lift) * direction(u, v));
      mesh.colors.push_back(colour);
    }
  const auto at = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (steps.x + 1) + i); };
  const auto addTriangle = [&](std::uint32_t p, std::uint32_t q, std::uint32_t r) {
    const glm::vec3 &a0 = mesh.vertices[p], &a1 = mesh.vertices[q], &a2 = mesh.vertices[r];
    // In the engine's axes a clockwise triangle's cross product points at the viewer.
    const bool outward = glm::dot(glm::cross(a1 - a0, a2 - a0), (a0 + a1 + a2) / 3.0f - kCentre) >= 0;
    mesh.triangles.insert(mesh.triangles.end(), {p, outward ? q : r, outward ? r : q});
  };
  for (int j = 0; j < steps.y; ++j)
    for (int i = 0; i < steps.x; ++i) {
      addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
}

}  // namespace

std::shared_ptr<engine::Mesh> HelmetMesh() {
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->name = "Helmet";
  // The shell: the crown all round, and below the brow the back and sides beside the opening.
  AddPatch(*mesh, Around, {-180, 180}, {kBrow, 90}, {72, 20}, 0, kNavy);
  AddPatch(*mesh, Around, {kOpening, 360 - kOpening}, {kLowerEdge, kBrow}, {56, 20}, 0, kNavy);
  // The visor band over the brow and the trim down the opening's sides.
  AddPatch(*mesh, Around, {-kOpening - 8, kOpening + 8}, {kBrow, kBrow + kVisorHeight}, {40, 3}, 0.35f, kGold);
  for (float side : {-1.0f, 1.0f})
    AddPatch(*mesh, Around, {side * kOpening, side * (kOpening + 5)}, {kLowerEdge, kBrow}, {2, 16}, 0.3f, kGold);
  // The centre stripe from the visor over the crown to the lower edge at the back, between
  // two white pin stripes.
  const glm::vec2 along{kBrow + kVisorHeight, 180 - kLowerEdge};
  AddPatch(*mesh, OverTheTop, along, {-4.5f, 4.5f}, {48, 2}, 0.3f, kGold);
  for (float side : {-1.0f, 1.0f})
    AddPatch(*mesh, OverTheTop, along, {side * 5.5f, side * 7.0f}, {48, 1}, 0.3f, kWhite);
  // Ear badges: gold discs over the ears.
  for (float side : {-1.0f, 1.0f}) {
    const auto badge = [side](float radius, float turn) {
      const float r = glm::radians(radius), t = glm::radians(turn);
      return glm::vec3(side * std::cos(r), std::sin(r) * std::cos(t), std::sin(r) * std::sin(t));
    };
    AddPatch(*mesh, badge, {0, 16}, {0, 360}, {4, 24}, 0.4f, kGold);
  }
  mesh->RecalculateNormals();
  return mesh;
}

std::shared_ptr<engine::Material> HelmetMaterial() {
  auto material = engine::Material::Lit(glm::vec4(1.0f));
  material->name = "Helmet";
  material->glossiness = 0.7f;
  return material;
}
