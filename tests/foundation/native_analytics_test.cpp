// The host analytics bridge: what reaches the host (classes, members, arguments, intents),
// how the debug flag and the platform gate it, its log lines, and host failures reaching
// the caller.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "engine/prefs/preference_store.hpp"
#include "shell/native_analytics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using engine::JavaException;
using engine::JavaObject;
using engine::JavaValue;
using engine::StandInHost;

constexpr std::string_view Service = StandInHost::AnalyticsServiceClass;
constexpr std::string_view Dispatcher = StandInHost::AnalyticsDispatcherClass;

class NativeAnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
  }

  // Provides the in-memory store on the first call; later calls return that same store, so values
  // already set in it are kept.
  engine::PreferenceStore& Prefs() {
    if (!engine.Find<engine::PreferenceStore>()) engine.Provide(engine::PreferenceStore::InMemory());
    return engine.Get<engine::PreferenceStore>();
  }

  /// A started NativeAnalytics component; the preferences are read now.
  NativeAnalytics& Started() {
    Prefs();
    auto& analytics = engine.CreateObject("analytics").AddComponent<NativeAnalytics>();
    engine.Frame();
    return analytics;
  }

  // Sends one report of each kind, in the order of SentLines. PageStart must return an empty
  // string whether or not the report goes out.
  static void ReportAll(NativeAnalytics& analytics) {
    EXPECT_EQ(analytics.PageStart("Home", "Hero"), "");
    analytics.TrackCustomWithResource("Kick", "Goal", "Game", "Field");
    analytics.PageEnd("Home");
  }

  static std::vector<std::string> AnalyticsLines() {
    std::vector<std::string> lines;
    for (const auto& line : engine::Log::Lines())
      if (line.text.starts_with("[NativeAnalytics]")) lines.push_back(line.text);
    return lines;
  }

  /// "Class.member(arguments)", with objects shown as "activity" or "object".
  std::string Describe(const StandInHost::ReceivedCall& call) const {
    std::string text = call.className + "." + call.member + "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
      const JavaValue& argument = call.arguments[i];
      if (i) text += ", ";
      if (const auto* value = std::get_if<std::string>(&argument)) {
        text += '"' + *value + '"';
      } else if (const auto* object = std::get_if<JavaObject>(&argument)) {
        // Equality with the host's activity tells the two apart: the getters receive it first,
        // while the intent handed to startIntent shows as "object".
        text += *object == host->Activity() ? "activity" : "object";
      } else {
        text += "null";
      }
    }
    return text + ")";
  }

  std::vector<std::string> ReceivedCalls() const {
    std::vector<std::string> calls;
    for (const auto& call : host->Received()) calls.push_back(Describe(call));
    return calls;
  }

  engine::Engine engine;
  // Initialised from engine, so it must stay declared after it. This engine has a host in every
  // test; the case without one needs another engine.
  StandInHost* host = &StandInHost::Install(engine);
};

// Compared letter for letter, spelling and spacing included. PageStart accounts for the first line
// alone and the other two reports for three lines each, which makes seven.
const std::vector<std::string> SentLines{
    "[NativeAnalytics] Calling qzAnalyticsStartPageView : False",
    "[NativeAnalytics] Calling qzAnalyticsTrackCustomWithResource: Kick, Goal, Game, Field",
    "[NativeAnalytics] Getting Intent",
    "[NativeAnalytics] Staring Service",
    "[NativeAnalytics] Calling qzAnalyticaEndPageView: Home",
    "[NativeAnalytics] Getting Intent",
    "[NativeAnalytics] Staring Service",
};

