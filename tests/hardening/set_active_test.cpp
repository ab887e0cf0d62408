// Switching an object to the state it already has changes nothing and raises nothing, also
// when its parent keeps it off: only a change of active-in-hierarchy reaches its components.
#include "engine/core/engine.hpp"

#include <gtest/gtest.h>

namespace {

struct Switches : engine::Component {
  int enabled = 0, disabled = 0;
  void OnEnable() override { ++enabled; }
  void OnDisable() override { ++disabled; }
};

TEST(SetActive, TheCurrentValueRaisesNothingAndOnlyAChangeInTheHierarchyReachesComponents) {
  engine::Engine engine;
  engine::GameObject& parent = engine.CreateObject("parent");
  engine::GameObject& child = engine.CreateObject("child", &parent.transform);
  auto& switches = child.AddComponent<Switches>();
  ASSERT_EQ(switches.enabled, 1);

  for (int i = 0; i < 3; ++i) child.SetActive(true);
  EXPECT_EQ(switches.enabled, 1);
  EXPECT_EQ(switches.disabled, 0);
  for (int i = 0; i < 3; ++i) child.SetActive(false);
  EXPECT_EQ(switches.disabled, 1);

  // Under a parent that is off, the child's own switch changes activeSelf only.
  child.SetActive(true);
  parent.SetActive(false);
  EXPECT_EQ(switches.disabled, 2);
  child.SetActive(false);
  child.SetActive(true);
  EXPECT_TRUE(child.activeSelf());
  EXPECT_EQ(switches.enabled, 2);
  EXPECT_EQ(switches.disabled, 2);
  parent.SetActive(true);
  EXPECT_EQ(switches.enabled, 3);
}

}  // namespace
