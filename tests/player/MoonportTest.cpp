// The `moonport` command as a user runs it: the demo game packed and served
// by the development server, started twice; and the ways it refuses to go on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/AudioCodec.h"
#include "engine/render/Texture2D.h"

#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/DevServerProcess.h"

namespace {

namespace fs = std::filesystem;
using moon::lua::test::TempFolder;

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

Outcome Moonport(const std::string& arguments, const std::string& environment = "") {
  Outcome outcome;
  const std::string command = environment + " " + MOON_PLAYER + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class MoonportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game as scripts/demo ships it: the demo's files and the runtime's scripts.
    const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(fs::path(MOON_SOURCE_DIR) / "demo/Lua", source_.root() / "Lua", copy);
    fs::copy(fs::path(MOON_SOURCE_DIR) / "demo/data", source_.root() / "data", copy);
    for (const auto& entry : fs::directory_iterator(MOON_LUALIB_DIR))
      fs::copy(entry.path(), source_.root() / "Lua" / entry.path().filename(), copy);
    const std::string pack = std::string(MOON_PACK_TOOL) + " '" + source_.Path() + "' '" + tree_.Path() + "' >/dev/null";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const std::string bundles = std::string(MOON_PACK_TOOL) + " --bundles '" + MOON_SOURCE_DIR + "/demo/bundles' '" +
                                tree_.Path() + "' >/dev/null";
    ASSERT_EQ(std::system(bundles.c_str()), 0);
  }

  std::string Folders() const {
    return "--persistent-data-path='" + data_.Path() + "' --streaming-assets-path='" + MOON_SOURCE_DIR +
           "/demo/streaming'";
  }
  int Downloads() const {
    return server_->CountRequests("/1.0/files/") - server_->CountRequests("/1.0/files/files.txt");
  }

  TempFolder source_, tree_, data_;
  std::optional<moon::test::DevServerProcess> server_;
};

TEST_F(MoonportTest, TheDemoRunsAndASecondStartDownloadsNothing) {
  server_.emplace(MOON_DEVSERVER_TOOL, tree_.Path(), true);
  ASSERT_GT(server_->port(), 0);
  ASSERT_GT(server_->gamePort(), 0);
  const int files = static_cast<int>(std::distance(fs::recursive_directory_iterator(source_.root()),
                                                   fs::recursive_directory_iterator())) -
                    3;  // Lua, Lua/demo and data are folders
  // The demo also logs in to the game server and hears its echo.
  const Outcome first =
      Moonport("--server " + server_->Url() + " " + Folders() + " --run-frames 90",
               "MOON_DEMO_GAME_SERVER=127.0.0.1:" + std::to_string(server_->gamePort()));
  EXPECT_EQ(first.status, 0) << first.output;
  for (const char* line : {"demo: main module running", "demo: frame 30", "demo: login reply 0: welcome, demo player",
                           "demo: echo 7: ping", "demo: instantiated prefab Beacon(Clone) from its bundle"})
    EXPECT_NE(first.output.find(line), std::string::npos) << line << " in\n" << first.output;
  EXPECT_EQ(Downloads(), files);

  const Outcome second = Moonport("--server " + server_->Url() + " " + Folders() + " --run-frames 0");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("demo: main module running"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("demo: no game server given, playing offline"), std::string::npos) << second.output;
  EXPECT_EQ(Downloads(), files) << "the second start downloaded again";
}

// Where the pixels of one colour lie on the screen.
struct Patch {
  int count = 0;
  double x = 0, y = 0;  // centroid, from the bottom left
};

bool Near(const moon::engine::Color& a, const moon::engine::Color& b) {
  return std::abs(a.r - b.r) < 0.04f && std::abs(a.g - b.g) < 0.04f && std::abs(a.b - b.b) < 0.04f;
}

