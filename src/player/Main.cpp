// moonport: the game client, headless. Runs the engine's frame loop with the
// start-up scene until the main module runs (and then for --run-frames more
// frames, or until the game quits), showing the update's progress and any
// message panel on the terminal.
//
// Exit status: 0 once the main module ran; 1 with one line on standard
// error when the start-up could not reach it; 2 for a usage error.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/LuaManager.h"
#include "core/Exception.h"
#include "engine/audio/AudioCodec.h"
#include "engine/audio/AudioMixer.h"
#include "engine/input/InputScript.h"
#include "engine/log/Debug.h"
#include "engine/render/Graphics.h"
#include "engine/render/ScreenCapture.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/SystemClock.h"
#include "engine/web/WWW.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaVm.h"
#include "resources/ResourceUpdateManager.h"
#include "startup/Startup.h"

namespace {

using moon::engine::LogType;
using RUM = moon::res::ResourceUpdateManager;

constexpr const char* kUsage = R"(usage: moonport --server URL [options]

Starts the game: checks this build with the server, brings the scripts
under the persistent data folder up to the server's file list, starts Lua
and runs the main module.

options:
  --server URL                   server base URL (the version map's folder)
  --persistent-data-path=DIR     downloads and saved state
                                 (default: $XDG_DATA_HOME/moonport or ~/.local/share/moonport)
  --streaming-assets-path=DIR    files shipped with the game (default: ./Data/StreamingAssets)
  --frames N                     give up when the main module has not run after N frames
  --seconds S                    the same, in seconds of real time (default: 120)
  --run-frames N                 once the main module runs, run N more frames and exit 0
                                 (default: run until the game quits)
  --ca-file FILE                 trust the authorities in FILE for https (default: the
                                 system's, or $MOON_CA_FILE)
  --log LEVEL                    engine log shown: error, warning (default) or info
  --no-render                    run without drawing (everything but the pixels still runs)
  --screenshot FILE.png          write the screen as PNG after the run
  --screenshot-frame N           ... or after frame N instead
  --screenshot-every N DIR       write the screen every N frames as DIR/frame-NNNNNN.png
  --audio-out FILE.wav           write the mixed sound of the run to FILE.wav (stereo,
                                 32-bit float, 44100 Hz)
  --input-script FILE            feed the input events of FILE, frame by frame; one event
                                 a line: "<frame> key down|up <KeyCode>", "<frame> mouse
                                 down|up <button>", "<frame> mouse move <x> <y>",
                                 "<frame> scroll <dx> <dy>", "<frame> touch begin|move <id>
                                 <x> <y>", "<frame> touch end|cancel <id>", "<frame> accel
                                 <x> <y> <z>", "<frame> axis <n> <value>"; '#' comments
  --help                         this text
)";

enum class Verbosity { Error, Warning, Info };

// The -1 defaults mean "not given". Number refuses anything below zero, so -1 cannot come from the
// command line, and later code tests these fields with >= 0. For screenshotEvery it is 0 that
// means off.
struct Options {
  std::string server;
  std::string caFile;
  long frames = -1;
  double seconds = 120.0;
  long runFrames = -1;
  Verbosity verbosity = Verbosity::Warning;
  bool render = true;
  std::string screenshot;
  long screenshotFrame = -1;
  long screenshotEvery = 0;
  std::string screenshotDir;
  std::string audioOut;
  std::string inputScript;
};

// Exits without returning, so callers need no path after it. std::exit does not unwind the stack,
// which is why it is used only before RunGame has built the clock, the player and the Lua machine.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "moonport: %s\n%s", message.c_str(), kUsage);
  std::exit(2);
}

// Accepts the text only if from_chars consumed all of it. "12x" stops at the x, an empty text
// gives an error, and a value too large for T is reported as out of range; each ends in the usage
// error. A leading plus sign is refused too.
template <typename T>
T Number(std::string_view option, std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0)
    UsageError(std::string(option) + " needs a number that is not negative, not '" + std::string(text) + "'");
  return value;
}

