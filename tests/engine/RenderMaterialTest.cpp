/*
 * Exercises shaders and materials as a chain: a shader looked up by name supplies defaults and
 * tags, a material stores its own values over them, and a renderer hands out private copies of
 * shared materials. Registered shaders and global keywords live in static state on Shader, so what
 * one test adds is still there for the next one in the process unless it is taken back. Materials
 * hold their own values, which is why the tests change one object and then check that its clone or
 * its source kept the old ones.
 */
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture2D.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

TEST(RenderMaterialTest, ShadersAreFoundByNameAndCarryTheirTags) {
  auto unlit = Shader::Find("Unlit/Texture");
  ASSERT_NE(unlit, nullptr);
  EXPECT_EQ(Shader::Find("Unlit/Texture"), unlit);
  EXPECT_EQ(Shader::Find("No/Such/Shader"), nullptr);
  EXPECT_EQ(Shader::Find("UI/Default")->renderQueue(), render_queue::kTransparent);
  EXPECT_EQ(Shader::PropertyToID("_MainTex"), Shader::PropertyToID("_MainTex"));
  EXPECT_NE(Shader::PropertyToID("_MainTex"), Shader::PropertyToID("_Color"));

  Shader::Desc d;
  d.name = "Game/Atlas";
  // The material created below sets no colour itself, so the default {1, 0, 0, 1} declared here is
  // what GetColor("_Tint") returns, and it equals Color::red().
  d.properties = {{"_Tint", ShaderPropertyType::Color, {1, 0, 0, 1}}};
  d.tags = {{"RenderType", "Atlas"}};
  Shader::Register(std::make_shared<Shader>(d));
  Material m(Shader::Find("Game/Atlas"));
  EXPECT_EQ(m.GetColor("_Tint"), Color::red());
  EXPECT_EQ(m.GetTag("RenderType", false), "Atlas");
  // The override is stored on the material and wins over the shader's own "Atlas" value.
  m.SetOverrideTag("RenderType", "Mine");
  EXPECT_EQ(m.GetTag("RenderType", true), "Mine");
  EXPECT_EQ(m.GetTag("Missing", true, "fallback"), "fallback");
  EXPECT_THROW(Material(nullptr), moon::core::ArgumentError);
}

TEST(RenderMaterialTest, PropertiesByNameAndIdWithShaderDefaults) {
  Material m(Shader::Find("Legacy Shaders/Diffuse"));
  EXPECT_TRUE(m.HasProperty("_Color"));
  EXPECT_FALSE(m.HasProperty("_Glossiness"));
  EXPECT_EQ(m.color(), Color::white());  // the shader's default
  EXPECT_EQ(m.GetFloat("_Unset"), 0.0f);

  // A name and its id address the same value: the colour is written through the id and read back
  // through the name, and _Wave goes the other way round.
  int id = Shader::PropertyToID("_Color");
  m.SetColor(id, Color::red());
  EXPECT_EQ(m.GetColor("_Color"), Color::red());
  m.SetVector("_Wave", Vector4(1, 2, 3, 4));
  EXPECT_EQ(m.GetVector(Shader::PropertyToID("_Wave")), Vector4(1, 2, 3, 4));
  m.SetFloat("_Speed", 2.5f);
  m.SetInt("_Count", 3);
  EXPECT_EQ(m.GetFloat("_Speed"), 2.5f);
  EXPECT_EQ(m.GetInt("_Count"), 3);

  auto tex = std::make_shared<Texture2D>(2, 2);
  m.SetMainTexture(tex);
  m.SetTextureOffset("_MainTex", {0.25f, 0.5f});
  m.SetTextureScale("_MainTex", {2, 3});
  EXPECT_EQ(m.mainTexture(), tex);
  EXPECT_EQ(m.mainTextureOffset(), Vector2(0.25f, 0.5f));
  EXPECT_EQ(m.mainTextureScale(), Vector2(2, 3));
  EXPECT_EQ(m.GetTextureScale("_Other"), Vector2(1, 1));

  // The clone takes over floats, texture and texture scale as they are now, but later writes stay
  // apart: turning the copy blue leaves the source red. The texture itself is shared, not
  // duplicated.
  auto copy = m.Clone("copy");
  copy->SetColor("_Color", Color::blue());
  EXPECT_EQ(m.color(), Color::red());
  EXPECT_EQ(copy->mainTexture(), tex);
  EXPECT_EQ(copy->mainTextureScale(), Vector2(2, 3));
  EXPECT_EQ(copy->GetFloat("_Speed"), 2.5f);
}

