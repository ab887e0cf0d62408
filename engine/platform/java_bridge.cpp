/*
 * Forwards each call unchanged to the one host the bridge owns, so results and exceptions reach
 * the caller as the host gives them.
 */
#include "engine/platform/java_bridge.hpp"

#include "engine/core/engine.hpp"

namespace engine {

JavaBridge::JavaBridge(std::unique_ptr<JavaHost> host) : host(std::move(host)) {
  // `this->host` is the member; the parameter of the same name has been moved from and is null by
  // now.
  if (!this->host) throw std::invalid_argument("JavaBridge needs a host");
}

bool JavaBridge::IsAvailable(const Engine& engine) { return engine.Find<JavaBridge>() != nullptr; }

JavaObject JavaBridge::NewObject(std::string_view className) { return host->NewObject(className); }

JavaValue JavaBridge::CallStatic(std::string_view className, std::string_view method,
                                 const std::vector<JavaValue>& arguments) {
  return host->CallStatic(className, method, arguments);
}

JavaValue JavaBridge::Call(JavaObject object, std::string_view method, const std::vector<JavaValue>& arguments) {
  return host->Call(object, method, arguments);
}

JavaValue JavaBridge::CurrentActivity() { return host->CurrentActivity(); }

}  // namespace engine
