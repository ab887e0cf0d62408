// Forwards page views and custom events to the host application's own analytics service:
// for each report it asks a host Java class for an intent and has a new host dispatcher
// object start it. Switched off by the host's "analyticsDebug" preference and whenever the
// module does not run on Android. Main thread only; a component of a scene.
#pragma once

#include "engine/core/component.hpp"
#include "engine/core/registry.hpp"
#include "engine/platform/java_bridge.hpp"

#include <string>
#include <string_view>

class NativeAnalytics : public engine::Component, public engine::Registry<NativeAnalytics> {
public:
  static constexpr std::string_view DefaultAnalyticsPackageName = "com.vantrel.mivosk.analytics.ARNativeAnalyticsService";
  static constexpr std::string_view DefaultUnityDispatcherClass = "com.vantrel.mivosk.UnityDispatcherActivity";

  /// The host's Java class whose static methods build the analytics intents.
  std::string AndroidNativeAnalyticsPackageName{DefaultAnalyticsPackageName};
  /// The host's Java class whose instances start an intent ("startIntent").
  std::string AndroidUnityDispatcherClass{DefaultUnityDispatcherClass};
  /// When true nothing is sent; true until Start has read the host's preference.
  bool debug = true;

  /// Reads "analyticsDebug", "unity_analytics_package" and "unity_dispatcher_activity", in
  /// that order; they hold for the component's life.
  void Start() override;

  // Reports. Each returns after the host call; a failure of the host (a missing class or
  // method, an exception inside it) reaches the caller as engine::JavaException.
  /// Reports the start of a page view; always returns the empty text.
  std::string PageStart(const std::string& resourceMajor, const std::string& resourceMinor);
  void TrackCustomWithResource(const std::string& typeMajor, const std::string& typeMinor,
                               const std::string& resourceMajor, const std::string& resourceMinor);
  /// Reports the end of a page view; `key` is only logged, the host is not given it.
  void PageEnd(const std::string& key);

  /// The activity that shows the module, from the engine's player class.
  engine::JavaValue GetCurrentActivity();

  void Dump(nlohmann::json& fields) const override;

private:
  bool OnAndroid() const;
  /// Hands `intent` to a new dispatcher object of the host.
  void StartIntent(const engine::JavaValue& intent);
};