Patch Find(const moon::engine::Texture2D& image, const moon::engine::Color& colour) {
  Patch patch;
  const std::vector<moon::engine::Color> pixels = image.GetPixels();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!Near(pixels[static_cast<size_t>(y * image.width() + x)], colour)) continue;
      ++patch.count;
      patch.x += x;
      patch.y += y;
    }
  }
  if (patch.count > 0) {
    patch.x /= patch.count;
    patch.y /= patch.count;
  }
  return patch;
}

// The demo's scene from its camera: the sun at the centre of the screen and
// the planet on its orbit, a circle of radius 3 tilted by 23.5 degrees about
// the sun's z axis, seen from above (screen right +x, up +z) by an
// orthographic camera 4.5 units high each way.
void ExpectTheDemoScene(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  moon::engine::Texture2D image(2, 2);
  ASSERT_TRUE(image.LoadImage(png));
  ASSERT_EQ(image.width(), 1280);
  ASSERT_EQ(image.height(), 720);
  const moon::engine::Color sun(1.0f, 0.4608f, 0.0078f, 1.0f), planet(0.2f, 0.45f, 1.0f, 1.0f),
      background(0.02f, 0.02f, 0.08f, 1.0f);
  EXPECT_TRUE(Near(image.GetPixel(640, 360), sun));
  for (const auto& [x, y] : {std::pair{4, 4}, std::pair{1275, 715}, std::pair{640, 700}})
    EXPECT_TRUE(Near(image.GetPixel(x, y), background)) << x << ", " << y;

  const double perUnit = 360.0 / 4.5;
  const Patch s = Find(image, sun);
  // The top of a tilted cube of half-size 1: about 2 x 2.6 units.
  EXPECT_GT(s.count, static_cast<int>(0.8 * 2 * 2.6 * perUnit * perUnit));
  EXPECT_NEAR(s.x, 639.5, 2.0);
  EXPECT_NEAR(s.y, 359.5, 2.0);

  // The panel's window in the top-left corner (GUI points from the top):
  // its fill beside the content, and the bright glyphs of its title and first line.
  const moon::engine::Color fill(0.12f * 0.86f + 0.02f * 0.14f, 0.12f * 0.86f + 0.02f * 0.14f,
                                 0.12f * 0.86f + 0.08f * 0.14f, 1.0f);
  EXPECT_TRUE(Near(image.GetPixel(10, 720 - 100), fill));
  int glyphs = 0;
  for (int y = 8; y < 60; ++y)
    for (int x = 16; x < 300; ++x) {
      moon::engine::Color c = image.GetPixel(x, 719 - y);
      glyphs += c.r > 0.8f && c.g > 0.8f && c.b > 0.8f ? 1 : 0;
    }
  EXPECT_GT(glyphs, 100);

  const Patch p = Find(image, planet);
  ASSERT_GT(p.count, static_cast<int>(0.8 * 0.8 * 0.8 * perUnit * perUnit));
  const double x = (p.x - 639.5) / perUnit / std::cos(23.5 * std::numbers::pi / 180.0);
  const double z = (p.y - 359.5) / perUnit;
  EXPECT_NEAR(std::hypot(x, z), 3.0, 0.15) << "planet at " << p.x << ", " << p.y;

  // The UI panel over the scene, 16 pixels in from the top right: its
  // green bar, 200 x 12, below the title.
  const Patch bar = Find(image, moon::engine::Color(0.3f, 0.8f, 0.4f, 1.0f));
  EXPECT_NEAR(bar.count, 200 * 12, 200);
  EXPECT_NEAR(bar.x, 1280 - 16 - 100.5, 1.0);
  EXPECT_GT(bar.y, 720 - 16 - 70);
}

