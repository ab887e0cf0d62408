// The gyroscope service and its sources: a trace replayed by game time (bad lines skipped),
// readings taken at physics-step times, switching on, and the arrow-key gyroscope.
#include "engine/core/engine.hpp"
#include "engine/core/log.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/device/gyroscope.hpp"
#include "engine/device/key_gyro.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Feeds gyroscope sources known lines, samples or key events, samples them at chosen times and
// compares the readings component by component within a tolerance. The fixture tests write a trace
// into a temporary folder and count the log lines its loading leaves. The service tests hand a
// source to the gyroscope, one of them stepping a whole engine and reading from inside
// FixedUpdate. The key test queues key events on an Input by hand and calls ProcessQueued before
// it samples again. The log is shared by the whole process, so the fixture clears it before a test
// counts lines.
void ExpectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

std::size_t CountLines(std::string_view fragment) {
  std::size_t count = 0;
  // The comparison adds 0 or 1, so a line that holds the fragment twice still counts once.
  for (const engine::LogLine& line : engine::Log::Lines()) count += line.text.find(fragment) != std::string::npos;
  return count;
}

class GyroTraceFile : public ::testing::Test {
protected:
  GyroTraceFile() {
    // The echo is a setting of the whole process: it is off while bad lines are provoked on
    // purpose, and the destructor gives stderr back to the tests that follow.
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
  }
  ~GyroTraceFile() override { engine::Log::SetEcho(stderr); }

  std::unique_ptr<engine::GyroTrace> Load(const std::string& text) {
    const auto file = folder.Path() / "gyro.trace";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(file) << text;
    return engine::GyroTrace::Load(file);
  }

  TempFolder folder;
};

TEST_F(GyroTraceFile, ValuesHoldFromTheirTimeAndBadLinesAreSkippedOneLogLineEach) {
  auto trace = Load(
      "# a phone turning, then tilted\n"
      "\n"
      "0.5 rate 0 0.25 0   # turning left\n"
      "0 rate 0 0.1 0\n"
      "1.0 gravity 0 -0.5 -0.5\n"
      "1.0 gravity 0 -0.6 -0.4\n"
      "abc rate 1 2 3\n"
      "2.0 spin 1 2 3\n"
      "2.0 rate 1 2\n"
      "2.0 rate 1 2 nan\n"
      "2.0 attitude 0 0 0 0\n"
      "-1 rate 1 1 1\n"
      "3.0 attitude 0 0 0 2\n");
  ASSERT_TRUE(trace);
  EXPECT_EQ(CountLines("line skipped"), 6u);
  // Line numbers start at 1 and count the comment and the blank line, so the bad lines run from 7
  // ("abc") to 12 (time -1). The colon after the number keeps 7 from also matching a longer number
  // such as 70.
  for (int line = 7; line <= 12; ++line) EXPECT_EQ(CountLines("gyro.trace:" + std::to_string(line) + ":"), 1u) << line;

  struct Case {
    double time;
    glm::vec3 rate, gravity;
  };
  const glm::vec3 upright{0, -1, 0};
  // The 0.5 line stands before the 0 line in the file, yet 0.49 still reads 0.1, so lines take
  // effect by time and not by file order. Of the two gravity lines at 1.0 the later one wins. The
  // gravity at 5.0 shows that a gravity line outranks the attitude given at 3.0.
  for (const Case& c : {Case{0.0, {0, 0.1f, 0}, upright}, Case{0.49, {0, 0.1f, 0}, upright},
                        Case{0.5, {0, 0.25f, 0}, upright}, Case{1.0, {0, 0.25f, 0}, {0, -0.6f, -0.4f}},
                        Case{5.0, {0, 0.25f, 0}, {0, -0.6f, -0.4f}}}) {
    const engine::GyroReading reading = trace->Sample(c.time);
    SCOPED_TRACE(c.time);
    ExpectNear(reading.rotationRateUnbiased, c.rate);
    ExpectNear(reading.gravity, c.gravity);
  }
  // The attitude is normalised; (0, 0, 0, 2) is the identity: the phone lying flat, screen up.
  EXPECT_NEAR(glm::dot(trace->Sample(3.0).attitude, glm::quat(1, 0, 0, 0)), 1.0f, 1e-6f);
}

TEST_F(GyroTraceFile, GravityFollowsTheAttitudeUntilAGravityLineGivesIt) {
  auto trace = Load("0 attitude 0 0 0 1\n");
  ExpectNear(trace->Sample(0).gravity, {0, 0, -1});  // flat, screen up: gravity into the screen
  ExpectNear(engine::GyroTrace().Sample(0).gravity, {0, -1, 0});  // no line at all: upright
}

TEST_F(GyroTraceFile, AnUnreadableTraceIsOneLogLineAndNoTrace) {
  EXPECT_FALSE(engine::GyroTrace::Load(folder.Path() / "missing.trace"));
  // A folder exists but is no readable file, so this reaches the failure by another way than the
  // missing path above.
  EXPECT_FALSE(engine::GyroTrace::Load(folder.Path()));
  EXPECT_EQ(CountLines("cannot be read"), 2u);
}

