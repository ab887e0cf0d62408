// DesktopInput on SDL's events.
#include "app/desktop_window.hpp"

#include <SDL2/SDL.h>

#include <array>
#include <cstdio>
#include <utility>

namespace {

// Keys the module reads, by the names scripts use.
constexpr std::array<std::pair<SDL_Keycode, const char*>, 14> kKeys{{
    {SDLK_l, "L"}, {SDLK_ESCAPE, "Escape"}, {SDLK_SPACE, "Space"}, {SDLK_RETURN, "Enter"},
    {SDLK_BACKSPACE, "Backspace"}, {SDLK_LEFT, "Left"}, {SDLK_RIGHT, "Right"}, {SDLK_UP, "Up"},
    {SDLK_DOWN, "Down"}, {SDLK_a, "A"}, {SDLK_d, "D"}, {SDLK_w, "W"}, {SDLK_s, "S"}, {SDLK_n, "N"},
}};

// Turns the SDL queue into engine input and, when a recorder is given, into script lines stamped
// with the frame time. The inherited hooks come first: eventFilter may swallow an event, and while
// pressOverride is set it gets the presses and the game gets none.
class SdlDesktopInput final : public DesktopInput {
public:
  SdlDesktopInput(engine::Engine& engine, engine::RenderSystem& renderer, ScriptRecorder* recorder)
      : engine(engine), renderer(renderer), recorder(recorder) {
    // SDL sends SDL_TEXTINPUT only while text input is started, and Poll's typed text depends on
    // it.
    SDL_StartTextInput();
  }
  ~SdlDesktopInput() override { SDL_StopTextInput(); }

  bool QuitRequested() const override { return quit; }
  // Uses the engine's own clock as the stamp, where Poll takes one from its caller.
  void EarlyFrame() override { Poll(engine.time.time); }
  void Poll(double frameTime) override;

private:
  void Pointer(engine::PointerPhase phase, glm::vec2 windowPixel, double frameTime);
  engine::Engine& engine;
  engine::RenderSystem& renderer;
  // May be null, which means nothing is recorded.
  ScriptRecorder* recorder;
  bool quit = false;
  // True from a left press that went to the game until its release; moves and releases outside
  // that span are dropped.
  bool dragging = false;
};

void SdlDesktopInput::Pointer(engine::PointerPhase phase, glm::vec2 windowPixel, double frameTime) {
  const glm::vec2 screen = renderer.WindowToScreen(windowPixel);
  // The override gets presses only, in screen coordinates, and what it takes is neither queued nor
  // recorded.
  if (pressOverride) {
    if (phase == engine::PointerPhase::Down) pressOverride(screen);
    return;
  }
  engine.input.QueuePointer(phase, screen);
  if (recorder) {
    const char* name = phase == engine::PointerPhase::Down ? "down" : phase == engine::PointerPhase::Move ? "move" : "up";
    char coordinates[64];
    // Nine significant digits bring a float back exactly when the script is read. A press at (540,
    // 960.5) becomes "down 540 960.5".
    std::snprintf(coordinates, sizeof coordinates, " %.9g %.9g", screen.x, screen.y);
    recorder->Write(frameTime, name + std::string(coordinates));
  }
}

void SdlDesktopInput::Poll(double frameTime) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (eventFilter && eventFilter(&event)) continue;
    switch (event.type) {
      case SDL_QUIT: quit = true; break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          // A press the override takes starts no drag, so its moves and release never reach the
          // game.
          dragging = !pressOverride;
          Pointer(engine::PointerPhase::Down, {event.button.x, event.button.y}, frameTime);
        }
        break;
      case SDL_MOUSEMOTION:
        if (dragging) Pointer(engine::PointerPhase::Move, {event.motion.x, event.motion.y}, frameTime);
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && dragging) {
          dragging = false;
          Pointer(engine::PointerPhase::Up, {event.button.x, event.button.y}, frameTime);
        }
        break;
      case SDL_MOUSEWHEEL: {
        if (pressOverride) break;
        int x = 0, y = 0;
        // The position is asked for separately, so the wheel goes to what lies under the pointer.
        SDL_GetMouseState(&x, &y);
        const glm::vec2 screen = renderer.WindowToScreen({x, y});
        // A flipped wheel reports the opposite sign, so 1.5 becomes -1.5 here and both settings
        // scroll alike.
        const float lines = event.wheel.preciseY * (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f);
        engine.input.QueueWheel(screen, lines);
        if (recorder) {
          char arguments[96];
          std::snprintf(arguments, sizeof arguments, "wheel %.9g %.9g %.9g", screen.x, screen.y, lines);
          recorder->Write(frameTime, arguments);
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // A held key counts as one press; its auto-repeats are ignored.
        if (event.key.repeat) break;
        const bool down = event.type == SDL_KEYDOWN;
        if (event.key.keysym.sym == SDLK_F1) {
          if (toggleInspector && down) toggleInspector();
          break;
        }
        // Only presses are held back: a key that was down before the override was set still gets
        // its release.
        if (pressOverride && down) break;
        for (const auto& [code, name] : kKeys) {
          if (code != event.key.keysym.sym) continue;
          // The result is dereferenced unchecked, so every name in kKeys must be one KeyFromName
          // knows.
          engine.input.QueueKey(*engine::KeyFromName(name), down);
          if (recorder) recorder->Write(frameTime, std::string(down ? "keydown " : "keyup ") + name);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          const bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          engine.SetApplicationFocus(gained);
          if (recorder) recorder->Write(frameTime, gained ? "focus gained" : "focus lost");
        }
        break;
      case SDL_TEXTINPUT:
        if (pressOverride) break;
        // Blanks typed go in as text; Space the key is for the game.
        engine.input.QueueText(event.text.text);
        if (recorder) recorder->Write(frameTime, std::string("type ") + event.text.text);
        break;
      default: break;
    }
  }
}

}  // namespace

// The entry point WindowLibrary::Load finds; the input is the caller's.
extern "C" __attribute__((visibility("default"))) DesktopInput* WindowLibraryOpenInput(
    engine::Engine& engine, engine::RenderSystem& renderer, ScriptRecorder* recorder) {
  return new SdlDesktopInput(engine, renderer, recorder);
}