TEST_F(MoonportTest, ScreenshotsOfAHeadlessRunArePngFilesOfTheScreen) {
  server_.emplace(MOON_DEVSERVER_TOOL, tree_.Path());
  const TempFolder shots;
  const std::string last = shots.Path() + "/last.png";
  const Outcome run = Moonport("--server " + server_->Url() + " " + Folders() + " --run-frames 4 --screenshot '" +
                               last + "' --screenshot-every 2 '" + shots.Path() + "/every'");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::string& file : {last, shots.Path() + "/every/frame-000002.png"}) {
    SCOPED_TRACE(file);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good());
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 1, 3), "PNG");
    // The IHDR size: the screen's 1280 x 720.
    EXPECT_EQ((header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19]), 1280);
    EXPECT_EQ((header[20] << 24 | header[21] << 16 | header[22] << 8 | header[23]), 720);
  }
  ExpectTheDemoScene(last);

  const Outcome off = Moonport("--server " + server_->Url() + " " + Folders() + " --run-frames 1 --no-render --log info");
  EXPECT_EQ(off.status, 0) << off.output;
  const std::string line = "Rendering: drawing is off (--no-render)";
  const auto at = off.output.find(line);
  EXPECT_NE(at, std::string::npos) << off.output;
  EXPECT_EQ(off.output.find(line, at + 1), std::string::npos) << "said more than once";
}

TEST_F(MoonportTest, AStartThatCannotReachTheMainModuleFailsWithOneLine) {
  struct Case {
    const char* name;
    const char* removed;  // from the served tree
    const char* line;
  };
  for (const Case& c : {Case{"no version map", "versions.json", "moonport: the start-up stopped at the server check"},
                        Case{"no file list", "1.0/files/files.txt", "moonport: the start-up stopped at the server check"},
                        Case{"no main module", "1.0/files/Lua/main.lua", "moonport: the main module failed"}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_.root());
    fs::create_directories(data_.root());
    if (c.removed == std::string("1.0/files/Lua/main.lua")) {
      // Unlisted as well, so the check passes and the start finds no module.
      const fs::path list = tree_.root() / "1.0/files/files.txt";
      std::string kept, line;
      std::ifstream in(list);
      while (std::getline(in, line))
        if (!line.starts_with("Lua/main.lua|")) kept += line + "\n";
      in.close();
      std::ofstream(list, std::ios::trunc) << kept;
    }
    fs::remove(tree_.root() / c.removed);
    server_.emplace(MOON_DEVSERVER_TOOL, tree_.Path());
    const Outcome outcome = Moonport("--server " + server_->Url() + " " + Folders() + " --log error");
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(c.line), std::string::npos) << outcome.output;
    server_.reset();
    SetUp();  // the whole tree again for the next case
  }
}

// A main module that plays a looping tone and reports the keys it sees.
constexpr const char* kKeysMain = R"(
main = {}
local Input = UnityEngine.Input
function main.Start()
  UnityEngine.Application.targetFrameRate = 100
  print('keys: started at frame ' .. UnityEngine.Time.frameCount .. ', shift ' .. tostring(Input.GetKey(304)))
  local source = UnityEngine.GameObject.New('speaker'):AddComponent('AudioSource')
  local clip = UnityEngine.AudioClip.Create('tone', 4410, 1, 44100, false)
  local data = {}
  for i = 1, 4410 do data[i] = 0.5 * math.sin(2 * math.pi * (i - 1) / 100) end
  clip:SetData(data, 0)
  source.clip = clip
  source.loop = true
  source:Play()
end
function main.Update()
  local frame = UnityEngine.Time.frameCount
  if Input.GetKeyDown(32) then print('keys: space down at ' .. frame) end
  if Input.GetKey(32) then print('keys: space held at ' .. frame) end
  if Input.GetKeyUp(32) then print('keys: space up at ' .. frame) end
end
)";