// Walks the arguments left of position 0, which is skipped. A repeated option overwrites the
// earlier value. The checks that involve several options come after the loop, so the order in
// which they are given does not matter.
Options Parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // Moves i onto the value, so the loop's own ++i then reaches the next option; arg still refers
    // to the option itself and can be named in messages. The next argument is taken whatever it
    // looks like: "--server --frames" makes "--frames" the server, which the URL check below turns
    // down.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--server")
      options.server = value();
    else if (arg == "--ca-file")
      options.caFile = value();
    else if (arg == "--frames")
      options.frames = Number<long>(arg, value());
    else if (arg == "--seconds")
      options.seconds = Number<double>(arg, value());
    else if (arg == "--run-frames")
      options.runFrames = Number<long>(arg, value());
    else if (arg == "--no-render")
      options.render = false;
    else if (arg == "--screenshot")
      options.screenshot = value();
    else if (arg == "--audio-out")
      options.audioOut = value();
    else if (arg == "--input-script")
      options.inputScript = value();
    else if (arg == "--screenshot-frame")
      options.screenshotFrame = Number<long>(arg, value());
    else if (arg == "--screenshot-every") {
      // This option takes two arguments, so value() is called twice, and the order of the calls is
      // the order on the command line: first N, then DIR.
      options.screenshotEvery = Number<long>(arg, value());
      // Zero is the field's mark for "off", so an explicit 0 is refused instead of quietly giving
      // no pictures.
      if (options.screenshotEvery == 0) UsageError("--screenshot-every needs a number of frames above 0");
      options.screenshotDir = value();
    } else if (arg == "--log") {
      const std::string& level = value();
      if (level == "error")
        options.verbosity = Verbosity::Error;
      else if (level == "warning")
        options.verbosity = Verbosity::Warning;
      else if (level == "info")
        options.verbosity = Verbosity::Info;
      else
        UsageError("--log takes error, warning or info, not '" + level + "'");
    } else
      UsageError("unknown argument '" + arg + "'");
  }
  if (options.server.empty()) UsageError("--server is required");
  if (options.screenshotFrame >= 0 && options.screenshot.empty()) UsageError("--screenshot-frame needs --screenshot");
  // Runs before main touches the graphics, so the contradiction ends as a usage error and not as a
  // run without its pictures.
  if (!options.render && (!options.screenshot.empty() || options.screenshotEvery > 0))
    UsageError("screenshots need drawing: leave out --no-render");
  if (!options.server.starts_with("http://") && !options.server.starts_with("https://"))
    UsageError("--server must be an http or https URL");
  return options;
}

// Decides for the handler installed in main whether an engine message is printed. Errors, asserts
// and exceptions pass at each level; warnings are dropped only at "error"; plain log lines need
// "info".
bool Shown(Verbosity verbosity, LogType type) {
  switch (type) {
    case LogType::Error:
    case LogType::Assert:
    case LogType::Exception:
      return true;
    case LogType::Warning:
      return verbosity != Verbosity::Error;
    case LogType::Log:
      return verbosity == Verbosity::Info;
  }
  // Reached only by a type the switch does not list, which is shown rather than lost.
  return true;
}

// What scripts print goes to standard output whatever the log level.
class ScriptOutput final : public moon::core::Object, public moon::lua::LuaLogSink {
  MOON_OBJECT(ScriptOutput)

 public:
  // Only lines of the plain Log type go to standard output; the other types go to standard error,
  // so the two can be redirected apart.
  void Receive(const std::string& line, const std::string&, int logType) override {
    std::FILE* out = logType == static_cast<int>(LogType::Log) ? stdout : stderr;
    std::fprintf(out, "%s\n", line.c_str());
    // Standard output is buffered when it is a pipe or a file. Flushing after each line lets a
    // reader see it at once and keeps its order against standard error.
    std::fflush(out);
  }
};
MOON_DEFINE_TYPE(ScriptOutput, "", moon::core::Object, Sealed)

