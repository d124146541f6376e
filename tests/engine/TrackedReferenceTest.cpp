/*
 * Checks that comparing TrackedReference pointers goes by the address they track, and that a
 * handle whose tracking was dropped counts as null although the object itself still exists.
 */
#include "engine/TrackedReference.h"

#include <gtest/gtest.h>

namespace moon::engine {
namespace {

class Handle : public TrackedReference {
 public:
  explicit Handle(const void* tracked) : TrackedReference(tracked) {}
};

TEST(TrackedReferenceTest, EqualWhenTrackingTheSameStateAndNullOnceDropped) {
  int state = 0, other = 0;
  // The dropped handle starts on the same address as otherState, so those two can differ in the
  // last case only because Untrack ran.
  Handle a(&state), sameState(&state), otherState(&other), dropped(&other);
  dropped.Untrack();
  struct Case {
    const char* what;
    const TrackedReference* left;
    const TrackedReference* right;
    bool equal;
  };
  const Case cases[] = {
      {"two handles to one state", &a, &sameState, true},
      {"handles to two states", &a, &otherState, false},
      {"a live handle and null", &a, nullptr, false},
      {"null and a dropped handle", nullptr, &dropped, true},
      {"both null", nullptr, nullptr, true},
      {"a dropped handle and a live one", &dropped, &otherState, false},
  };
  for (const Case& c : cases) {
    // Both operators run on each row, so they must stay exact opposites, with null on either side
    // too.
    EXPECT_EQ(TrackedReference::op_Equality(c.left, c.right), c.equal) << c.what;
    EXPECT_EQ(TrackedReference::op_Inequality(c.left, c.right), !c.equal) << c.what;
  }
  EXPECT_FALSE(a.IsNullEquivalent());
  EXPECT_TRUE(dropped.IsNullEquivalent());
  EXPECT_TRUE(TrackedReference::StaticType().IsAbstract());
}

}  // namespace
}  // namespace moon::engine
