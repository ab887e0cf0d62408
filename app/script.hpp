// Scripted input and host actions for headless runs, one action per line:
//
//   # a comment; blank lines are skipped
//   TIME down X Y        pointer pressed at pixel (X, Y), y up
//   TIME move X Y        pointer moved
//   TIME up X Y          pointer released
//   TIME key NAME        a key pressed and released (L, Escape, Space, Enter, ...)
//   TIME tap NAME        a tap on the user-interface object with this name or path
//   TIME set KEY VALUE   the host writes a preference: an integer when VALUE parses as one
//   TIME settext KEY VALUE  the host writes the rest of the line as text
//   TIME input NAME TEXT taps the input field of that name or path and types the rest of the line
//   TIME toggle NAME on|off  sets the toggle of that name or path as a tap would
//   TIME keydown NAME    a key pressed and held (the arrow keys turn the simulated phone)
//   TIME keyup NAME      a held key released
//   TIME type TEXT       text typed on the keyboard (into the focused field): the rest of the
//                        line after one blank, blanks kept
//   TIME gyro rate X Y Z        the gyroscope's rotation rate from now on (rad/s, device axes)
//   TIME gyro gravity X Y Z     its gravity vector (g)
//   TIME gyro attitude X Y Z W  its attitude quaternion
//   TIME camera FILE            the virtual back camera shows the video or image FILE (the
//                               rest of the line) from now on
//   TIME focus lost|gained      the app loses or regains the focus (the host's activity
//                               goes to the background or returns)
//
// TIME is in game seconds; an action happens in the first frame at or after its time, before
// that frame's input is handled. Actions with the same time keep their order. Gyroscope lines
// are the exception: they join the gyroscope's trace and hold from their exact time, physics
// steps within a frame included (engine/device/gyro_trace.hpp).
#pragma once

#include "engine/core/engine.hpp"
#include "engine/device/gyro_trace.hpp"

#include <filesystem>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ScriptAction {
  double time = 0;
  std::string command;
  std::vector<std::string> arguments;
  int line = 0;
};

/// The actions of `file` in time order, or nullopt with *error set to one line naming the
/// file, the line and what is wrong.
std::optional<std::vector<ScriptAction>> LoadScript(const std::filesystem::path& file, std::string* error);
/// The same for script text read from `in`; `name` stands for the file in messages.
std::optional<std::vector<ScriptAction>> ParseScript(std::istream& in, const std::string& name, std::string* error);

/// Removes the gyroscope lines from `actions` and gives them as trace samples.
std::vector<engine::GyroSample> TakeGyroSamples(std::vector<ScriptAction>& actions);

/// Whether some action gives the virtual camera a file.
/// The time of the script's "end" line (where a recording ended), if it has one, taken out
/// of the actions.
std::optional<double> TakeEndTime(std::vector<ScriptAction>& actions);
bool HasCameraLines(const std::vector<ScriptAction>& actions);

/// Plays a script into the engine; a subsystem so that it acts at the start of each frame.
class ScriptPlayer : public engine::Subsystem {
public:
  ScriptPlayer(engine::Engine& engine, std::vector<ScriptAction> actions);
  void EarlyFrame() override;
  /// The actions not played yet, in time order.
  std::span<const ScriptAction> Unplayed() const { return std::span(actions).subspan(next); }

private:
  void Apply(const ScriptAction& action);
  engine::Engine& engine;
  std::vector<ScriptAction> actions;
  std::size_t next = 0;
};
