// The reflection functions of the utility table and their wrappers, over a
// test class whose member tables are filled here as a binding would fill
// them: lookups by name, flags and parameter types, calls with by-ref
// results, fields, indexed properties, instance creation, and the calls
// bindings make through ReflectionUtil.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"
#include "core/Assembly.h"
#include "core/Delegate.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "core/VariantCast.h"
#include "engine/scene/GameObject.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/runtime/LuaReflectedMember.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionDelegateFactory.h"
#include "lua/runtime/ReflectionLookup.h"
#include "lua/runtime/ReflectionModule.h"
#include "lua/runtime/ReflectionTypes.h"
#include "lua/runtime/ReflectionUtil.h"
#include "support/TestScript.h"

namespace moon::lua {
namespace {

using core::TypeInfo;
using core::TypeOf;
using core::Variant;

// Base class with one member of its own, BaseName. A lookup on ReflectSample that finds BaseName
// has therefore walked up to the base type's table. The class also serves as an Echo parameter
// type, to which a ReflectSample is passed as a subclass object.
class ReflectBase : public core::Object {
  MOON_OBJECT(ReflectBase)
};

// The state is public so that a test can change or compare it directly in C++ and check that the
// reflected calls worked on the same object. The invokers registered in FillMembers are what
// connect these members to the member tables.
class ReflectSample final : public ReflectBase {
  MOON_OBJECT(ReflectSample)

