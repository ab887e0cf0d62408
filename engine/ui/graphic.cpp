#include "engine/ui/graphic.hpp"

#include <nlohmann/json.hpp>

namespace engine {

void Graphic::Dump(nlohmann::json& fields) const {
  fields["color"] = {color.r, color.g, color.b, color.a};
  fields["raycastTarget"] = raycastTarget;
}

void Text::Dump(nlohmann::json& fields) const {
  Graphic::Dump(fields);
  fields["text"] = text;
  fields["fontSize"] = fontSize;
}

}  // namespace engine
