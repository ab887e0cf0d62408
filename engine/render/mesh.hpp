// A triangle mesh in the object's own space: positions, normals, texture coordinates and
// triangle indices, with the procedural shapes the module's scenery is made of. A mesh whose
// vertices change (the face mesh) calls MarkChanged after each change and the renderer
// uploads it again before its next draw. Main thread only; shared by the renderers that draw it.
#pragma once

#include "engine/render/camera.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace engine {

class Mesh {
public:
  std::string name;
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;   ///< one per vertex; empty: computed by RecalculateNormals
  std::vector<glm::vec2> uv;        ///< one per vertex; empty: every vertex at (0, 0)
  std::vector<glm::vec4> colors;    ///< one per vertex, multiplies the material; empty: white
  std::vector<std::uint32_t> triangles;  ///< three vertex indices per triangle, clockwise seen from outside

  /// Marks the vertices or indices changed: the renderer uploads them before it next draws.
  void MarkChanged() { ++revision; }
  std::uint64_t Revision() const { return revision; }

  /// Smooth normals: each vertex gets the area-weighted mean of its triangles' normals.
  void RecalculateNormals();
  /// The box around every vertex (an empty mesh gives a zero box at the origin).
  Bounds ComputeBounds() const;
  /// Whether the indices all name vertices and the attribute arrays match the vertex count.
  bool IsValid() const;

  /// Adds `other` placed by `placement` (its normals turned along), its vertices tinted `color`.
  void Append(const Mesh& other, const glm::mat4& placement, glm::vec4 color = glm::vec4(1.0f));

  /// A box of `size` centred on the origin, one flat face per side, each face's UVs 0..1.
  static std::shared_ptr<Mesh> Box(glm::vec3 size);
  /// A UV sphere: `segments` around, `rings` from pole to pole; u around, v from the bottom.
  static std::shared_ptr<Mesh> Sphere(float radius, int segments = 32, int rings = 16);
  /// An upright cylinder from y 0 to `height`, capped; u around, v up the side.
  static std::shared_ptr<Mesh> Cylinder(float radius, float height, int segments = 24);
  /// A ring lying flat (axis y): `majorRadius` to the tube's centre, `minorRadius` the tube.
  static std::shared_ptr<Mesh> Torus(float majorRadius, float minorRadius, int segments = 32, int sides = 12);
  /// A flat rectangle in x-z facing up (+y), UVs repeating `tiles` times across each side.
  static std::shared_ptr<Mesh> Plane(glm::vec2 size, glm::vec2 tiles = {1, 1});

private:
  std::uint64_t revision = 1;
};

}  // namespace engine
