/*
 * Takes the light's direction from its object's transform and dumps colour and intensity as
 * separate, unmultiplied values.
 */
#include "engine/render/light.hpp"

#include "engine/core/transform.hpp"

#include <nlohmann/json.hpp>

namespace engine {

glm::vec3 Light::Direction() const { return transform().Forward(); }

void Light::Dump(nlohmann::json& fields) const {
  fields["color"] = {color.r, color.g, color.b};
  fields["intensity"] = intensity;
}

}  // namespace engine