  std::int32_t count = 0;
  std::string label;
  double scale = 1;
  // Four elements from the start. The Int32 Item property reads and writes them with at(), so an
  // index outside 0 to 3 throws instead of growing the vector.
  std::vector<double> items = std::vector<double>(4, 0.0);
  std::map<std::string, std::string> named;
  // The three delegate members differ in how they are registered: onChanged is public and its type
  // has a factory, changedHandler is non-public, and onOther is public but its type has no
  // factory.
  std::shared_ptr<core::Delegate> onChanged;
  std::shared_ptr<core::Delegate> changedHandler;
  std::shared_ptr<core::Delegate> onOther;
  std::int32_t hidden = 11;
  // Static, so the value outlives a single test and is shared by every sample.
  static inline double total = 0;
  // The argument of the latest Echo call. Echo is a static method without a target, so the value
  // has to be kept outside any instance.
  static inline Variant lastEcho;
};

MOON_DEFINE_TYPE(ReflectBase, "Moon.Tests", core::Object)
MOON_DEFINE_TYPE(ReflectSample, "Moon.Tests", ReflectBase)

const TypeInfo& SampleHandler() {
  // Created once and kept for the life of the program. The address serves as the type's identity:
  // it is stored in the field entries, used as the factory's key and compared in tests, so a
  // second instance would not match.
  static const auto type = TypeInfo::CreateClass("SampleHandler", "Moon.Tests", &core::Delegate::StaticType(),
                                                 core::TypeFlags::Delegate | core::TypeFlags::Sealed);
  return *type;
}
// Built like SampleHandler, but FillMembers registers no factory for it. Reading an unset field of
// this type must therefore fail.
const TypeInfo& UnregisteredHandler() {
  static const auto type = TypeInfo::CreateClass("UnregisteredHandler", "Moon.Tests", &core::Delegate::StaticType(),
                                                 core::TypeFlags::Delegate | core::TypeFlags::Sealed);
  return *type;
}

// Gives the instance invokers their object. An empty pointer becomes a NullReferenceError here, so
// the invokers can dereference the result without a check of their own.
std::shared_ptr<ReflectSample> Self(const Variant& target) {
  auto self = core::FromVariant<std::shared_ptr<ReflectSample>>(target);
  if (!self) throw core::NullReferenceError("no sample");
  return self;
}

// Numbers of any kind, as the binding invokers take them.
template <class T>
T Arg(const Variant& value) {
  // Converts to T's type first and unpacks afterwards. Invokers that call FromVariant directly
  // skip this conversion and rely on the caller to hand over exactly the declared type.
  return core::FromVariant<T>(LuaTypeCheck::ChangeType(value, TypeOf<T>()));
}

// Stores the address of the type, not a copy, so the TypeInfo must outlive the member table it
// ends up in.
core::ParameterInfo P(const char* name, const TypeInfo& type, bool byRef = false) { return {name, &type, byRef}; }

using Args = std::span<Variant>;

// The public flag comes last with a default, so that a non-public method has to ask for it
// explicitly, as Secret does. The result type is kept by address, like the parameter types.
core::MethodInfo Method(const char* name, std::vector<core::ParameterInfo> parameters, const TypeInfo& result,
                        bool isStatic, core::MethodInfo::Invoker invoke, bool isPublic = true) {
  return {name, std::move(parameters), &result, isStatic, isPublic, std::move(invoke)};
}

// Makes a static method that returns its tag and reads neither target nor arguments. A test can
// thus invoke whichever overload a lookup chose with an empty argument list and learn from the
// text which one it was.
core::MethodInfo Tagged(const char* name, std::vector<core::ParameterInfo> parameters, std::string tag) {
  return Method(name, std::move(parameters), TypeOf<std::string>(), true,
                [tag](const Variant&, Args) { return Variant(tag); });
}

// One overload per type, with the same type for parameter and result. The Variant is recorded
// before it goes back to Lua, so a test can check the exact kind that arrived, which a Lua number
// would no longer show.
core::MethodInfo Echo(const TypeInfo& type) {
  return Method("Echo", {P("value", type)}, type, true, [](const Variant&, Args args) {
    ReflectSample::lastEcho = args[0];
    return args[0];
  });
}

void FillMembers() {
  // SetUp calls this for each test, but the member tables belong to the types and last for the
  // whole process. Without the guard a second test would add everything again, and names meant to
  // have one method, such as Add, would have two.
  static bool filled = false;
  if (filled) return;
  filled = true;
  const TypeInfo& i32 = TypeOf<std::int32_t>();
  const TypeInfo& i64 = TypeOf<std::int64_t>();
  const TypeInfo& dbl = TypeOf<double>();
  const TypeInfo& str = TypeOf<std::string>();
  const TypeInfo& obj = core::Object::StaticType();

  // BaseName goes into the base type's table and is not repeated on ReflectSample, so finding it
  // through the derived type depends on inheritance.
  TypeInfo& base = core::MutableTypeOf<ReflectBase>();
  base.AddMethod(Method("BaseName", {}, str, false, [](const Variant&, Args) { return Variant("base"); }));

  TypeInfo& t = core::MutableTypeOf<ReflectSample>();
  t.AddConstructor({{}, true, [](Args) { return Variant(std::make_shared<ReflectSample>()); }});
  // The by-ref label is read before its slot is overwritten: the sample keeps "got:" plus the
  // incoming text, while the caller finds "changed" in args[1] afterwards. With count 7 and label
  // "x", Describe later gives "got:x#7".
  t.AddConstructor({{P("count", i32), P("label", str, true)}, true, [](Args args) {
                      auto sample = std::make_shared<ReflectSample>();
                      sample->count = core::FromVariant<std::int32_t>(args[0]);  // exactly an Int32
                      sample->label = "got:" + Arg<std::string>(args[1]);
                      args[1] = Variant("changed");
                      return Variant(sample);
                    }});
  // This constructor and the next one both take a single parameter, of type String and Double.
  // That is what makes the choice by value type visible: a text ends up in label, a number in
  // scale.
  t.AddConstructor({{P("label", str)}, true, [](Args args) {
                      auto sample = std::make_shared<ReflectSample>();
                      sample->label = Arg<std::string>(args[0]);
                      return Variant(sample);
                    }});
  t.AddConstructor({{P("scale", dbl)}, true, [](Args args) {
                      auto sample = std::make_shared<ReflectSample>();
                      sample->scale = Arg<double>(args[0]);
                      return Variant(sample);
                    }});

  // The only method of this name, so a lookup by name alone succeeds where Pick is ambiguous.
  t.AddMethod(Method("Add", {P("a", i32), P("b", i32)}, i32, true, [](const Variant&, Args args) {
    return Variant(Arg<std::int32_t>(args[0]) + Arg<std::int32_t>(args[1]));
  }));
  t.AddMethod(Method("Describe", {}, str, false, [](const Variant& target, Args) {
    auto self = Self(target);
    return Variant(self->label + "#" + std::to_string(self->count));
  }));
  // Returns an empty Variant and declares void, which the wrapper must turn into no Lua values at
  // all rather than a nil.
  t.AddMethod(Method("Scale", {P("factor", dbl)}, TypeInfo::VoidType(), false, [](const Variant& target, Args args) {
    Self(target)->scale *= Arg<double>(args[0]);
    return Variant();
  }));
  t.AddMethod(Method("TryParse", {P("text", str), P("result", i32, true)}, TypeOf<bool>(), false,
                     [](const Variant&, Args args) {
                       const std::string text = Arg<std::string>(args[0]);
                       // The check for empty text is needed because find_first_not_of also returns
                       // npos for an empty string, and std::stoi would then throw. "12" gives true
                       // and 12; "x" and "" give false and -1.
                       const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
                       // The by-ref result is written on failure as well, so the caller gets a
                       // second value in either case.
                       args[1] = Variant(static_cast<std::int32_t>(digits ? std::stoi(text) : -1));
                       return Variant(digits);
                     }));
  // The trailing false makes this the non-public method of the class.
  t.AddMethod(Method(
      "Secret", {}, i32, false, [](const Variant&, Args) { return Variant(std::int32_t{42}); }, false));
  // The four one-parameter overloads test widening and the preference for the narrowest fit, with
  // Object as the last resort. The two with mirrored Int64 and Double parameters create a tie: for
  // two Int32 values the first is narrower in position one and the second in position two, so
  // neither wins.
  t.AddMethod(Tagged("Pick", {P("v", i32)}, "Int32"));
  t.AddMethod(Tagged("Pick", {P("v", dbl)}, "Double"));
  t.AddMethod(Tagged("Pick", {P("v", str)}, "String"));
  t.AddMethod(Tagged("Pick", {P("v", obj)}, "Object"));
  t.AddMethod(Tagged("Pick", {P("a", i64), P("b", dbl)}, "Int64,Double"));
  t.AddMethod(Tagged("Pick", {P("a", dbl), P("b", i64)}, "Double,Int64"));
  // The parameterless overload is added first on purpose: FindMethodCached without types looks at
  // the first overload and accepts it when it takes nothing. With the two lines swapped, that case
  // would no longer find "Reset()".
  t.AddMethod(Tagged("Reset", {}, "Reset()"));
  t.AddMethod(Tagged("Reset", {P("v", i32)}, "Reset(Int32)"));
  // Each listed type gets its own Echo, so a test has to name the parameter type to pick one. The
  // array holds addresses because TypeInfo is used by identity here.
  for (const TypeInfo* type : {&i32, &TypeOf<std::uint8_t>(), &i64, &dbl, &str, &TypeOf<bool>(), &ReflectBase::StaticType()}) {
    t.AddMethod(Echo(*type));
  }

  // The setter unpacks an Int32 without converting, so the field wrapper must have converted the
  // Lua number before it calls this.
  t.AddField({"count", &i32, false, true, [](const Variant& target) { return Variant(Self(target)->count); },
              [](const Variant& target, const Variant& value) {
                Self(target)->count = core::FromVariant<std::int32_t>(value);
              }});
  // A static field: both accessors ignore the target they are given.
  t.AddField({"total", &dbl, true, true, [](const Variant&) { return Variant(ReflectSample::total); },
              [](const Variant&, const Variant& value) { ReflectSample::total = Arg<double>(value); }});
  // The empty setter is what marks the field as read-only. It is static, so a test can pass a nil
  // target and still reach the read-only error.
  t.AddField({"constant", &i32, true, true, [](const Variant&) { return Variant(std::int32_t{5}); }, {}});
  // Non-public and not a delegate, which gives GetNonPublicField something it finds but must
  // refuse to cast.
  t.AddField({"hidden", &i32, false, false, [](const Variant& target) { return Variant(Self(target)->hidden); },
              {}});
  // No setter, so a test that wants a handler in the field assigns the C++ member directly.
  t.AddField({"onChanged", &SampleHandler(), false, true,
              [](const Variant& target) { return Variant(Self(target)->onChanged); }, {}});
  t.AddField({"changedHandler", &SampleHandler(), false, false,
              [](const Variant& target) { return Variant(Self(target)->changedHandler); }, {}});
  t.AddField({"onOther", &UnregisteredHandler(), false, true,
              [](const Variant& target) { return Variant(Self(target)->onOther); }, {}});

  // Two properties share the name Item and differ in their index type, so a lookup without index
  // types is ambiguous. A negative index becomes a huge size_t in the cast and at() throws; the
  // value to set must already be a Double.
  t.AddProperty({"Item", &dbl, {P("index", i32)}, false, true,
                 [](const Variant& target, Args index) {
                   return Variant(Self(target)->items.at(static_cast<std::size_t>(Arg<std::int32_t>(index[0]))));
                 },
                 [](const Variant& target, Args index, const Variant& value) {
                   Self(target)->items.at(static_cast<std::size_t>(Arg<std::int32_t>(index[0]))) =
                       core::FromVariant<double>(value);
                 }});
  // Reading goes through the map's operator[], so a key that is not there yet is inserted with an
  // empty text, which is then returned.
  t.AddProperty({"Item", &str, {P("key", str)}, false, true,
                 [](const Variant& target, Args index) {
                   return Variant(Self(target)->named[Arg<std::string>(index[0])]);
                 },
                 [](const Variant& target, Args index, const Variant& value) {
                   Self(target)->named[Arg<std::string>(index[0])] = core::FromVariant<std::string>(value);
                 }});
  // The empty parameter list makes this a plain property, in contrast to the two indexed ones
  // above.
  t.AddProperty({"Label", &str, {}, false, true,
                 [](const Variant& target, Args) { return Variant(Self(target)->label); },
                 [](const Variant& target, Args, const Variant& value) {
                   Self(target)->label = core::FromVariant<std::string>(value);
                 }});

  // The factory ignores the Lua delegate object it receives and returns a delegate that does
  // nothing. It passes the handler type along so that GetType() on the result reports
  // SampleHandler, which the test for unset fields compares by address.
  ReflectionDelegateFactory::Register(SampleHandler(), [](std::shared_ptr<LuaDelegateBase>) {
    return std::make_shared<core::Delegate>([](Args) { return Variant(); }, nullptr, &SampleHandler());
  });
}

class ReflectionTest : public test::StartedVmTest {
 protected:
  void SetUp() override {
    // Members are filled before the base class does its own set-up, so the types are already
    // complete when the VM is used.
    FillMembers();
    TypeOf<bool>().MakeByRefType();
    StartedVmTest::SetUp();
  }