TEST_F(NativeAnalyticsTest, ReportsReachTheHostClassesWithTheirArgumentsThroughANewDispatcherEach) {
  NativeAnalytics& analytics = Started();
  EXPECT_FALSE(analytics.debug);
  ReportAll(analytics);

  const std::string service(Service), dispatcher(Dispatcher);
  // Three calls per report: the service class builds the intent, a dispatcher is constructed, and
  // it starts the intent. The end report passes the activity alone, so its page key appears just
  // in the log.
  const std::vector<std::string> expected{
      service + ".getIntentForStartPageView(activity, \"Home\", \"Hero\")",
      dispatcher + ".<init>()",
      dispatcher + ".startIntent(object)",
      service + ".getIntentForTrackCustomWithResource(activity, \"Kick\", \"Goal\", \"Game\", \"Field\")",
      dispatcher + ".<init>()",
      dispatcher + ".startIntent(object)",
      service + ".getIntentForEndPageView(activity)",
      dispatcher + ".<init>()",
      dispatcher + ".startIntent(object)",
  };
  EXPECT_EQ(ReceivedCalls(), expected);
  // The positional arguments arrive as named extras: Kick, Goal, Game, Field become typeMajor,
  // typeMinor, resourceMajor, resourceMinor, so a swapped pair would fail here.
  const std::vector<StandInHost::Intent> intents{
      {"startPageView", {{"resourceMajor", "Home"}, {"resourceMinor", "Hero"}}},
      {"trackCustomWithResource",
       {{"typeMajor", "Kick"}, {"typeMinor", "Goal"}, {"resourceMajor", "Game"}, {"resourceMinor", "Field"}}},
      {"endPageView", {}},
  };
  EXPECT_EQ(host->StartedIntents(), intents);
  const auto& received = host->Received();
  // The startIntent calls sit at 2, 5 and 8, last in each group of three. Different targets show
  // that the next report does not reuse the dispatcher.
  EXPECT_NE(received[2].target, received[5].target);
  EXPECT_NE(received[5].target, received[8].target);
  EXPECT_EQ(AnalyticsLines(), SentLines);
}

TEST_F(NativeAnalyticsTest, PageEndSendsTheSameRequestWhateverTheKey) {
  NativeAnalytics& analytics = Started();
  for (const std::string key : {"Home", "", "another page, with commas"}) analytics.PageEnd(key);
  const std::vector<std::string> calls = ReceivedCalls();
  // Three keys with three calls each give nine. A shortfall must stop the test here, because the
  // next check indexes and slices the list.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(std::vector(calls.begin() + 3, calls.end()),
            (std::vector{calls[0], calls[1], calls[2], calls[0], calls[1], calls[2]}));
  EXPECT_EQ(host->StartedIntents(), std::vector<StandInHost::Intent>(3, {"endPageView", {}}));
}

