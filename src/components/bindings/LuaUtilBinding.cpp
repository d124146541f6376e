// LuaUtil as scripts see it: a static table of functions, three read-only
// flags and the date constant. The functions taking any number of values,
// and those that keep Lua functions for later (tweens, path searches), read
// the Lua stack themselves.
#include <lua.hpp>

#include "bindings/Binding.h"
#include "bindings/engine/LuaUnityEvent.h"
#include "components/bindings/ComponentsBindings.h"
#include "components/path/Seeker.h"
#include "components/sequencer/CutsceneSequence.h"
#include "components/util/LuaUtil.h"
#include "components/util/PlatformKitsDriver.h"
#include "core/Exception.h"
#include "engine/math/Vector3.h"
#include "engine/time/Time.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaTableRef.h"
#include "platform/pathfinding/PathSearch.h"
#include "platform/tween/TweenKit.h"

namespace moon::components {
namespace {

using lua::LuaConvert;
using platform::tween::Tween;
using platform::tween::TweenKit;
using platform::tween::Value;
using Function = std::shared_ptr<lua::LuaFunctionRef>;

// Property takes a function as its template argument, so each flag constant needs a small getter
// before it can be bound.
bool FlagA() { return LuaUtil::kFlagA; }
bool FlagB() { return LuaUtil::kFlagB; }
bool FlagC() { return LuaUtil::kFlagC; }

// Each raw Lua function registered below runs its body through this, because the bodies throw C++
// exceptions and those must not travel through Lua's C frames. The body returns how many results
// it left on the stack, as Lua expects of a C function.
template <class F>
int Guarded(lua_State* L, F&& body) {
  return lua::LuaGuard::Run(L, std::forward<F>(body));
}

// Two things are demanded: the value must convert, and the converted pointer must not be empty, so
// callers can call through it unchecked. `what` opens the message, as in "a setter function is
// required".
Function RequiredFunction(lua_State* L, int pos, const char* what) {
  auto function = LuaConvert<Function>::Check(L, pos);
  if (!function) throw core::ArgumentError(std::string(what) + " function is required");
  return function;
}

// Only a lower bound: the tween functions and StartPath accept any number of further arguments, so
// an exact count would refuse valid calls.
void NeedArgs(lua_State* L, int count) {
  if (::lua_gettop(L) < count) {
    throw core::ArgumentError("expected at least " + std::to_string(count) + " arguments, got " +
                              std::to_string(::lua_gettop(L)));
  }
}

// The arguments from `first` on, as values kept past this call.
std::vector<core::Variant> Extras(lua_State* L, int first) {
  // Order is kept and an argument passed as nil still holds its place. With first = 7 and nine
  // arguments, positions 7, 8 and 9 are kept; with six arguments the loop never runs and the list
  // is empty.
  std::vector<core::Variant> extras;
  for (int i = first; i <= ::lua_gettop(L); ++i) extras.push_back(LuaConvert<core::Variant>::To(L, i));
  return extras;
}

int BytesToUnicodeString(lua_State* L) {
  return Guarded(L, [L] {
    lua::LuaStack::CheckArgsCount(L, 1);
    auto bytes = lua::LuaStack::CheckByteBuffer(L, 1);
    // The conversion can yield an empty pointer, which must be refused before Items() is called
    // through it.
    if (!bytes) throw core::ArgumentError("the byte buffer is null");
    return bindings::PushResult(L, LuaUtil::BytesToUnicodeString(bytes->Items()));
  });
}

int MakeFloatTable32(lua_State* L) {
  return Guarded(L, [L] {
    std::vector<double> values;
    // Each argument becomes one value, in order; a call without arguments passes on an empty list.
    for (int i = 1; i <= ::lua_gettop(L); ++i) values.push_back(LuaConvert<double>::Check(L, i));
    return bindings::PushResult(L, LuaUtil::MakeFloatTable32(values));
  });
}

int ToVectorArray(lua_State* L) {
  return Guarded(L, [L] {
    std::vector<engine::Vector3> vectors;
    // The vectors are separate arguments, not one table, and any number is accepted, none
    // included.
    for (int i = 1; i <= ::lua_gettop(L); ++i) vectors.push_back(LuaConvert<engine::Vector3>::Check(L, i));
    return bindings::PushResult(L, vectors);
  });
}

// Scripts read arrays as tables (1-based): the transforms as one.
int GetChildTransforms(lua_State* L) {
  return Guarded(L, [L] {
    lua::LuaStack::CheckArgsCount(L, 1);
    auto transform = bindings::RequiredObjectArg<engine::Transform>::Check(L, 1);
    const auto list = LuaUtil::GetChildTransforms(*transform);
    ::lua_createtable(L, static_cast<int>(list.size()), 0);
    // The new table is on top at the start of each round. Push puts the transform above it, which
    // is why the table is at -2, and lua_rawseti pops the transform again. C++ index 0 goes to Lua
    // index 1.
    for (std::size_t i = 0; i < list.size(); ++i) {
      LuaConvert<std::shared_ptr<engine::Transform>>::Push(L, list[i]);
      ::lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // One result: the table, which the balanced loop left on top of the stack.
    return 1;
  });
}

// Returned by value, so each call hands the script a new empty list.
std::vector<engine::Vector3> NewVectorList() { return {}; }

// A vector array, or a table of vectors.
std::vector<engine::Vector3> CheckPoints(lua_State* L, int pos) {
  // The type is tested first because the two forms need different conversions. Both give the
  // caller its own vector, so later changes to the script's table or array do not reach a tween
  // already made from it.
  if (::lua_type(L, pos) == LUA_TTABLE) return LuaConvert<std::vector<engine::Vector3>>::Check(L, pos);
  auto array = LuaConvert<std::shared_ptr<core::Array<engine::Vector3>>>::Check(L, pos);
  if (!array) throw core::ArgumentError("the points are null");
  return array->Items();
}

// The cast to the enum checks nothing, so the number is first held to 0 up to and including
// kLastEase.
platform::tween::Ease CheckEase(lua_State* L, int pos) {
  const int ease = LuaConvert<int>::Check(L, pos);
  if (ease < 0 || ease > platform::tween::kLastEase) {
    throw core::ArgumentOutOfRangeError("ease " + std::to_string(ease) + " is not one of the tween kit's eases");
  }
  return static_cast<platform::tween::Ease>(ease);
}

// These two fix the component order, and ColorOf and VectorOf must read it back the same way: four
// numbers for a colour, three for a vector.
Value Floats(const engine::Color& c) { return {c.r, c.g, c.b, c.a}; }
Value Floats(const engine::Vector3& v) { return {v.x, v.y, v.z}; }
// Reads four components, so it must only get values that began as a colour; VectorOf needs three.
engine::Color ColorOf(const Value& v) { return engine::Color(v[0], v[1], v[2], v[3]); }
engine::Vector3 VectorOf(const Value& v) { return engine::Vector3(v[0], v[1], v[2]); }

// The setter, ease and completion every tween function shares; the kit's
// tween is made by `make` from the getter and the Lua setter.
template <class V, auto Make>
int MakeTween(lua_State* L) {
  // Stack positions: 1 setter, 2 start value, 3 target or points, 4 duration, 5 ease, 6
  // completion, 7 onwards extras for the completion. Position 3 is left to `Make`, the only step
  // that differs. Since everything is read before the kit is asked for a tween, a bad argument
  // throws without leaving one behind.
  NeedArgs(L, 6);
  Function setter = RequiredFunction(L, 1, "a setter");
  const V from = LuaConvert<V>::Check(L, 2);
  const float duration = LuaConvert<float>::Check(L, 4);
  const platform::tween::Ease ease = CheckEase(L, 5);
  Function done = RequiredFunction(L, 6, "a completion");
  auto extras = Extras(L, 7);
  // The start value is captured by copy, so the getter gives the same answer whenever it is asked
  // and does not follow what the setter has written.
  auto getter = [from] { return Floats(from); };
  // The closure shares ownership of the Lua function, because it runs long after this call's stack
  // is gone.
  auto set = [setter](const Value& value) {
    setter->BeginPCall();
    // The branch is chosen at compile time from V; PushColor takes four components and PushVector3
    // three.
    if constexpr (std::is_same_v<V, engine::Color>) setter->PushColor(ColorOf(value));
    else setter->PushVector3(VectorOf(value));
    setter->PCall();
    setter->EndPCall();
  };
  std::shared_ptr<Tween> tween = Make(L, duration, std::move(getter), std::move(set));
  tween->SetEase(ease);
  // The extras move into the closure, so the span made at completion views memory that the closure
  // itself owns. They arrive as separate arguments, unlike those of StartPath.
  tween->OnComplete([done, extras = std::move(extras)] { done->Invoke(std::span<const core::Variant>(extras)); });
  PlatformKitsDriver::Ensure();
  return bindings::PushResult(L, tween);
}

// Reads the end value from position 3 as the same V as the start value, so getter and target have
// equally many components.
template <class V>
std::shared_ptr<Tween> ToEnd(lua_State* L, float duration, Tween::Getter getter, Tween::Setter setter) {
  return TweenKit::Shared().To(std::move(getter), std::move(setter), Floats(LuaConvert<V>::Check(L, 3)), duration);
}

// Takes the total duration and shares it evenly among the points.
std::shared_ptr<Tween> AlongPoints(lua_State* L, float duration, Tween::Getter getter, Tween::Setter setter) {
  const auto points = CheckPoints(L, 3);
  // Refused here, before the number of points is used as a divisor below.
  if (points.empty()) throw core::ArgumentError("a tween along points needs at least one point");
  std::vector<Value> values;
  for (const auto& p : points) values.push_back(Floats(p));
  // One equal share for each point: a duration of 6 over three points gives {2, 2, 2}. The list
  // must be as long as `values`.
  std::vector<float> durations(points.size(), duration / static_cast<float>(points.size()));
  return TweenKit::Shared().ToArray(std::move(getter), std::move(setter), std::move(values), std::move(durations));
}

// This and the next two differ only in the value type and the maker: ToEnd heads for one end
// value, AlongPoints for a series of them.
int TweenColor(lua_State* L) {
  return Guarded(L, [L] { return MakeTween<engine::Color, &ToEnd<engine::Color>>(L); });
}
int TweenVector(lua_State* L) {
  return Guarded(L, [L] { return MakeTween<engine::Vector3, &ToEnd<engine::Vector3>>(L); });
}
int TweenAlongPoints(lua_State* L) {
  return Guarded(L, [L] { return MakeTween<engine::Vector3, &AlongPoints>(L); });
}

// An empty handle goes on to the kit as a null pointer, whereas KillTween must skip the call
// because it dereferences the handle.
bool IsTweenPlaying(std::shared_ptr<Tween> tween) { return TweenKit::Shared().IsPlaying(tween.get()); }
void KillTween(std::shared_ptr<Tween> tween, bool complete) {
  if (tween) TweenKit::Shared().Kill(*tween, complete);
}

// A date as os.date("*t") gives it: year, month and day.
int GetDayOfWeek(lua_State* L) {
  return Guarded(L, [L] {
    lua::LuaStack::CheckArgsCount(L, 1);
    // Tested before any field is read, since lua_getfield raises its own Lua error on a value that
    // cannot be indexed.
    if (::lua_type(L, 1) != LUA_TTABLE) throw core::ArgumentError("the date must be a table with year, month and day");
    int parts[3];
    const char* keys[3] = {"year", "month", "day"};
    // Each round pushes one field, reads it at -1 and pops it, so the stack is level again for the
    // next key. The key order must match the argument order of FromParts.
    for (int i = 0; i < 3; ++i) {
      ::lua_getfield(L, 1, keys[i]);
      // lua_type reports the actual type, so a numeric string such as "5" is refused, as is a
      // missing field, which reads as nil.
      if (::lua_type(L, -1) != LUA_TNUMBER) throw core::ArgumentError(std::string("the date has no number ") + keys[i]);
      parts[i] = LuaConvert<int>::Check(L, -1);
      ::lua_pop(L, 1);
    }
    return bindings::PushResult(L, LuaUtil::GetDayOfWeek(core::DateTime::FromParts(parts[0], parts[1], parts[2])));
  });
}

int StartPath(lua_State* L) {
  return Guarded(L, [L] {
    // Positions: 1 requester, 2 start, 3 end, 4 completion, 5 onwards extras.
    NeedArgs(L, 4);
    auto seeker = LuaConvert<std::shared_ptr<Seeker>>::Check(L, 1);
    if (!seeker) throw core::ArgumentError("the path requester is null");
    const auto start = LuaConvert<engine::Vector3>::Check(L, 2);
    const auto end = LuaConvert<engine::Vector3>::Check(L, 3);
    Function done = RequiredFunction(L, 4, "a completion");
    // The extra arguments reach the completion as one table.
    const int top = ::lua_gettop(L);
    ::lua_createtable(L, top > 4 ? top - 4 : 0, 0);
    // `top` was read before the table was pushed, so the table is not counted as an argument.
    // Argument 5 goes to index 1 and argument 6 to index 2; with four arguments the table stays
    // empty. An extra that is nil leaves a hole.
    for (int i = 5; i <= top; ++i) {
      ::lua_pushvalue(L, i);
      ::lua_rawseti(L, -2, i - 4);
    }
    // The reference must be taken while the table is still on the stack; it is what the completion
    // holds once the slot is popped.
    auto extras = lua::LuaStack::CheckLuaTable(L, -1);
    ::lua_pop(L, 1);
    PlatformKitsDriver::Ensure();
    platform::path::PathSearch::Shared().Start(
        seeker.get(), seeker->graph(), {start.x, start.y, start.z}, {end.x, end.y, end.z},
        [done, extras](std::shared_ptr<platform::path::Path> path) {
          // The completion receives exactly two arguments in this order, the path and the table,
          // and gets the table even when there were no extras.
          done->BeginPCall();
          done->PushArg(path);
          done->PushLuaRef(extras.get());
          done->PCall();
          done->EndPCall();
        },
        engine::Time::frameCount());
    // Nothing is returned to the script; the path reaches it through the completion.
    return 0;
  });
}

// The cutscene's "playback finished" callback: OnSequenceEvent adds a call of
// the function with the sequence; FireSequenceEvent invokes the callback now.
std::shared_ptr<CutsceneSequence> RequiredSequence(const std::shared_ptr<CutsceneSequence>& sequence) {
  // A shared pointer can outlive the destruction of its object, so a handle that is not empty must
  // also be asked whether it was destroyed.
  if (!sequence || sequence->IsDestroyed()) throw core::NullReferenceError("the cutscene sequence is nil or destroyed");
  return sequence;
}
void OnSequenceEvent(std::shared_ptr<CutsceneSequence> sequence, Function function) {
  // Called only for its exception; the returned pointer is not needed.
  RequiredSequence(sequence);
  if (!function) throw core::ArgumentError("LuaUtil.OnSequenceEvent: the function is nil");
  // Weak: the callback lives in the sequence it would otherwise keep alive.
  std::weak_ptr<CutsceneSequence> weak = sequence;
  // Appends without looking for an earlier entry, so registering one function twice makes it run
  // twice.
  sequence->sequence().playbackFinished.push_back([weak, function](platform::sequencer::Sequence&) {
    auto owner = weak.lock();
    // The function gets one argument either way: the sequence, or an empty value when the sequence
    // is already gone.
    const std::vector<core::Variant> args{owner ? core::Variant(owner) : core::Variant()};
    function->Invoke(args);
  });
}
void FireSequenceEvent(std::shared_ptr<CutsceneSequence> sequence) {
  auto& kit = RequiredSequence(sequence)->sequence();
  // Having no callback is an error, not a silent no-op, so the script learns that nothing would
  // have run.
  if (kit.playbackFinished.empty())
    throw core::InvalidOperationError("LuaUtil.FireSequenceEvent: the sequence has no playback callback");
  kit.InvokePlaybackFinished();
}

void OnToggleChanged(std::shared_ptr<engine::Toggle> toggle, Function fn) {
  // core::IsNull is used instead of a plain pointer test because a destroyed toggle can still be
  // held by a pointer.
  if (core::IsNull(toggle)) throw core::ArgumentError("the toggle is null or destroyed");
  bindings::AddScriptListener(toggle->onValueChanged(), std::move(fn));
}

void AddDropdownOption(std::shared_ptr<engine::Dropdown> dropdown, const std::string& text) {
  if (core::IsNull(dropdown)) throw core::ArgumentError("the drop-down is null or destroyed");
  // AddOptions takes a list, so the single text is wrapped in one.
  dropdown->AddOptions(std::vector<std::string>{text});
}

void OnInputChanged(std::shared_ptr<engine::InputField> field, Function fn) {
  if (core::IsNull(field)) throw core::ArgumentError("the input field is null or destroyed");
  bindings::AddScriptListener(field->onValueChanged(), std::move(fn));
}

// A function pointer carries no default arguments, so the short form of SdkInit needs its own
// function, which fills the fourth argument with nullopt. Both forms are bound under the one name
// below.
void SdkInit3(Function a, Function b, core::Variant value) { LuaUtil::SdkInit(std::move(a), std::move(b), std::move(value), std::nullopt); }

}  // namespace

void BindLuaUtil(lua::Registrar& registrar) {
  // The strings are the names scripts call, so renaming a C++ function leaves scripts working only
  // while its string stays the same.
  bindings::StaticLibBinder lib(registrar, "LuaUtil");
  lib.Constant("DateCode", LuaUtil::kDateCode)
      .Property<&FlagA>("FlagA")
      .Property<&FlagB>("FlagB")
      .Property<&FlagC>("FlagC")
      .Function<&LuaUtil::ConstantA>("ConstantA")
      .Function<&LuaUtil::GetTypeByName>("GetTypeByName")
      .Function<&LuaUtil::IsAfterCutoff>("IsAfterCutoff")
      .Function<&LuaUtil::IsBeforeLimit>("IsBeforeLimit")
      .Function<&LuaUtil::AddName>("AddName")
      .Function<&LuaUtil::RemoveName>("RemoveName")
      .Function<&LuaUtil::HasName>("HasName")
      .Function<&LuaUtil::SetLayerRecursively>("SetLayerRecursively")
      .Function<&LuaUtil::FindChildByName>("FindChildByName")
      .Function<&LuaUtil::GetCurveLength>("GetCurveLength")
      .Function<&LuaUtil::PlayMovie>("PlayMovie")
      .Function<&LuaUtil::Vibrate>("Vibrate")
      .Function<&LuaUtil::CopyComponentFields>("CopyComponentFields")
      .Function<&LuaUtil::Trim>("Trim")
      .Function<&LuaUtil::Replace>("Replace")
      .Function<&LuaUtil::FormatPositiveNumber>("FormatPositiveNumber")
      .Function<&LuaUtil::EscapeUrl>("EscapeUrl")
      .Function<&LuaUtil::Utf8Bytes>("Utf8Bytes")
      .Function<&LuaUtil::Md5OfString>("Md5OfString")
      .Function<&IsTweenPlaying>("IsTweenPlaying")
      .Function<&KillTween>("KillTween")
      .Function<&LuaUtil::GetPreferredWidth>("GetPreferredWidth")
      .Function<&LuaUtil::ColorFromBytes>("ColorFromBytes")
      .Function<&LuaUtil::SetGraphicColor>("SetGraphicColor")
      .Function<&NewVectorList>("NewVectorList")
      .Function<&LuaUtil::SetAnimatorController>("SetAnimatorController")
      .Function<&LuaUtil::RegisterNotifications>("RegisterNotifications")
      .Function<&LuaUtil::IgnoreText>("IgnoreText")
      .Function<&LuaUtil::ClearNotifications>("ClearNotifications")
      .Function<&LuaUtil::ScheduleNotification>("ScheduleNotification")
      .Function<&SdkInit3, &LuaUtil::SdkInit>("SdkInit")
      .Function<&LuaUtil::SdkInvoke>("SdkInvoke")
      .Function<&LuaUtil::RegisterBridgeCallbacks>("RegisterBridgeCallbacks")
      .Function<&LuaUtil::BridgeEmptyCall>("BridgeEmptyCall")
      .Function<&LuaUtil::PayStub>("PayStub")
      .Function<&LuaUtil::PayWithOrder>("PayWithOrder")
      .Function<&LuaUtil::PluginInit>("PluginInit")
      .Function<&LuaUtil::PluginCall>("PluginCall")
      .Function<&LuaUtil::SetShaderKeyword>("SetShaderKeyword")
      .Function<&OnToggleChanged>("OnToggleChanged")
      .Function<&OnSequenceEvent>("OnSequenceEvent")
      .Function<&FireSequenceEvent>("FireSequenceEvent")
      .Function<&AddDropdownOption>("AddDropdownOption")
      .Function<&OnInputChanged>("OnInputChanged");
  // These have the plain lua_State signature and read their own arguments, so they go straight to
  // the registrar. They are registered while `lib` is still in scope.
  registrar.RegFunction<&BytesToUnicodeString>("BytesToUnicodeString");
  registrar.RegFunction<&MakeFloatTable32>("MakeFloatTable32");
  registrar.RegFunction<&ToVectorArray>("ToVectorArray");
  registrar.RegFunction<&GetChildTransforms>("GetChildTransforms");
  registrar.RegFunction<&TweenColor>("TweenColor");
  registrar.RegFunction<&TweenVector>("TweenVector");
  registrar.RegFunction<&TweenAlongPoints>("TweenAlongPoints");
  registrar.RegFunction<&GetDayOfWeek>("GetDayOfWeek");
  registrar.RegFunction<&StartPath>("StartPath");
}

}  // namespace moon::components
