/*
 * Drains the input queue, keeping the held keys, the keys pressed in this frame and the pointer
 * position up to date while it raises the matching events. The kind of an entry follows from which
 * optional is set, tested in the order text, key, wheel. An entry with none of them is a pointer
 * event.
 */
#include "engine/core/input.hpp"

#include <array>
#include <utility>

namespace engine {
namespace {

constexpr std::array<std::pair<Key, std::string_view>, 14> kKeyNames{{
    {Key::L, "L"}, {Key::Escape, "Escape"}, {Key::Space, "Space"}, {Key::Enter, "Enter"},
    {Key::Backspace, "Backspace"}, {Key::Left, "Left"}, {Key::Right, "Right"}, {Key::Up, "Up"},
    {Key::Down, "Down"}, {Key::A, "A"}, {Key::D, "D"}, {Key::W, "W"}, {Key::S, "S"}, {Key::N, "N"},
}};

}  // namespace

std::optional<Key> KeyFromName(std::string_view name) {
  for (const auto& [key, keyName] : kKeyNames)
    if (keyName == name) return key;
  return std::nullopt;
}

void Input::ProcessQueued() {
  pressedThisFrame.clear();
  // Taken out first: events queued by a handler wait for the next call and cannot disturb this
  // loop.
  std::vector<Queued> events = std::move(queued);
  queued.clear();
  for (const Queued& event : events) {
    if (event.text) {
      TextEntered.Invoke(*event.text);
      continue;
    }
    if (event.key) {
      if (event.keyDown) {
        // Down, Down, Up in one frame raises KeyPressed twice but records one press, which
        // GetKeyDown still reports after the release.
        if (!down.contains(*event.key)) pressedThisFrame.insert(*event.key);
        down.insert(*event.key);
        KeyPressed.Invoke(*event.key);
      } else {
        down.erase(*event.key);
      }
      continue;
    }
    if (event.wheelLines) {
      WheelTurned.Invoke(event.pointerEvent.position, *event.wheelLines);
      continue;
    }
    pointer = event.pointerEvent.position;
    PointerChanged.Invoke(event.pointerEvent);
  }
}

}  // namespace engine
