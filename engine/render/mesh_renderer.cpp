/*
 * Keeps the renderer's local bounds in step with the mesh it is given and dumps what it draws.
 */
#include "engine/render/mesh_renderer.hpp"

#include <nlohmann/json.hpp>

namespace engine {

void MeshRenderer::SetMesh(std::shared_ptr<Mesh> newMesh) {
  mesh = std::move(newMesh);
  // A null mesh leaves the previous bounds.
  if (mesh) localBounds = mesh->ComputeBounds();
}

void MeshRenderer::Dump(nlohmann::json& fields) const {
  Renderer::Dump(fields);
  fields["mesh"] = mesh ? mesh->name : "";
  if (material) fields["renderQueue"] = material->renderQueue;
}

}  // namespace engine
