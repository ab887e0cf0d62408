/*
 * Paces frames against the steady clock and writes replayable script lines. PacedClock sleeps
 * until the next frame is due yet returns the same step, so wall time decides when a frame runs
 * but not its delta.
 */
#include "app/desktop_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seventeen significant digits let a double be read back unchanged.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

double PacedClock::NextDelta(const engine::Time&) {
  const double now = WallSeconds();
  if (due < 0) due = now;
  if (now < due) std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
  // A slow frame does not make the next ones hurry to catch up.
  due = std::max(due, now) + step;
  return step;
}

ScriptRecorder::ScriptRecorder(const std::filesystem::path& file, std::uint64_t seed, double frameStep)
    : out(file, std::ios::trunc) {
  if (out)
    out << "# recorded in the fanar window; replay with --headless --seed " << seed << " --dt " << Number(frameStep)
        << "\n" << std::flush;
}

void ScriptRecorder::End(double time) { Write(time, "end"); }

void ScriptRecorder::Write(double time, const std::string& action) {
  if (out) out << Number(time) << " " << action << "\n" << std::flush;
}
