/*
 * Derives the four script folders from the application's data folders and hands them out by
 * reference. The accessors share one record, filled by the first call that needs it and
 * overwritten as a whole by Reload.
 */
#include "lua/runtime/LuaOptions.h"

#include "engine/runtime/Application.h"

namespace moon::lua {

namespace {

struct Folders {
  std::string script;
  std::string runtimeScript;
  std::string persistentScript;
  std::string debugger;
};

Folders Compute() {
  Folders f;
  const std::string data = engine::Application::dataPath();
  f.script = data + LuaOptions::kScriptFolderSuffix;
  f.runtimeScript = data + LuaOptions::kRuntimeScriptFolderSuffix;
  f.persistentScript = engine::Application::persistentDataPath() + LuaOptions::kScriptFolderSuffix;
  // Needs persistentScript set first: "/p" gives "/p/Lua" and then "/p/Lua/Debugger".
  f.debugger = f.persistentScript + LuaOptions::kDebuggerFolderSuffix;
  return f;
}

Folders& Current() {
  static Folders folders = Compute();
  return folders;
}

}  // namespace

const std::string& LuaOptions::scriptFolder() { return Current().script; }
const std::string& LuaOptions::runtimeScriptFolder() { return Current().runtimeScript; }
const std::string& LuaOptions::persistentScriptFolder() { return Current().persistentScript; }
const std::string& LuaOptions::debuggerFolder() { return Current().debugger; }

// Assigns into the same static record, so references handed out earlier stay valid and read the
// new paths.
void LuaOptions::Reload() { Current() = Compute(); }

}  // namespace moon::lua
