// Which device and platform backends the module's services choose: a headless run records
// and has only the gyroscope and camera it is given, a desktop run uses the machine's.
#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/gyro_trace.hpp"
#include "engine/device/key_gyro.hpp"
#include "engine/device/sensor_gyro.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/share_sheet.hpp"
#include "engine/platform/url_opener.hpp"
#include "scenes/module_services.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Every test fills an engine that has no services yet. The error string receives the reason when
// providing them fails and is printed with the failed assertion.
class DeviceServices : public ::testing::Test {
protected:
  DeviceServices() {
    engine::Log::SetEcho(nullptr);
    engine::Log::Clear();
  }
  ~DeviceServices() override { engine::Log::SetEcho(stderr); }

  TempFolder folder;
  engine::Engine engine;
  std::string error;
};

TEST_F(DeviceServices, AHeadlessRunRecordsAndHasOnlyTheDevicesItIsGiven) {
  ASSERT_TRUE(ProvideModuleServices(engine, ModuleServices{}, &error)) << error;
  // The gyroscope service is provided even with no device behind it; code that uses it asks
  // Available instead of checking that the service exists.
  EXPECT_FALSE(engine.Get<engine::Gyroscope>().Available());
  EXPECT_TRUE(engine.Get<engine::Cameras>().Devices().empty());
  // A dynamic_cast of a pointer gives null for another type, so these checks pin the concrete
  // backend behind each interface.
  EXPECT_TRUE(dynamic_cast<engine::RecordingUrlOpener*>(&engine.Get<engine::UrlOpener>()));
  EXPECT_TRUE(dynamic_cast<engine::RecordingShareSheet*>(&engine.Get<engine::ShareSheet>()));
  EXPECT_TRUE(dynamic_cast<engine::RecordingClipboard*>(&engine.Get<engine::Clipboard>()));
}

TEST_F(DeviceServices, ATraceAndTimedSamplesFeedTheGyroscopeAndAFileIsTheBackCamera) {
  const auto trace = folder.Path() / "gyro.trace";
  // A trace line holds the time in seconds, the quantity and its values: from 0 s on, a rate of
  // 0.1 about y.
  std::ofstream(trace) << "0 rate 0 0.1 0\n";
  ModuleServices services;
  services.gyroTrace = trace;
  // Timed samples join the trace rather than replace it: the rate reads 0.1 at first and 0.3 once
  // game time reaches 1 s.
  services.gyroSamples = {{1.0, engine::GyroQuantity::Rate, {0, 0.3f, 0, 0}}};
  // No such file is written, yet providing the services succeeds and the camera is listed: a
  // missing clip is no setup error, unlike a missing trace.
  services.cameraFile = folder.Path() / "clip.avi";
  ASSERT_TRUE(ProvideModuleServices(engine, services, &error)) << error;
  auto& gyro = engine.Get<engine::Gyroscope>();
  gyro.enabled = true;
  EXPECT_FLOAT_EQ(gyro.RotationRateUnbiased().y, 0.1f);
  engine.RunFor(1.0);
  EXPECT_FLOAT_EQ(gyro.RotationRateUnbiased().y, 0.3f);
  const auto devices = engine.Get<engine::Cameras>().Devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, kVirtualCameraName);
  EXPECT_FALSE(devices[0].isFrontFacing);

  // A new engine, with only the trace path changed, so the failure can come from nothing else.
  engine::Engine other;
  services.gyroTrace = folder.Path() / "missing.trace";
  EXPECT_FALSE(ProvideModuleServices(other, services, &error));
  EXPECT_NE(error.find("cannot read the gyroscope trace"), std::string::npos) << error;
}

TEST_F(DeviceServices, ADesktopRunUsesTheMachinesDevicesOrTheArrowKeys) {
  ModuleServices services;
  services.dataFolder = folder.Path();
  services.desktopDevices = true;
  ASSERT_TRUE(ProvideModuleServices(engine, services, &error)) << error;
  auto& gyro = engine.Get<engine::Gyroscope>();
  EXPECT_TRUE(gyro.Available());
  // Which source is chosen depends on the machine running the test, so either one passes.
  EXPECT_TRUE(dynamic_cast<engine::KeyGyro*>(gyro.Source()) || dynamic_cast<engine::SensorGyro*>(gyro.Source()));
  EXPECT_TRUE(dynamic_cast<engine::DesktopUrlOpener*>(&engine.Get<engine::UrlOpener>()));
  EXPECT_TRUE(dynamic_cast<engine::DesktopShareSheet*>(&engine.Get<engine::ShareSheet>()));
  EXPECT_TRUE(dynamic_cast<engine::DesktopClipboard*>(&engine.Get<engine::Clipboard>()));
}

}  // namespace
