// The named object registry, the reader the text-asset deliveries hand to
// Lua, and the Lua asset bridge as scripts see them.
#include <memory>
#include <string>

#include "bindings/Binding.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "resources/BinaryReader.h"
#include "resources/LuaAssetBridge.h"
#include "resources/NamedObjectCallbackRegistry.h"
#include "resources/bindings/ResourcesBindings.h"

namespace moon::res {

// The name objects is a property with both a getter and a setter, so scripts swap its contents by
// assignment. Create is called on the class, Load and Clear on an instance.
void BindNamedObjectCallbackRegistry(lua::Registrar& registrar) {
  using R = NamedObjectCallbackRegistry;
  bindings::ClassBinder<R>(registrar)
      .StaticMethod<&R::Create>("Create")
      .Method<&R::Load>("Load")
      .Method<&R::Clear>("Clear")
      .Property<&R::GetObjects, &R::SetObjects>("objects");
}

// Position and Length are bound with a getter alone, so a script moves through the data by reading
// and not by assigning an offset. Each number width keeps its own method name, because the caller
// must choose how many bytes to consume.
void BindBinaryReader(lua::Registrar& registrar) {
  using R = BinaryReader;
  bindings::ClassBinder<R>(registrar)
      .Property<&R::Position>("Position")
      .Property<&R::Length>("Length")
      .Method<&R::ReadBoolean>("ReadBoolean")
      .Method<&R::ReadByte>("ReadByte")
      .Method<&R::ReadBytes>("ReadBytes")
      .Method<&R::ReadInt16>("ReadInt16")
      .Method<&R::ReadUInt16>("ReadUInt16")
      .Method<&R::ReadInt32>("ReadInt32")
      .Method<&R::ReadUInt32>("ReadUInt32")
      .Method<&R::ReadInt64>("ReadInt64")
      .Method<&R::ReadSingle>("ReadSingle")
      .Method<&R::ReadDouble>("ReadDouble")
      .Method<&R::ReadString>("ReadString")
      .Method<&R::Close>("Close");
}

void BindLuaAssetBridge(lua::Registrar& registrar) {
  // No constructor or instance method is bound here, just this one static entry.
  bindings::ClassBinder<LuaAssetBridge>(registrar).StaticMethod<&LuaAssetBridge::RegisterCallbacks>(
      "RegisterCallbacks");
}

}  // namespace moon::res
