#include "engine/render/canvas_renderer.hpp"

#include "engine/render/ui_painter.hpp"
#include "engine/ui/canvas_group.hpp"
#include "engine/ui/graphic.hpp"
#include "engine/ui/rect_transform.hpp"

namespace engine {

void CanvasRenderer::Draw(Engine& engine, UiPainter& painter) {
  for (GameObject* object : engine.Objects())
    if (!object->transform.Parent() && object->GetComponent<RectTransform>()) DrawObject(*object, 1.0f, painter);
}

void CanvasRenderer::DrawObject(GameObject& object, float alpha, UiPainter& painter) {
  if (!object.ActiveInHierarchy()) return;
  for (const CanvasGroup* group : object.GetComponents<CanvasGroup>())
    if (group->enabled()) alpha *= group->alpha;
  if (alpha <= 0.0f) return;
  const RectTransform* rect = object.GetComponent<RectTransform>();
  if (rect)
    for (const Graphic* graphic : object.GetComponents<Graphic>()) {
      if (!graphic->enabled()) continue;
      glm::vec4 color = graphic->color;
      color.a *= alpha;
      if (dynamic_cast<const Image*>(graphic)) painter.Quad(rect->ScreenRect(), color);
    }
  for (Transform* child : object.transform.Children()) DrawObject(child->gameObject(), alpha, painter);
}

}  // namespace engine
