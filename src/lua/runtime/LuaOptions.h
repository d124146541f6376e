// LuaOptions: process-wide options of the Lua runtime: the script folders,
// the platform folder name, the remote debugger's folder and two switches.
// The folders derive from the application's data folders, which are known
// only once the command line has been read, so they are computed on first
// use (through functions) and stay fixed afterwards. Main thread only.
#pragma once

#include <string>

namespace moon::lua {

class LuaOptions {
 public:
  // Appended to the data folder (scripts) and to the persistent data folder
  // (downloaded scripts).
  static constexpr const char* kScriptFolderSuffix = "/Lua";
  // Appended to the data folder: the runtime's own scripts.
  static constexpr const char* kRuntimeScriptFolderSuffix = "/LuaRuntime";
  // Appended to the persistent script folder.
  static constexpr const char* kDebuggerFolderSuffix = "/Debugger";

  static const std::string& scriptFolder();
  static const std::string& runtimeScriptFolder();
  static const std::string& persistentScriptFolder();
  static const std::string& debuggerFolder();

  // The platform's folder name inside script and asset folders.
  static inline std::string platformFolder = "iOS";
  // Set when the host registers the socket library's preloads.
  static inline bool openSocketLibrary = true;
  // Chunks are named by their full path while the debugger is enabled.
  static inline bool enableDebugger = false;

  // Computes the folders again from the current application folders (for
  // hosts and tests that change them after first use).
  static void Reload();
};

}  // namespace moon::lua
