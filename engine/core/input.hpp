// Pointer, keyboard and typed-text input. Events are queued by the platform (the desktop
// window, a script) and applied one at a time, in the order queued, at the start of each
// frame's input phase, so handlers of each event read the pointer state as of that event.
// Positions are screen pixels with y up. The on-screen keyboard's state lives here too: the
// user interface raises it for a focused text field and the platform shows it.
// Main thread only; owned by the Engine.
#pragma once

#include "engine/core/event.hpp"

#include <glm/vec2.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class Key { L, Escape, Space, Enter, Backspace, Left, Right, Up, Down, A, D, W, S, N };

/// The key named in scripts and on the command line ("L", "Escape", ...), if any.
std::optional<Key> KeyFromName(std::string_view name);

enum class PointerPhase { Down, Move, Up };

struct PointerEvent {
  PointerPhase phase;
  glm::vec2 position;
};

/// The layout the on-screen keyboard offers for the focused field.
enum class KeyboardType { Default, NumberPad, EmailAddress, NamePhonePad };

struct ScreenKeyboard {
  bool visible = false;    ///< raised while a text field has the focus
  bool hideInput = false;  ///< the keyboard shows no input line of its own (typing shows only in the field)
  KeyboardType type = KeyboardType::Default;
};

class Input {
public:
  ScreenKeyboard keyboard;

  glm::vec2 mousePosition() const { return pointer; }
  bool GetKeyDown(Key key) const { return pressedThisFrame.contains(key); }
  /// The key is held down (pressed in this frame or an earlier one and not yet released).
  bool GetKey(Key key) const { return down.contains(key); }

  void QueuePointer(PointerPhase phase, glm::vec2 position) { queued.push_back(Queued{PointerEvent{phase, position}, {}, false, {}, {}}); }
  void QueueKey(Key key, bool isDown) { queued.push_back(Queued{{}, key, isDown, {}, {}}); }
  /// The mouse wheel turned by `lines` (positive away from the user) with the pointer at `position`.
  void QueueWheel(glm::vec2 position, float lines) { queued.push_back(Queued{{PointerPhase::Move, position}, {}, false, {}, lines}); }
  /// Text typed on a keyboard, UTF-8 (one character or a whole pasted string).
  void QueueText(std::string utf8) { queued.push_back(Queued{{}, {}, false, std::move(utf8), {}}); }

  /// Raised for each pointer event as it is applied (the UI event system listens).
  Event<const PointerEvent&> PointerChanged;
  /// Raised for each wheel turn as it is applied, with the pointer's position and the lines.
  Event<glm::vec2, float> WheelTurned;
  /// Raised for each key as it goes down (repeats included), in queue order with the text.
  Event<Key> KeyPressed;
  /// Raised for each queued text, in queue order with the keys.
  Event<std::string_view> TextEntered;

  /// Applies the queued events; called by the engine once per frame.
  void ProcessQueued();

private:
  struct Queued {
    PointerEvent pointerEvent;
    std::optional<Key> key;
    bool keyDown;
    std::optional<std::string> text;
    std::optional<float> wheelLines;
  };
  std::vector<Queued> queued;
  glm::vec2 pointer{0.0f};
  std::set<Key> down;  // held keys: a key held down is pressed only once
  std::set<Key> pressedThisFrame;
};

}  // namespace engine
