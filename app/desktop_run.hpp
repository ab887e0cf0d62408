// The desktop run's loop: the module's frames in the window at the display's pace, paused
// behind the stand-in host's screen whenever that is up, until the window closes (or the
// wall-clock time runs out when one was given). Main thread only.
#pragma once

#include "app/desktop_window.hpp"
#include "engine/platform/stand_in_host.hpp"
#include "engine/render/render_system.hpp"

#include <functional>
#include <optional>

/// Runs until the window closes, `stopRequested` holds, or `seconds` of wall-clock time have
/// passed when set (the module's time stands still behind the host's screen). `picked` hears
/// each choice made on the host's screen (the scene id written). False, at once, when the
/// window library cannot be loaded (logged).
bool RunInWindow(engine::Engine& engine, engine::StandInHost& host, engine::RenderSystem& renderer,
                 std::optional<double> seconds, double frameStep, ScriptRecorder* recorder,
                 const std::function<void(int)>& picked, const std::function<bool()>& stopRequested);
