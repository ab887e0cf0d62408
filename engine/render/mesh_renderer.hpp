// Draws a mesh with a material under its object's transform; its bounds follow the mesh, so
// the visibility tests of the base renderer see what is drawn. Main thread only; owned by its
// GameObject, sharing its mesh and material.
#pragma once

#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/renderer.hpp"

#include <memory>

namespace engine {

class MeshRenderer : public Renderer {
public:
  std::shared_ptr<Mesh> mesh;
  std::shared_ptr<Material> material;

  /// Sets the mesh and takes its bounds (call again after a mesh changes shape for good).
  void SetMesh(std::shared_ptr<Mesh> newMesh);
  void Dump(nlohmann::json& fields) const override;
};

}  // namespace engine
