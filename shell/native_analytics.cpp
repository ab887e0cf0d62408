/*
 * Each report takes the same path: check the switch and the platform, ask the analytics class for
 * an intent through a static call, then pass that intent to a fresh dispatcher object. Until Start
 * has run, the switch is off and the class names are the defaults. The bridge and the activity are
 * looked up again for each report, so no Java object is kept between them.
 */
#include "shell/native_analytics.hpp"

#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/prefs/preference_store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace {

// The flag's text without surrounding blanks, in lower case.
std::string Normalised(std::string text) {
  // Taken as unsigned char because isspace, like tolower below, is undefined for the negative
  // values a plain char can hold for non-ASCII bytes.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  // base() points just past the last non-blank character, so " True " ends up as "true". Text made
  // of blanks alone is already empty by now, and nothing is erased.
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

void NativeAnalytics::Start() {
  engine::PreferenceStore& prefs = engine().Get<engine::PreferenceStore>();
  // A missing preference counts as "false", which leaves reports on. A stored but empty text
  // matches neither word, so it turns them off and gives the warning.
  const std::string flag = prefs.GetString("analyticsDebug", "false");
  const std::string normalised = Normalised(flag);
  // A value that is neither keeps reports off: the host meant to say something about them.
  debug = normalised != "false";
  if (normalised != "true" && normalised != "false")
    engine::Log::Warning("[NativeAnalytics] analyticsDebug \"" + flag + "\" is neither true nor false; reports stay off");
  AndroidNativeAnalyticsPackageName = prefs.GetString("unity_analytics_package", DefaultAnalyticsPackageName);
  AndroidUnityDispatcherClass = prefs.GetString("unity_dispatcher_activity", DefaultUnityDispatcherClass);
}

std::string NativeAnalytics::PageStart(const std::string& resourceMajor, const std::string& resourceMinor) {
  // When switched off, this returns before logging, unlike the other two reports, which log their
  // arguments first even if nothing is then sent.
  if (debug) return "";
  engine::Log::Info(std::string("[NativeAnalytics] Calling qzAnalyticsStartPageView : ") + (debug ? "True" : "False"));
  if (!OnAndroid()) return "";
  const engine::JavaValue intent = engine().Get<engine::JavaBridge>().CallStatic(
      AndroidNativeAnalyticsPackageName, "getIntentForStartPageView",
      {GetCurrentActivity(), resourceMajor, resourceMinor});
  StartIntent(intent);
  return "";
}

void NativeAnalytics::TrackCustomWithResource(const std::string& typeMajor, const std::string& typeMinor,
                                              const std::string& resourceMajor, const std::string& resourceMinor) {
  engine::Log::Info("[NativeAnalytics] Calling qzAnalyticsTrackCustomWithResource: " + typeMajor + ", " + typeMinor +
                    ", " + resourceMajor + ", " + resourceMinor);
  if (debug || !OnAndroid()) return;
  engine::Log::Info("[NativeAnalytics] Getting Intent");
  const engine::JavaValue intent = engine().Get<engine::JavaBridge>().CallStatic(
      AndroidNativeAnalyticsPackageName, "getIntentForTrackCustomWithResource",
      {GetCurrentActivity(), typeMajor, typeMinor, resourceMajor, resourceMinor});
  engine::Log::Info("[NativeAnalytics] Staring Service");
  StartIntent(intent);
}

void NativeAnalytics::PageEnd(const std::string& key) {
  engine::Log::Info("[NativeAnalytics] Calling qzAnalyticaEndPageView: " + key);
  if (debug || !OnAndroid()) return;
  engine::Log::Info("[NativeAnalytics] Getting Intent");
  const engine::JavaValue intent = engine().Get<engine::JavaBridge>().CallStatic(
      AndroidNativeAnalyticsPackageName, "getIntentForEndPageView", {GetCurrentActivity()});
  engine::Log::Info("[NativeAnalytics] Staring Service");
  StartIntent(intent);
}

engine::JavaValue NativeAnalytics::GetCurrentActivity() { return engine().Get<engine::JavaBridge>().CurrentActivity(); }

void NativeAnalytics::Dump(nlohmann::json& fields) const {
  fields["AndroidNativeAnalyticsPackageName"] = AndroidNativeAnalyticsPackageName;
  fields["AndroidUnityDispatcherClass"] = AndroidUnityDispatcherClass;
  fields["debug"] = debug;
}

bool NativeAnalytics::OnAndroid() const { return engine::JavaBridge::IsAvailable(engine()); }

// One dispatcher is created per intent. If its creation throws, startIntent is not reached and the
// exception passes through the report to its caller.
void NativeAnalytics::StartIntent(const engine::JavaValue& intent) {
  engine::JavaBridge& bridge = engine().Get<engine::JavaBridge>();
  const engine::JavaObject dispatcher = bridge.NewObject(AndroidUnityDispatcherClass);
  bridge.Call(dispatcher, "startIntent", {intent});
}

