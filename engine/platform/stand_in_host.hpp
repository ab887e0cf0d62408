// The stand-in for the host application when the module runs by itself: its Java classes,
// implemented in-process behind the Java bridge. It offers the host's dispatcher activities
// ("startIntent", "quitUnityActivity") and its analytics service (the intent builders), and
// records every call it receives so that tests and the runner can read what the host got.
// Main thread only; owned by the JavaBridge it is installed in.
#pragma once

#include "engine/core/event.hpp"
#include "engine/platform/java_bridge.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class Engine;

class StandInHost final : public JavaHost {
public:
  static constexpr std::string_view ActivityClass = "android.app.Activity";
  static constexpr std::string_view IntentClass = "android.content.Intent";
  static constexpr std::string_view ContextClass = "android.content.Context";
  static constexpr std::string_view ToastClass = "android.widget.Toast";
  /// Toast.LENGTH_SHORT.
  static constexpr std::int32_t LengthShort = 0;
  /// The host's dispatcher activity: the return path calls "quitUnityActivity" on it.
  static constexpr std::string_view ReturnDispatcherClass = "com.vantrel.pellumo.UnityDispatcherActivity";
  /// The dispatcher and the intent builder that the analytics bridge uses by default.
  static constexpr std::string_view AnalyticsDispatcherClass = "com.vantrel.mivosk.UnityDispatcherActivity";
  static constexpr std::string_view AnalyticsServiceClass = "com.vantrel.mivosk.analytics.ARNativeAnalyticsService";

  /// An intent built by the analytics service: an action and its extras, in the order put.
  struct Intent {
    std::string action;
    std::vector<std::pair<std::string, std::string>> extras;
    friend bool operator==(const Intent&, const Intent&) = default;
  };

  /// One call as the host received it, recorded before it is resolved (so failed calls show too).
  struct ReceivedCall {
    std::string className;  ///< the class named, or the class of the called object
    std::string member;     ///< the method, or "<init>" for a constructor
    JavaValue target;       ///< the called object; null for constructors and static methods
    std::vector<JavaValue> arguments;
  };

  StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  /// Provides `engine` with a JavaBridge backed by a new stand-in host and returns the host,
  /// which lives as long as the bridge.
  static StandInHost& Install(Engine& engine);

  JavaObject NewObject(std::string_view className) override;
  JavaValue CallStatic(std::string_view className, std::string_view method,
                       const std::vector<JavaValue>& arguments) override;
  JavaValue Call(JavaObject object, std::string_view method, const std::vector<JavaValue>& arguments) override;
  JavaValue CurrentActivity() override { return activity; }

  /// The activity that CurrentActivity gives.
  JavaObject Activity() const { return activity; }
  /// Every constructor and method call received, in order.
  const std::vector<ReceivedCall>& Received() const { return received; }
  /// The intents handed to "startIntent", in order.
  const std::vector<Intent>& StartedIntents() const { return started; }
  /// The texts of the toasts shown, in order.
  const std::vector<std::string>& ShownToasts() const { return toastsShown; }
  /// How often the activity's task was sent to the background ("moveTaskToBack").
  int MovedTaskToBack() const { return movedToBack; }

  /// Raised when the module hands control back ("quitUnityActivity"), after the call is
  /// logged and recorded: the runner shows its host screen or, headless, waits for the
  /// script acting as the host.
  Event<> QuitUnityActivity;

private:
  enum class Parameter { String, Activity, Intent, Context, Boolean, Int };
  struct Member {
    std::vector<Parameter> parameters;
    std::function<JavaValue(JavaObject self, const std::vector<JavaValue>&)> run;  ///< self: null for statics
  };
  struct ClassShape {
    bool constructible = false;
    std::map<std::string, Member, std::less<>> statics;
    std::map<std::string, Member, std::less<>> methods;
  };

  const ClassShape& FindClass(std::string_view className) const;
  /// Runs `member` after checking `arguments` against its signature.
  JavaValue Invoke(const Member& member, JavaObject self, std::string_view name, const std::vector<JavaValue>& arguments);
  JavaObject Create(std::string_view className);
  JavaObject MakeIntent(std::string action, std::vector<std::pair<std::string, std::string>> extras);

  std::map<std::string, ClassShape, std::less<>> classes;
  std::map<std::uint64_t, std::string> objectClasses;
  std::map<std::uint64_t, Intent> intents;
  std::map<std::uint64_t, std::string> toasts;  // made by makeText, by object id
  std::vector<std::string> toastsShown;
  int movedToBack = 0;
  std::uint64_t nextObjectId = 1;
  JavaObject activity;
  std::vector<ReceivedCall> received;
  std::vector<Intent> started;
};

}  // namespace engine
