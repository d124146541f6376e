// The framework's classes keep the names, bases and flags scripts and
// reflection see.
#include <gtest/gtest.h>

#include "app/CoroutineRunner.h"
#include "app/CoroutineRunnerData.h"
#include "app/CoroutineRunnerRoutine.h"
#include "app/CoroutineRunnerScheduler.h"
#include "app/DelayedCall.h"
#include "app/DownloadJobData.h"
#include "app/LoaderTexts.h"
#include "app/LoaderTextsVariantA.h"
#include "app/LoaderTextsVariantB.h"
#include "app/LuaCallTest.h"
#include "app/LuaHostComponent.h"
#include "app/LuaNamedBehaviour.h"
#include "app/LuaUpdateLooper.h"
#include "app/MainThreadDispatcher.h"
#include "app/PlainDataA.h"
#include "app/PlainDataB.h"
#include "app/PlainDataC.h"
#include "app/PlainDataD.h"
#include "app/PlainDataE.h"
#include "app/PlainDataF.h"
#include "app/PlainDataG.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/scene/MonoBehaviour.h"
#include "support/DeclaredTypes.h"

namespace moon::app {
namespace {

using core::TypeFlags;

// Each of the 21 rows pairs a class's type record with its expected name, base, flags and
// assembly. The names are string literals, so renaming a class does not carry the expected name
// along. Three rows expect no Sealed flag: LuaNamedBehaviour, LuaHostComponent and LoaderTexts.
// The last of these must stay open because both of its variants derive from it. A new class needs
// a row of its own, since nothing here searches for classes.
TEST(AppTypesTest, ClassesKeepTheirNamesBasesAndFlags) {
  // The base most rows share. Bases are given as pointers to the type records themselves, so a row
  // names one particular record and not merely a matching name.
  const core::TypeInfo* object = &core::Object::StaticType();
  // Shared by the six component classes; CoroutineRunnerRoutine and the two LoaderTexts variants
  // name their own bases in their rows.
  const core::TypeInfo* behaviour = &engine::MonoBehaviour::StaticType();
  // The assembly name is expected alike in every row, so a class registered under a different one
  // stands out.
  const char* game = "Assembly-CSharp";
  // The comparison itself is left to the shared helper, which keeps this test a plain table.
  test::ExpectDeclaredTypes({
      {PlainDataA::StaticType(), "PlainDataA", object, TypeFlags::Sealed, game},
      {PlainDataB::StaticType(), "PlainDataB", object, TypeFlags::Sealed, game},
      {PlainDataC::StaticType(), "PlainDataC", object, TypeFlags::Sealed, game},
      {PlainDataD::StaticType(), "PlainDataD", object, TypeFlags::Sealed, game},
      {PlainDataE::StaticType(), "PlainDataE", object, TypeFlags::Sealed, game},
      {PlainDataF::StaticType(), "PlainDataF", object, TypeFlags::Sealed, game},
      {PlainDataG::StaticType(), "PlainDataG", object, TypeFlags::Sealed, game},
      {DownloadJobData::StaticType(), "DownloadJobData", object, TypeFlags::Sealed, game},
      {CoroutineRunnerData::StaticType(), "CoroutineRunnerData", object, TypeFlags::Sealed, game},
      {CoroutineRunnerScheduler::StaticType(), "CoroutineRunnerScheduler", object, TypeFlags::Sealed, game},
      {DelayedCall::StaticType(), "DelayedCall", object, TypeFlags::Sealed, game},
      {CoroutineRunnerRoutine::StaticType(), "CoroutineRunnerRoutine", &engine::IEnumerator::StaticType(),
       TypeFlags::Sealed, game},
      {CoroutineRunner::StaticType(), "CoroutineRunner", behaviour, TypeFlags::Sealed, game},
      {MainThreadDispatcher::StaticType(), "MainThreadDispatcher", behaviour, TypeFlags::Sealed, game},
      {LuaNamedBehaviour::StaticType(), "LuaNamedBehaviour", behaviour, TypeFlags::None, game},
      {LuaUpdateLooper::StaticType(), "LuaUpdateLooper", behaviour, TypeFlags::Sealed, game},
      {LuaHostComponent::StaticType(), "LuaHostComponent", behaviour, TypeFlags::None, game},
      {LuaCallTest::StaticType(), "LuaCallTest", behaviour, TypeFlags::Sealed, game},
      {LoaderTexts::StaticType(), "LoaderTexts", object, TypeFlags::None, game},
      {LoaderTextsVariantA::StaticType(), "LoaderTextsVariantA", &LoaderTexts::StaticType(), TypeFlags::Sealed, game},
      {LoaderTextsVariantB::StaticType(), "LoaderTextsVariantB", &LoaderTexts::StaticType(), TypeFlags::Sealed, game},
  });
}

}  // namespace
}  // namespace moon::app