  // Every body runs after the prelude, which defines R, T and the primitive types.
  LuaVm::Results Run(const std::string& body) {
    // Prelude and body are joined into a single chunk, so the body also sees names that are local
    // to the prelude. The prelude runs again on each call, and line numbers in error messages
    // count from its first line.
    return vm_->DoString(moon::test::ReadScript("lua/runtime", "reflection_prelude") + body, "reflection");
  }
  Variant RunOne(const std::string& body) {
    LuaVm::Results results = Run(body);
    // A script that fails to give results and one that returns none both yield a null Variant, so
    // comparing the result with null cannot tell these cases from a returned nil.
    return results && !results->empty() ? (*results)[0] : Variant();
  }
  // The message of the error the script raises; empty when it raises none.
  std::string ErrorOf(const std::string& body) {
    // Catches LuaError alone. An exception of another type leaves this function and fails the test
    // instead of passing for a script error.
    try {
      Run(body);
    } catch (const LuaError& error) {
      return error.what();
    }
    return "";
  }
  template <class T>
  std::shared_ptr<T> ObjectOf(const Variant& value) {
    // An object of another class gives an empty pointer, which callers check with ASSERT_TRUE
    // before they dereference it.
    return std::dynamic_pointer_cast<T>(value.AsObject());
  }
};

TEST_F(ReflectionTest, ScriptFindsConstructsCallsAndReadsBack) {
  LuaVm::Results results = Run(moon::test::ReadScript("lua/runtime", "reflect_construct_call_read"));
  ASSERT_TRUE(results);
  // The size is asserted, not merely expected, because the lines below index up to position 8.
  ASSERT_EQ(results->size(), 9u);
  auto plain = ObjectOf<ReflectSample>((*results)[0]);
  auto made = ObjectOf<ReflectSample>((*results)[1]);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(made);
  EXPECT_NE(plain, made);
  EXPECT_EQ(plain->label, "");
  EXPECT_EQ((*results)[2], Variant("changed"));  // the by-ref slot after the constructor
  EXPECT_EQ((*results)[3].ToDouble(), 5);
  EXPECT_EQ((*results)[4], Variant("got:x#7"));
  EXPECT_EQ((*results)[5].ToDouble(), 9);
  // The script's write is checked on the C++ object too, which shows that the wrapper changed this
  // very instance and not a copy. The same goes for items[1] below.
  EXPECT_EQ(made->count, 9);
  EXPECT_EQ((*results)[6].ToDouble(), 2.5);
  EXPECT_EQ(made->items[1], 2.5);
  EXPECT_EQ((*results)[7], Variant(true));
  EXPECT_EQ((*results)[8].ToDouble(), 42);
}

TEST_F(ReflectionTest, BoundTypesAreFoundByFullNameInTheirModule) {
  const TypeInfo& gameObject = TypeOf<engine::GameObject>();
  EXPECT_EQ(gameObject.AssemblyName(), "UnityEngine");
  LuaVm::Results results = Run(R"(
    return R.findtype("UnityEngine.GameObject"), R.findtype("No.Such.Type"), R.findtype(nil), R.findtype(I32),
           R.findtype("System.String&") == StrRef, R.findtype("Moon.Tests.ReflectSample[]")
  )");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 6u);
  // Compares addresses: what Lua gets back must be the registered TypeInfo itself, not an equal
  // description of it.
  EXPECT_EQ((*results)[0].AsObject().get(), &gameObject);
  EXPECT_TRUE((*results)[1].IsNull());
  EXPECT_TRUE((*results)[2].IsNull());
  EXPECT_TRUE((*results)[3].IsNull());  // not a name: nothing, and no error
  EXPECT_EQ((*results)[4], Variant(true));
  // MakeArrayType has to return the same instance on each call for this comparison of addresses to
  // hold.
  EXPECT_EQ((*results)[5].AsObject().get(), &ReflectSample::StaticType().MakeArrayType());
}

TEST_F(ReflectionTest, TypeInTwoModulesResolvesToTheFirstListed) {
  // The game module's type is created first although the engine's is the one expected, so a lookup
  // that went by order of creation would fail. Both pointers are kept until the lookup is done.
  auto inGame = TypeInfo::Create({.name = "Twin", .nameSpace = "Moon.Tests", .assembly = "Assembly-CSharp"});
  auto inEngine = TypeInfo::Create({.name = "Twin", .nameSpace = "Moon.Tests", .assembly = "UnityEngine"});
  // UnityEngine is listed before Assembly-CSharp.
  EXPECT_EQ(RunOne(R"(return R.findtype("Moon.Tests.Twin"))").AsObject(), inEngine);
}

TEST_F(ReflectionTest, AddingModules) {
  ReflectionModule* module = ReflectionModule::Current();
  ASSERT_TRUE(module);
  ASSERT_EQ(module->Assemblies().size(), 2u);
  EXPECT_EQ(module->Assemblies()[0]->GetName(), "UnityEngine");
  EXPECT_EQ(module->Assemblies()[1]->GetName(), "Assembly-CSharp");
  // Runs the text without the prelude and takes the table from the global bridge. The Binder
  // lookup is stored in a local first, because the same lookup at the end of the return list must
  // see the state after mscorlib was added.
  LuaVm::Results results = vm_->DoString(R"(
    local R = bridge
    local before = R.findtype("System.Reflection.Binder")
    return before == nil, R.loadassembly("mscorlib"), R.loadassembly("mscorlib"), R.loadassembly("UnityEngine"),
           R.loadassembly("/data/Plugins/Game.dll"), R.loadassembly("NoSuchModule"),
           R.findtype("System.Reflection.Binder")
  )");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 7u);
  EXPECT_EQ((*results)[0], Variant(true));
  EXPECT_EQ((*results)[1], Variant(true));
  EXPECT_EQ((*results)[2], Variant(true));
  // Naming a module that is already listed counts as success, both for mscorlib the second time
  // and for UnityEngine, which was there from the start.
  EXPECT_EQ((*results)[3], Variant(true));
  EXPECT_EQ((*results)[4], Variant(false));  // no loading from files
  EXPECT_EQ((*results)[5], Variant(false));
  EXPECT_EQ((*results)[6].AsObject().get(), &ReflectionTypes::BinderType());
  ASSERT_EQ(module->Assemblies().size(), 3u);  // added once
  EXPECT_EQ(module->Assemblies()[2]->GetName(), "mscorlib");
  EXPECT_NE(ErrorOf(R"(R.loadassembly(nil))").find("module name is nil"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.loadassembly(""))").find("module name is empty"), std::string::npos);
}

TEST_F(ReflectionTest, CurrentFollowsTheNewestLiveVm) {
  ReflectionModule* first = ReflectionModule::Current();
  auto second = std::make_unique<LuaVm>();
  // Constructing a VM is enough to replace the current module; nothing has to be run in it.
  EXPECT_NE(ReflectionModule::Current(), first);
  // Destroyed before the next check, because the first module becomes current again only when the
  // newer VM is gone.
  second.reset();
  EXPECT_EQ(ReflectionModule::Current(), first);
}

TEST_F(ReflectionTest, LookupArgumentsAndTheirErrors) {
  // A nil among the parameter types: the type error at its position.
  const std::string nilType = ErrorOf(R"(R.findmethodbytypes(T, "Add", I32, nil))");
  // Positions count all Lua arguments from 1: the type is #1, the name #2, I32 #3 and the nil #4.
  EXPECT_NE(nilType.find("bad argument #4"), std::string::npos) << nilType;
  EXPECT_NE(nilType.find("System.Type expected, got nil"), std::string::npos) << nilType;
  EXPECT_NE(ErrorOf(R"(R.newinstance(nil))").find("bad argument #1"), std::string::npos);
  // A pattern no overload takes: the no-overload text with the traceback.
  const std::string noOverload = ErrorOf(R"(R.findmethod(T))");
  EXPECT_NE(noOverload.find("invalid arguments to findmethod"), std::string::npos) << noOverload;
  EXPECT_NE(noOverload.find("stack traceback"), std::string::npos) << noOverload;
  EXPECT_NE(ErrorOf(R"(R.findfield(T, "count", {}))").find("invalid arguments to findfield"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.findproperty(T, "Label", 1, 2))").find("invalid arguments to findproperty"),
            std::string::npos);
  // An ambiguous name.
  EXPECT_NE(ErrorOf(R"(R.findmethod(T, "Pick"))").find("Ambiguous match"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.findproperty(T, "Item"))").find("Ambiguous match"), std::string::npos);
  // Nothing found is nil, not an error.
  LuaVm::Results results = Run(R"(
    return R.findmethod(T, "Nope") == nil, R.findfield(T, "nope") == nil, R.findproperty(T, "Nope") == nil,
           R.findconstructor(T, Bool) == nil, R.findmethodbytypes(T, "Add", Str) == nil
  )");
  ASSERT_TRUE(results);
  // The script compares with nil itself and returns booleans, so a lookup that found something
  // shows up as false at its own position.
  for (const Variant& value : *results) EXPECT_EQ(value, Variant(true));
}

TEST_F(ReflectionTest, LookupFlagsFilterMembers) {
  LuaVm::Results results = Run(moon::test::ReadScript("lua/runtime", "reflect_lookup_flags"));
  ASSERT_TRUE(results);
  // The values stand in the order of the script's return list, so a case added to the script needs
  // its entry here at the same place. The failure message gives the zero-based position.
  const std::vector<bool> expected = {false, true, false, true, false, true, false, true, true, false, true};
  ASSERT_EQ(results->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*results)[i], Variant(expected[i])) << "case " << i;
  // Flags that include the non-public method make Secret callable. The constructor wrapper's Call
  // supplies the instance it runs on.
  EXPECT_EQ(RunOne(R"(return R.findmethod(T, "Secret", 36):Call(R.findconstructor(T):Call()))").ToDouble(), 42);
  EXPECT_EQ(RunOne(R"(return R.findmethod(T, "BaseName"):Call(R.newinstance(T)))"), Variant("base"));
}

TEST_F(ReflectionTest, LongArgumentPatterns) {
  // The two enum values are pushed from C++ and stored as globals, which must happen before Run
  // because the script refers to them by these names.
  lua_State* L = vm_->GetState();
  const TypeInfo& conventions = ReflectionTypes::CallingConventionsType();
  LuaStack::PushObject(L, core::EnumValue{&conventions, ReflectionTypes::kStandard});
  ::lua_setglobal(L, "standard");
  LuaStack::PushObject(L, core::EnumValue{&conventions, ReflectionTypes::kVarArgs});
  ::lua_setglobal(L, "varargs");
  LuaVm::Results results = Run(moon::test::ReadScript("lua/runtime", "reflect_long_patterns"));
  ASSERT_TRUE(results);
  const std::vector<bool> expected = {true, true, false, true, true, false, true, false, true, true, true, false};
  ASSERT_EQ(results->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*results)[i], Variant(expected[i])) << "case " << i;
}

TEST_F(ReflectionTest, MethodCallResults) {
  LuaVm::Results results = Run(R"(
    local sample = R.newinstance(T)
    local scale = R.findmethod(T, "Scale", {Dbl})
    local n = select("#", scale:Call(sample, 4))
    scale:Call(sample, 0.5)
    return n, select("#", R.findmethod(T, "TryParse", {Str, I32Ref}):Call(sample, "x", 0)), sample
  )");
  ASSERT_TRUE(results);
  // The script counts with select("#", ...), which distinguishes no value from a single nil; a
  // plain assignment would give nil for both.
  EXPECT_EQ((*results)[0].ToDouble(), 0);  // void, no by-ref: no values
  EXPECT_EQ((*results)[1].ToDouble(), 2);  // the result, then the by-ref value
  // The scale starts at 1 and is multiplied by 4 and then by 0.5, which gives 2. Both calls
  // therefore reached the same object through one wrapper.
  EXPECT_EQ(ObjectOf<ReflectSample>((*results)[2])->scale, 2);

  // A missing target is a wrong argument count.
  const std::string missing = ErrorOf(R"(R.findmethod(T, "Describe"):Call())");
  // The count includes the wrapper that the colon syntax passes as the first argument. So Call()
  // has 1, Call(1) on Add has 2, and Call(1, 2) has 3.
  EXPECT_NE(missing.find("wrong number of arguments: 1"), std::string::npos) << missing;
  // An explicit nil fills the target's place, so the count is right and the complaint is about the
  // target instead.
  EXPECT_NE(ErrorOf(R"(R.findmethod(T, "Describe"):Call(nil))").find("requires a target"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.findmethod(T, "Add", {I32, I32}):Call(1))").find("wrong number of arguments: 2"),
            std::string::npos);
  // Found by name only: the wrapper takes no arguments.
  EXPECT_NE(ErrorOf(R"(R.findmethod(T, "Add"):Call(1, 2))").find("wrong number of arguments: 3"),
            std::string::npos);
  // The target must be the declaring type.
  const std::string wrongTarget = ErrorOf(R"(R.findmethod(T, "Describe"):Call(I32))");
  EXPECT_NE(wrongTarget.find("Moon.Tests.ReflectSample expected, got System.Type"), std::string::npos) << wrongTarget;
}

TEST_F(ReflectionTest, WrapperLifetimeAndClasses) {
  LuaVm::Results results = Run(moon::test::ReadScript("lua/runtime", "reflect_wrapper_lifetime"));
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0], Variant("LuaInterface.LuaReflectedMethod"));
  EXPECT_EQ((*results)[1], Variant(true));
  EXPECT_EQ((*results)[2], Variant(false));
  EXPECT_NE((*results)[3].ToString().find("released"), std::string::npos);
  // The dot call puts nil in the place of the wrapper itself; the message is expected to speak of
  // a released object here too.
  EXPECT_NE(ErrorOf(R"(local c = R.findconstructor(T); c.Call(nil))").find("released"), std::string::npos);
}