TEST_F(NativeAnalyticsTest, TheDebugFlagAndThePlatformGateReports) {
  struct Case {
    std::string what;
    std::optional<std::string> analyticsDebug;
    bool onAndroid;
    bool sent;
    std::vector<std::string> lines;
  };
  // What is logged while the debug flag holds reports back: nothing for PageStart, and the first
  // line alone for the other two.
  const std::vector<std::string> firstLinesOnly{
      "[NativeAnalytics] Calling qzAnalyticsTrackCustomWithResource: Kick, Goal, Game, Field",
      "[NativeAnalytics] Calling qzAnalyticaEndPageView: Home",
  };
  const std::vector<std::string> notOnAndroid{
      "[NativeAnalytics] Calling qzAnalyticsStartPageView : False",
      firstLinesOnly[0],
      firstLinesOnly[1],
  };
  // Case and surrounding blanks do not count, so "  FaLsE " sends and " true\t" holds back. A text
  // that is neither, such as "yes", adds a warning and then acts like true.
  const std::vector<Case> cases{
      {"absent", std::nullopt, true, true, SentLines},
      {"false, any case and blanks", "  FaLsE ", true, true, SentLines},
      {"TRUE", "TRUE", true, false, firstLinesOnly},
      {"true with blanks", " true\t", true, false, firstLinesOnly},
      {"neither true nor false",
       "yes",
       true,
       false,
       {"[NativeAnalytics] analyticsDebug \"yes\" is neither true nor false; reports stay off", firstLinesOnly[0],
        firstLinesOnly[1]}},
      {"not on Android", std::nullopt, false, false, notOnAndroid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Engine caseEngine;
    caseEngine.Provide(engine::PreferenceStore::InMemory());
    // Leaving the host out is what makes the run count as not on Android.
    StandInHost* caseHost = c.onAndroid ? &StandInHost::Install(caseEngine) : nullptr;
    if (c.analyticsDebug) caseEngine.Get<engine::PreferenceStore>().SetString("analyticsDebug", *c.analyticsDebug);
    auto& analytics = caseEngine.CreateObject("analytics").AddComponent<NativeAnalytics>();
    // Clearing must come before the frame: the preference is read there, and the warning for "yes"
    // has to survive into the comparison.
    engine::Log::Clear();
    caseEngine.Frame();
    ReportAll(analytics);
    EXPECT_EQ(AnalyticsLines(), c.lines);
    if (caseHost) {
      EXPECT_EQ(caseHost->StartedIntents().size(), c.sent ? 3u : 0u);
    }
  }
}

TEST_F(NativeAnalyticsTest, ReportsBeforeStartAreNotSent) {
  Prefs();
  auto& analytics = engine.CreateObject("analytics").AddComponent<NativeAnalytics>();
  // Instance is set as soon as the component is added, so callers can reach it before it has
  // started.
  EXPECT_EQ(NativeAnalytics::Instance, &analytics);
  ReportAll(analytics);
  EXPECT_TRUE(host->Received().empty());
  EXPECT_FALSE(engine::Log::Contains("qzAnalyticsStartPageView"));
}

TEST_F(NativeAnalyticsTest, HostClassesComeFromThePreferencesAndWhatTheHostLacksReachesTheCaller) {
  struct Case {
    std::string key;
    std::string value;
    std::string packageName;
    std::string dispatcherClass;
    std::function<void(NativeAnalytics&)> report;
    std::string message;
  };
  const std::string service(Service), dispatcher(Dispatcher);
  // The first two name a class the host lacks. The last two name an existing class in the wrong
  // role: the dispatcher has no intent getter and the service no constructor, so the method lookup
  // fails instead.
  const std::vector<Case> cases{
      {"unity_analytics_package", "com.example.Analytics", "com.example.Analytics", dispatcher,
       [](NativeAnalytics& a) { a.PageEnd("Home"); }, "java.lang.ClassNotFoundException: com.example.Analytics"},
      {"unity_dispatcher_activity", "com.example.Dispatcher", service, "com.example.Dispatcher",
       [](NativeAnalytics& a) { a.PageStart("Home", "Hero"); },
       "java.lang.ClassNotFoundException: com.example.Dispatcher"},
      {"unity_analytics_package", dispatcher, dispatcher, dispatcher,
       [](NativeAnalytics& a) { a.TrackCustomWithResource("a", "b", "c", "d"); },
       "java.lang.NoSuchMethodError: getIntentForTrackCustomWithResource"},
      {"unity_dispatcher_activity", service, service, service, [](NativeAnalytics& a) { a.PageEnd("Home"); },
       "java.lang.NoSuchMethodError: <init>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.value);
    engine::Engine caseEngine;
    caseEngine.Provide(engine::PreferenceStore::InMemory()).SetString(c.key, c.value);
    StandInHost& caseHost = StandInHost::Install(caseEngine);
    auto& analytics = caseEngine.CreateObject("analytics").AddComponent<NativeAnalytics>();
    caseEngine.Frame();
    EXPECT_EQ(analytics.AndroidNativeAnalyticsPackageName, c.packageName);
    EXPECT_EQ(analytics.AndroidUnityDispatcherClass, c.dispatcherClass);
    EXPECT_THAT([&] { c.report(analytics); }, testing::ThrowsMessage<JavaException>(testing::StrEq(c.message)));
    // Holds for the failing constructor too, although the intent has already been built by then.
    EXPECT_TRUE(caseHost.StartedIntents().empty());
  }
}

}  // namespace
