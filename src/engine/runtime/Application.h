// Application: process-wide facts about the running game: its folders, its
// frame-rate target and the quit request. Folders come from the command line
// (--persistent-data-path=, --streaming-assets-path=, --data-path=), else from
// the environment (MOON_PERSISTENT_DATA_PATH, MOON_STREAMING_ASSETS_PATH,
// MOON_DATA_PATH), else from defaults.
#pragma once

#include <string>
#include <vector>

namespace moon::engine {

class Application {
 public:
  // Reads the folders from the arguments and the environment and returns the
  // arguments it did not consume (argv[0] included). A folder option without a
  // value is an argument error.
  static std::vector<std::string> Configure(int argc, const char* const* argv);

  // Writable folder that survives restarts (preferences, downloads).
  static std::string persistentDataPath();
  // Read-only folder of the files shipped with the game.
  static std::string streamingAssetsPath();
  // Folder of the game's data.
  static std::string dataPath();

  // Absolute URL of the page the game runs in; empty outside a web page,
  // which is always the case for this headless engine unless set.
  static std::string absoluteURL();
  static void SetAbsoluteURL(std::string url);

  // True while a player runs frames.
  static bool isPlaying();

  // Frames per second the player aims for; <= 0 runs as fast as it can.
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);

  // Whether the application has the input focus (headless: true until
  // told otherwise). A change is sent to the running world's behaviours.
  static bool isFocused();
  static void SetFocused(bool focused);

  // Asks the player to stop after the current frame.
  static void Quit();
  static bool IsQuitRequested();

 private:
  friend class Player;
  static void SetPlaying(bool playing);
  static void ClearQuitRequest();
};

}  // namespace moon::engine