TEST_F(ReflectionTest, ConstructorWrapperStates) {
  const TypeInfo& type = ReflectSample::StaticType();
  FoundConstructor parameterless = ReflectionLookup::GetConstructor(type, ReflectionTypes::kConstructorLookup, {});
  ASSERT_TRUE(parameterless);
  lua_State* L = vm_->GetState();
  // Calls the wrapper straight on the Lua stack, without a script. The stack is emptied before and
  // after, so that neither leftovers nor a returned object count as arguments of the next call. An
  // empty message means the call succeeded.
  auto callWith = [&](LuaReflectedMember& wrapper) {
    ::lua_settop(L, 0);
    ::lua_pushnil(L);  // the wrapper's own slot
    std::string message;
    try {
      wrapper.Call(L);
    } catch (const std::exception& error) {
      message = error.what();
    }
    ::lua_settop(L, 0);
    return message;
  };
  // A wrapper made without a type list differs from one made with an empty list: the first cannot
  // be called at all, while the empty list, as in the last case here, means a constructor that
  // takes no arguments.
  LuaReflectedMember withoutTypes(parameterless);
  EXPECT_NE(callWith(withoutTypes).find("no parameter types"), std::string::npos);
  LuaReflectedMember released(parameterless, TypeList{&TypeOf<std::int32_t>()});
  released.Destroy();
  EXPECT_NE(callWith(released).find("released"), std::string::npos);  // one argument taken, then no constructor
  LuaReflectedMember working(parameterless, TypeList{});
  EXPECT_EQ(callWith(working), "");
}

