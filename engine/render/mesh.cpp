/*
 * Generates the procedural shapes and edits meshes whose attribute arrays run parallel to their
 * vertices. Each shape hands AddGrid a function that maps a point of the unit square to a position
 * and normal; AddGrid adds the vertices, takes the point itself as UV and stitches the triangles.
 * RecalculateNormals and Append work on existing meshes and finish with MarkChanged, so that the
 * revision moves. Indices are followed without a range test while normals are computed, so they
 * must already satisfy IsValid.
 */
#include "engine/render/mesh.hpp"

#include <algorithm>
#include <glm/gtc/constants.hpp>

namespace engine {

void Mesh::RecalculateNormals() {
  normals.assign(vertices.size(), glm::vec3(0.0f));
  // Stops before an incomplete last triangle: with 7 indices it runs for i = 0 and 3 and ignores
  // the seventh.
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const glm::vec3 a = vertices[triangles[i]], b = vertices[triangles[i + 1]], c = vertices[triangles[i + 2]];
    // Clockwise seen from outside in left-handed space: this cross product points out.
    const glm::vec3 weighted = glm::cross(b - a, c - a);
    // The cross product is as long as twice the triangle's area, so adding it unnormalised does
    // the weighting: legs of 2 and 3 at a right angle add a vector of length 6, legs of 1 and 1
    // only 1.
    for (int k = 0; k < 3; ++k) normals[triangles[i + k]] += weighted;
  }
  for (glm::vec3& normal : normals) {
    const float length = glm::length(normal);
    // A vertex used by no triangle, or only by triangles without area, has a zero sum; it points
    // up rather than dividing by zero.
    normal = length > 0 ? normal / length : glm::vec3(0, 1, 0);
  }
  MarkChanged();
}

Bounds Mesh::ComputeBounds() const {
  if (vertices.empty()) return {};
  glm::vec3 low = vertices.front(), high = vertices.front();
  for (const glm::vec3& v : vertices) {
    low = glm::min(low, v);
    high = glm::max(high, v);
  }
  // Centre and half extents: low -1 and high 3 on an axis give centre 1 and extent 2.
  return {(low + high) * 0.5f, (high - low) * 0.5f};
}

bool Mesh::IsValid() const {
  if (triangles.size() % 3 != 0) return false;
  if (!normals.empty() && normals.size() != vertices.size()) return false;
  if (!uv.empty() && uv.size() != vertices.size()) return false;
  if (!colors.empty() && colors.size() != vertices.size()) return false;
  return std::all_of(triangles.begin(), triangles.end(), [&](std::uint32_t i) { return i < vertices.size(); });
}

void Mesh::Append(const Mesh& other, const glm::mat4& placement, glm::vec4 color) {
  // Taken before vertices are added, because the other mesh's indices shift by it: after 4
  // existing vertices its index 2 becomes 6.
  const auto first = static_cast<std::uint32_t>(vertices.size());
  // Attributes this mesh lacked so far get their defaults for the vertices it had.
  if (colors.empty() && (color != glm::vec4(1.0f) || !other.colors.empty())) colors.assign(vertices.size(), glm::vec4(1.0f));
  // When neither mesh has UVs the array stays empty, which still means (0, 0) everywhere.
  if (uv.empty() && !other.uv.empty()) uv.assign(vertices.size(), glm::vec2(0.0f));
  // The inverse transpose keeps normals perpendicular to their surface under uneven scaling: a
  // scale of (2, 1, 1) turns (1, 1, 0) into (0.5, 1, 0) before normalising. The placement must be
  // invertible.
  const glm::mat3 turn = glm::transpose(glm::inverse(glm::mat3(placement)));
  for (std::size_t i = 0; i < other.vertices.size(); ++i) {
    vertices.push_back(glm::vec3(placement * glm::vec4(other.vertices[i], 1.0f)));
    if (!other.normals.empty()) normals.push_back(glm::normalize(turn * other.normals[i]));
    if (!uv.empty()) uv.push_back(other.uv.empty() ? glm::vec2(0.0f) : other.uv[i]);
    if (!colors.empty()) colors.push_back(color * (other.colors.empty() ? glm::vec4(1.0f) : other.colors[i]));
  }
  for (std::uint32_t index : other.triangles) triangles.push_back(first + index);
  MarkChanged();
}

