/*
 * Plays the Java side of the bridge with tables of classes whose methods are lambdas. A call is
 * recorded, its class and method are looked up by name, and Invoke checks the arguments before
 * running the lambda. Objects are only numeric handles: `objectClasses` gives a handle's class,
 * while `intents` and `toasts` hold the contents. Failures leave as JavaException with the text of
 * the matching Java error.
 */
#include "engine/platform/stand_in_host.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

namespace engine {
namespace {

// Never returns, so callers may use their iterator straight after the check that calls this.
[[noreturn]] void NoSuchMethod(std::string_view name) {
  throw JavaException("java.lang.NoSuchMethodError: " + std::string(name));
}

// Needs a value that holds a string. The lambdas can rely on that because Invoke has already
// checked the types and turned away nulls.
const std::string& Text(const JavaValue& value) { return std::get<std::string>(value); }

}  // namespace

// Builds the class tables, then creates the one activity. The lambdas capture `this`, which stays
// valid because the host can be neither copied nor assigned.
StandInHost::StandInHost() {
  // Plain classes, so that the activity and the intents have a class to resolve calls in.
  classes[std::string(IntentClass)];
  classes[std::string(ContextClass)];

  // The activity: its application context, and sending the app's task to the background.
  ClassShape& activityShape = classes[std::string(ActivityClass)];
  // Each call creates a new context handle, so two results differ in id though they have the same
  // class.
  activityShape.methods["getApplicationContext"] = {{}, [this](JavaObject, const auto&) { return JavaValue(Create(ContextClass)); }};
  activityShape.methods["moveTaskToBack"] = {{Parameter::Boolean}, [this](JavaObject, const auto&) {
    Log::Info("[host] moveTaskToBack: the app's task went to the background");
    ++movedToBack;
    return JavaValue(true);
  }};

  // Toasts: makeText builds one, show displays (here: logs and records) its text.
  ClassShape& toast = classes[std::string(ToastClass)];
  toast.statics["makeText"] = {{Parameter::Context, Parameter::String, Parameter::Int}, [this](JavaObject, const auto& arguments) {
    const JavaObject made = Create(ToastClass);
    // The text waits under the toast's id until "show" looks it up; a toast that is made but not
    // shown never reaches `toastsShown`.
    toasts.emplace(made.id, Text(arguments[1]));
    return JavaValue(made);
  }};
  toast.methods["show"] = {{}, [this](JavaObject self, const auto&) {
    Log::Info("[host] toast: " + toasts.at(self.id));
    toastsShown.push_back(toasts.at(self.id));
    return JavaValue();
  }};

  // The analytics service only builds intents; what they carry is this host's choice.
  ClassShape& service = classes[std::string(AnalyticsServiceClass)];
  using enum Parameter;
  // The activity in position 0 is checked for its type but not carried in the intent, so the
  // extras start at argument 1.
  service.statics["getIntentForStartPageView"] = {{Activity, String, String}, [this](JavaObject, const auto& arguments) {
    return JavaValue(MakeIntent("startPageView", {{"resourceMajor", Text(arguments[1])},
                                                  {"resourceMinor", Text(arguments[2])}}));
  }};
  service.statics["getIntentForTrackCustomWithResource"] = {
      {Activity, String, String, String, String}, [this](JavaObject, const auto& arguments) {
        return JavaValue(MakeIntent("trackCustomWithResource", {{"typeMajor", Text(arguments[1])},
                                                                {"typeMinor", Text(arguments[2])},
                                                                {"resourceMajor", Text(arguments[3])},
                                                                {"resourceMinor", Text(arguments[4])}}));
      }};
  service.statics["getIntentForEndPageView"] = {{Activity}, [this](JavaObject, const auto&) {
    return JavaValue(MakeIntent("endPageView", {}));
  }};

  // Both dispatcher activities of the host have the same shape.
  ClassShape dispatcher;
  // Only the classes given this shape can be created through NewObject; the others keep the
  // default of false.
  dispatcher.constructible = true;
  dispatcher.methods["startIntent"] = {{Intent}, [this](JavaObject, const auto& arguments) {
    // The lookup finds every intent that passes Invoke's check: the intent class is not
    // constructible, so its objects come only from MakeIntent, which fills the map.
    const StandInHost::Intent& intent = intents.at(std::get<JavaObject>(arguments[0]).id);
    Log::Info("[host] startIntent " + intent.action);
    started.push_back(intent);
    return JavaValue();
  }};
  dispatcher.methods["quitUnityActivity"] = {{}, [this](JavaObject, const auto&) {
    Log::Info("[host] quitUnityActivity: the module handed control back");
    QuitUnityActivity.Invoke();
    return JavaValue();
  }};
  // Both names get a copy of the shape, but the lambdas share this host, so calls on either end up
  // in the same records.
  classes[std::string(AnalyticsDispatcherClass)] = dispatcher;
  classes[std::string(ReturnDispatcherClass)] = dispatcher;

  activity = Create(ActivityClass);
}

StandInHost& StandInHost::Install(Engine& engine) {
  auto host = std::make_unique<StandInHost>();
  // Taken before the pointer is moved away. Moving passes on ownership but leaves the host where
  // it is, so the reference holds as long as its owner does.
  StandInHost& installed = *host;
  engine.Provide(std::make_unique<JavaBridge>(std::move(host)));
  return installed;
}

JavaObject StandInHost::NewObject(std::string_view className) {
  received.push_back({std::string(className), "<init>", nullptr, {}});
  // An unknown class throws ClassNotFoundException from FindClass; a known one that is not
  // constructible, such as the activity, throws NoSuchMethodError.
  if (!FindClass(className).constructible) NoSuchMethod("<init>");
  return Create(className);
}

JavaValue StandInHost::CallStatic(std::string_view className, std::string_view method,
                                  const std::vector<JavaValue>& arguments) {
  received.push_back({std::string(className), std::string(method), nullptr, arguments});
  const ClassShape& shape = FindClass(className);
  auto member = shape.statics.find(method);
  if (member == shape.statics.end()) NoSuchMethod(method);
  return Invoke(member->second, JavaObject{}, method, arguments);
}

JavaValue StandInHost::Call(JavaObject object, std::string_view method, const std::vector<JavaValue>& arguments) {
  auto objectClass = objectClasses.find(object.id);
  // An unknown handle has no class name to record, so this call throws before it reaches
  // `received`.
  if (objectClass == objectClasses.end())
    throw JavaException("java.lang.IllegalArgumentException: unknown object handle " + std::to_string(object.id));
  received.push_back({objectClass->second, std::string(method), object, arguments});
  const ClassShape& shape = FindClass(objectClass->second);
  auto member = shape.methods.find(method);
  if (member == shape.methods.end()) NoSuchMethod(method);
  return Invoke(member->second, object, method, arguments);
}

const StandInHost::ClassShape& StandInHost::FindClass(std::string_view className) const {
  auto found = classes.find(className);
  if (found == classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + std::string(className));
  return found->second;
}

// Checks in a fixed order: the argument count, then each type, then nulls. The lambda therefore
// runs only with the full number of non-null arguments of the declared types.
JavaValue StandInHost::Invoke(const Member& member, JavaObject self, std::string_view name,
                              const std::vector<JavaValue>& arguments) {
  // As in Java, null matches any parameter when the signature is resolved; the methods
  // then use every argument, so a null one fails inside the call.
  if (arguments.size() != member.parameters.size()) NoSuchMethod(name);
  bool hasNull = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const JavaValue& argument = arguments[i];
    if (std::holds_alternative<std::nullptr_t>(argument)) {
      // Only noted here, so that a wrong type further on still wins. For "makeText", (null, 5, 0)
      // is a NoSuchMethodError because 5 is no string, while (null, "hi", 0) gets through to the
      // NullPointerException.
      hasNull = true;
      continue;
    }
    const Parameter parameter = member.parameters[i];
    if (parameter == Parameter::String || parameter == Parameter::Boolean || parameter == Parameter::Int) {
      const bool matches = parameter == Parameter::String    ? std::holds_alternative<std::string>(argument)
                           : parameter == Parameter::Boolean ? std::holds_alternative<bool>(argument)
                                                             : std::holds_alternative<std::int32_t>(argument);
      if (!matches) NoSuchMethod(name);
      continue;
    }
    const auto* object = std::get_if<JavaObject>(&argument);
    // An argument that is not an object, or whose handle is unknown, ends up at `end()` and is
    // refused below.
    auto objectClass = object ? objectClasses.find(object->id) : objectClasses.end();
    const std::string_view wanted = parameter == Parameter::Activity ? ActivityClass
                                    : parameter == Parameter::Context ? ContextClass
                                                                      : IntentClass;
    // Class names must be equal, with no notion of inheritance: the activity is not accepted as a
    // context, so "makeText" takes what "getApplicationContext" returned.
    if (objectClass == objectClasses.end() || objectClass->second != wanted) NoSuchMethod(name);
  }
  if (hasNull) throw JavaException("java.lang.NullPointerException: null argument to " + std::string(name));
  return member.run(self, arguments);
}

JavaObject StandInHost::Create(std::string_view className) {
  // Ids count up from 1 and are not reused, so one id can serve as the key in all the object maps.
  const JavaObject object{nextObjectId++};
  objectClasses.emplace(object.id, className);
  return object;
}

JavaObject StandInHost::MakeIntent(std::string action, std::vector<std::pair<std::string, std::string>> extras) {
  const JavaObject intent = Create(IntentClass);
  // Stores the contents under the new handle, where "startIntent" later finds them.
  intents.emplace(intent.id, Intent{std::move(action), std::move(extras)});
  return intent;
}

}  // namespace engine
