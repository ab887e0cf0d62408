// The engine core's contracts that the module relies on: callback order, registries,
// destruction, scene loads, scheduled calls and routines, all on a simulated clock.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::Engine;
using engine::GameObject;

// All Recorders write here, so one list shows how the callbacks of different components
// interleave. It outlives a test, which is why SetUp empties it.
std::vector<std::string> calls;

struct Recorder : engine::Component {
  std::string label;
  explicit Recorder(std::string label) : label(std::move(label)) {}
  void Awake() override { calls.push_back(label + ".Awake"); }
  void OnEnable() override { calls.push_back(label + ".OnEnable"); }
  void Start() override { calls.push_back(label + ".Start"); }
  void FixedUpdate() override { calls.push_back(label + ".FixedUpdate"); }
  void Update() override { calls.push_back(label + ".Update"); }
  void OnDisable() override { calls.push_back(label + ".OnDisable"); }
  void OnDestroy() override { calls.push_back(label + ".OnDestroy"); }
};

struct Registered : engine::Component, engine::Registry<Registered> {};

class EngineCore : public ::testing::Test {
protected:
  // The call list and the log outlast a test, so both are emptied here, while the engine is new
  // for each test. At 0.02 s a frame, fifty frames make one simulated second.
  void SetUp() override {
    calls.clear();
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
    engine.SetClock(std::make_unique<engine::SimulatedClock>(0.02));
  }
  Engine engine;
};

TEST_F(EngineCore, SceneComponentsAreAllCreatedBeforeAnyStartsAndStartPrecedesUpdates) {
  engine.SetBuildList({{"one", [](Engine& e) {
                          e.CreateObject("a").AddComponent<Recorder>("a");
                          e.CreateObject("b").AddComponent<Recorder>("b");
                        }}});
  engine.LoadScene(0);
  engine.Frame();
  // Both objects are awake and enabled before the first Start, so a Start may rely on its
  // neighbours being there. After that each phase finishes for both objects, in creation order,
  // before the next begins. The single 0.02 s frame yields one fixed step.
  const std::vector<std::string> expected{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable", "a.Start", "b.Start",
                                          "a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update"};
  EXPECT_EQ(calls, expected);
}

TEST_F(EngineCore, FixedStepsFollowTheFixedDeltaAndTheFrameStepIsClamped) {
  int steps = 0;
  // The engine owns the component, so it counts through a pointer to a local of the test, which
  // can then be read and reset from outside.
  struct Counter : engine::Component {
    int* steps;
    explicit Counter(int* s) : steps(s) {}
    void FixedUpdate() override { ++*steps; }
  };
  engine.CreateObject("c").AddComponent<Counter>(&steps);
  engine.RunFor(1.0);
  EXPECT_EQ(steps, 50);
  // Clamped to 0.2 s, the frame holds 0.2 / 0.008 = 25 fixed steps, where a full second would hold
  // 125. Game time advances by the clamped step as well: 1.0 from the run above plus 0.2 gives
  // 1.2.
  engine.time.fixedDeltaTime = 0.008f;
  engine.time.maximumDeltaTime = 0.2f;
  engine.SetClock(std::make_unique<engine::SimulatedClock>(1.0));
  steps = 0;
  engine.Frame();  // a one-second frame counts as 0.2 s
  EXPECT_NEAR(engine.time.time, 1.2, 1e-6);
  EXPECT_EQ(steps, 25);
}

TEST_F(EngineCore, FirstRegisteredInstanceWinsAndIsClearedWithIt) {
  GameObject& first = engine.CreateObject("first");
  Registered& winner = first.AddComponent<Registered>();
  engine.CreateObject("second").AddComponent<Registered>();
  EXPECT_EQ(Registered::Instance, &winner);
  engine.Destroy(first);
  engine.Frame();
  // The second instance is still alive here but does not move up: the slot becomes null when its
  // holder goes.
  EXPECT_EQ(Registered::Instance, nullptr);
}

