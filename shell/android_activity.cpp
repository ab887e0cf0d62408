/*
 * Both calls get the bridge and the current activity from one helper, which warns and returns null
 * if either is missing, and then invoke Java methods by name.
 */
#include "shell/android_activity.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/java_bridge.hpp"

namespace {

// The bridge and the current activity, or nothing (with one warning naming `what`).
engine::JavaBridge* BridgeWithActivity(engine::Engine& engine, const char* what, engine::JavaObject& activity) {
  auto* bridge = engine.Find<engine::JavaBridge>();
  // Without a bridge this is an empty value, so the one check below covers both a missing bridge
  // and a missing activity.
  const engine::JavaValue current = bridge ? bridge->CurrentActivity() : engine::JavaValue();
  if (!std::holds_alternative<engine::JavaObject>(current)) {
    engine::Log::Warning(std::string(what) + ": not running on Android, nothing to call");
    return nullptr;
  }
  activity = std::get<engine::JavaObject>(current);
  return bridge;
}

}  // namespace

void AndroidActivity::MoveTaskToBack(engine::Engine& engine) {
  engine::JavaObject activity;
  // The argument true lets Android move the task even when this activity is not the task's root;
  // false would restrict it to the root.
  if (engine::JavaBridge* bridge = BridgeWithActivity(engine, "moveTaskToBack", activity))
    bridge->Call(activity, "moveTaskToBack", {true});
}

void AndroidActivity::ShowShortToast(engine::Engine& engine, const std::string& message) {
  engine::JavaObject activity;
  engine::JavaBridge* bridge = BridgeWithActivity(engine, "toast", activity);
  if (!bridge) return;
  const engine::JavaValue context = bridge->Call(activity, "getApplicationContext", {});
  constexpr std::int32_t lengthShort = 0;  // android.widget.Toast.LENGTH_SHORT
  const engine::JavaValue toast = bridge->CallStatic("android.widget.Toast", "makeText", {context, message, lengthShort});
  // makeText only builds the toast, and nothing appears until show. A result that is not an object
  // is skipped.
  if (const auto* made = std::get_if<engine::JavaObject>(&toast)) bridge->Call(*made, "show", {});
}