std::string Size(double bytes) {
  char text[32];
  // The unit changes at 1048576 bytes: 1536 gives "1.5 KB", 1048576 gives "1.0 MB", and 512 still
  // counts in KB as "0.5 KB".
  if (bytes >= 1024.0 * 1024.0)
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
  else
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  return text;
}

// The update's progress: a bar redrawn in place on a terminal, a line per
// finished file otherwise.
class ProgressView {
 public:
  explicit ProgressView(bool terminal) : terminal_(terminal) {}

  // RunGame calls this after each frame. It polls the update's figures and returns without output
  // when neither the file count nor the byte count has moved since the last time.
  void Show() {
    const moon::res::UpdateFigures figures = RUM::GetUpdateFigures();
    // A total of zero means there is nothing to show yet, and leaving here also keeps the division
    // for the bar below from dividing by zero.
    if (figures.filesTotal == 0 || (figures.filesDone == shownFiles_ && figures.bytesReceived == shownBytes_)) return;
    // The clock starts with the first figures shown, not with the constructor, so the frames
    // before the update do not pull the average rate down.
    if (!started_) {
      started_ = true;
      start_ = std::chrono::steady_clock::now();
    }
    shownFiles_ = figures.filesDone;
    shownBytes_ = figures.bytesReceived;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // An average since start_, not a momentary speed. The test covers two clock readings that come
    // out equal.
    const double rate = seconds > 0.0 ? static_cast<double>(figures.bytesReceived) / seconds : 0.0;
    char line[160];
    if (terminal_) {
      constexpr int kWidth = 30;
      // Multiplies before it divides, since the integer division 12 / 40 alone would be 0. With 12
      // of 40 files, 30 * 12 / 40 is 9, so the bar has nine '#' and resize adds 21 dots.
      const int filled = static_cast<int>(kWidth * figures.filesDone / figures.filesTotal);
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.resize(kWidth, '.');
      // The carriage return puts the cursor back at the start of the line to draw over the old
      // bar, and the spaces at the end cover leftovers when the new text is a little shorter.
      std::snprintf(line, sizeof line, "\r[%s] %d/%d files  %s  %s/s  ", bar.c_str(), figures.filesDone,
                    figures.filesTotal, Size(static_cast<double>(figures.bytesReceived)).c_str(), Size(rate).c_str());
      std::fputs(line, stdout);
      // The bar leaves its line only when the last file is done, so that later output does not
      // land on it.
      if (figures.filesDone == figures.filesTotal) std::fputs("\n", stdout);
    } else {
      std::snprintf(line, sizeof line, "update: %d/%d files, %s, %s/s\n", figures.filesDone, figures.filesTotal,
                    Size(static_cast<double>(figures.bytesReceived)).c_str(), Size(rate).c_str());
      std::fputs(line, stdout);
    }
    // A bar without a newline would otherwise stay in the buffer of a line-buffered terminal.
    std::fflush(stdout);
  }

 private:
  bool terminal_;
  bool started_ = false;
  // Neither start value matches real progress, so the first figures with a total above zero are
  // shown even when both counts are still 0.
  int shownFiles_ = -1;
  std::uint64_t shownBytes_ = UINT64_MAX;
  std::chrono::steady_clock::time_point start_;
};

// %g drops trailing zeros: 120.0 reads "120" in the message, where std::to_string would give
// "120.000000".
std::string FormatSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The screen as PNG; a failure is reported and does not stop the run.
void Screenshot(const std::string& path) {
  if (!moon::engine::ScreenCapture::CaptureScreenshot(path))
    std::fprintf(stderr, "moonport: no screenshot written to %s\n", path.c_str());
}

// Gives back the exit status 1 so that a caller can report and leave in one statement.
int Fail(const std::string& why) {
  std::fprintf(stderr, "moonport: %s\n", why.c_str());
  return 1;
}