TEST_F(EngineCore, DestroyTakesTheObjectOutAtOnceAndFreesItAtTheEndOfTheFrame) {
  GameObject& parent = engine.CreateObject("parent");
  parent.AddComponent<Recorder>("p");
  GameObject& child = engine.CreateObject("child", &parent.transform);
  child.AddComponent<Recorder>("c");
  engine::Ref<GameObject> ref(&child);
  engine.Frame();
  calls.clear();
  engine.Destroy(parent);
  // A Ref reads as empty from the Destroy call on, before OnDestroy has run. Code holding one need
  // not wait for the end of the frame to see that its object is gone.
  EXPECT_FALSE(ref);
  EXPECT_EQ(engine.Find("child"), nullptr);
  // Disabling goes from child to parent at once; destroying, checked below, goes from parent to
  // child when the frame runs.
  EXPECT_EQ(calls, (std::vector<std::string>{"c.OnDisable", "p.OnDisable"}));
  engine.Frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"c.OnDisable", "p.OnDisable", "p.OnDestroy", "c.OnDestroy"}));
  EXPECT_TRUE(engine.Objects().empty());
}

TEST_F(EngineCore, InactiveObjectsWakeWhenFirstActivatedAndFindSkipsThem) {
  GameObject& panel = engine.CreateObject("panel");
  panel.SetActive(false);
  // Adding a component to an inactive object holds back even Awake, so nothing may be recorded
  // yet.
  panel.AddComponent<Recorder>("x");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(engine.Find("panel"), nullptr);
  panel.SetActive(true);
  engine.Frame();
  EXPECT_EQ(calls.front(), "x.Awake");
  // Activation records Awake, OnEnable and Start in that order, so Start stands at index 2.
  EXPECT_EQ(calls[2], "x.Start");
  EXPECT_EQ(engine.Find("panel"), &panel);
}

TEST_F(EngineCore, SceneLoadReplacesTheSceneAtTheEndOfTheFrameAndKeepsKeptObjects) {
  engine.SetBuildList({{"zero", [](Engine& e) {
                          GameObject& kept = e.CreateObject("kept");
                          e.DontDestroyOnLoad(kept);
                          e.CreateObject("temporary");
                        }},
                       {"one", [](Engine& e) { e.CreateObject("fresh"); }}});
  engine.LoadScene(0);
  engine.Frame();
  engine.LoadScene(1);
  // The request alone changes nothing: until the next frame has run, the old objects can be found
  // and the old scene is the active one.
  EXPECT_NE(engine.Find("temporary"), nullptr);
  EXPECT_EQ(engine.ActiveScene(), 0);
  engine.Frame();
  EXPECT_EQ(engine.ActiveScene(), 1);
  EXPECT_EQ(engine.Find("temporary"), nullptr);
  EXPECT_NE(engine.Find("kept"), nullptr);
  EXPECT_NE(engine.Find("fresh"), nullptr);
}

TEST_F(EngineCore, ScheduledCallsRunOnTimeRepeatAndCancelByName) {
  auto& owner = engine.CreateObject("o").AddComponent<Recorder>("o");
  std::vector<double> ticks;
  // The callback cancels its own repetition while it is running. Ticks fall at 1, 2 and 3 s; the
  // runs below add up to 5.32 s, so without the cancel there would be five.
  owner.InvokeRepeating("tick", 1.0, 1.0, [&] {
    ticks.push_back(engine.time.time);
    if (ticks.size() == 3) owner.CancelInvoke("tick");
  });
  bool once = false;
  owner.Invoke("once", 0.3, [&] { once = true; });
  owner.Invoke("cancelled", 0.5, [&] { ADD_FAILURE(); });
  owner.CancelInvoke("cancelled");
  // The checks fall after 14 frames (0.28 s) and 16 frames (0.32 s), one frame either side of the
  // 0.3 s call, so rounding of the time cannot decide the result.
  engine.RunFor(0.28);
  EXPECT_FALSE(once);
  engine.RunFor(0.04);
  EXPECT_TRUE(once);
  engine.RunFor(5);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_NEAR(ticks[0], 1.0, 1e-6);
  EXPECT_NEAR(ticks[2], 3.0, 1e-6);
  EXPECT_FALSE(owner.IsInvoking("tick"));
}

// The coroutine holds only a reference to the log, so the vector must live as long as the routine
// may still be resumed.
engine::Routine Inner(std::vector<std::string>& log) {
  log.push_back("inner begins");
  co_await engine::NextFrame{};
  log.push_back("inner ends");
}