TEST_F(MoonportTest, AnInputScriptDrivesTheKeysScriptsSeeAndTheSoundIsWritten) {
  std::ofstream(source_.root() / "Lua/main.lua", std::ios::trunc) << kKeysMain;
  fs::remove_all(tree_.root());
  fs::create_directories(tree_.root());
  const std::string pack = std::string(MOON_PACK_TOOL) + " '" + source_.Path() + "' '" + tree_.Path() + "' >/dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  server_.emplace(MOON_DEVSERVER_TOOL, tree_.Path());
  const TempFolder out;
  const std::string script = out.Path() + "/input.txt", wav = out.Path() + "/run.wav";
  // The start-up takes some 60 frames; the space bar comes well after it.
  std::ofstream(script) << "# shift from the start, space for two frames\n1 key down LeftShift\n"
                           "300 key down Space\n302 key up Space\n";
  const Outcome run = Moonport("--server " + server_->Url() + " " + Folders() + " --no-render --run-frames 300 "
                               "--input-script '" + script + "' --audio-out '" + wav + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto started = run.output.find("keys: started at frame ");
  ASSERT_NE(started, std::string::npos) << run.output;
  EXPECT_LT(std::stoi(run.output.substr(started + 23)), 300) << run.output;
  EXPECT_NE(run.output.find("shift true"), std::string::npos) << run.output;
  // Each printed line carries the log's time prefix: only what follows "keys: space" counts.
  std::vector<std::string> space;
  for (size_t at = run.output.find("keys: space "); at != std::string::npos;
       at = run.output.find("keys: space ", at + 1))
    space.push_back(run.output.substr(at + 12, run.output.find('\n', at) - at - 12));
  EXPECT_EQ(space, (std::vector<std::string>{"down at 300", "held at 300", "held at 301", "up at 302"}))
      << run.output;

  // The mix: stereo float, the tone on both channels after the start.
  std::ifstream in(wav, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const moon::engine::DecodedAudio mix = moon::engine::AudioCodec::DecodeWav(bytes);
  EXPECT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.frequency, 44100);
  // 300 frames at 100 a second after the start: three seconds at least.
  ASSERT_GT(mix.interleaved.size(), 2u * 3u * 44100u);
  float peak = 0;
  size_t unequal = 0;
  for (size_t i = 0; i + 1 < mix.interleaved.size(); i += 2) {
    unequal += mix.interleaved[i] != mix.interleaved[i + 1];
    peak = std::max(peak, std::abs(mix.interleaved[i]));
  }
  EXPECT_EQ(unequal, 0u);
  EXPECT_NEAR(peak, 0.5f, 1e-3f);

  const std::string bad = out.Path() + "/bad.txt";
  std::ofstream(bad) << "1 key down Space\n2 key hold Space\n";
  const Outcome refused = Moonport("--server " + server_->Url() + " --input-script '" + bad + "'");
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("moonport: --input-script: " + bad + " line 2: key takes down or up, not 'hold'"),
            std::string::npos)
      << refused.output;
}

TEST(MoonportUsageTest, HelpAndBadArguments) {
  const Outcome help = Moonport("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: moonport --server URL"), std::string::npos);
  for (const char* arguments : {"", "--server ftp://127.0.0.1/", "--server http://127.0.0.1/ --frames -3",
                                "--server http://127.0.0.1/ --log loud", "--server http://127.0.0.1/ --bogus",
                                "--server http://127.0.0.1/ --screenshot-every 0 shots",
                                "--server http://127.0.0.1/ --screenshot-frame 3",
                                "--server http://127.0.0.1/ --no-render --screenshot a.png"}) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = Moonport(arguments);
    EXPECT_EQ(outcome.status, 2) << outcome.output;
    EXPECT_EQ(outcome.output.rfind("moonport: ", 0), 0u) << outcome.output;
  }  // A sound file that cannot be made stops the client before it starts.
  const Outcome noWav = Moonport("--server http://127.0.0.1:9/ --audio-out /nonexistent-folder/run.wav");
  EXPECT_EQ(noWav.status, 1) << noWav.output;
  EXPECT_NE(noWav.output.find("moonport: --audio-out: /nonexistent-folder/run.wav: cannot be written"),
            std::string::npos)
      << noWav.output;
}

}  // namespace
