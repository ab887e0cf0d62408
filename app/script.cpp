/*
 * Turns a text script into checked, time-ordered actions and plays them into the running engine.
 * LoadScript opens the file, leaves the syntax to ParseScript, then resolves and tests the camera
 * files. Gyroscope and end lines have no branch of their own in Apply, so TakeGyroSamples and
 * TakeEndTime must remove them before the list goes to ScriptPlayer. The player walks the list
 * with one index, and Apply unwraps numbers and key names without testing them, relying on the
 * checks made while parsing.
 */
#include "app/script.hpp"

#include "engine/core/log.hpp"
#include "engine/device/cameras.hpp"
#include "engine/device/file_camera.hpp"
#include "engine/prefs/preference_store.hpp"
#include "engine/ui/event_system.hpp"
#include "scenes/module_services.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Seconds of slack for rounding in the game time: an action at 0.5 still plays in a frame whose
// time came out as 0.4999995.
constexpr double kTimeTolerance = 1e-6;

struct CommandShape {
  std::size_t arguments;
  bool numeric;  // the arguments are pixel coordinates
};

// The counts apply after ParseScript has split the line, so a text or file name with blanks in it
// is one argument. A new command needs an entry here and a branch in Apply; without the branch it
// would be written as a preference.
const std::map<std::string, CommandShape, std::less<>> kCommands{
    {"down", {2, true}}, {"move", {2, true}}, {"up", {2, true}},  {"key", {1, false}},
    {"tap", {1, false}}, {"set", {2, false}}, {"settext", {2, false}}, {"camera", {1, false}},
    {"gyro", {0, false}},  // checked by the trace's own parser
    {"input", {2, false}}, {"toggle", {2, false}}, {"type", {1, false}},
    {"keydown", {1, false}}, {"keyup", {1, false}}, {"focus", {1, false}}, {"wheel", {3, true}},
    {"end", {0, false}},
};

