/*
 * Checks the static settings holders for quality, scene rendering, lightmaps, device abilities and
 * the screen. Each test writes values, reads them back and tries out-of-range input, which must
 * throw and leave the previous value in place. The state is shared by the whole process, so the
 * tests call the reset functions where they depend on defaults or have changed device values.
 */
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "engine/render/LightmapSettings.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/SystemInfo.h"
#include "engine/runtime/Screen.h"

using namespace moon::engine;

namespace {

TEST(RenderSettingsTest, QualityValuesBelongToTheirLevel) {
  // The default distances and the count of six levels checked below hold only from a fresh state.
  QualitySettings::Reset();
  ASSERT_EQ(QualitySettings::names().size(), 6u);
  QualitySettings::SetQualityLevel(0);
  EXPECT_EQ(QualitySettings::shadowDistance(), 15.0f);
  // The change is stored with level 0. Level 3 still reports its own 40, and returning to level 0
  // brings back 33, not the initial 15.
  QualitySettings::SetShadowDistance(33);
  // A negative count is not an error: it is clamped to 0.
  QualitySettings::SetPixelLightCount(-2);
  EXPECT_EQ(QualitySettings::pixelLightCount(), 0);
  QualitySettings::SetQualityLevel(3);
  EXPECT_EQ(QualitySettings::shadowDistance(), 40.0f);
  QualitySettings::SetQualityLevel(0);
  EXPECT_EQ(QualitySettings::shadowDistance(), 33.0f);
  // With six levels the valid indices are 0 to 5, so 6 is the first one refused, and the current
  // level stays 0.
  EXPECT_THROW(QualitySettings::SetQualityLevel(6), moon::core::ArgumentOutOfRangeError);
  EXPECT_THROW(QualitySettings::SetAntiAliasing(3), moon::core::ArgumentError);
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
}

TEST(RenderSettingsTest, SceneAndDeviceValuesAreSettable) {
  RenderSettings::SetFog(true);
  RenderSettings::SetFogColor(Color::red());
  EXPECT_TRUE(RenderSettings::fog());
  RenderSettings::Reset();
  EXPECT_FALSE(RenderSettings::fog());
  EXPECT_EQ(RenderSettings::skybox(), nullptr);

  auto map = std::make_shared<Texture2D>(4, 4);
  LightmapSettings::SetLightmaps({{map, nullptr, nullptr}});
  ASSERT_EQ(LightmapSettings::lightmaps().size(), 1u);
  EXPECT_EQ(LightmapSettings::lightmaps()[0].lightmapColor, map);

  EXPECT_GE(SystemInfo::processorCount(), 1);
  EXPECT_TRUE(SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat::RGB565));
  SystemInfo::SetRenderTextureFormatSupported(RenderTextureFormat::RGB565, false);
  EXPECT_FALSE(SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat::RGB565));
  EXPECT_TRUE(SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat::ARGB32));
  // This switch overrules the per-format answers: ARGB32 was supported a moment ago and no longer
  // is.
  SystemInfo::mutableValues().supportsRenderTextures = false;
  EXPECT_FALSE(SystemInfo::SupportsRenderTextureFormat(RenderTextureFormat::ARGB32));
  SystemInfo::mutableValues().deviceModel = "phone";
  EXPECT_EQ(SystemInfo::deviceModel(), "phone");
  SystemInfo::Reset();
  EXPECT_TRUE(SystemInfo::supportsRenderTextures());

  Screen::SetResolution(800, 600, false);
  EXPECT_EQ(Screen::width(), 800);
  EXPECT_EQ(Screen::height(), 600);
  EXPECT_FALSE(Screen::fullScreen());
  // A zero width is refused before anything is stored, so the width is still 800.
  EXPECT_THROW(Screen::SetResolution(0, 600, true), moon::core::ArgumentError);
  EXPECT_EQ(Screen::width(), 800);
  Screen::SetDpi(326);
  EXPECT_EQ(Screen::dpi(), 326.0f);
  EXPECT_EQ(Screen::sleepTimeout(), Screen::kSystemSetting);
}

}  // namespace