engine::Routine Outer(Engine& engine, std::vector<std::string>& log) {
  log.push_back("outer begins");
  co_await engine::WaitForSeconds{0.1};
  // Adding 0.5 before the truncating cast rounds the time to whole hundredths: 0.1 s becomes 10.5
  // and is logged as 10.
  log.push_back("after 0.1 s at " + std::to_string(static_cast<int>(engine.time.time * 100 + 0.5)));
  co_await Inner(log);
  co_await engine::EndOfFrame{};
  log.push_back("end of frame");
}

TEST_F(EngineCore, RoutinesWaitAndNestAndStopWithTheirOwner) {
  GameObject& object = engine.CreateObject("r");
  auto& owner = object.AddComponent<Recorder>("r");
  std::vector<std::string> log;
  // StartCoroutine runs the body up to its first wait before it returns, so the first line is
  // there without a frame.
  owner.StartCoroutine(Outer(engine, log));
  EXPECT_EQ(log, (std::vector<std::string>{"outer begins"}));
  engine.RunFor(0.2);
  EXPECT_EQ(log, (std::vector<std::string>{"outer begins", "after 0.1 s at 10", "inner begins", "inner ends",
                                           "end of frame"}));
  EXPECT_EQ(engine.RoutineCount(), 0u);

  log.clear();
  owner.StartCoroutine(Outer(engine, log));
  // This stops the routine inside its 0.1 s wait. The 0.5 s that follow would be ample for it to
  // finish, so a log of one line shows that it was not resumed.
  engine.Destroy(object);
  engine.RunFor(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"outer begins"}));
}

// Destroying the owner does not cut the routine off in mid-step: it runs on to its next wait and
// is not resumed from there. The reference to the flag lives in the coroutine's frame, so that
// frame must survive the Destroy call.
engine::Routine DestroysItsOwner(GameObject& object, bool& after) {
  co_await engine::NextFrame{};
  object.engine().Destroy(object);
  after = true;
  co_await engine::NextFrame{};
  ADD_FAILURE() << "a stopped routine went on";
}

TEST_F(EngineCore, ARoutineMayDestroyItsOwnObject) {
  GameObject& object = engine.CreateObject("self");
  bool after = false;
  object.AddComponent<Recorder>("s").StartCoroutine(DestroysItsOwner(object, after));
  engine.RunFor(0.1);
  EXPECT_TRUE(after);
  EXPECT_EQ(engine.RoutineCount(), 0u);
}

struct Spawner : engine::Component {
  std::vector<long> resumedIn;
  engine::Routine WaitAFrame() {
    co_await engine::NextFrame{};
    resumedIn.push_back(engine().time.frameCount);
  }
  // The wait begins during the Update of frame 2, and the routine must not be resumed later in
  // that same frame. The expected record is therefore exactly one entry, 3.
  void Update() override {
    if (engine().time.frameCount == 2) StartCoroutine(WaitAFrame());
  }
};

TEST_F(EngineCore, AFrameWaitEndsInALaterFrameWhereverItBegan) {
  auto& spawner = engine.CreateObject("s").AddComponent<Spawner>();
  engine.RunFor(0.1);
  EXPECT_EQ(spawner.resumedIn, std::vector<long>{3});
}

// Inner starts and suspends while this routine is still running, and only then is the owner
// destroyed. With no wait before that, it all happens inside the StartCoroutine call of the test,
// before any frame. Both routines must be gone afterwards.
engine::Routine StartsAnotherThenDestroysItself(GameObject& object, Recorder& owner, bool& after) {
  owner.StartCoroutine(Inner(calls));
  object.engine().Destroy(object);
  after = true;
  co_await engine::NextFrame{};
  ADD_FAILURE() << "a stopped routine went on";
}

TEST_F(EngineCore, ARoutineThatStartsAnotherMayStillDestroyItsOwnObject) {
  GameObject& object = engine.CreateObject("nested");
  auto& owner = object.AddComponent<Recorder>("n");
  bool after = false;
  owner.StartCoroutine(StartsAnotherThenDestroysItself(object, owner, after));
  engine.RunFor(0.1);
  EXPECT_TRUE(after);
  EXPECT_EQ(engine.RoutineCount(), 0u);
}

