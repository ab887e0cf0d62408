// Our helmet for the face-paint camera, made here from code: a glossy shell in the team's navy
// with its face opening, a gold visor band over the brow, a gold centre stripe between white
// pin stripes and gold ear badges. Modelled in the face objects' frame of the face-tracking
// view (centimetres; x across the face to the viewer's right, y up, z into the head; the
// canonical face's eyes at y 2.7, its nose tip at z -7.6), so the view poses it with the face.
// Main thread only.
#pragma once

#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

#include <memory>

/// The helmet's mesh: its colours are vertex colours.
std::shared_ptr<engine::Mesh> HelmetMesh();
/// The lit, glossy material the mesh's colours show through.
std::shared_ptr<engine::Material> HelmetMaterial();
