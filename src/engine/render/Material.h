// Material: a shader with values for its properties (colours, vectors,
// floats, textures with offset and scale), keywords and tags. A property
// never set reads as the shader's default, or zero/none if the shader does
// not declare it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector4.h"
#include "engine/render/Shader.h"

namespace moon::engine {

class Texture;

class Material final : public EngineObject {
  MOON_OBJECT(Material)

 public:
  // A material needs a shader (ArgumentError for none).
  explicit Material(std::shared_ptr<Shader> shader);
  // A copy of every value, keyword and tag, named `name`.
  std::shared_ptr<Material> Clone(std::string name) const;
  void CopyPropertiesFromMaterial(const Material& other);

  const std::shared_ptr<Shader>& shader() const { return shader_; }
  void SetShader(std::shared_ptr<Shader> shader);

  // The shader's property, by name or id.
  bool HasProperty(std::string_view name) const { return HasProperty(Shader::PropertyToID(name)); }
  bool HasProperty(int id) const { return shader_->FindProperty(id) != nullptr; }

  Color GetColor(int id) const { return Color(GetVector(id)); }
  Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
  void SetColor(int id, const Color& c) { SetVector(id, Vector4(c)); }
  void SetColor(std::string_view name, const Color& c) { SetColor(Shader::PropertyToID(name), c); }
  Vector4 GetVector(int id) const;
  Vector4 GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
  void SetVector(int id, const Vector4& v);
  void SetVector(std::string_view name, const Vector4& v) { SetVector(Shader::PropertyToID(name), v); }
  float GetFloat(int id) const;
  float GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
  void SetFloat(int id, float v);
  void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
  int GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }
  void SetInt(std::string_view name, int v) { SetFloat(name, static_cast<float>(v)); }

  std::shared_ptr<Texture> GetTexture(int id) const;
  std::shared_ptr<Texture> GetTexture(std::string_view name) const { return GetTexture(Shader::PropertyToID(name)); }
  void SetTexture(int id, std::shared_ptr<Texture> texture);
  void SetTexture(std::string_view name, std::shared_ptr<Texture> texture) {
    SetTexture(Shader::PropertyToID(name), std::move(texture));
  }
  Vector2 GetTextureOffset(std::string_view name) const;
  void SetTextureOffset(std::string_view name, const Vector2& offset);
  Vector2 GetTextureScale(std::string_view name) const;
  void SetTextureScale(std::string_view name, const Vector2& scale);

  // _Color and _MainTex.
  Color color() const { return GetColor("_Color"); }
  void SetColorValue(const Color& c) { SetColor("_Color", c); }
  std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
  void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture("_MainTex", std::move(t)); }
  Vector2 mainTextureOffset() const { return GetTextureOffset("_MainTex"); }
  void SetMainTextureOffset(const Vector2& o) { SetTextureOffset("_MainTex", o); }
  Vector2 mainTextureScale() const { return GetTextureScale("_MainTex"); }
  void SetMainTextureScale(const Vector2& s) { SetTextureScale("_MainTex", s); }

  const std::vector<std::string>& shaderKeywords() const { return keywords_; }
  void SetShaderKeywords(std::vector<std::string> keywords);
  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;

  // The override tag, else the shader's, else `defaultValue`.
  std::string GetTag(std::string_view tag, bool searchFallbacks, std::string_view defaultValue = "") const;
  void SetOverrideTag(std::string_view tag, std::string_view value);

  // The shader's queue unless set (-1 resets to it).
  int renderQueue() const { return renderQueue_ >= 0 ? renderQueue_ : shader_->renderQueue(); }
  void SetRenderQueue(int queue) { renderQueue_ = queue; }

  // Every texture slot set, by property id, with its scale and offset.
  struct TextureSlot {
    int id;
    std::shared_ptr<Texture> texture;
    Vector4 scaleOffset{1, 1, 0, 0};
  };
  const std::vector<TextureSlot>& textureSlots() const { return textures_; }
  // Texture with its scale (xy) and offset (zw); none when not set.
  const TextureSlot* FindTextureSlot(int id) const;

 private:
  TextureSlot& Slot(int id);
  // The slot's scale and offset, or none's (1, 1, 0, 0).
  Vector4 ScaleOffset(std::string_view name) const;

  std::shared_ptr<Shader> shader_;
  std::vector<std::pair<int, Vector4>> vectors_;
  std::vector<std::pair<int, float>> floats_;
  std::vector<TextureSlot> textures_;
  std::vector<std::string> keywords_;
  std::vector<std::pair<std::string, std::string>> tags_;
  int renderQueue_ = -1;
};

}  // namespace moon::engine