TEST_F(ReflectionTest, FieldsAndProperties) {
  LuaVm::Results results = Run(moon::test::ReadScript("lua/runtime", "reflect_fields_and_properties"));
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0].ToDouble(), 3);
  EXPECT_EQ((*results)[1].ToDouble(), 12);
  EXPECT_EQ((*results)[2], Variant("renamed"));
  EXPECT_EQ((*results)[3], Variant("v"));
  EXPECT_EQ((*results)[4], Variant("v"));
  EXPECT_EQ((*results)[5].ToDouble(), 5);
  // The target may be nil because the field is static, which leaves the missing setter as the
  // reason for the error.
  EXPECT_NE(ErrorOf(R"(R.findfield(T, "constant"):Set(nil, 1))").find("read-only"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.findfield(T, "count"):Set(R.newinstance(T), {}))").find("IConvertible"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.findfield(T, "count"):Get(nil))").find("requires a target"), std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.findproperty(T, "Label"):Get(R.newinstance(T)))").find("LuaReflectedProperty.Get"),
            std::string::npos);
  // The property has one index parameter and the index table is empty.
  EXPECT_NE(ErrorOf(R"(R.findproperty(T, "Item", {I32}):Get(R.newinstance(T), {}))").find("count mismatch"),
            std::string::npos);
}

