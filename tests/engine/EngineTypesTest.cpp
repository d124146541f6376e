// The engine classes scripts see keep the names, bases and flags of the
// engine they stand in for.
#include <gtest/gtest.h>

#include "engine/EngineObject.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/TextAsset.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/CustomYieldInstruction.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/WaitForEndOfFrame.h"
#include "engine/coroutine/WaitForFixedUpdate.h"
#include "engine/coroutine/WaitForSeconds.h"
#include "engine/coroutine/YieldInstruction.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Transform.h"
#include "engine/web/WWW.h"
#include "engine/web/WWWForm.h"
#include "support/DeclaredTypes.h"

namespace moon::engine {
namespace {

using core::TypeFlags;

// Each row gives a type, its full name, its direct base, its flags and one more string. The base
// matters as much as the name: WWW has CustomYieldInstruction as its base, which has
// YieldInstruction as its own, so a download counts as something a coroutine can yield. A class
// that gains a base or loses its sealed flag has to be changed here too.
TEST(EngineTypesTest, ClassesKeepTheirNamesBasesAndFlags) {
  // The root base, used by the rows that do not descend from the engine's own object: WWWForm,
  // YieldInstruction and IEnumerator, and by EngineObject itself.
  const core::TypeInfo* object = &core::Object::StaticType();
  // The last column of each row but IEnumerator's, which has "mscorlib" there and a name under
  // System.Collections.
  const char* engine = "UnityEngine";
  // Flags are given as the full set: the interface row needs both Interface and Abstract, while
  // CustomYieldInstruction is only Abstract. Bases are passed as addresses of the type objects,
  // not as names.
  test::ExpectDeclaredTypes({
      {EngineObject::StaticType(), "UnityEngine.Object", object, TypeFlags::None, engine},
      {GameObject::StaticType(), "UnityEngine.GameObject", &EngineObject::StaticType(), TypeFlags::Sealed, engine},
      {Component::StaticType(), "UnityEngine.Component", &EngineObject::StaticType(), TypeFlags::None, engine},
      {Behaviour::StaticType(), "UnityEngine.Behaviour", &Component::StaticType(), TypeFlags::None, engine},
      {MonoBehaviour::StaticType(), "UnityEngine.MonoBehaviour", &Behaviour::StaticType(), TypeFlags::None, engine},
      {Transform::StaticType(), "UnityEngine.Transform", &Component::StaticType(), TypeFlags::None, engine},
      {TextAsset::StaticType(), "UnityEngine.TextAsset", &EngineObject::StaticType(), TypeFlags::Sealed, engine},
      {AssetBundle::StaticType(), "UnityEngine.AssetBundle", &EngineObject::StaticType(), TypeFlags::Sealed, engine},
      {WWWForm::StaticType(), "UnityEngine.WWWForm", object, TypeFlags::Sealed, engine},
      {YieldInstruction::StaticType(), "UnityEngine.YieldInstruction", object, TypeFlags::None, engine},
      {CustomYieldInstruction::StaticType(), "UnityEngine.CustomYieldInstruction", &YieldInstruction::StaticType(),
       TypeFlags::Abstract, engine},
      {WWW::StaticType(), "UnityEngine.WWW", &CustomYieldInstruction::StaticType(), TypeFlags::Sealed, engine},
      {Coroutine::StaticType(), "UnityEngine.Coroutine", &YieldInstruction::StaticType(), TypeFlags::Sealed, engine},
      {WaitForEndOfFrame::StaticType(), "UnityEngine.WaitForEndOfFrame", &YieldInstruction::StaticType(),
       TypeFlags::Sealed, engine},
      {WaitForFixedUpdate::StaticType(), "UnityEngine.WaitForFixedUpdate", &YieldInstruction::StaticType(),
       TypeFlags::Sealed, engine},
      {WaitForSeconds::StaticType(), "UnityEngine.WaitForSeconds", &YieldInstruction::StaticType(), TypeFlags::Sealed,
       engine},
      {IEnumerator::StaticType(), "System.Collections.IEnumerator", object,
       TypeFlags::Interface | TypeFlags::Abstract, "mscorlib"},
  });
}

}  // namespace
}  // namespace moon::engine
