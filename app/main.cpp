// fanar: runs the module by itself, playing the host application's part.
//   fanar --headless --data DIR --seconds S [--dt D] [--script FILE] [--dump FILE] [--seed N]
//         [--gyro-trace FILE] [--camera FILE]
//   fanar host --data DIR set KEY VALUE [--text] | get KEY
//   fanar leaderboard-server --data DIR --port PORT [--store postgresql://…] [--workers N]
//   fanar leaderboard-server migrate --from FILE --to postgresql://…
//   fanar content-server --root DIR --data DIR --port PORT
//   fanar make-sounds DIR
// See --help for every option. Every usage error exits 2 (app/command_line.hpp).
#include "app/command_line.hpp"
#include "app/host_command.hpp"
#include "app/module_run.hpp"
#include "services/content_server.hpp"
#include "tools/bundle_packer.hpp"
#include "tools/facepaint_sample.hpp"
#include "tools/link_pages.hpp"
#include "services/leaderboard_server.hpp"
#include "services/postgres_library.hpp"
#include "tools/sound_synth.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <limits>

// Builds the command tree, parses it once, then dispatches to the chosen command's function and
// returns its exit code; with no subcommand that is RunModule. CLI11 writes through references to
// the bound variables, so each must still be alive when ParseCommandLine runs and holds only its
// default until then. Checks on a single flag sit on its option, while those that depend on other
// input wait until after the parse.
int main(int argc, char** argv) {
  CLI::App app{"fanar: the AR module, run by itself with a stand-in host"};
  // Zero is allowed because running the module is not a subcommand; two commands side by side are
  // a usage error.
  app.require_subcommand(0, 1);

  RunOptions run;
  app.add_flag("--headless", run.headless, "run without a window on a simulated clock (the default without a display)");
  app.add_option("--data", run.dataFolder, "persistent data folder: preferences, analytics, caches (default: the configuration's dataFolder)");
  app.add_option("--seconds", run.seconds, "game seconds to run")->check(FiniteRange(0.001, 1e6));
  app.add_option("--dt", run.frameStep, "seconds per frame of the simulated clock (at most the engine's longest frame step)")
      ->check(FiniteRange(1e-4, RunOptions::kLongestFrameStep));
  app.add_option("--script", run.script, "input and host actions at given times (format: app/script.hpp)");
  app.add_option("--dump", run.dump, "write a JSON snapshot of the module here at the end (also when stopped by SIGINT or SIGTERM)");
  // The range check reads the text as a double, while CLI11 converts the same text to the field's
  // own type in a separate step.
  app.add_option("--seed", run.seed, "seed of the random source")->check(FiniteRange(0, static_cast<double>(std::numeric_limits<std::uint64_t>::max())));
  std::string screen = "1080x1920";
  // The check does the real parsing and stores both sides straight into `run`; `screen` only
  // receives the text. Without the flag the check does not run, and `run` keeps its own default
  // size.
  app.add_option("--screen", screen, "screen size in pixels, WIDTHxHEIGHT (default 1080x1920)")
      ->check([&run](const std::string& text) -> std::string {
        int width = 0, height = 0;
        char separator = 0, rest = 0;
        // Exactly three fields must be filled: "1080x" fills two and "1080x1920p" fills four
        // through `rest`, so both are refused.
        if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &separator, &height, &rest) != 3 || separator != 'x' ||
            width < 1 || height < 1 || width > 16384 || height > 16384)
          return "expected WIDTHxHEIGHT in pixels, each 1 to 16384, e.g. 1080x1920";
        run.screenWidth = width;
        run.screenHeight = height;
        return {};
      });
  app.add_flag("--realtime", run.realtime, "pace frames to the wall clock (a second process can act meanwhile)");
  app.add_option("--config", run.config, "configuration file (JSON; FANAR_* environment variables override it)");
  app.add_flag("--offline", run.offline, "start no leaderboard service of its own when none is configured");
  app.add_flag("--progress", run.progress, "a progress line on stderr every few wall seconds (the default when stderr is a terminal)");
  // Only the text is collected here. RunModule splits each T:FILE once the run's length is
  // settled, since a script's end may change it: 5:a.png is refused when the run lasts 3 seconds.
  app.add_option("--screenshot", run.screenshots, "T:FILE writes a PNG of the screen at game time T (repeatable)");
  // Giving a size also makes the window mandatory: RunModule then fails when it cannot open one,
  // rather than falling back to headless.
  app.add_option("--window", run.window, "WxH: the desktop window's size, kept at the phone's shape (default 540x960)");
  app.add_option("--render-scale", run.renderScale, "draw the window's frames at this share of the screen's size, scaled up (default: the window's size)")
      ->check(FiniteRange(0.1, 1));
  app.add_flag("--gles", run.gles, "draw with OpenGL ES 3.0, the API a phone has, instead of desktop OpenGL 3.3");
  app.add_option("--record", run.record, "write what is done in the window as a script a headless run replays");
  app.add_option("--gyro-trace", run.gyroTrace, "gyroscope readings at game times (format: engine/device/gyro_trace.hpp)");
  app.add_option("--camera", run.camera, "a video or image file that the back camera shows");
  app.add_flag("--face-view", run.faceView, "run the face-tracking camera view by itself instead of the module");

  HostOptions host;
  CLI::App* hostCommand = app.add_subcommand("host", "read or write the shared preference store as the host does");
  hostCommand->add_option("--data", host.dataFolder, "persistent data folder")->required();
  // Exactly one of `set` and `get` must follow, so the dispatch below can take "not set" to mean a
  // read.
  hostCommand->require_subcommand(1);
  CLI::App* set = hostCommand->add_subcommand("set", "write KEY: an integer when VALUE parses as one, else text");
  set->add_option("key", host.key)->required();
  set->add_option("value", host.value)->required();
  set->add_flag("--text", host.forceText, "store VALUE as text even if it parses as an integer");
  CLI::App* get = hostCommand->add_subcommand("get", "print the value under KEY (nothing and exit 1 when absent)");
  // Shares host.key with `set`, which is possible because one command line can hold only one of
  // the two.
  get->add_option("key", host.key)->required();

  LeaderboardServerOptions service;
  CLI::App* serveCommand = app.add_subcommand(
      "leaderboard-server", "the reference leaderboard service until SIGINT or SIGTERM; secret from FANAR_SIGNING_SECRET");
  serveCommand->add_option("--data", service.dataFolder, "folder of scores.sqlite (and of the local CA without --cert); needed to serve");
  serveCommand->add_option("--store", service.store,
                           "postgresql://USER@HOST/DATABASE: keep scores there instead (default: FANAR_LEADERBOARD_STORE, else scores.sqlite)");
  serveCommand->add_option("--port", service.port, "TCP port on 127.0.0.1 (0: a free one)")->check(FiniteRange(0, 65535));
  CLI::Option* certificate = serveCommand->add_option("--cert", service.certificate, "PEM certificate to present")->check(CLI::ExistingFile);
  CLI::Option* privateKey = serveCommand->add_option("--key", service.privateKey, "its PEM private key")->check(CLI::ExistingFile);
  // Each option requires the other, so a lone --cert or a lone --key is a usage error.
  certificate->needs(privateKey);
  privateKey->needs(certificate);
  serveCommand->add_option("--window", service.timestampWindowSeconds, "seconds a post's ts may lie from the clock")
      ->check(FiniteRange(0, std::numeric_limits<int>::max()));
  int serviceProcesses = 1;
  serveCommand->add_option("--workers", serviceProcesses, "service processes sharing the port and the store (default 1)")
      ->check(FiniteRange(1, 256));

  std::filesystem::path migrateFrom;
  std::string migrateTo;
  CLI::App* migrateCommand = serveCommand->add_subcommand(
      "migrate", "copy an SQLite store into PostgreSQL, then check the counts and the boards (safe to run again)");
  migrateCommand->add_option("--from", migrateFrom, "the scores.sqlite to copy")->required()->check(CLI::ExistingFile);
  migrateCommand->add_option("--to", migrateTo, "postgresql://USER@HOST/DATABASE")->required();

  ContentServerOptions content;
  CLI::App* contentCommand = app.add_subcommand("content-server", "serve a packed content folder over HTTPS until SIGINT or SIGTERM");
  contentCommand->add_option("--root", content.root, "the packed folder (Android/Android and the bundles beside it)")
      ->required()->check(CLI::ExistingDirectory);
  // Kept apart from `content`, which takes only the tls folder beneath this one.
  std::filesystem::path contentData;
  contentCommand->add_option("--data", contentData, "its folder: tls/ holds the local CA and the server certificate (made on first start)")->required();
  contentCommand->add_option("--port", content.port, "TCP port on 127.0.0.1 (0: a free one)")->check(FiniteRange(0, 65535));
  contentCommand->add_option("--rate", content.bytesPerSecond, "send bodies at this many bytes per second (a slow network)")
      ->check(FiniteRange(1, 1e12));

  // Registered here so that --help lists it. When `bundle` is the first argument, the test below
  // bypasses CLI11 and passes on everything after it: `fanar bundle list F` hands over the two
  // arguments list and F, and `fanar bundle` alone an empty span.
  app.add_subcommand("bundle", "content bundles: pack SRC OUT [--name NAME] | list FILE | lint SRC");
  if (argc > 1 && std::string_view(argv[1]) == "bundle")
    return RunBundleCommand(std::span<char*>(argv + 2, static_cast<std::size_t>(argc - 2)));

  std::filesystem::path sampleFolder;
  CLI::App* makeSample = app.add_subcommand("make-facepaint-sample", "write our sample face-paint content (a bundle source folder) into DIR");
  makeSample->add_option("folder", sampleFolder, "where to write assets/...")->required();

  std::filesystem::path soundsFolder;
  CLI::App* makeSounds = app.add_subcommand("make-sounds", "write the game's synthesized sound effects into DIR");
  makeSounds->add_option("folder", soundsFolder, "where to write kick.wav, bounce.wav, score.wav, crowd.wav, shutter.wav")->required();

  std::filesystem::path pagesFolder;
  CLI::App* makePages = app.add_subcommand("make-link-pages", "write our terms page and printable marker picture into DIR");
  makePages->add_option("folder", pagesFolder, "where to write terms.html and marker.png")->required();

  // The bound variables are filled from here on. A value means that help or an error has already
  // been printed and nothing may run.
  if (const std::optional<int> done = ParseCommandLine(app, argc, argv)) return *done;
  // At most one top-level command can have been parsed, so the order of these tests matters only
  // for `migrate`, which is nested.
  if (makePages->parsed()) return WriteLinkPages(pagesFolder) ? 0 : 2;
  if (makeSounds->parsed()) return WriteSoundEffects(soundsFolder) ? 0 : 2;
  if (makeSample->parsed()) return WriteFacepaintSample(sampleFolder) ? 0 : 2;
  if (hostCommand->parsed()) return RunHostCommand(host, set->parsed());
  // Must come before the serveCommand test: its parent counts as parsed too, so the other order
  // would take a migration into the serving branch.
  if (migrateCommand->parsed()) {
    std::string error;
    const PostgresLibrary* postgres = PostgresLibrary::Load(error);
    if (!postgres) std::fprintf(stderr, "migrate: %s\n", error.c_str());
    // A library that cannot be loaded gives exit code 1, which keeps it apart from the 2 of a
    // usage error.
    return postgres ? postgres->migrate(migrateFrom, migrateTo) : 1;
  }
  if (serveCommand->parsed()) {
    // Checked by hand because required() on the option would also refuse `leaderboard-server
    // migrate`, which needs no data folder.
    if (service.dataFolder.empty()) {
      std::fprintf(stderr, "fanar: --data is required\n");
      return 2;
    }
    return ServeLeaderboard(std::move(service), serviceProcesses);
  }
  if (contentCommand->parsed()) {
    // Joined only now, because contentData is empty until the parse has filled it.
    content.tlsFolder = contentData / "tls";
    return ServeContent(std::move(content));
  }
  // The value alone cannot tell a given --seconds from the default. RunModule needs the
  // difference: a script's end time sets the length only when the flag is absent, and a window
  // with neither stays open until it is closed or stopped.
  run.secondsGiven = app.count("--seconds") > 0;
  // Without --dt, a windowed run that is not recording takes its step from the display, 1/60 s at
  // 60 Hz, instead of run.frameStep.
  run.frameStepGiven = app.count("--dt") > 0;
  return RunModule(run);
}