TEST_F(ReflectionTest, UnsetDelegateFieldReadsAsAnEmptyDelegate) {
  // The script assigns sample without local, so it stays a global that the later chunks can read.
  // C++ holds the same object, which lets the test set the field from this side.
  auto sample = core::FromVariant<std::shared_ptr<ReflectSample>>(
      RunOne(R"(sample = R.newinstance(T) return sample)"));
  ASSERT_TRUE(sample);
  auto handler = ObjectOf<core::Delegate>(RunOne(R"(return R.findfield(T, "onChanged"):Get(sample))"));
  ASSERT_TRUE(handler);
  // The field was never set, so this delegate comes from the registered factory and carries the
  // field's own type.
  EXPECT_EQ(&handler->GetType(), &SampleHandler());
  EXPECT_TRUE(handler->Invoke({}).IsNull());
  // A set field reads as itself.
  sample->onChanged = std::make_shared<core::Delegate>([](Args) { return Variant(1); }, nullptr, &SampleHandler());
  // Pointer equality shows that a set field bypasses the factory and hands out the stored
  // delegate.
  EXPECT_EQ(ObjectOf<core::Delegate>(RunOne(R"(return R.findfield(T, "onChanged"):Get(sample))")), sample->onChanged);
  // No factory for the field's delegate type: an error naming it.
  EXPECT_NE(ErrorOf(R"(R.findfield(T, "onOther"):Get(sample))").find("Moon.Tests.UnregisteredHandler"),
            std::string::npos);
}

