/*
 * Passes arguments to a wrapped function as a span of variants and checks what comes back, what an
 * empty delegate throws, and how a delegate reports its type and target. The function works
 * directly on the caller's slots, so a write to one of them is visible after the call.
 */
#include "core/Delegate.h"

#include <gtest/gtest.h>

#include "core/Exception.h"

namespace moon::core {
namespace {

class Listener : public Object {};

TEST(DelegateTest, InvokesWithArgumentsAndWritesBackByRefSlots) {
  auto listener = std::make_shared<Listener>();
  Delegate add(
      [](std::span<Variant> args) -> Variant {
        int sum = FromVariant<int>(args[0]) + FromVariant<int>(args[1]);
        args[1] = sum;  // a by-ref parameter
        return sum * 2;
      },
      listener);
  // With 2 and 3 the function stores 5 in the second slot and returns 10. The array has a name so
  // that the slot can be read again afterwards.
  Variant args[] = {Variant(2), Variant(3)};
  EXPECT_EQ(add.Invoke(args), Variant(10));
  EXPECT_EQ(args[1], Variant(5));
  EXPECT_EQ(add(4, 4), Variant(16));
  EXPECT_EQ(add.Target(), listener);
}

TEST(DelegateTest, EmptyDelegateIsANullReference) {
  Delegate empty(nullptr);
  EXPECT_THROW(empty.Invoke({}), NullReferenceError);
  EXPECT_THROW(empty(), NullReferenceError);
}

TEST(DelegateTest, ErrorsOfTheFunctionPassThrough) {
  Delegate failing([](std::span<Variant>) -> Variant { throw ArgumentError("bad"); });
  EXPECT_THROW(failing(), ArgumentError);
}

TEST(DelegateTest, TypeAndTargetIdentity) {
  auto action = TypeInfo::CreateClass("Action", "System", &Delegate::StaticType(), TypeFlags::Delegate);
  auto target = std::make_shared<Listener>();
  Delegate typed([](std::span<Variant>) { return Variant(); }, target, action.get());
  Delegate untyped([](std::span<Variant>) { return Variant(); }, target);
  Delegate loose([](std::span<Variant>) { return Variant(); });
  EXPECT_EQ(&typed.GetType(), action.get());
  EXPECT_TRUE(typed.GetType().IsDelegate());
  EXPECT_EQ(&untyped.GetType(), &Delegate::StaticType());
  // SameTarget compares the targets alone, so a difference in delegate type doesn't matter.
  EXPECT_TRUE(typed.SameTarget(untyped));
  EXPECT_FALSE(loose.SameTarget(loose));  // no target, nothing to match by
}

}  // namespace
}  // namespace moon::core