TEST_F(EngineCore, AHandlerAddedWhileRaisingWaitsForTheNextRaise) {
  engine::Event<> event;
  int added = 0;
  // Each of the eight handlers adds another during the raise, so the list grows while it is being
  // walked. The first raise runs none of the additions; the second runs those eight, while the
  // eight it adds itself wait in turn.
  for (int i = 0; i < 8; ++i) event.Add([&] { event.Add([&] { ++added; }); });
  event.Invoke();
  EXPECT_EQ(added, 0);
  event.Invoke();
  EXPECT_EQ(added, 8);
}

TEST_F(EngineCore, MovingUnderAnInactiveParentSwitchesTheObjectOffAndBack) {
  GameObject& hidden = engine.CreateObject("hidden");
  hidden.SetActive(false);
  GameObject& moved = engine.CreateObject("moved");
  moved.AddComponent<Recorder>("m");
  engine.Frame();
  calls.clear();
  moved.transform.SetParent(&hidden.transform);
  engine.Frame();
  EXPECT_EQ(calls, std::vector<std::string>{"m.OnDisable"});
  calls.clear();
  moved.transform.SetParent(nullptr);
  engine.Frame();
  // Coming back gives OnEnable but no second Awake or Start, since both ran in the first frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"m.OnEnable", "m.FixedUpdate", "m.Update"}));
}

TEST_F(EngineCore, AThrowingCallbackEndsOnlyItselfWithOneLine) {
  struct Throws : engine::Component {
    void Update() override { throw std::runtime_error("bad state"); }
  };
  engine.CreateObject("t").AddComponent<Throws>();
  // Created after the throwing component, so its Update would be lost if the exception left the
  // update loop.
  engine.CreateObject("r").AddComponent<Recorder>("r");
  engine.Frame();
  engine.Frame();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "r.Update"), 2);
  // One line for each of two frames: the component is not switched off by its failure and throws
  // again in the next frame.
  ASSERT_EQ(engine::Log::Lines().size(), 2u);
  EXPECT_TRUE(engine::Log::Lines()[0].text.ends_with("Throws.Update failed: bad state"));
  EXPECT_EQ(engine::Log::Lines()[0].level, engine::LogLevel::Error);
}

TEST_F(EngineCore, AServiceProvidedAgainReplacesTheFirstInTheLoop) {
  struct Counting : engine::Subsystem {
    int* frames;
    explicit Counting(int* f) : frames(f) {}
    void LateFrame() override { ++*frames; }
  };
  int first = 0, second = 0;
  engine.Provide(std::make_unique<Counting>(&first));
  // Both services have the same type, so the second takes the place of the first, and only its
  // LateFrame runs.
  engine.Provide(std::make_unique<Counting>(&second));
  engine.Frame();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(EngineCore, SeededRandomSourceRepeatsAndStaysInRange) {
  // Equal seeds give equal sequences only while both sources are asked for the same draws in the
  // same order. The integer range excludes its upper bound; the float check accepts both ends.
  engine::Random a(7), b(7);
  for (int i = 0; i < 1000; ++i) {
    const int x = a.Range(0, 100);
    ASSERT_EQ(x, b.Range(0, 100));
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 100);
    const float f = a.Range(-250.0f, 250.0f);
    ASSERT_EQ(f, b.Range(-250.0f, 250.0f));
    ASSERT_LE(std::abs(f), 250.0f);
  }
}

TEST(EngineLog, KeepsTheNewestLinesOfALongRun) {
  engine::Log::SetEcho(nullptr);
  engine::Log::Clear();
  for (int i = 0; i < 120000; ++i) engine::Log::Info("line " + std::to_string(i));
  EXPECT_LE(engine::Log::Lines().size(), 100000u);
  EXPECT_GE(engine::Log::Lines().size(), 50000u);
  EXPECT_EQ(engine::Log::Lines().back().text, "line 119999");
  EXPECT_TRUE(engine::Log::Contains("line 70000"));
  engine::Log::Clear();
}

}  // namespace