// Overload selection by parameter types, as the lookup functions apply it.
TEST_F(ReflectionTest, OverloadSelectionByParameterTypes) {
  const TypeInfo& type = ReflectSample::StaticType();
  const TypeInfo& i16 = TypeOf<std::int16_t>();
  const TypeInfo& i32 = TypeOf<std::int32_t>();
  const TypeInfo& i64 = TypeOf<std::int64_t>();
  const TypeInfo& dbl = TypeOf<double>();
  struct Case {
    TypeList types;
    const char* chosen;  // "" for none, "ambiguous" for a tie
  };
  const std::vector<Case> cases = {
      {{&i32}, "Int32"},                           // exact
      {{&dbl}, "Double"},                          // exact
      {{&i16}, "Int32"},                           // widens to Int32, Double, Object: the narrowest
      {{&TypeOf<char16_t>()}, "Int32"},            // a char widens like an unsigned 16-bit number
      {{&TypeOf<std::uint64_t>()}, "Double"},      // only Double and Object take it
      {{&TypeOf<std::string>()}, "String"},        // exact, not Object
      {{&TypeOf<bool>()}, "Object"},               // widens to no number
      {{&ReflectSample::StaticType()}, "Object"},  // a class: only Object
      {{&i64, &dbl}, "Int64,Double"},              // exact; (Double, Int64) does not fit
      {{&i32, &i32}, "ambiguous"},                 // fits both two-parameter ones, neither narrower
      {{&i64, &i64}, "ambiguous"},
      {{}, ""},                                    // no overload without parameters
      {{&i32, &i32, &i32}, ""},                    // nor with three
  };
  for (const Case& c : cases) {
    std::string chosen;
    try {
      // The types go in by address, so an empty list still counts as given types and asks for a
      // method without parameters.
      FoundMethod method = ReflectionLookup::GetMethod(type, "Pick", ReflectionTypes::kDefaultLookup, &c.types);
      // Called with a null target and no arguments, which works because each Pick overload merely
      // returns its tag. When nothing was found, chosen stays empty and matches the "" rows.
      if (method) chosen = method.info->invoke(Variant(), {}).ToString();
    } catch (const AmbiguousMatchError&) {
      chosen = "ambiguous";
    }
    EXPECT_EQ(chosen, c.chosen) << "case with " << c.types.size() << " types, first "
                                << (c.types.empty() ? "-" : c.types[0]->FullName());
  }
}

// What a Lua value becomes when a wrapper reads it for a parameter type.
TEST_F(ReflectionTest, ArgumentConversionByParameterType) {
  // In the rows that expect an error the kind is not looked at; Null just fills the place there.
  struct Case {
    const char* type;   // the Echo overload's parameter type
    const char* value;  // Lua expression
    const char* expected;  // the value's text as it arrived, or "error:<part of the message>"
    core::VariantKind kind;
  };
  const std::vector<Case> cases = {
      {"I32", "7", "7", core::VariantKind::Int32},           // a Lua number arrives as Int32
      {"I32", "2.5", "2", core::VariantKind::Int32},         // rounded half to even
      {"I32", "3.5", "4", core::VariantKind::Int32},
      {"I32", "'12'", "12", core::VariantKind::Int32},       // a numeric string is a number
      {"I32", "1e10", "error:", core::VariantKind::Null},    // out of range
      {"I32", "true", "error:number expected", core::VariantKind::Null},
      {"I32", "nil", "error:number expected", core::VariantKind::Null},
      {"R.findtype('System.Byte')", "300", "error:", core::VariantKind::Null},
      {"I64", "3", "3", core::VariantKind::Int64},
      {"Dbl", "1.25", "1.25", core::VariantKind::Double},
      {"Str", "5", "5", core::VariantKind::String},          // a number is read as its text
      {"Str", "nil", "", core::VariantKind::Null},            // nil for a class
      {"Str", "{}", "error:string expected", core::VariantKind::Null},
      {"Bool", "nil", "False", core::VariantKind::Boolean},   // nil reads as false
      {"Bool", "1", "error:boolean expected", core::VariantKind::Null},
      // An object of a subclass passes unchanged (no conversion of objects).
      {"R.findtype('Moon.Tests.ReflectBase')", "R.newinstance(T)", "Moon.Tests.ReflectSample",
       core::VariantKind::Object},
      {"R.findtype('Moon.Tests.ReflectBase')", "I32", "error:Moon.Tests.ReflectBase expected", core::VariantKind::Null},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so that a call which never reaches Echo cannot pass with the value
    // left by the row before.
    ReflectSample::lastEcho = Variant();
    // Builds a call such as: return R.findmethod(T, 'Echo', {I32}):Call(7). Type and value are
    // inserted as Lua source, which is why texts carry their own quotes in the table.
    const std::string body = std::string("return R.findmethod(T, 'Echo', {") + c.type + "}):Call(" + c.value + ")";
    const std::string expected = c.expected;
    // rfind with position 0 tests for the prefix alone, and the 6 below is the length of "error:".
    if (expected.rfind("error:", 0) == 0) {
      const std::string message = ErrorOf(body);
      // Needed for the rows that say just "error:". Their remaining text is empty, and an empty
      // string is found in any message, even an empty one, so this line is what demands an error
      // there.
      EXPECT_FALSE(message.empty()) << c.type << " " << c.value;
      EXPECT_NE(message.find(expected.substr(6)), std::string::npos) << c.type << " " << c.value << ": " << message;
      continue;
    }
    EXPECT_EQ(ErrorOf(body), "") << c.type << " " << c.value;
    EXPECT_EQ(ReflectSample::lastEcho.Kind(), c.kind) << c.type << " " << c.value;
    EXPECT_EQ(ReflectSample::lastEcho.ToString(), expected) << c.type << " " << c.value;
  }
}

