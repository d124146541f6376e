// PrefabFormat: a game-object tree stored as bytes, the form prefabs take
// in the Resources folder and in bundles. Components are stored by type
// name with their declared serialized fields (ComponentFactory), so a type
// declares what it keeps once for copying and storing alike.
//
// Layout, version 1 (every integer little-endian, no padding; a string is a
// u32 byte length followed by that many UTF-8 bytes):
//
//   magic "MPFB", u16 version 1, u16 reserved 0
//   u32 object count N (1 ..), then N objects, parents before children:
//     u32 parent index (0xFFFFFFFF for the root, the first object only;
//         otherwise an earlier object's index)
//     string name, string tag, u8 layer (0..31), u8 activeSelf (0/1),
//     u32 hideFlags
//     u32 component count C (1 ..), then C components, the Transform first:
//       string type full name ("UnityEngine.Transform", ...)
//       u32 field count F, then F fields: string name, u8 kind, value
//
//   kinds and values: 0 bool (u8 0/1), 1 int (i32), 2 float (f32),
//   3 string, 4 Vector3 (3 f32), 5 Vector4 (4 f32), 6 Quaternion (4 f32
//   x y z w), 7 Color (4 f32 r g b a), 8 reference, 9 reference list (u32
//   count, then that many references). A reference is u32 object index
//   (0xFFFFFFFF: none) and u32 component index (0xFFFFFFFF: the object
//   itself), both inside this prefab.
//
// Nothing may follow the last object. Decoding never reads outside the
// buffer; anything malformed is a FormatError naming the source.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/scene/GameObject.h"

namespace moon::engine {

class PrefabFormat {
 public:
  static constexpr char kMagic[4] = {'M', 'P', 'F', 'B'};
  static constexpr std::uint16_t kVersion = 1;

  // The bytes of `root` and its subtree. A reference to an object outside
  // the tree cannot be stored: ArgumentError.
  static std::vector<std::uint8_t> Encode(const GameObject& root);

  // The stored tree as a prefab asset (GameObject::CreateAsset), root
  // first. An unknown component type or field, or a value of the wrong
  // kind, is a FormatError too.
  static std::shared_ptr<GameObject> Decode(std::span<const std::uint8_t> bytes, std::string_view source);
};

}  // namespace moon::engine