namespace {

// A grid of (columns + 1) x (rows + 1) vertices from `place(u, v)`, stitched into quads.
// Vertices are written row by row, v outermost.
template <class Place>
void AddGrid(Mesh& mesh, int columns, int rows, Place place) {
  // Lets several grids share one mesh: the second face of a box starts at vertex 4.
  const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
  for (int row = 0; row <= rows; ++row)
    for (int column = 0; column <= columns; ++column) {
      // Both ends are included, so a closed shape repeats its seam vertices, once with u 0 and
      // once with u 1. Columns and rows must be at least 1.
      const glm::vec2 at(static_cast<float>(column) / columns, static_cast<float>(row) / rows);
      glm::vec3 position, normal;
      place(at, position, normal);
      mesh.vertices.push_back(position);
      mesh.normals.push_back(normal);
      mesh.uv.push_back(at);
    }
  const auto stride = static_cast<std::uint32_t>(columns + 1);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      // For a single quad at the start of a mesh a, b, c, d are 0, 1, 2, 3, giving triangles 0 2 1
      // and 1 2 3. They face along cross(v, u), so each placing function must make that direction
      // point outwards.
      const std::uint32_t a = first + row * stride + column, b = a + 1, c = a + stride, d = c + 1;
      mesh.triangles.insert(mesh.triangles.end(), {a, c, b, b, c, d});
    }
}

std::shared_ptr<Mesh> Named(std::string name) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = std::move(name);
  return mesh;
}

}  // namespace

std::shared_ptr<Mesh> Mesh::Box(glm::vec3 size) {
  auto mesh = Named("Box");
  const glm::vec3 half = size * 0.5f;
  // Each face: its outward normal and two in-plane axes with cross(u, v) = -normal, so that
  // the grid's triangles wind clockwise seen from outside (the front faces the renderer keeps).
  struct Face {
    glm::vec3 normal, u, v;
  };
  const Face faces[] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  for (const Face& face : faces)
    AddGrid(*mesh, 1, 1, [&](glm::vec2 at, glm::vec3& position, glm::vec3& normal) {
      // Maps 0..1 to -1..1 along both axes: size (2, 4, 6) puts the first corner of the +x face at
      // (1, -2, -3).
      position = (face.normal + face.u * (at.x * 2 - 1) + face.v * (at.y * 2 - 1)) * half;
      normal = face.normal;
    });
  return mesh;
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int segments, int rings) {
  auto mesh = Named("Sphere");
  segments = std::max(segments, 3);
  // A single ring would place all vertices on the two poles.
  rings = std::max(rings, 2);
  AddGrid(*mesh, segments, rings, [&](glm::vec2 at, glm::vec3& position, glm::vec3& normal) {
    const float around = at.x * glm::two_pi<float>();
    const float up = (at.y - 0.5f) * glm::pi<float>();
    // v 0 is the bottom pole, 0.5 the equator and 1 the top. The vector already has unit length,
    // so it serves as the normal.
    normal = {std::cos(up) * std::cos(around), std::sin(up), std::cos(up) * std::sin(around)};
    position = normal * radius;
  });
  return mesh;
}

std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float height, int segments) {
  auto mesh = Named("Cylinder");
  segments = std::max(segments, 3);
  AddGrid(*mesh, segments, 1, [&](glm::vec2 at, glm::vec3& position, glm::vec3& normal) {
    const float around = at.x * glm::two_pi<float>();
    normal = {std::cos(around), 0, std::sin(around)};
    position = normal * radius + glm::vec3(0, at.y * height, 0);
  });
  for (const float y : {0.0f, height}) {
    // The caps are told apart by y > 0, so the height must be positive.
    const float facing = y > 0 ? 1.0f : -1.0f;
    AddGrid(*mesh, segments, 1, [&](glm::vec2 at, glm::vec3& position, glm::vec3& normal) {
      const float around = at.x * glm::two_pi<float>();
      // The top cap runs from rim to centre and the bottom one from centre to rim; the reversal
      // makes both wind clockwise from outside.
      const float reach = (y > 0 ? 1.0f - at.y : at.y) * radius;
      position = {std::cos(around) * reach, y, std::sin(around) * reach};
      normal = {0, facing, 0};
    });
  }
  return mesh;
}

std::shared_ptr<Mesh> Mesh::Torus(float majorRadius, float minorRadius, int segments, int sides) {
  auto mesh = Named("Torus");
  AddGrid(*mesh, std::max(segments, 3), std::max(sides, 3), [&](glm::vec2 at, glm::vec3& position, glm::vec3& normal) {
    const float around = at.x * glm::two_pi<float>();
    const float tube = at.y * glm::two_pi<float>();
    const glm::vec3 out(std::cos(around), 0, std::sin(around));
    // The tube's angle starts at the outer edge: radii 2 and 0.5 give a distance of 2.5 from the
    // axis there and 1.5 half a turn later.
    normal = out * std::cos(tube) + glm::vec3(0, std::sin(tube), 0);
    position = out * majorRadius + normal * minorRadius;
  });
  return mesh;
}

std::shared_ptr<Mesh> Mesh::Plane(glm::vec2 size, glm::vec2 tiles) {
  auto mesh = Named("Plane");
  AddGrid(*mesh, 1, 1, [&](glm::vec2 at, glm::vec3& position, glm::vec3& normal) {
    position = {(at.x - 0.5f) * size.x, 0, (at.y - 0.5f) * size.y};
    normal = {0, 1, 0};
  });
  for (glm::vec2& coordinate : mesh->uv) coordinate *= tiles;
  return mesh;
}

}  // namespace engine
