// PlayerPrefs: small typed key/value settings that survive restarts. They
// live in memory and are written by Save (and when the player shuts down) to
// "PlayerPrefs" under the persistent data folder; a write goes to a temporary
// file that is flushed to disk and renamed over the old one, so a crash
// mid-write leaves either the old or the new file, never a torn one.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace moon::engine {

class PlayerPrefs {
 public:
  static constexpr const char* kFileName = "PlayerPrefs";

  // A key holding another type reads as the default.
  static int GetInt(std::string_view key, int defaultValue = 0);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static void SetString(std::string_view key, std::string_view value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the settings when they changed since the last load or save;
  // failure to write is an IoError and keeps them marked as changed.
  static void Save();

 private:
  friend class Player;
  // Forgets the in-memory settings, so the next access reads the file again
  // (from the persistent data folder as it is then).
  static void Unload();
};

}  // namespace moon::engine
