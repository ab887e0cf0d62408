// Scripted input and host actions for headless runs, one action per line:
//
//   # a comment; blank lines are skipped
//   TIME down X Y        pointer pressed at pixel (X, Y), y up
//   TIME move X Y        pointer moved
//   TIME up X Y          pointer released
//   TIME key NAME        a key pressed and released (L, Escape, Space, Enter, ...)
//   TIME type TEXT       text typed on a keyboard: the rest of the line after one blank
//   TIME tap NAME        a tap on the user-interface object with this name or path
//   TIME set KEY VALUE   the host writes a preference: an integer when VALUE parses as one
//   TIME settext KEY VALUE  the host writes the rest of the line as text
//
// TIME is in game seconds; an action happens in the first frame at or after its time, before
// that frame's input is handled. Actions with the same time keep their order.
#pragma once

#include "engine/core/engine.hpp"

#include <filesystem>
#include <optional>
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

/// Plays a script into the engine; a subsystem so that it acts at the start of each frame.
class ScriptPlayer : public engine::Subsystem {
public:
  ScriptPlayer(engine::Engine& engine, std::vector<ScriptAction> actions);
  void EarlyFrame() override;

private:
  void Apply(const ScriptAction& action);
  engine::Engine& engine;
  std::vector<ScriptAction> actions;
  std::size_t next = 0;
};
