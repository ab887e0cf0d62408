// The Java bridge over the stand-in host: the host's classes answer as the module expects,
// everything they receive is recorded, and what the host lacks fails as a JavaException.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/java_bridge.hpp"
#include "engine/platform/stand_in_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using engine::JavaException;
using engine::JavaObject;
using engine::JavaValue;
using engine::StandInHost;

class JavaBridgeTest : public ::testing::Test {
protected:
  // This runs after the members below are initialised, so whatever was logged while the host was
  // installed is cleared too, and each test starts with an empty log.
  void SetUp() override {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
  }
  // Members are initialised in the order they are declared, and that order matters: the bridge can
  // be fetched from the engine only once Install has attached the host. Both references depend on
  // the engine, so it comes first and is destroyed last.
  engine::Engine engine;
  StandInHost& host = StandInHost::Install(engine);
  engine::JavaBridge& bridge = engine.Get<engine::JavaBridge>();
};

TEST(JavaBridgeAvailability, TheModuleRunsOnAndroidExactlyWhenAHostIsAttached) {
  engine::Engine bare;
  EXPECT_FALSE(engine::JavaBridge::IsAvailable(bare));
  StandInHost::Install(bare);
  EXPECT_TRUE(engine::JavaBridge::IsAvailable(bare));
}

TEST_F(JavaBridgeTest, AnIntentBuiltByTheServiceIsStartedByANewDispatcherAndEverythingIsRecorded) {
  const JavaValue activity = bridge.CurrentActivity();
  ASSERT_EQ(activity, JavaValue(host.Activity()));
  // The action name and the keys of the intent are supplied by the host; the caller passes only
  // the activity and four texts. The expected intent below shows which text lands under which key,
  // for example "page" under resourceMajor.
  const JavaValue intent = bridge.CallStatic(StandInHost::AnalyticsServiceClass, "getIntentForTrackCustomWithResource",
                                             {activity, "type", "sub", "page", "part"});
  const JavaObject dispatcher = bridge.NewObject(StandInHost::AnalyticsDispatcherClass);
  // A method without a result gives an empty JavaValue.
  EXPECT_EQ(bridge.Call(dispatcher, "startIntent", {intent}), JavaValue());

  const std::vector<StandInHost::Intent> started{
      {"trackCustomWithResource",
       {{"typeMajor", "type"}, {"typeMinor", "sub"}, {"resourceMajor", "page"}, {"resourceMinor", "part"}}}};
  EXPECT_EQ(host.StartedIntents(), started);
  const auto& received = host.Received();
  // The three entries are the static call, the constructor and startIntent, in call order. Asking
  // for the current activity leaves no entry. The size is asserted first because the entries are
  // then read by index.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].className, StandInHost::AnalyticsServiceClass);
  EXPECT_EQ(received[0].member, "getIntentForTrackCustomWithResource");
  EXPECT_EQ(received[0].arguments, (std::vector<JavaValue>{activity, "type", "sub", "page", "part"}));
  EXPECT_EQ(received[1].member, "<init>");
  EXPECT_EQ(received[2].className, StandInHost::AnalyticsDispatcherClass);
  EXPECT_EQ(received[2].member, "startIntent");
  EXPECT_EQ(received[2].target, JavaValue(dispatcher));
  EXPECT_EQ(received[2].arguments, std::vector<JavaValue>{intent});
}

TEST_F(JavaBridgeTest, QuitUnityActivityIsLoggedRecordedAndRaisedForTheRunner) {
  int raised = 0;
  // The handler runs inside the bridge call, so its check sees the record as it stands at that
  // moment. The count of one confirms afterwards that the handler, and with it the check, really
  // ran.
  host.QuitUnityActivity += [&] {
    ++raised;
    EXPECT_EQ(host.Received().back().member, "quitUnityActivity");  // recorded before the runner acts
  };
  const JavaObject dispatcher = bridge.NewObject(StandInHost::ReturnDispatcherClass);
  bridge.Call(dispatcher, "quitUnityActivity", {});
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(engine::Log::Contains("[host] quitUnityActivity"));
  ASSERT_EQ(host.Received().size(), 2u);
  EXPECT_EQ(host.Received()[1].className, StandInHost::ReturnDispatcherClass);
}

TEST_F(JavaBridgeTest, WhatTheHostLacksOrCannotTakeFailsAsTheBridgeError) {
  const JavaValue activity = host.Activity();
  // The dispatcher and the intent are valid, so each case below goes wrong in one respect only.
  const JavaObject dispatcher = bridge.NewObject(StandInHost::AnalyticsDispatcherClass);
  const JavaValue intent = bridge.CallStatic(StandInHost::AnalyticsServiceClass, "getIntentForEndPageView", {activity});
  const std::string_view service = StandInHost::AnalyticsServiceClass;
  struct Case {
    std::string what;
    // The call is wrapped so that it runs inside the matcher, which has to catch the exception
    // itself.
    std::function<void()> call;
    std::string message;
  };
  // A method is matched by its name, its arguments and whether it is static, so a wrong count or
  // kind of argument is reported as NoSuchMethodError, just like an unknown name. A null intent
  // gets past that match and fails later, as a NullPointerException. The lambdas capture locals by
  // reference and must run before this test returns.
  const std::vector<Case> cases{
      {"unknown class", [&] { bridge.NewObject("com.example.Missing"); },
       "java.lang.ClassNotFoundException: com.example.Missing"},
      {"unknown class, static call", [&] { bridge.CallStatic("com.example.Missing", "m", {}); },
       "java.lang.ClassNotFoundException: com.example.Missing"},
      {"no public constructor", [&] { bridge.NewObject(service); }, "java.lang.NoSuchMethodError: <init>"},
      {"unknown static method", [&] { bridge.CallStatic(service, "getIntentForPageView", {activity}); },
       "java.lang.NoSuchMethodError: getIntentForPageView"},
      {"too few arguments", [&] { bridge.CallStatic(service, "getIntentForEndPageView", {}); },
       "java.lang.NoSuchMethodError: getIntentForEndPageView"},
      {"text for the activity", [&] { bridge.CallStatic(service, "getIntentForStartPageView", {"a", "b", "c"}); },
       "java.lang.NoSuchMethodError: getIntentForStartPageView"},
      {"object for a text", [&] { bridge.CallStatic(service, "getIntentForStartPageView", {activity, activity, "c"}); },
       "java.lang.NoSuchMethodError: getIntentForStartPageView"},
      {"activity for the intent", [&] { bridge.Call(dispatcher, "startIntent", {activity}); },
       "java.lang.NoSuchMethodError: startIntent"},
      {"instance method called as static",
       [&] { bridge.CallStatic(StandInHost::AnalyticsDispatcherClass, "startIntent", {intent}); },
       "java.lang.NoSuchMethodError: startIntent"},
      {"null intent", [&] { bridge.Call(dispatcher, "startIntent", {nullptr}); },
       "java.lang.NullPointerException: null argument to startIntent"},
      {"object the host never made", [&] { bridge.Call(JavaObject{999}, "startIntent", {intent}); },
       "java.lang.IllegalArgumentException: unknown object handle 999"},
  };
  // The whole message must match, not just a part of it, and the label tells which case failed.
  for (const Case& c : cases)
    EXPECT_THAT(c.call, testing::ThrowsMessage<JavaException>(testing::StrEq(c.message))) << c.what;
  // Several cases aim at startIntent, so this confirms that a refused call leaves no started
  // intent behind.
  EXPECT_TRUE(host.StartedIntents().empty());
}

}  // namespace
