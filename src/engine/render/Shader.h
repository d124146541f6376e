// Shader: a named set of material properties and tags over one of the
// renderer's built-in programs. Find looks a shader up by name among the
// built-in ones and those registered by the game. Keywords switch program
// variants: a keyword enabled globally or on a material turns the variant on.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/math/Vector4.h"

namespace moon::engine {

enum class ShaderPropertyType { Color, Vector, Float, Texture };

struct ShaderProperty {
  std::string name;
  ShaderPropertyType type = ShaderPropertyType::Float;
  // Colours and vectors as (x, y, z, w), floats in x.
  Vector4 defaultValue;
};

// The programs the renderer carries.
enum class ShaderProgram {
  UnlitColor,    // _Color
  UnlitTexture,  // _MainTex (x _Color when declared)
  VertexLit,     // _MainTex x _Color, lit by the first directional light and the ambient light
  UIDefault,     // _MainTex x _Color x vertex colour
};

enum class BlendMode { Opaque, Alpha, Additive };

namespace render_queue {
constexpr int kBackground = 1000;
constexpr int kGeometry = 2000;
constexpr int kAlphaTest = 2450;
constexpr int kTransparent = 3000;
constexpr int kOverlay = 4000;
}  // namespace render_queue

class Shader final : public EngineObject {
  MOON_OBJECT(Shader)

 public:
  struct Desc {
    std::string name;
    ShaderProgram program = ShaderProgram::UnlitTexture;
    BlendMode blend = BlendMode::Opaque;
    int renderQueue = render_queue::kGeometry;
    std::vector<ShaderProperty> properties;
    std::vector<std::pair<std::string, std::string>> tags;
    // Keywords the program has a variant for.
    std::vector<std::string> keywords;
    int maximumLOD = -1;
  };

  explicit Shader(Desc desc);

  // A built-in or registered shader; none for an unknown name.
  static std::shared_ptr<Shader> Find(std::string_view name);
  // Makes `shader` findable by its name, replacing one of the same name.
  static void Register(std::shared_ptr<Shader> shader);

  // One id per property name for the whole run, never 0.
  static int PropertyToID(std::string_view name);

  // Global keywords, seen by every material.
  static void EnableKeyword(std::string_view keyword);
  static void DisableKeyword(std::string_view keyword);
  static bool IsKeywordEnabled(std::string_view keyword);
  static const std::vector<std::string>& globalKeywords();
  static void ClearGlobalKeywords();

  // The largest level of detail drawn; -1 for no limit.
  static int globalMaximumLOD();
  static void SetGlobalMaximumLOD(int lod);
  int maximumLOD() const { return desc_.maximumLOD; }
  void SetMaximumLOD(int lod) { desc_.maximumLOD = lod; }

  ShaderProgram program() const { return desc_.program; }
  BlendMode blend() const { return desc_.blend; }
  int renderQueue() const { return desc_.renderQueue; }
  bool isSupported() const { return true; }
  const std::vector<ShaderProperty>& properties() const { return desc_.properties; }
  const std::vector<std::string>& keywords() const { return desc_.keywords; }
  // Property declared by this shader, by id; none if not declared.
  const ShaderProperty* FindProperty(int id) const;
  // The tag's value, or empty.
  std::string_view GetTag(std::string_view tag) const;

 private:
  Desc desc_;
  std::vector<int> propertyIds_;
};

}  // namespace moon::engine
