// The Java bridge: how the module reaches the Android side (the host application's classes
// and the current activity) through a JNI-shaped interface. The bridge is an engine service
// that forwards to a pluggable JavaHost: an Android backend would implement it over JNI, the
// stand-in host (stand_in_host.hpp) implements it in-process. The module counts as running
// on Android exactly when the engine has a bridge, i.e. a Java host is attached.
// Main thread only. Object handles stay valid for the life of the host that issued them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Engine;

/// The bridge's error: a Java exception raised by the host, or a class or member it does
/// not have ("java.lang.ClassNotFoundException: a.b.C", "java.lang.NoSuchMethodError: m").
/// It is deliberately thrown through the module to the caller, who sees the host's failure.
class JavaException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A reference to an object that lives on the Java side.
struct JavaObject {
  std::uint64_t id = 0;  ///< chosen by the host; meaningless to anyone else
  friend bool operator==(const JavaObject&, const JavaObject&) = default;
};

/// An argument or result of a Java call: Java null, a String, an object, a boolean or an int.
/// A method with no result (void) gives null.
using JavaValue = std::variant<std::nullptr_t, std::string, JavaObject, bool, std::int32_t>;

/// What a Java runtime offers the bridge. Every member throws JavaException on failure: an
/// unknown class, an unknown member, arguments that match no signature of the member, or an
/// exception raised inside the Java code.
class JavaHost {
public:
  virtual ~JavaHost() = default;
  /// `new className()`.
  virtual JavaObject NewObject(std::string_view className) = 0;
  /// `className.method(arguments...)` for a static method.
  virtual JavaValue CallStatic(std::string_view className, std::string_view method,
                               const std::vector<JavaValue>& arguments) = 0;
  /// `object.method(arguments...)` for an instance method.
  virtual JavaValue Call(JavaObject object, std::string_view method, const std::vector<JavaValue>& arguments) = 0;
  /// The static field "currentActivity" of the engine's player class: the activity that
  /// shows the module (null before there is one).
  virtual JavaValue CurrentActivity() = 0;
};

class JavaBridge {
public:
  explicit JavaBridge(std::unique_ptr<JavaHost> host);

  /// True when `engine` has a bridge, that is when the module runs on Android (or on the
  /// stand-in host that takes its place).
  static bool IsAvailable(const Engine& engine);

  JavaObject NewObject(std::string_view className);
  JavaValue CallStatic(std::string_view className, std::string_view method, const std::vector<JavaValue>& arguments);
  JavaValue Call(JavaObject object, std::string_view method, const std::vector<JavaValue>& arguments);
  JavaValue CurrentActivity();

private:
  std::unique_ptr<JavaHost> host;
};

}  // namespace engine
