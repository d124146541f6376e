/*
 * Checks the include layering of the source tree and the checker itself. The first test reads the
 * real includes under src/ and requires the checker to refuse none of them. The next two feed
 * handwritten includes through the same checker, one list that must be refused entry by entry and
 * one that must pass whole, so no files are needed. The last tests the folder-to-layer lookup on
 * which both rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IncludeLayout.h"

namespace moon::layout {
namespace {

TEST(LayoutTest, EveryIncludeOfSrcPointsDownAndStaysOutOfOtherLayersDetail) {
  const std::vector<Include> includes = ReadIncludes(MOON_SOURCE_DIR "/src");
  // A wrong root would read nothing and pass vacuously.
  ASSERT_GT(includes.size(), 500u);
  std::string report;
  for (const std::string& message : CheckIncludes(includes)) report += message + "\n";
  EXPECT_TRUE(report.empty()) << report;
}

// The two lower-layer detail/ entries from app show that a downward include is still refused when
// it enters another layer's private folder: app has rank 8 and lua/native rank 4.
TEST(LayoutTest, RefusesUpwardAndForeignDetailIncludesNamingFileLineAndInclude) {
  const std::vector<Include> refused{
      {"core/Object.cpp", 3, "engine/EngineObject.h"},
      {"engine/scene/Transform.cpp", 7, "lua/interop/LuaStack.h"},
      {"lua/native/sproto/SprotoCore.cpp", 9, "lua/native/Bridge.h"},
      {"lua/interop/LuaStack.cpp", 12, "lua/runtime/LuaVm.h"},
      {"lua/runtime/LuaVm.cpp", 4, "bindings/Binder.h"},
      {"app/LuaManager.cpp", 5, "samples/Demo.h"},
      {"resources/FileUtility.cpp", 2, "diagnostics/LogFileService.h"},
      {"components/Startup.cpp", 8, "samples/Start.h"},
      {"samples/Demo.cpp", 6, "tools/Pack.h"},
      {"app/AppConfig.cpp", 10, "lua/native/detail/NativeCore.h"},
      {"app/bindings/AppBindings.cpp", 11, "bindings/detail/Fold.h"},
      {"lua/runtime/LuaVm.cpp", 13, "lua/interop/detail/ObjectPool.h"},
      {"engine/web/WWW.cpp", 14, "../core/detail/Secret.h"},
      {"Stray.cpp", 15, "core/Object.h"},
  };
  const std::vector<std::string> messages = CheckIncludes(refused);
  // Messages come in input order, one for each refused include, so equal sizes let index i pair
  // them. This has to be fatal, or the loop could read past the end of messages.
  ASSERT_EQ(messages.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const std::string where = refused[i].file + ":" + std::to_string(refused[i].line) + ":";
    EXPECT_EQ(messages[i].rfind(where, 0), 0u) << messages[i];
    EXPECT_NE(messages[i].find("\"" + refused[i].path + "\""), std::string::npos) << messages[i];
  }
}

TEST(LayoutTest, AcceptsDownwardSameLayerAndOwnPrivateIncludes) {
  const std::vector<Include> accepted{
      {"engine/scene/Transform.cpp", 1, "core/Object.h"},
      {"lua/native/Int64.cpp", 2, "lua/native/sproto/SprotoCore.h"},
      {"lua/runtime/LuaVm.cpp", 3, "lua/interop/LuaContext.h"},
      {"app/bindings/AppBindings.cpp", 4, "bindings/ClassBinder.h"},
      {"diagnostics/LogFileWriter.cpp", 5, "resources/ConvertUtil.h"},
      {"player/Main.cpp", 6, "tools/Pack.h"},
      {"bindings/Binder.cpp", 7, "bindings/detail/Fold.h"},
      {"lua/native/ClassTables.cpp", 8, "NativeCore.h"},
      {"engine/web/WWW.cpp", 9, "detail/WebTransport.h"},
  };
  const std::vector<std::string> messages = CheckIncludes(accepted);
  // The streamed operand is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(LayoutTest, NestedLayerWinsOverItsParentFolder) {
  EXPECT_EQ(LayerOf("lua/native/sproto/SprotoCore.h"), "lua/native/sproto");
  EXPECT_EQ(LayerOf("lua/native/Bridge.h"), "lua/native");
  // After the prefix "lua/native" comes 'i' and not '/', so a longer folder name does not match.
  EXPECT_EQ(LayerOf("lua/nativeish/X.h"), "");
  EXPECT_EQ(LayerOf("engine"), "");
  EXPECT_LT(RankOf("lua/native/sproto"), RankOf("lua/native"));
}

}  // namespace
}  // namespace moon::layout
