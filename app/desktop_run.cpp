/*
 * Drives a windowed run by choosing, on each pass, between a full engine frame and a pass that
 * only polls input and draws the host's screen. HostScreen::Shown() makes that choice and
 * input.pressOverride follows it, so a press reaches either the module or the screen. A quit event
 * from the host raises the screen again.
 */
#include "app/desktop_run.hpp"

#include "app/host_screen.hpp"
#include "app/window_library.hpp"

#include <chrono>
#include <thread>

bool RunInWindow(engine::Engine& engine, engine::StandInHost& host, engine::RenderSystem& renderer,
                 std::optional<double> seconds, double frameStep, ScriptRecorder* recorder,
                 const std::function<void(int)>& picked, const std::function<bool()>& stopRequested) {
  const WindowLibrary* library = WindowLibrary::Load();
  if (!library) return false;
  renderer.drawEveryFrame = true;
  engine.SetClock(std::make_unique<PacedClock>(frameStep));
  DesktopInput& input = engine.Provide(std::unique_ptr<DesktopInput>(library->openInput(engine, renderer, recorder)));
  HostScreen hostScreen(engine, renderer, recorder);
  hostScreen.Picked.Add(picked);
  const std::unique_ptr<Inspector> inspector(library->openInspector(engine, renderer, input));
  hostScreen.Show();
  host.QuitUnityActivity.Add([&hostScreen] { hostScreen.Show(); });
  // Without `seconds` this is just the current time, and the loop's !seconds test keeps it from
  // ending the run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds.value_or(0));
  while (!input.QuitRequested() && !stopRequested() && (!seconds || std::chrono::steady_clock::now() < end)) {
    engine.SetHostPaused(hostScreen.Shown());  // the host's screen over the module pauses it
    if (!hostScreen.Shown()) {
      input.pressOverride = nullptr;
      engine.Frame();
      continue;
    }
    // The module waits behind the host's screen; only the screen is drawn and read.
    input.pressOverride = [&hostScreen](glm::vec2 at) { hostScreen.Press(at); };
    input.Poll(engine.time.time);
    renderer.Draw(true);
    renderer.Show();
    std::this_thread::sleep_for(std::chrono::duration<double>(frameStep));
  }
  // The override refers to the local hostScreen, while the input belongs to the engine.
  input.pressOverride = nullptr;
  return true;
}
