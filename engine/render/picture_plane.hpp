// A picture shown behind a camera's 3D scene (the live camera picture of an AR view): a quad
// facing the camera at `distance` along its view, sized to cover the camera's whole view at
// the picture's own shape (cut at two edges, never stretched), turned upright and mirrored as
// asked. Its object must be a child of the camera's object with the identity local pose; the
// plane keeps a MeshRenderer of its own there, drawn before the scene's other geometry.
// Main thread only; owned by its GameObject.
#pragma once

#include "engine/core/component.hpp"
#include "engine/render/texture.hpp"

#include <glm/vec2.hpp>
#include <memory>

namespace engine {

class Camera;
class Mesh;
class MeshRenderer;

class PicturePlane : public Component {
public:
  /// The picture; null hides the plane.
  std::shared_ptr<Texture> texture;
  /// The camera it covers (the parent object's).
  Camera* camera = nullptr;
  /// Metres from the camera: inside its far plane and behind everything drawn over the picture.
  float distance = 50.0f;
  /// Degrees clockwise (0, 90, 180, 270) that the texture is turned to be upright.
  int rotation = 0;
  /// The upright picture is shown mirrored left to right.
  bool mirrored = false;
  /// The texture's rows run top row first (a camera that reports its picture vertically mirrored).
  bool verticallyMirrored = false;

  /// The picture's size in pixels once turned upright (0 × 0 without a texture).
  glm::ivec2 UprightSize() const;
  /// Shapes the quad for the camera and the picture as they are now (the frame update does
  /// it too; call it after changing either within a frame).
  void Fit();

  void Awake() override;
  void Update() override { Fit(); }
  void Dump(nlohmann::json& fields) const override;

private:
  struct Shape {
    float halfWidth = 0, halfHeight = 0, distance = 0;
    int rotation = 0;
    bool mirrored = false, verticallyMirrored = false;
    bool operator==(const Shape&) const = default;
  };
  MeshRenderer* renderer = nullptr;
  std::shared_ptr<Mesh> mesh;
  Shape shape;
};

}  // namespace engine
