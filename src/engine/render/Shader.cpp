/*
 * Keeps the process-wide table of shaders, the ids of property names and the global keyword and
 * LOD settings. The table fills itself with the built-in shaders on the first Find or Register,
 * and both hold the registry's mutex while they use it. Building a shader turns its property names
 * into ids through PropertyToID, and FindProperty later matches on those ids.
 */
#include "engine/render/Shader.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace moon::engine {

MOON_DEFINE_TYPE(Shader, "UnityEngine", EngineObject, Sealed)

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, int> ids;
  std::vector<std::shared_ptr<Shader>> shaders;
  std::vector<std::string> globalKeywords;
  int globalMaximumLOD = -1;
};

// A function-local static is built on the first call, so the registry is ready even when another
// file's static initialiser asks for it.
Registry& registry() {
  static Registry r;
  return r;
}

ShaderProperty Color(std::string name, Vector4 value = {1, 1, 1, 1}) {
  return {std::move(name), ShaderPropertyType::Color, value};
}
ShaderProperty Tex(std::string name) { return {std::move(name), ShaderPropertyType::Texture, {1, 1, 1, 1}}; }

// Derives the queue and tags from the blend mode. Opaque gives queue 2000 with the tags "Opaque"
// and "Geometry"; Alpha and Additive give queue 3000, "Transparent" for both tags and an extra
// IgnoreProjector tag.
Shader::Desc Builtin(std::string name, ShaderProgram program, BlendMode blend, std::vector<ShaderProperty> props,
                     std::vector<std::string> keywords = {}) {
  Shader::Desc d;
  d.name = std::move(name);
  d.program = program;
  d.blend = blend;
  d.renderQueue = blend == BlendMode::Opaque ? render_queue::kGeometry : render_queue::kTransparent;
  d.properties = std::move(props);
  d.keywords = std::move(keywords);
  d.tags = {{"RenderType", blend == BlendMode::Opaque ? "Opaque" : "Transparent"},
            {"Queue", blend == BlendMode::Opaque ? "Geometry" : "Transparent"}};
  if (blend != BlendMode::Opaque) d.tags.emplace_back("IgnoreProjector", "True");
  return d;
}

// The shader names games use for these programs.
void AddBuiltins(std::vector<std::shared_ptr<Shader>>& out) {
  using enum ShaderProgram;
  using enum BlendMode;
  auto add = [&out](Shader::Desc d) { out.push_back(std::make_shared<Shader>(std::move(d))); };
  add(Builtin("Unlit/Color", UnlitColor, Opaque, {Color("_Color")}));
  add(Builtin("Unlit/Texture", UnlitTexture, Opaque, {Tex("_MainTex")}));
  add(Builtin("Unlit/Transparent", UnlitTexture, Alpha, {Tex("_MainTex")}));
  add(Builtin("Unlit/Transparent Cutout", UnlitTexture, Opaque, {Tex("_MainTex"), {"_Cutoff", ShaderPropertyType::Float, {0.5f, 0, 0, 0}}}));
  for (const char* n : {"Legacy Shaders/VertexLit", "Legacy Shaders/Diffuse", "Mobile/Diffuse", "Standard"})
    add(Builtin(n, VertexLit, Opaque, {Color("_Color"), Tex("_MainTex")}));
  add(Builtin("Legacy Shaders/Transparent/Diffuse", VertexLit, Alpha, {Color("_Color"), Tex("_MainTex")}));
  // Each alias becomes a Shader object of its own with the same program and properties, so
  // replacing one name through Register leaves the others alone.
  for (const char* n : {"Particles/Additive", "Legacy Shaders/Particles/Additive", "Mobile/Particles/Additive"})
    add(Builtin(n, UIDefault, Additive, {Color("_TintColor", {0.5f, 0.5f, 0.5f, 0.5f}), Tex("_MainTex")}));
  for (const char* n : {"Particles/Alpha Blended", "Legacy Shaders/Particles/Alpha Blended", "Mobile/Particles/Alpha Blended"})
    add(Builtin(n, UIDefault, Alpha, {Color("_TintColor", {0.5f, 0.5f, 0.5f, 0.5f}), Tex("_MainTex")}));
  for (const char* n : {"UI/Default", "Sprites/Default"})
    add(Builtin(n, UIDefault, Alpha, {Tex("_MainTex"), Color("_Color")}, {"UNITY_UI_ALPHACLIP"}));
}

