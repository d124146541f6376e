// The pushing side of LuaStack: one userdata per live object, metatables by
// run-time type, value types through the base script's constructors, and
// variants pushed by their run-time type; nothing allocates on the paths
// that create nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Delegate.h"
#include "core/Exception.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaByteString.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaTableRef.h"
#include "support/LuaStackFixture.h"

// Counts the C++ heap allocations of this test binary.
namespace {
// Its constant initialiser has it ready before static initialisers allocate, and being atomic it
// tolerates allocations from several threads. The absolute value means nothing:
// HotPathsDoNotAllocate compares two readings.
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global operator for the whole binary, and the default array and nothrow forms end
// up here too. A request for zero bytes is raised to one because malloc(0) may return null, which
// would be mistaken for exhausted memory. Memory that Lua takes from a C allocator does not pass
// through here, so HotPathsDoNotAllocate also reads Lua's own count.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms must go to free, since the replaced operator new takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace moon::lua::stacktest {
namespace {

using core::TypeOf;
using core::Variant;

// An enumerator that ends at once. The metatable test needs nothing from it but its run-time type.
class Steps final : public engine::IEnumerator {
 public:
  bool MoveNext() override { return false; }
  std::shared_ptr<core::Object> Current() const override { return nullptr; }
};

class LuaStackPushTest : public LuaStackFixture {
 protected:
  // The metatable of the value on top is registry[reference].
  bool HasMetatable(std::int32_t reference) {
    // Without a metatable Lua pushes nothing, so returning here leaves the stack as it was.
    if (!lua_getmetatable(L, -1)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    // Drops the registry table and the metatable, so the tested value is on top again and callers
    // may keep using index -1.
    lua_pop(L, 2);
    return same;
  }
  // Evaluates a Lua predicate over the global v.
  bool Holds(const std::string& predicate) {
    Push(predicate);
    const bool result = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return result;
  }
  // Replaces the registry value behind a cached constructor by a spy that
  // records its arguments in the global `args` (with their count in `n`)
  // and returns `results`.
  void Spy(std::int32_t reference, const std::string& results = "'made'") {
    // With nil arguments the length of `args` is not reliable, so select('#') records the true
    // count. `results` is pasted in as Lua source: a string needs its own quotes, and "'first',
    // 'second'" makes the spy return two values.
    Push("function(...) args = { ... } n = select('#', ...) return " + results + " end");
    // The reference number stays the same, so code that cached it calls the spy from now on.
    lua_rawseti(L, LUA_REGISTRYINDEX, reference);
  }
};

TEST_F(LuaStackPushTest, OneUserdataPerLiveObject) {
  auto dog = std::make_shared<Dog>();
  // Three different entry points push the same object; they must agree on one userdata, at indices
  // 1 to 3.
  LuaStack::PushByRuntimeType(L, dog);
  LuaStack::PushVarObject(L, Variant(dog));
  LuaStack::PushAliveObject(L, dog);
  EXPECT_TRUE(lua_rawequal(L, 1, 2));
  EXPECT_TRUE(lua_rawequal(L, 1, 3));

  // A boxed struct has no identity: every push is a new userdata.
  auto point = core::Box(Point{1, 2});
  LuaStack::PushVarObject(L, Variant(point));
  LuaStack::PushVarObject(L, Variant(point));
  EXPECT_EQ(lua_type(L, 4), LUA_TUSERDATA);
  EXPECT_FALSE(lua_rawequal(L, 4, 5));

  // Once Lua collected the userdata, the next push makes a new one and the
  // registry holds only what Lua holds.
  const std::int32_t before = LuaApi::RawNetObj(L, 1);
  lua_settop(L, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  // Lua finalises a userdata in one cycle and frees its memory in a later one, hence two full
  // collections. `dog` itself stays alive through the local pointer.
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_FALSE(vm_->Objects().Pool().InUse(before));
  LuaStack::PushByRuntimeType(L, dog);
  EXPECT_EQ(LuaStack::ToObject(L, 1), dog);
}

TEST_F(LuaStackPushTest, MetatableByRunTimeTypeElseNearestBase) {
  LuaStack::PushByRuntimeType(L, std::make_shared<Dog>());
  EXPECT_TRUE(HasMetatable(vm_->GetMetaReference(&Dog::StaticType())));
  // Wolf has no class table: its nearest registered base's.
  LuaStack::PushByRuntimeType(L, std::make_shared<Wolf>());
  EXPECT_TRUE(HasMetatable(vm_->GetMetaReference(&Dog::StaticType())));
  // The borrowed metatable does not change what the userdata stands for: the object still comes
  // back as a Wolf.
  EXPECT_EQ(LuaStack::CheckObject<Wolf>(L, -1)->name, "dog");
  // A null pointer is an error here, whereas PushVarObject turns a null Variant into nil.
  EXPECT_THROW(LuaStack::PushByRuntimeType(L, nullptr), core::NullReferenceError);
}

// ---- Variants by run-time type ---------------------------------------------------------------

TEST_F(LuaStackPushTest, PushVarObjectByRunTimeType) {
  auto gone = std::make_shared<Puppet>();
  // The shared pointer stays non-null after this. The destroyed state alone has to make the push
  // yield nil.
  gone->MarkDestroyed();
  Push("function(a, b) return a + b end");
  // The handle has to keep the function reachable by itself, since the stack slot is popped on the
  // next line.
  auto function = LuaStack::ToLuaFunction(L, -1);
  lua_pop(L, 1);
  // The length is passed explicitly because the text contains a zero byte, where a plain C string
  // would end after 'a'.
  auto bytes = std::make_shared<LuaByteString>("a\0b", 3);

  // The predicates pin down how a value arrives. Byte 200 would read -56 if taken as signed. The
  // 64-bit integers come as userdata, because a Lua double is exact only up to 2^53 and UINT64_MAX
  // lies far beyond. The ray's direction (0, 0, 5) is normalised, so its z is 1, and the bounds
  // report the full size 4, not the half extent 2. The fractions 0.5 and 2.5 are exact in binary,
  // so plain equality is enough.
  const struct {
    const char* what;
    Variant value;
    const char* predicate;
  } cases[] = {
      {"null", Variant(), "v == nil"},
      {"destroyed engine object", Variant(gone), "v == nil"},
      {"boolean", Variant(true), "v == true"},
      {"byte 200", Variant(std::uint8_t{200}), "v == 200"},
      {"boxed byte 200", Variant(core::Box(std::uint8_t{200})), "v == 200"},
      {"char", Variant(u'A'), "v == 65"},
      {"float", Variant(0.5f), "v == 0.5"},
      {"int64", Variant(std::int64_t{-5}), "type(v) == 'userdata' and tostring(v) == '-5'"},
      {"boxed int64", Variant(core::Box(std::int64_t{9})), "type(v) == 'userdata' and tostring(v) == '9'"},
      {"uint64", Variant(UINT64_MAX), "type(v) == 'userdata' and tostring(v) == '18446744073709551615'"},
      {"string", Variant(std::string("text")), "v == 'text'"},
      {"Vector3", Variant(core::Box(engine::Vector3(1, 2, 3))), "GetLuaValueType(v) == 1 and v.z == 3"},
      {"Quaternion", Variant(core::Box(engine::Quaternion(0, 0, 0, 1))), "GetLuaValueType(v) == 2 and v.w == 1"},
      {"Vector2", Variant(core::Box(engine::Vector2(1, 2))), "GetLuaValueType(v) == 3 and v.y == 2"},
      {"Color", Variant(core::Box(engine::Color(1, 0, 0, 1))), "GetLuaValueType(v) == 4 and v.r == 1"},
      {"Vector4", Variant(core::Box(engine::Vector4(1, 2, 3, 4))), "GetLuaValueType(v) == 5 and v.w == 4"},
      {"Ray", Variant(core::Box(engine::Ray({1, 2, 3}, {0, 0, 5}))),
       "GetLuaValueType(v) == 6 and v.origin.x == 1 and v.direction.z == 1"},
      {"Bounds", Variant(core::Box(engine::Bounds({1, 1, 1}, {2, 4, 6}))),
       "GetLuaValueType(v) == 7 and v.size.y == 4"},
      {"Touch", Variant(core::Box(engine::Touch{.fingerId = 3})), "GetLuaValueType(v) == 8 and v.fingerId == 3"},
      {"LayerMask", Variant(core::Box(engine::LayerMask(6))), "GetLuaValueType(v) == 9 and v.value == 6"},
      {"RaycastHit", Variant(core::Box(engine::RaycastHit{.distance = 2.5f})),
       "GetLuaValueType(v) == 10 and v.distance == 2.5"},
      {"function handle", Variant(function), "v(2, 3) == 5"},
      {"byte string", Variant(bytes), "v == 'a\\0b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LuaStack::PushVarObject(L, c.value);
    // One value per push, whatever the type. lua_setglobal then pops it, so the next case starts
    // with an empty stack again.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "v");
    EXPECT_TRUE(Holds(c.predicate));
  }

  // Released handles push nil.
  function->Dispose(true);
  LuaStack::PushVarObject(L, Variant(function));
  EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LuaStackPushTest, PushVarObjectChoosesTheCachedMetatables) {
  // The body is not called here; the delegate is there for its type.
  const auto delegate = std::make_shared<core::Delegate>([](std::span<Variant>) { return Variant(); });
  // Each row names the registry reference whose table the userdata must carry. The type object
  // needs a const cast because shared_from_this on a const type gives a pointer to const. In the
  // last row the null Point pointer serves to pick the MoonTypeOf overload.
  const struct {
    const char* what;
    Variant value;
    std::int32_t metatable;
  } cases[] = {
      {"array", Variant(std::make_shared<core::Array<int>>(std::vector<int>{1, 2})), vm_->ArrayMetatable()},
      {"byte array", Variant(std::make_shared<core::ByteArray>(std::vector<std::uint8_t>{1})), vm_->ArrayMetatable()},
      {"type object",
       Variant(std::const_pointer_cast<core::Object>(TypeOf<int>().shared_from_this())), vm_->TypeMetatable()},
      {"delegate", Variant(delegate), vm_->DelegateMetatable()},
      {"enumerator", Variant(std::make_shared<Steps>()), vm_->EnumeratorMetatable()},
      {"event", Variant(std::make_shared<LuaNamedObject>("Clicked")), vm_->EventMetatable()},
      {"enum value", Variant(core::EnumValue{&TypeOf<Mood>(), 1}), vm_->EnumMetatable()},
      {"engine object", Variant(std::make_shared<Puppet>()), vm_->GetMetaReference(&Puppet::StaticType())},
      {"plain object", Variant(std::make_shared<Animal>()), vm_->GetMetaReference(&Animal::StaticType())},
      {"value type without transfer", Variant(core::Box(Point{})),
       vm_->GetMetaReference(&MoonTypeOf(static_cast<const Point*>(nullptr)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // References to stored values are positive, so a metatable that was not set up stops the test
    // here instead of showing up as a confusing mismatch below.
    ASSERT_GT(c.metatable, 0);
    LuaStack::PushVarObject(L, c.value);
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_TRUE(HasMetatable(c.metatable));
    EXPECT_EQ(LuaStack::ToVarObject(L, -1), c.value) << "the userdata stands for the value";
    lua_settop(L, 0);
  }
}

TEST_F(LuaStackPushTest, TrackedReferencesPushAsTheirUserdataOrNil) {
  int state = 0;
  auto cue = std::make_shared<Cue>(&state);
  LuaStack::PushTrackedReference(L, cue);
  EXPECT_TRUE(HasMetatable(vm_->GetMetaReference(&Cue::StaticType())));
  LuaStack::PushVarObject(L, Variant(cue));  // by run-time type: the same userdata
  EXPECT_TRUE(lua_rawequal(L, 1, 2));
  LuaStack::PushTrackedReference(L, std::shared_ptr<Cue>());
  EXPECT_TRUE(lua_isnil(L, -1));
  // The pointer stays non-null and index 1 still holds the userdata made earlier. Even so, all
  // three ways of pushing below must give nil, so the tracked state has to be checked before an
  // existing userdata is reused.
  cue->Untrack();
  LuaStack::PushTrackedReference(L, cue);
  EXPECT_TRUE(lua_isnil(L, -1));
  LuaStack::PushVarObject(L, Variant(cue));
  EXPECT_TRUE(lua_isnil(L, -1));
  LuaConvert<std::shared_ptr<Cue>>::Push(L, cue);
  EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LuaStackPushTest, EqualEnumValuesShareOneUserdata) {
  // The enum values are separate temporaries, so sharing has to come from the type and number they
  // hold. Value 1 through two different entry points gives one userdata, and value 0 of the same
  // type gives another.
  LuaStack::PushVarObject(L, Variant(core::EnumValue{&TypeOf<Mood>(), 1}));
  LuaStack::PushObject(L, core::EnumValue{&TypeOf<Mood>(), 1});
  LuaStack::PushObject(L, core::EnumValue{&TypeOf<Mood>(), 0});
  EXPECT_TRUE(lua_rawequal(L, 1, 2));
  EXPECT_FALSE(lua_rawequal(L, 1, 3));
}

TEST_F(LuaStackPushTest, Int64AsNumberOption) {
  bridge_set_option_flags(2, true);
  LuaStack::PushVarObject(L, Variant(std::int64_t{1} << 40));
  // The option call takes no Lua state, so the setting is not tied to this one. It is switched
  // back right after the push, before the checks.
  bridge_set_option_flags(2, false);
  EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
  // 2^40 is 1099511627776, well under 2^53, so the double holds it exactly.
  EXPECT_EQ(lua_tonumber(L, 1), 1099511627776.0);
}

// ---- Value types through the cached constructors ------------------------------------------------

TEST_F(LuaStackPushTest, RayAndBoundsArgumentOrderAndRoundTrip) {
  // The direction (0, 3, 4) has length 5 and is normalised to (0, 0.6, 0.8). That is why the spy
  // below sees a y of about 0.6, compared with a tolerance because it is a float.
  const engine::Ray ray({1, 2, 3}, {0, 3, 4});
  LuaStack::PushRay(L, ray);
  EXPECT_TRUE(LuaStack::CheckRay(L, 1) == ray);
  const engine::Bounds bounds({1, 2, 3}, {4, 4, 4});
  LuaStack::PushBounds(L, bounds);
  EXPECT_TRUE(LuaStack::CheckBounds(L, 2) == bounds);
  // Empties the stack so that the final count covers just the two pushes made with spies in place.
  lua_settop(L, 0);

  // A round trip cannot show the argument order, as two matching swaps would cancel out. The spy
  // sees the raw arguments.
  Spy(vm_->PackRay());
  LuaStack::PushRay(L, ray);
  EXPECT_TRUE(Holds("n == 2 and math.abs(args[1].y - 0.6) < 1e-6 and args[2].x == 1")) << "direction before origin";
  Spy(vm_->PackBounds());
  LuaStack::PushBounds(L, bounds);
  EXPECT_TRUE(Holds("n == 2 and args[1].z == 3 and args[2].x == 4")) << "centre, then size";
  EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(LuaStackPushTest, RaycastHitFieldsFollowTheMask) {
  engine::ManualClock clock;
  // Locals are destroyed in reverse order: the handle on the object goes first, then the player,
  // and last the clock the player was built with.
  engine::Player player(clock);
  auto owner = engine::GameObject::Create("target");
  engine::RaycastHit hit;
  hit.distance = 4;
  hit.normal = {0, 1, 0};
  hit.point = {1, 2, 3};
  hit.transform = owner->transform();
  Spy(vm_->PackRaycastHit());

  // The arguments are told apart by their values: distance 4 comes second, the normal (0, 1, 0)
  // third, the point (1, 2, 3) fourth and the transform sixth.
  LuaStack::PushRaycastHit(L, hit);
  EXPECT_EQ(lua_gettop(L), 1);
  // Six arguments; no rigid body: the fifth is nil.
  EXPECT_TRUE(Holds("n == 6 and args[1] == nil and args[2] == 4 and args[3].y == 1 and args[4].z == 3 and "
                    "args[5] == nil and type(args[6]) == 'userdata'"));
  EXPECT_EQ(LuaStack::ToObject(L, 1), nullptr);  // the spy's result

  // Mask 4 selects the point. The distance is passed regardless, while the normal and the
  // transform become nil. The count stays six, so every argument keeps its position.
  LuaStack::PushRaycastHitFields(L, hit, 4);
  EXPECT_TRUE(Holds("n == 6 and args[2] == 4 and args[3] == nil and args[4].x == 1 and args[6] == nil"));
}

TEST_F(LuaStackPushTest, TouchPassesSevenArgumentsAndLeavesOneValue) {
  // The two positions differ in both coordinates and the delta has a negative y, so mixed-up
  // fields would show in the predicates.
  engine::Touch touch;
  touch.fingerId = 2;
  touch.position = {10, 20};
  touch.rawPosition = {11, 21};
  touch.deltaPosition = {1, -1};
  touch.deltaTime = 0.5f;
  touch.tapCount = 3;
  touch.phase = engine::TouchPhase::Moved;

  LuaStack::PushTouch(L, touch);
  lua_setglobal(L, "v");
  EXPECT_TRUE(Holds("v.fingerId == 2 and v.position.x == 10 and v.rawPosition.y == 21 and v.deltaPosition.y == -1 "
                    "and v.deltaTime == 0.5 and v.tapCount == 3 and v.phase == 1"));

  // A constructor returning more than one value still leaves one.
  Spy(vm_->PackTouch(), "'first', 'second'");
  LuaStack::PushTouch(L, touch);
  // Lua was offered two results, and a caller that counts on one new slot would otherwise find its
  // indices shifted.
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "first");
  EXPECT_TRUE(Holds("n == 7 and args[4].x == 1 and args[4].y == -1 and args[7] == 1"));
  // Mask 1 fills the fourth argument, the delta position, and leaves the second and third nil. The
  // constructor still receives seven arguments.
  LuaStack::PushTouchFields(L, touch, 1);
  EXPECT_TRUE(Holds("n == 7 and args[2] == nil and args[3] == nil and args[4].x == 1"));
}

TEST_F(LuaStackPushTest, FailingConstructorRestoresTheStack) {
  Push("function() error('no rays today') end");
  lua_rawseti(L, LUA_REGISTRYINDEX, vm_->PackRay());
  // A marker below the failing call: if it is the one value left at the end, neither the arguments
  // nor the error message stayed behind.
  lua_pushnumber(L, 1);
  try {
    LuaStack::PushRay(L, engine::Ray());
    FAIL();
  } catch (const LuaError& e) {
    // Lua's error() puts the chunk name and line in front of the message, so the test searches for
    // the text instead of comparing the whole string.
    EXPECT_NE(std::string(e.what()).find("no rays today"), std::string::npos) << e.what();
  }
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaStackPushTest, ByteStringsKeepZeroBytes) {
  // The temporary dies at the end of this statement, so Lua must have its own copy of the bytes by
  // then.
  LuaStack::PushByteString(L, std::make_shared<LuaByteString>("\0x\0", 3).get());
  // Null pushes nil and still takes slot 2, so the array lands in slot 3.
  LuaStack::PushByteString(L, nullptr);
  const core::ByteArray array(std::vector<std::uint8_t>{0, 255, 0});
  LuaStack::PushByteArray(L, &array);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  // The length from Lua is needed here, since strlen would see an empty string at the leading zero
  // byte.
  EXPECT_EQ(std::string(text, length), std::string("\0x\0", 3));
  EXPECT_TRUE(lua_isnil(L, 2));
  text = lua_tolstring(L, 3, &length);
  EXPECT_EQ(std::string(text, length), std::string("\0\xff\0", 3));
}

// ---- Registration, metatables and references -------------------------------------------------

class Fox : public Animal {
  MOON_OBJECT(Fox)
};
// The namespace given here matches the module name that RegisterFox opens, and the class is then
// found in that module as "Fox".
MOON_DEFINE_TYPE(Fox, "StackTest", Animal)

int registrarRuns = 0;

// A registrar in the form of a Lua C function. It opens the global module, then StackTest, then
// the class, and closes them in reverse order. Exceptions are caught inside because they must not
// unwind through Lua's C frames; ReportException passes them on as a Lua error.
int RegisterFox(lua_State* L) {
  ++registrarRuns;
  try {
    LuaVm* vm = LuaVm::FromState(L);
    vm->BeginModule(nullptr);
    vm->BeginModule("StackTest");
    vm->BeginClass(Fox::StaticType(), &Animal::StaticType());
    vm->EndClass();
    vm->EndModule();
    vm->EndModule();
    lua_getglobal(L, "StackTest");
    lua_getfield(L, -1, "Fox");
    // Returns the class table on top; Lua discards the module table beneath it.
    return 1;
  } catch (const std::exception& e) {
    return LuaApi::ReportException(L, e);
  }
}

// Throws inside its own try block, so the failure takes the same route as an exception during a
// real registration.
int FailingRegistrar(lua_State* L) {
  try {
    throw core::InvalidOperationError("registration refused");
  } catch (const std::exception& e) {
    return LuaApi::ReportException(L, e);
  }
}

TEST_F(LuaStackPushTest, LazyRegistrationRunsOnceForTheFirstPush) {
  // The counter is a global, so it is reset in case the test runs more than once in one process.
  registrarRuns = 0;
  vm_->BindPreModule(Fox::StaticType(), RegisterFox);
  LuaStack::PushByRuntimeType(L, std::make_shared<Fox>());
  // A second, different Fox: it must find the class already registered.
  LuaStack::PushByRuntimeType(L, std::make_shared<Fox>());
  EXPECT_EQ(registrarRuns, 1);
  // Just the two userdata remain, so the class table returned by the registrar was taken off the
  // stack.
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_TRUE(HasMetatable(vm_->GetMetaReference(&Fox::StaticType())));
}

TEST_F(LuaStackPushTest, FailingLazyRegistrationThrowsWithTheCause) {
  vm_->BindPreModule(Fox::StaticType(), FailingRegistrar);
  lua_pushnumber(L, 1);
  try {
    LuaStack::PushNewObject(L, std::make_shared<Fox>());
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("registration refused"), std::string::npos) << e.what();
    // The original C++ exception must travel along as the inner one, not merely its text.
    EXPECT_TRUE(e.InnerException());
  }
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaStackPushTest, NoUserdataWithoutAClassMetatable) {
  const std::size_t before = vm_->Objects().ReverseCount();
  // Reference 0 names no metatable. The refusal must leave no trace: no entry in the object
  // registry and nothing on the stack.
  EXPECT_THROW(LuaStack::PushUserData(L, std::make_shared<Animal>(), 0), LuaError);
  EXPECT_EQ(vm_->Objects().ReverseCount(), before);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackPushTest, NewUserDataIsNewEveryTimeWithTheHolderMetatable) {
  auto dog = std::make_shared<Dog>();
  // Unlike the other object pushes, this one does not look for an existing userdata. Both results
  // still resolve to the same object.
  LuaStack::PushNewUserData(L, dog);
  LuaStack::PushNewUserData(L, dog);
  EXPECT_FALSE(lua_rawequal(L, 1, 2));
  ASSERT_GT(vm_->OutMetatable(), 0);
  EXPECT_TRUE(HasMetatable(vm_->OutMetatable()));
  EXPECT_EQ(LuaStack::ToObject(L, 1), dog);
}

TEST_F(LuaStackPushTest, ReferencesPushOnlyIntoTheirOwnState) {
  Push("{ answer = 42 }");
  auto table = LuaStack::ToLuaTable(L, -1);
  // Takes the table off the stack, so from here on it is the reference that keeps it alive.
  lua_settop(L, 0);
  LuaStack::PushLuaRef(L, table.get());
  lua_setglobal(L, "v");
  EXPECT_TRUE(Holds("v.answer == 42"));
  LuaStack::PushLuaRef(L, nullptr);
  EXPECT_TRUE(lua_isnil(L, -1));

  LuaVm other;
  // A reference is a number that has meaning in its own VM's registry. In another state the same
  // number could name an unrelated value, so the push has to throw before it touches that stack.
  EXPECT_THROW(LuaStack::PushLuaRef(other.GetState(), table.get()), LuaError);
  EXPECT_EQ(lua_gettop(other.GetState()), 0);
  table->Release();
}

TEST_F(LuaStackPushTest, EachVmResolvesObjectsInItsOwnRegistry) {
  LuaVm other;
  lua_State* O = other.GetState();
  auto dog = std::make_shared<Dog>();
  auto animal = std::make_shared<Animal>();
  LuaStack::PushByRuntimeType(O, animal);  // takes index 2 over there
  LuaStack::PushByRuntimeType(L, dog);     // index 2 here as well
  LuaStack::PushByRuntimeType(O, dog);
  // Makes sure that both VMs handed out the same index for different objects. Without this
  // collision the lookups below would also pass with one shared registry.
  EXPECT_EQ(LuaApi::RawNetObj(L, 1), LuaApi::RawNetObj(O, 1));
  EXPECT_EQ(LuaStack::ToObject(L, 1), dog);
  EXPECT_EQ(LuaStack::ToObject(O, 1), animal);
  EXPECT_EQ(LuaStack::ToObject(O, 2), dog);
  // A coroutine of the other VM finds that VM's registry too.
  lua_State* thread = lua_newthread(O);
  lua_pushvalue(O, 1);
  // Moves the copied userdata off O, so it becomes index 1 of the thread.
  lua_xmove(O, thread, 1);
  EXPECT_EQ(LuaStack::ToObject(thread, 1), animal);
}

// ---- Nothing allocates when nothing is created -------------------------------------------------

TEST_F(LuaStackPushTest, HotPathsDoNotAllocate) {
  auto dog = std::make_shared<Dog>();
  // Built before the loop, so that making the Variant is not part of what is measured.
  const Variant boxed(dog);
  // Fills the slots the loop reads: 1 the dog, 2 the vector, 3 the number 7, 4 a string of 20
  // times 10 characters. Slot 1 also keeps the dog's userdata alive, so later pushes find it
  // instead of making one.
  LuaStack::PushByRuntimeType(L, dog);
  Push("Vector3.New(1, 2, 3)");
  lua_pushnumber(L, 7);
  Push("string.rep('long text ', 20)");
  lua_gc(L, LUA_GCCOLLECT, 0);
  // With the collector stopped, Lua's count cannot drop, so an allocation cannot be hidden by
  // memory freed in the same loop.
  lua_gc(L, LUA_GCSTOP, 0);
  int kilobytes = 0;
  int bytes = 0;
  float sum = 0;
  long start = 0;
  // The first round may make the process-wide type objects it compares with.
  for (int i = 0; i < 101; ++i) {
    // Readings start after round 0, which leaves 100 measured rounds.
    if (i == 1) {
      kilobytes = lua_gc(L, LUA_GCCOUNT, 0);
      bytes = lua_gc(L, LUA_GCCOUNTB, 0);
      start = allocations.load();
    }
    LuaStack::PushByRuntimeType(L, dog);
    LuaStack::PushVarObject(L, boxed);
    LuaStack::PushAliveObject(L, dog);
    // Adding up the results keeps the reads in use. One round adds 2 + 7 + 1 + 200 = 210.
    sum += LuaStack::CheckVector3(L, 2).y;
    sum += static_cast<float>(LuaStack::CheckNumber(L, 3));
    sum += LuaStack::CheckObject<Dog>(L, 1) ? 1.0f : 0.0f;
    sum += static_cast<float>(LuaStack::CheckStringView(L, 4)->size());
    // Removes the three pushed values, so the slots and the stack height are the same in the next
    // round.
    lua_settop(L, 4);
  }
  EXPECT_EQ(allocations.load() - start, 0);
  EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0), kilobytes);
  // Lua reports its memory as whole kilobytes plus the remaining bytes, so both parts must match
  // to prove that nothing was added.
  EXPECT_EQ(lua_gc(L, LUA_GCCOUNTB, 0), bytes);
  lua_gc(L, LUA_GCRESTART, 0);
  EXPECT_GT(sum, 0);
}

}  // namespace
}  // namespace moon::lua::stacktest