// Runs frames until the main module ran (and --run-frames after it), or the
// start-up cannot get there; the process's exit status.
int RunGame(const Options& options, const moon::engine::InputScript& input) {
  using namespace moon;
  // Declared before the player that is built on it, so it is destroyed after the player.
  engine::SystemClock clock;
  engine::Player player(clock);
  // The machine goes before the player's objects and the process's statics.
  struct ShutdownLuaFirst {
    ~ShutdownLuaFirst() { app::LuaManager::Shutdown(); }
  } shutdownLuaFirst;
  startup::BuildStartupScene();
  // Whether the main module ran, or why it did not.
  bool mainRan = false;
  std::optional<std::string> mainFailure;
  // A copy of the current hook, taken before it is replaced, so the replacement can still call it.
  auto check = app::LuaManager::startUpdateCheck;
  // Wraps the update check: the original check still decides when init is called, but gets a
  // version of it that records the outcome. init is captured by value because it may be called
  // after this function has returned. mainRan and mainFailure are captured by reference, so the
  // hook is meant for use only while RunGame is running.
  app::LuaManager::startUpdateCheck = [&, check](std::function<void()> init) {
    check([&, init] {
      try {
        init();
        mainRan = true;
      } catch (const std::exception& error) {
        mainFailure = error.what();
        // Thrown on so that whoever called init sees the failure just as it would without the
        // wrapper; the loop reports the saved text.
        throw;
      }
    });
  };

  ProgressView progress(::isatty(STDOUT_FILENO) == 1);
  // The steady clock is not moved by changes to the system time, so the limit measures time that
  // really passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
  long frame = 0;
  long framesRunning = 0;
  bool panelShown = false;
  // Each turn feeds input, runs one frame, takes pictures, shows progress and then looks for a
  // reason to stop. Everything that ends the run is tested after the frame, so the frame that
  // brought it about is complete.
  while (!engine::Application::IsQuitRequested()) {
    // Frames count from 1, and frame still holds the number of the last one run. Events must be in
    // place before Run, or the frame they are written for would not see them.
    input.FeedFrame(static_cast<int>(frame + 1));
    player.Run(1);
    ++frame;
    // The test for > 0 comes first because a remainder by 0 is undefined. With N = 10 the pictures
    // are of frames 10, 20 and so on, the second as frame-000020.png; the zeros keep the names in
    // frame order when sorted.
    if (options.screenshotEvery > 0 && frame % options.screenshotEvery == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06ld.png", frame);
      Screenshot((std::filesystem::path(options.screenshotDir) / name).string());
    }
    // The default of -1 matches no frame, since the count is at least 1 here.
    if (options.screenshotFrame == frame) Screenshot(options.screenshot);
    progress.Show();
    const res::UpdatePanel& panel = RUM::Instance()->panel;
    if (panel.active && !panelShown) {
      panelShown = true;
      std::printf("message: %s | %s | %s\n", panel.labelA.c_str(), panel.labelB.c_str(), panel.labelC.c_str());
      std::fflush(stdout);
      // Nobody is there to confirm it: the start-up cannot go on.
      return Fail("the start-up stopped at the server check: " + panel.labelB);
    }
    if (mainFailure) return Fail("the main module failed: " + *mainFailure);
    // Running: the main module was loaded and its start function called.
    if (mainRan && startup::AppSettingsBehaviour::GetStartupStage() == startup::StartupStage::Running) {
      // The count is compared before it is raised, so the frame that first finds the game running
      // is not one of the N. With N = 2 the comparisons see 0, 1 and 2, and the third returns
      // after two more frames; N = 0 returns at once.
      if (options.runFrames >= 0 && framesRunning++ >= options.runFrames) return 0;
      // Skips the limits below: --frames and --seconds bound only the way to the main module, not
      // the game after it.
      continue;
    }
    // With a limit of 0 one frame still runs, because the test follows it.
    if (options.frames >= 0 && frame >= options.frames)
      return Fail("the main module did not run within " + std::to_string(options.frames) + " frames");
    if (std::chrono::steady_clock::now() > deadline)
      return Fail("the main module did not run within " + FormatSeconds(options.seconds) + " s");
  }
  // Only a quit request leads here. It counts as success once init has returned, even if the stage
  // had not reached Running.
  return mainRan ? 0 : Fail("the game quit before its main module ran");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace moon;
  std::vector<std::string> rest;
  try {
    // The engine takes its own options out first, such as the two data paths in the usage text;
    // Parse has no branch for them and would call them unknown.
    rest = engine::Application::Configure(argc, argv);
  } catch (const std::exception& error) {
    UsageError(error.what());
  }
  const Options options = Parse(rest);

  // The engine's own printing is turned off because the handler below prints the messages that
  // pass the chosen level; with both on, a message could appear twice.
  engine::Debug::SetConsoleOutput(false);
  engine::Debug::AddHandler([verbosity = options.verbosity](LogType type, const std::string& message,
                                                            const std::string&) {
    if (Shown(verbosity, type)) std::fprintf(stderr, "%s\n", message.c_str());
  });
  lua::LuaLogger::SetConsole(false);
  lua::LuaLogger::SetReceiver(std::make_shared<ScriptOutput>());
  // Loaded before the next call, which takes the script folder from these options.
  lua::LuaOptions::Reload();
  // The runtime's own scripts come down with the game's, encrypted like them.
  lua::LuaVm::SetLualibFolder(lua::LuaOptions::persistentScriptFolder());
  RUM::SetServerBase(options.server);
  if (!options.caFile.empty()) engine::WWW::SetCaFile(options.caFile);
  // There is no browser to open here, so the address is printed.
  RUM::SetUrlOpener([](const std::string& url) { std::printf("store: %s\n", url.c_str()); });

  // With neither --no-render nor a screenshot option, neither call is made and drawing is left as
  // the engine has it.
  if (!options.render) {
    engine::Graphics::DisableDrawing("--no-render");
  } else if (!options.screenshot.empty() || options.screenshotEvery > 0) {
    engine::Graphics::StartDrawing();
    // Also makes missing parent folders and accepts a folder that exists already.
    if (options.screenshotEvery > 0) std::filesystem::create_directories(options.screenshotDir);
  }
  // A bad script stops the run before it starts.
  engine::InputScript input;
  if (!options.inputScript.empty()) {
    try {
      input = engine::InputScript::Load(options.inputScript);
    } catch (const engine::InputScriptError& error) {
      UsageError(std::string("--input-script: ") + error.what());
    }
  }
  // Both live outside the block below because the output callback refers to them for as long as
  // the run lasts.
  std::unique_ptr<engine::WavFileWriter> audio;
  std::optional<std::string> audioFailure;
  if (!options.audioOut.empty()) {
    try {
      audio = std::make_unique<engine::WavFileWriter>(options.audioOut, engine::AudioMixer::kChannels,
                                                      engine::AudioMixer::kSampleRate);
    } catch (const std::exception& error) {
      return Fail(std::string("--audio-out: ") + error.what());
    }
    engine::AudioMixer::SetOutput([&](std::span<const float> mix) {
      // After the first failed write the rest of the sound is dropped, but the game runs on; the
      // failure is reported at the end.
      if (audioFailure) return;
      try {
        audio->Write(mix);
      } catch (const std::exception& error) {
        audioFailure = error.what();
      }
    });
  }
  int status = RunGame(options, input);
  if (audio) {
    // Detached before the file is closed, so no mix can reach a closed writer.
    engine::AudioMixer::SetOutput(nullptr);
    try {
      audio->Close();
    } catch (const std::exception& error) {
      // The first failure is kept, since an error on closing may only follow from an earlier
      // failed write.
      if (!audioFailure) audioFailure = error.what();
    }
    // A lost sound file makes the exit status 1 even when the game itself ended well.
    if (audioFailure) status = Fail("the sound was not written: " + *audioFailure);
  }
  // Without a frame number the picture shows the screen as the run left it, and it is taken after
  // a failed run too.
  if (!options.screenshot.empty() && options.screenshotFrame < 0) Screenshot(options.screenshot);
  return status;
}