// Instance creation from values picks the constructor by the values'
// run-time types, as the class library's binder does: a Lua number is a
// Double, which fits no Int32 parameter.
TEST_F(ReflectionTest, NewInstanceChoosesByValueTypes) {
  LuaVm::Results results = Run(R"(
    return R.newinstance(T), R.newinstance(T, "named"), R.newinstance(T, 4), R.newinstance(T, nil)
  )");
  ASSERT_TRUE(results);
  // The trailing nil still counts as a value, both as the fourth result here and as the argument
  // given to newinstance: it selects a one-parameter constructor, not the parameterless one.
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ(ObjectOf<ReflectSample>((*results)[0])->label, "");
  EXPECT_EQ(ObjectOf<ReflectSample>((*results)[1])->label, "named");
  EXPECT_EQ(ObjectOf<ReflectSample>((*results)[2])->scale, 4);
  EXPECT_EQ(ObjectOf<ReflectSample>((*results)[3])->label, "");  // nil fits the String constructor only
  EXPECT_NE(ErrorOf(R"(R.newinstance(T, 7, "x"))").find("Constructor on type 'Moon.Tests.ReflectSample' not found"),
            std::string::npos);
  EXPECT_NE(ErrorOf(R"(R.newinstance(R.findtype("System.Reflection.Binder")))").find("abstract"), std::string::npos);
}

TEST_F(ReflectionTest, FindMethodCachedRules) {
  const TypeInfo& type = ReflectSample::StaticType();
  const TypeInfo& i32 = TypeOf<std::int32_t>();
  const TypeInfo& dbl = TypeOf<double>();
  // Suits the tagged methods only, since it invokes with no arguments. Add would read past that
  // empty list, so its case below checks the name instead.
  auto tag = [](const FoundMethod& m) { return m ? m.info->invoke(Variant(), {}).ToString() : std::string("none"); };
  // Several overloads, no types: the first when it takes nothing, else a failure.
  EXPECT_EQ(tag(ReflectionUtil::FindMethodCached(type, "Reset", nullptr)), "Reset()");
  EXPECT_THROW(ReflectionUtil::FindMethodCached(type, "Pick", nullptr), AmbiguousMatchError);
  // A single method whatever the types.
  const TypeList strings = {&TypeOf<std::string>()};
  FoundMethod add = ReflectionUtil::FindMethodCached(type, "Add", &strings);
  ASSERT_TRUE(add);
  EXPECT_EQ(add.info->name, "Add");
  // Types by identity, no widening; an empty list finds the parameterless one.
  const TypeList doubles = {&dbl};
  const TypeList shorts = {&TypeOf<std::int16_t>()};
  const TypeList none = {};
  const TypeList ints = {&i32};
  EXPECT_EQ(tag(ReflectionUtil::FindMethodCached(type, "Pick", &doubles)), "Double");
  // ReflectionLookup::GetMethod widens the same Int16 to the Int32 overload; here the parameter
  // type must be the identical one, so nothing is found.
  EXPECT_EQ(tag(ReflectionUtil::FindMethodCached(type, "Pick", &shorts)), "none");
  // An empty list and a null pointer are different requests that happen to agree for Reset: the
  // list is matched against the parameters, while null accepts the first overload because it takes
  // none.
  EXPECT_EQ(tag(ReflectionUtil::FindMethodCached(type, "Reset", &none)), "Reset()");
  EXPECT_EQ(tag(ReflectionUtil::FindMethodCached(type, "Reset", &ints)), "Reset(Int32)");
}

TEST_F(ReflectionTest, InvokeByNameAndNonPublicFields) {
  auto sample = std::make_shared<ReflectSample>();
  sample->label = "s";
  sample->count = 3;
  // The Variant shares the object with the local pointer, so the handler assigned to sample
  // further down is visible through target.
  const Variant target(sample);
  EXPECT_EQ(ReflectionUtil::InvokeByName("Describe", target, {}), Variant("s#3"));
  EXPECT_EQ(ReflectionUtil::InvokeByName("BaseName", target, {}), Variant("base"));
  EXPECT_THROW(ReflectionUtil::InvokeByName("Describe", Variant(), {}), core::NullReferenceError);
  EXPECT_THROW(ReflectionUtil::InvokeByName("Nope", target, {}), MissingMemberError);
  std::vector<Variant> text = {Variant("t")};
  EXPECT_EQ(ReflectionUtil::InvokeByArgumentTypes("Pick", target, text), Variant("String"));
  std::vector<Variant> nothing = {Variant()};
  // A null value has no run-time type to choose an overload by, so this is an argument error even
  // though Pick has overloads that could take null.
  EXPECT_THROW(ReflectionUtil::InvokeByArgumentTypes("Pick", target, nothing), core::ArgumentError);

  const TypeInfo& type = ReflectSample::StaticType();
  // An unset field comes back as null here. No empty delegate is made for it, unlike a read
  // through the Lua field wrapper.
  EXPECT_EQ(ReflectionUtil::GetNonPublicField(target, type, "changedHandler"), nullptr);
  sample->changedHandler = std::make_shared<core::Delegate>([](Args) { return Variant(); });
  EXPECT_EQ(ReflectionUtil::GetNonPublicField(target, type, "changedHandler"), sample->changedHandler);
  // The field exists and is non-public, so the lookup succeeds; the failure comes from its Int32
  // value not being a delegate.
  EXPECT_THROW(ReflectionUtil::GetNonPublicField(target, type, "hidden"), core::InvalidCastError);
  // Public fields are not among the non-public ones.
  EXPECT_THROW(ReflectionUtil::GetNonPublicField(target, type, "onChanged"), MissingMemberError);
}

}  // namespace
}  // namespace moon::lua
