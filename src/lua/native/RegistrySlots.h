// RegistrySlots: the registry array slots the native core reserves, in one
// place for every layer that reads or fills one.
#pragma once

namespace moon::lua::native {

// Filled at opening or by the caching step; slots up to kLastReservedSlot
// are reserved, so luaL_ref never hands one of them out.
enum RegistrySlot : int {
  kSlotMainThread = 1,
  kSlotGlobals = 2,
  kSlotTraceback = 3,
  kSlotUserdataCache = 4,
  kSlotValueRefMemo = 5,
  kSlotGetLuaValueType = 6,
  kSlotVector3New = 7,
  kSlotVector3Get = 8,
  kSlotVector2New = 9,
  kSlotVector2Get = 10,
  kSlotVector4New = 11,
  kSlotVector4Get = 12,
  kSlotQuaternionNew = 13,
  kSlotQuaternionGet = 14,
  kSlotColorNew = 15,
  kSlotColorGet = 16,
  kSlotLayerMaskNew = 17,
  kSlotLayerMaskGet = 18,
  kSlotRequire = 19,
  kSlotInt64Meta = 20,
  kSlotPeerProxyMeta = 21,
  kSlotUpdate = 22,
  kSlotLateUpdate = 23,
  kSlotFixedUpdate = 24,
  kSlotPreload = 25,
  kSlotLoaded = 26,
  kSlotUInt64Meta = 27,
  // The per-state context of lua/interop; the native core leaves it unused.
  kSlotContext = 28,
  kLastReservedSlot = 64,
};

}  // namespace moon::lua::native