TEST(RenderMaterialTest, KeywordsOnMaterialsAndGlobally) {
  Material m(Shader::Find("UI/Default"));
  m.EnableKeyword("FX_ON");
  m.EnableKeyword("FX_ON");
  // Setting the list replaces earlier keywords, so FX_ON is gone. Duplicates and empty strings are
  // dropped while first-seen order is kept: {"A", "B", "A", ""} becomes {"A", "B"}.
  m.SetShaderKeywords({"A", "B", "A", ""});
  EXPECT_EQ(m.shaderKeywords(), (std::vector<std::string>{"A", "B"}));
  m.DisableKeyword("A");
  EXPECT_FALSE(m.IsKeywordEnabled("A"));
  EXPECT_TRUE(m.IsKeywordEnabled("B"));
  auto copy = m.Clone("c");
  EXPECT_TRUE(copy->IsKeywordEnabled("B"));

  Shader::EnableKeyword("LEVEL_HIGH");
  Shader::EnableKeyword("LEVEL_HIGH");
  EXPECT_TRUE(Shader::IsKeywordEnabled("LEVEL_HIGH"));
  // Enabling twice counts once. The exact size also requires that no earlier test in this process
  // left a global keyword on.
  EXPECT_EQ(Shader::globalKeywords().size(), 1u);
  Shader::DisableKeyword("LEVEL_HIGH");
  Shader::DisableKeyword("NEVER_ON");
  EXPECT_FALSE(Shader::IsKeywordEnabled("LEVEL_HIGH"));
  EXPECT_FALSE(m.IsKeywordEnabled("LEVEL_HIGH"));
}

TEST(RenderMaterialTest, RendererMaterialsAreCopiedOncePerSlot) {
  ManualClock clock;
  Player player(clock);
  auto a = std::make_shared<Material>(Shader::Find("Unlit/Color"));
  a->SetName("A");
  auto b = std::make_shared<Material>(Shader::Find("Unlit/Color"));
  b->SetName("B");
  auto r = GameObject::Create("r")->AddComponent<MeshRenderer>();
  auto other = GameObject::Create("o")->AddComponent<MeshRenderer>();
  r->SetSharedMaterials({a, b});
  other->SetSharedMaterial(a);

  // The first call copies the material in slot 0 and puts the copy into the slot. That is why a
  // second call, and even sharedMaterial(), return the same object afterwards.
  auto own = r->material();
  EXPECT_NE(own, a);
  EXPECT_EQ(own->name(), "A (Instance)");
  EXPECT_EQ(r->material(), own);
  EXPECT_EQ(r->sharedMaterial(), own);
  // Slot 0 already holds its copy, so this call has just slot 1 left to copy.
  const auto& all = r->materials();
  EXPECT_EQ(all[0], own);  // not copied again
  EXPECT_EQ(all[1]->name(), "B (Instance)");
  EXPECT_EQ(r->materials()[1], all[1]);
  // The write reaches the renderer's copy alone; the source keeps the shader's white, and the
  // other renderer still points at the source.
  own->SetColor("_Color", Color::green());
  EXPECT_EQ(a->color(), Color::white());
  EXPECT_EQ(other->sharedMaterial(), a);

  // An assigned material is the renderer's own: no copy of it.
  auto c = std::make_shared<Material>(Shader::Find("Unlit/Color"));
  r->SetMaterial(c);
  EXPECT_EQ(r->material(), c);
  // Assigning shared materials starts over.
  r->SetSharedMaterial(a);
  EXPECT_NE(r->material(), a);
}

}  // namespace