TEST(Gyroscope, ReadsAtEachPhysicsStepTimeAndOnlyWhenSwitchedOn) {
  engine::Engine engine;
  auto trace = std::make_unique<engine::GyroTrace>();
  // The rate about y is 1 from 0.05 s on, so the source itself has a non-zero rate to give during
  // the first run below.
  trace->Add({0.05, engine::GyroQuantity::Rate, {0, 1, 0, 0}});
  auto& gyro = engine.Provide(std::make_unique<engine::Gyroscope>(engine, std::move(trace)));
  EXPECT_TRUE(gyro.Available());
  EXPECT_FALSE(gyro.enabled);

  struct Probe : engine::Component {
    engine::Gyroscope* gyro = nullptr;
    std::vector<std::pair<double, float>> seen;  // step time, rate about y
    void FixedUpdate() override { seen.emplace_back(engine().time.Now(), gyro->RotationRateUnbiased().y); }
  };
  auto& probe = engine.CreateObject("Probe").AddComponent<Probe>();
  // FixedUpdate reads through this pointer, so it has to be set before the first RunFor.
  probe.gyro = &gyro;
  engine.time.fixedDeltaTime = 0.01f;
  engine.RunFor(0.1);
  // The trace has already turned to 1 by the later of these steps; a rate of 0 there comes from
  // the switch and not from the source.
  for (const auto& [time, rate] : probe.seen) EXPECT_EQ(rate, 0.0f) << "switched off, at " << time;

  gyro.enabled = true;
  probe.seen.clear();
  engine.RunFor(0.1);
  // With no steps recorded the loop below would pass without checking anything.
  ASSERT_FALSE(probe.seen.empty());
  // Step times are built from a float step, so the threshold sits 1e-6 s under 0.05 to absorb
  // rounding.
  for (const auto& [time, rate] : probe.seen) EXPECT_EQ(rate, time >= 0.05 - 1e-6 ? 1.0f : 0.0f) << time;
}

TEST(Gyroscope, WithoutASourceTheDeviceHasNone) {
  engine::Engine engine;
  engine::Gyroscope gyro(engine, nullptr);
  // Switched on, so the zeros below come from the lack of a source. Gravity is zero as well,
  // unlike an empty trace, which reads as an upright phone.
  gyro.enabled = true;
  EXPECT_FALSE(gyro.Available());
  ExpectNear(gyro.RotationRateUnbiased(), {0, 0, 0});
  ExpectNear(gyro.Gravity(), {0, 0, 0});
}

TEST(KeyGyro, HeldArrowKeysTurnThePhoneAndItStaysWhereItWasTurned) {
  engine::Input input;
  engine::KeyGyro gyro(input);
  const auto cameraDirection = [](const engine::GyroReading& reading) {
    return reading.attitude * glm::vec3(0, 0, -1);  // the back camera looks out of the back
  };
  const engine::GyroReading start = gyro.Sample(0);
  ExpectNear(cameraDirection(start), {0, 1, 0});  // upright: looking along the frame's y, level
  ExpectNear(start.rotationRateUnbiased, {0, 0, 0});

  input.QueueKey(engine::Key::Left, true);
  input.ProcessQueued();
  // One second holds five whole tremors: the turn is the steady rate, 0.4 rad, to the left.
  float previous = 0;
  int changing = 0;
  engine::GyroReading turned;
  for (int step = 1; step <= 125; ++step) {
    // 125 steps of 0.008 s make exactly the one second over which the turn is measured.
    turned = gyro.Sample(step * 0.008);
    const float rate = turned.rotationRateUnbiased.y;
    EXPECT_GT(rate, 0.0f);
    // Counts the steps whose rate differs from the one before by more than 0.017 rad/s; the first
    // step is compared with 0.
    changing += std::abs(rate - previous) > 0.017f;
    previous = rate;
  }
  EXPECT_GT(changing, 90) << "a held key's rate keeps changing from step to step, as a hand's does";
  const glm::vec3 direction = cameraDirection(turned);
  // The start direction (0, 1, 0) gives atan2(0, 1) = 0. A left turn of 0.4 rad gives about
  // (-0.39, 0.92, 0), and negating x makes the angle come out as +0.4.
  EXPECT_NEAR(std::atan2(-direction.x, direction.y), 0.4f, 0.02f);
  ExpectNear(turned.gravity, {0, -1, 0}, 1e-4f);  // a turn about the upright axis keeps it upright

  input.QueueKey(engine::Key::Left, false);
  input.ProcessQueued();
  // A full second passes after the last sample, so a turn that went on after the release would
  // show in the direction.
  const engine::GyroReading released = gyro.Sample(2.0);
  ExpectNear(released.rotationRateUnbiased, {0, 0, 0});
  ExpectNear(cameraDirection(released), direction, 1e-5f);

  input.QueueKey(engine::Key::Up, true);
  input.ProcessQueued();
  // Sampled with Up already held and the result dropped, so that the next sample measures half a
  // second of holding the key.
  gyro.Sample(2.0);
  // The frame's z points up, so 0.1 asks for a tilt of nearly 6 degrees above level.
  EXPECT_GT(cameraDirection(gyro.Sample(2.5)).z, 0.1f) << "Up tilts the camera up, away from gravity";
}

}  // namespace
