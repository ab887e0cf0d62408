/*
 * Turns flag text into checked numbers and parse failures into exit codes. A FiniteRange validator
 * hands CLI11 an empty string to accept the text or a message to reject it, and ParseCommandLine
 * catches the resulting error and prints its first line.
 */
#include "app/command_line.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::string Shown(double number) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", number);
  return text;
}

}  // namespace

CLI::Validator FiniteRange(double low, double high) {
  const std::string range = Shown(low) + " to " + Shown(high);
  return CLI::Validator(
      [low, high, range](const std::string& text) -> std::string {
        double value = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars succeeds on a leading number, so "5s" yields 5 with `end` at the s; only the
        // comparison with the end of the text rejects it.
        if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < low ||
            value > high)
          return "must be a number from " + range;
        return {};
      },
      "NUMBER in " + range);
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    // CLI11's own wording names the flag; its hint to run --help would be a second line.
    std::string message = error.what();
    message = message.substr(0, message.find('\n'));
    std::fprintf(stderr, "fanar: %s\n", message.c_str());
    return kUsageError;
  }
}