// The whole word must be a number, so "12px" is refused. std::from_chars also accepts "inf" and
// "nan", which the finiteness test turns away.
std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Gives nullopt for "0.5", and also for a value too large for int, which a "set" line then stores
// as text.
std::optional<int> ParseInteger(const std::string& text) {
  int value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<ScriptAction>> LoadScript(const std::filesystem::path& file, std::string* error) {
  std::error_code status;
  std::ifstream in(file);
  // Opening a directory as a stream can succeed on some platforms, hence the separate test for a
  // regular file. Passing an error code keeps that test from throwing.
  if (!std::filesystem::is_regular_file(file, status) || !in) {
    *error = "cannot read script " + file.string();
    return std::nullopt;
  }
  auto actions = ParseScript(in, file.string(), error);
  if (!actions) return actions;
  // A camera line names its file from the script's own folder (or absolutely), and the file
  // must be there now and pass the camera's checks, as for --camera, rather than fail in the
  // middle of play.
  for (ScriptAction& action : *actions) {
    if (action.command != "camera") continue;
    std::filesystem::path picture = action.arguments[0];
    // A script at plays/a.txt that names cat.png gets plays/cat.png, whatever the working
    // directory is.
    if (picture.is_relative()) picture = file.parent_path() / picture;
    if (!std::filesystem::is_regular_file(picture, status)) {
      *error = file.string() + ":" + std::to_string(action.line) + ": no such file " + picture.string();
      return std::nullopt;
    }
    if (const std::string refusal = engine::CameraFileRefusal(picture); !refusal.empty()) {
      *error = file.string() + ":" + std::to_string(action.line) + ": " + refusal;
      return std::nullopt;
    }
    // Apply hands this path on as it stands and does not know the script's folder, so the resolved
    // form has to be stored.
    action.arguments[0] = picture.string();
  }
  return actions;
}

// Stops at the first bad line, so the caller gets either the full list or nullopt with one
// message; `error` must not be null.
std::optional<std::vector<ScriptAction>> ParseScript(std::istream& in, const std::string& name, std::string* error) {
  std::vector<ScriptAction> actions;
  std::string text;
  for (int lineNumber = 1; std::getline(in, text); ++lineNumber) {
    auto fail = [&](const std::string& why) {
      *error = name + ":" + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };
    std::istringstream line(text);
    std::string timeWord;
    // A # starts a comment only at the head of a line. After a command it counts as a further
    // argument, or as part of the text where the rest of the line is taken.
    if (!(line >> timeWord) || timeWord.starts_with('#')) continue;
    ScriptAction action;
    action.line = lineNumber;
    const auto time = ParseNumber(timeWord);
    if (!time || *time < 0) return fail("'" + timeWord + "' is not a time in seconds");
    action.time = *time;
    if (!(line >> action.command)) return fail("missing command after the time");
    const auto shape = kCommands.find(action.command);
    if (shape == kCommands.end()) return fail("unknown command '" + action.command + "'");
    if (action.command == "settext" || action.command == "input") {
      // The value is the rest of the line, blanks included (it may be empty).
      std::string key, value;
      // With no key the arguments stay empty and the count check below refuses the line. With a
      // key but no text, the value stays empty and still counts as the second argument.
      if (line >> key) {
        std::getline(line >> std::ws, value);
        action.arguments = {key, value};
      }
    } else if (action.command == "type") {
      // The typed text is the rest of the line after one blank; blanks typed are kept.
      const std::size_t start = static_cast<std::size_t>(line.tellg());
      // In "1.5 type  hi" the position after the command is 8, so the text starts at 9 and keeps
      // the second blank. When nothing follows the command, tellg gives -1, which becomes the
      // largest size_t; the first test catches that, since start + 1 would wrap to 0 and the whole
      // line would be typed.
      if (start < text.size() && start + 1 < text.size()) action.arguments = {text.substr(start + 1)};
    } else if (action.command == "camera") {
      std::string file;
      std::getline(line >> std::ws, file);
      if (!file.empty()) action.arguments = {file};
    } else {
      for (std::string word; line >> word;) action.arguments.push_back(word);
    }
    if (action.command == "gyro") {
      std::string why;
      // The sample is parsed here only to validate it; TakeGyroSamples parses the same words again
      // and relies on this success.
      if (!engine::ParseGyroSample(action.time, action.arguments, &why)) return fail("gyro: " + why);
    } else if (action.arguments.size() != shape->second.arguments)
      return fail("'" + action.command + "' takes " + std::to_string(shape->second.arguments) + " arguments");
    if (shape->second.numeric)
      for (const std::string& argument : action.arguments)
        if (!ParseNumber(argument)) return fail("'" + argument + "' is not a pixel coordinate");
    if (action.command == "toggle" && action.arguments[1] != "on" && action.arguments[1] != "off")
      return fail("'toggle' takes on or off, not '" + action.arguments[1] + "'");
    if (action.command == "focus" && action.arguments[0] != "lost" && action.arguments[0] != "gained")
      return fail("'focus' takes lost or gained, not '" + action.arguments[0] + "'");
    // The prefix covers key, keydown and keyup, whose names Apply looks up again without a test.
    if (action.command.starts_with("key") && !engine::KeyFromName(action.arguments[0]))
      return fail("unknown key '" + action.arguments[0] + "'");
    actions.push_back(std::move(action));
  }
  // Lines may stand in any order in the file. The sort must be stable so that a down and an up at
  // the same time keep their written order, and both EarlyFrame and TakeEndTime depend on the
  // result being sorted.
  std::stable_sort(actions.begin(), actions.end(),
                   [](const ScriptAction& a, const ScriptAction& b) { return a.time < b.time; });
  return actions;
}

std::vector<engine::GyroSample> TakeGyroSamples(std::vector<ScriptAction>& actions) {
  std::vector<engine::GyroSample> samples;
  std::string unused;
  for (const ScriptAction& action : actions)
    if (action.command == "gyro") samples.push_back(*engine::ParseGyroSample(action.time, action.arguments, &unused));
  std::erase_if(actions, [](const ScriptAction& action) { return action.command == "gyro"; });
  return samples;
}

std::optional<double> TakeEndTime(std::vector<ScriptAction>& actions) {
  const auto end = std::find_if(actions.begin(), actions.end(), [](const ScriptAction& action) { return action.command == "end"; });
  if (end == actions.end()) return std::nullopt;
  const double time = end->time;  // the earliest: the actions are in time order
  // Every end line goes, not just the one found: with ends at 8 and 12 the result is 8 and neither
  // stays in the list.
  std::erase_if(actions, [](const ScriptAction& action) { return action.command == "end"; });
  return time;
}

bool HasCameraLines(const std::vector<ScriptAction>& actions) {
  return std::any_of(actions.begin(), actions.end(), [](const ScriptAction& action) { return action.command == "camera"; });
}

ScriptPlayer::ScriptPlayer(engine::Engine& engine, std::vector<ScriptAction> actions)
    : engine(engine), actions(std::move(actions)) {}

// Plays all actions that have come due, so a long frame catches up on several at once, in order.
// The index moves on before Apply runs, so each action is played once.
void ScriptPlayer::EarlyFrame() {
  while (next < actions.size() && actions[next].time <= engine.time.time + kTimeTolerance) Apply(actions[next++]);
}

void ScriptPlayer::Apply(const ScriptAction& action) {
  const auto& arguments = action.arguments;
  // A lambda, so that the words are read as numbers only in the pointer and wheel branches;
  // elsewhere they may be names, and unwrapping the failed parse would be undefined.
  auto point = [&] { return glm::vec2(*ParseNumber(arguments[0]), *ParseNumber(arguments[1])); };
  if (action.command == "down") {
    engine.input.QueuePointer(engine::PointerPhase::Down, point());
  } else if (action.command == "move") {
    engine.input.QueuePointer(engine::PointerPhase::Move, point());
  } else if (action.command == "up") {
    engine.input.QueuePointer(engine::PointerPhase::Up, point());
  } else if (action.command == "wheel") {
    engine.input.QueueWheel(point(), static_cast<float>(*ParseNumber(arguments[2])));
  } else if (action.command == "key") {
    const engine::Key key = *engine::KeyFromName(arguments[0]);
    // Press and release are queued together within one frame; holding a key over several frames
    // takes keydown and keyup.
    engine.input.QueueKey(key, true);
    engine.input.QueueKey(key, false);
  } else if (action.command == "keydown" || action.command == "keyup") {
    engine.input.QueueKey(*engine::KeyFromName(arguments[0]), action.command == "keydown");
  } else if (action.command == "type") {
    engine.input.QueueText(arguments[0]);
  } else if (action.command == "tap" || action.command == "input" || action.command == "toggle") {
    engine::GameObject* target = nullptr;
    // The first active match in the engine's object order wins, so an inactive object of the same
    // name is passed over. The search runs at play time, as the object need not exist when the
    // script is loaded.
    for (engine::GameObject* object : engine.Objects())
      if (object->ActiveInHierarchy() && (object->name == arguments[0] || object->Path() == arguments[0])) {
        target = object;
        break;
      }
    auto& events = engine.Get<engine::EventSystem>();
    const bool done = target && (action.command == "tap"    ? events.Tap(*target)
                                 : action.command == "input" ? events.TypeInto(*target, arguments[1])
                                                            : events.SetToggle(*target, arguments[1] == "on"));
    // A missing target or a refused action only logs a warning, and the script goes on with its
    // next action.
    if (!done)
      engine::Log::Warning("script line " + std::to_string(action.line) + ": cannot " + action.command + " '" +
                           arguments[0] + "'");
  } else if (action.command == "focus") {
    engine.SetApplicationFocus(arguments[0] == "gained");
  } else if (action.command == "camera") {
    engine.Get<engine::Cameras>().SetFile(kVirtualCameraName, arguments[0]);
  } else if (action.command == "set" && ParseInteger(arguments[1])) {
    engine.Get<engine::PreferenceStore>().SetInt(arguments[0], *ParseInteger(arguments[1]));
  } else {
    // Reached by settext and by a "set" whose value is no integer: "set level 3" stores the number
    // 3, while "settext level 3" and "set level 0.5" store strings.
    engine.Get<engine::PreferenceStore>().SetString(arguments[0], arguments[1]);
  }
}
