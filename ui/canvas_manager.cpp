#include "ui/canvas_manager.hpp"

#include <nlohmann/json.hpp>

void CanvasManager::Dump(nlohmann::json& fields) const { fields["IsTargetVisible"] = IsTargetVisible; }
