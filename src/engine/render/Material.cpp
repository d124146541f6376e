/*
 * Stores a material's own values in small lists keyed by property id and searched linearly, each
 * id appearing once. Vector and float reads try the material's list first, then the shader's
 * declared default, then zero; a texture never set reads as null. String names go through
 * Shader::PropertyToID, so both forms reach the same entry. The shader is never null, which lets
 * the getters use it unchecked.
 */
#include "engine/render/Material.h"

#include <algorithm>

#include "core/Exception.h"
#include "engine/render/Texture.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Material, "UnityEngine", EngineObject, Sealed)

namespace {

// The pointer aims into `list`, so it is good only until the list next changes.
template <typename V>
const V* FindValue(const std::vector<std::pair<int, V>>& list, int id) {
  for (const auto& [k, v] : list)
    if (k == id) return &v;
  return nullptr;
}

template <typename V>
void SetValue(std::vector<std::pair<int, V>>& list, int id, const V& value) {
  for (auto& [k, v] : list)
    if (k == id) {
      v = value;
      return;
    }
  list.emplace_back(id, value);
}

}  // namespace

Material::Material(std::shared_ptr<Shader> shader) : shader_(std::move(shader)) {
  if (!shader_) throw core::ArgumentError("A material needs a shader");
  SetName(shader_->name());
}

// The constructor names the copy after its shader, so SetName must follow. Keywords, tags and
// queue are copied here because CopyPropertiesFromMaterial leaves them out. Textures are shared
// with the source, not duplicated.
std::shared_ptr<Material> Material::Clone(std::string name) const {
  auto copy = std::make_shared<Material>(shader_);
  copy->SetName(std::move(name));
  copy->CopyPropertiesFromMaterial(*this);
  copy->keywords_ = keywords_;
  copy->tags_ = tags_;
  copy->renderQueue_ = renderQueue_;
  return copy;
}

// Replaces the lists whole: a value set here but not in `other` is lost and reads as the default
// again.
void Material::CopyPropertiesFromMaterial(const Material& other) {
  vectors_ = other.vectors_;
  floats_ = other.floats_;
  textures_ = other.textures_;
}

// Stored values stay, including those the new shader does not declare; the material's name stays
// too.
void Material::SetShader(std::shared_ptr<Shader> shader) {
  if (!shader) throw core::ArgumentError("A material needs a shader");
  shader_ = std::move(shader);
}

Vector4 Material::GetVector(int id) const {
  if (const Vector4* v = FindValue(vectors_, id)) return *v;
  const ShaderProperty* p = shader_->FindProperty(id);
  // The default counts only if the declared type fits: a Float property never set reads here as a
  // zero vector, even with a default of 0.5.
  return p && (p->type == ShaderPropertyType::Color || p->type == ShaderPropertyType::Vector) ? p->defaultValue
                                                                                                : Vector4();
}

void Material::SetVector(int id, const Vector4& v) { SetValue(vectors_, id, v); }

float Material::GetFloat(int id) const {
  if (const float* v = FindValue(floats_, id)) return *v;
  const ShaderProperty* p = shader_->FindProperty(id);
  return p && p->type == ShaderPropertyType::Float ? p->defaultValue.x : 0.0f;
}

void Material::SetFloat(int id, float v) { SetValue(floats_, id, v); }

const Material::TextureSlot* Material::FindTextureSlot(int id) const {
  for (const TextureSlot& s : textures_)
    if (s.id == id) return &s;
  return nullptr;
}

// Finds or adds the slot. The reference is invalidated when another slot is added, so use it at
// once.
Material::TextureSlot& Material::Slot(int id) {
  for (TextureSlot& s : textures_)
    if (s.id == id) return s;
  return textures_.emplace_back(TextureSlot{id, nullptr});
}

std::shared_ptr<Texture> Material::GetTexture(int id) const {
  const TextureSlot* s = FindTextureSlot(id);
  return s ? s->texture : nullptr;
}

void Material::SetTexture(int id, std::shared_ptr<Texture> texture) { Slot(id).texture = std::move(texture); }

Vector4 Material::ScaleOffset(std::string_view name) const {
  const TextureSlot* s = FindTextureSlot(Shader::PropertyToID(name));
  return s ? s->scaleOffset : Vector4(1, 1, 0, 0);
}

Vector2 Material::GetTextureOffset(std::string_view name) const {
  Vector4 so = ScaleOffset(name);
  return {so.z, so.w};
}

Vector2 Material::GetTextureScale(std::string_view name) const {
  Vector4 so = ScaleOffset(name);
  return {so.x, so.y};
}

// Works before any texture is set: an offset of (0.5, 0.25) on a new slot gives (1, 1, 0.5, 0.25)
// with a null texture.
void Material::SetTextureOffset(std::string_view name, const Vector2& offset) {
  Vector4& so = Slot(Shader::PropertyToID(name)).scaleOffset;
  so.z = offset.x;
  so.w = offset.y;
}

void Material::SetTextureScale(std::string_view name, const Vector2& scale) {
  Vector4& so = Slot(Shader::PropertyToID(name)).scaleOffset;
  so.x = scale.x;
  so.y = scale.y;
}

void Material::SetShaderKeywords(std::vector<std::string> keywords) {
  keywords_.clear();
  // Checks against the list being built, so {"A", "", "B", "A"} becomes {"A", "B"}.
  for (auto& k : keywords)
    if (!k.empty() && !IsKeywordEnabled(k)) keywords_.push_back(std::move(k));
}

void Material::EnableKeyword(std::string_view keyword) {
  if (!keyword.empty() && !IsKeywordEnabled(keyword)) keywords_.emplace_back(keyword);
}

void Material::DisableKeyword(std::string_view keyword) {
  auto it = std::find(keywords_.begin(), keywords_.end(), keyword);
  // Erasing one match is enough, since no keyword is stored twice.
  if (it != keywords_.end()) keywords_.erase(it);
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
  return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

std::string Material::GetTag(std::string_view tag, bool searchFallbacks, std::string_view defaultValue) const {
  for (const auto& [k, v] : tags_)
    if (k == tag) return v;
  std::string_view fromShader = shader_->GetTag(tag);
  // An empty shader tag counts as missing and gives `defaultValue`, whereas an override set to an
  // empty string is returned as it is.
  if (!fromShader.empty()) return std::string(fromShader);
  (void)searchFallbacks;  // built-in shaders have no fallbacks of their own
  return std::string(defaultValue);
}

void Material::SetOverrideTag(std::string_view tag, std::string_view value) {
  for (auto& [k, v] : tags_)
    if (k == tag) {
      v = value;
      return;
    }
  tags_.emplace_back(tag, value);
}

}  // namespace moon::engine