// The caller must hold r.mutex. An empty list means the built-ins are still to be added; entries
// are replaced or appended but not removed, so this happens once. Register comes through here too,
// so a game shader with a built-in name replaces that built-in.
std::vector<std::shared_ptr<Shader>>& shaders(Registry& r) {
  if (r.shaders.empty()) AddBuiltins(r.shaders);
  return r.shaders;
}

}  // namespace

// The base is initialised before desc_, so desc.name is read before desc is moved from. The loop
// keeps propertyIds_ parallel to desc_.properties, which FindProperty relies on.
Shader::Shader(Desc desc) : EngineObject(desc.name), desc_(std::move(desc)) {
  for (const ShaderProperty& p : desc_.properties) propertyIds_.push_back(PropertyToID(p.name));
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& s : shaders(r))
    if (s->name() == name) return s;
  return nullptr;
}

void Shader::Register(std::shared_ptr<Shader> shader) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto& list = shaders(r);
  for (auto& s : list)
    if (s->name() == shader->name()) {
      // Swapping in place keeps one entry per registered name. Whoever still holds the old shader
      // keeps it alive and goes on using it.
      s = std::move(shader);
      return;
    }
  list.push_back(std::move(shader));
}

int Shader::PropertyToID(std::string_view name) {
  // Its own lock: shaders being built call this while Find holds the other.
  static std::mutex mutex;
  static std::unordered_map<std::string, int> ids;
  std::lock_guard lock(mutex);
  // The new id is computed before the insertion, so the first name gets 1 and the second 2. For a
  // known name try_emplace changes nothing and the stored id is returned.
  auto [it, added] = ids.try_emplace(std::string(name), static_cast<int>(ids.size()) + 1);
  return it->second;
}

void Shader::EnableKeyword(std::string_view keyword) {
  auto& k = registry().globalKeywords;
  // The list holds no duplicates, so a single DisableKeyword undoes repeated enabling.
  if (std::find(k.begin(), k.end(), keyword) == k.end()) k.emplace_back(keyword);
}

void Shader::DisableKeyword(std::string_view keyword) {
  auto& k = registry().globalKeywords;
  auto it = std::find(k.begin(), k.end(), keyword);
  if (it != k.end()) k.erase(it);
}

bool Shader::IsKeywordEnabled(std::string_view keyword) {
  const auto& k = registry().globalKeywords;
  return std::find(k.begin(), k.end(), keyword) != k.end();
}

const std::vector<std::string>& Shader::globalKeywords() { return registry().globalKeywords; }
void Shader::ClearGlobalKeywords() { registry().globalKeywords.clear(); }
int Shader::globalMaximumLOD() { return registry().globalMaximumLOD; }
void Shader::SetGlobalMaximumLOD(int lod) { registry().globalMaximumLOD = lod; }

// The returned pointer leads into this shader's own description, so it must not outlive the
// shader.
const ShaderProperty* Shader::FindProperty(int id) const {
  for (size_t i = 0; i < propertyIds_.size(); ++i)
    if (propertyIds_[i] == id) return &desc_.properties[i];
  return nullptr;
}

std::string_view Shader::GetTag(std::string_view tag) const {
  // With repeated tags the first one wins. The returned view points at the stored string and lasts
  // no longer than it.
  for (const auto& [k, v] : desc_.tags)
    if (k == tag) return v;
  return {};
}

}  // namespace moon::engine
