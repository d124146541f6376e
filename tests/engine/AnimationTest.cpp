/*
 * Checks curves, the animator's state machine and the legacy clip player against numbers worked
 * out by hand. The animator tests share a fixture that builds a controller with the states Idle,
 * Walk and Jump, all watched by one recorder that appends each callback to gStates, so a test can
 * compare the exact order of events. The fixture turns the animator off, and a test then moves it
 * by calling Update with a chosen time. Where the frame loop itself is under test, the animator is
 * turned on, and advancing the clock before a player step sets how much time passes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/animation/Animation.h"
#include "engine/animation/AnimationCurve.h"
#include "engine/animation/Animator.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "support/LogCapture.h"

using namespace moon::engine;

namespace {

TEST(AnimationCurveTest, EvaluatesHermiteSegmentsClampedOutsideItsKeys) {
  const float inf = std::numeric_limits<float>::infinity();
  AnimationCurve linear = AnimationCurve::Linear(0, 0, 2, 4);
  // With flat ends the blend is 3s² - 2s³: at s = 0.25 that is 0.1875 - 0.03125 = 0.15625.
  AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
  // A key with slopes 1 in and out between flat ends, added out of order.
  AnimationCurve bump({Keyframe{2, 0, 0, 0}, Keyframe{0, 0, 0, 0}, Keyframe{1, 1, 1, 1}});
  // An infinite slope turns the segment into a step: it holds 1 up to the next key, and the value
  // 5 starts exactly at time 1.
  AnimationCurve step({Keyframe{0, 1, 0, inf}, Keyframe{1, 5, 0, 0}});
  struct Case {
    const AnimationCurve* curve;
    float time;
    float expected;
  };
  const Case cases[] = {
      {&linear, -1.0f, 0.0f},  {&linear, 0.5f, 1.0f},   {&linear, 1.5f, 3.0f},   {&linear, 9.0f, 4.0f},
      {&ease, 0.25f, 0.15625f}, {&ease, 0.5f, 0.5f},     {&ease, 0.75f, 0.84375f}, {&ease, 2.0f, 1.0f},
      // At s = 0.5 the slope-1 key adds h11 * slope = -0.125 before it and
      // h10 * slope = 0.125 after it to the flat blend's 0.5.
      {&bump, 0.5f, 0.375f},   {&bump, 1.0f, 1.0f},     {&bump, 1.5f, 0.625f},   {&bump, 3.0f, 0.0f},
      {&step, 0.99f, 1.0f},    {&step, 1.0f, 5.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.expected, c.curve->Evaluate(c.time), 1e-5f) << c.time;
  // A curve without keys gives 0 instead of failing.
  EXPECT_EQ(0.0f, AnimationCurve().Evaluate(1.0f));
  EXPECT_EQ(3, bump.length());
  // The keys were given as 2, 0, 1 and are kept sorted by time.
  EXPECT_EQ(0.0f, bump.keys()[0].time);

  AnimationCurve added;
  EXPECT_EQ(0, added.AddKey(1, 10));
  // AddKey returns the index after sorting, so the key at 0 goes in front of the one at 1 and gets
  // index 0 too.
  EXPECT_EQ(0, added.AddKey(0, 2));
  EXPECT_EQ(-1, added.AddKey(1, 3));  // a key at that time exists
  // Past the last key the curve keeps its value. Getting 10 also shows that the refused key did
  // not replace the old one.
  EXPECT_EQ(10.0f, added.Evaluate(5));
}

// Shared by the recorder and the tests. It is cleared in SetUp and again before a test checks a
// new group of events, or the older entries would fail the comparison.
std::vector<std::string> gStates;

class Recorder : public StateMachineBehaviour {
 public:
  void OnStateEnter(Animator&, const AnimatorStateInfo& info, int) override { Note("enter", info); }
  void OnStateUpdate(Animator&, const AnimatorStateInfo& info, int) override { Note("update", info); }
  void OnStateExit(Animator&, const AnimatorStateInfo& info, int) override { Note("exit", info); }

 private:
  static void Note(const char* what, const AnimatorStateInfo& info) {
    const char* names[] = {"Idle", "Walk", "Jump"};
    // The name is found by asking about each known state. A state missing from this list would
    // leave no entry, so a new state in the fixture has to be added here too.
    for (const char* n : names)
      if (info.IsName(n)) gStates.push_back(std::string(what) + " " + n);
  }
};

class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gStates.clear();
    auto recorder = std::make_shared<Recorder>();
    controller_ = std::make_shared<AnimatorController>();
    controller_->AddParameter({"Speed", AnimatorControllerParameterType::Float});
    controller_->AddParameter({"Jump", AnimatorControllerParameterType::Trigger});
    controller_->AddParameter({"Grounded", AnimatorControllerParameterType::Bool, 0, 0, true});
    controller_->AddState({"Idle", 1.0f, 1.0f, true});
    controller_->AddState({"Walk", 1.0f, 1.0f, true});
    controller_->AddState({"Jump", 0.5f, 1.0f, false});
    for (const char* s : {"Idle", "Walk", "Jump"}) controller_->AddStateBehaviour(s, recorder);
    // The blend lasts 0.2 s and starts once Speed is above 0.1.
    controller_->AddTransition("Idle", "Walk", {{AnimatorConditionMode::Greater, "Speed", 0.1f}}, 0.2f);
    // No blend time is given, so this change of state completes within one update.
    controller_->AddTransition("Walk", "Jump", {{AnimatorConditionMode::If, "Jump"}});
    // It has no conditions and waits for exit time 1.0, one full pass of Jump, which is 0.5 s.
    controller_->AddTransition("Jump", "Idle", {}, 0.0f, true, 1.0f);
    animator_ = GameObject::Create("hero")->AddComponent<Animator>();
    animator_->SetEnabled(false);  // the test drives Update itself
    animator_->SetRuntimeAnimatorController(controller_);
  }

  ManualClock clock_;
  // Declared after clock_ because it is built from it. Both exist before SetUp creates the game
  // object.
  Player player_{clock_};
  std::shared_ptr<AnimatorController> controller_;
  std::shared_ptr<Animator> animator_;
};

TEST_F(AnimatorTest, ParametersByNameAndByHash) {
  // One string is put together at run time, so equal hashes must come from the text and not from a
  // shared literal.
  EXPECT_EQ(Animator::StringToHash("Speed"), Animator::StringToHash(std::string("Spe") + "ed"));
  EXPECT_NE(Animator::StringToHash("Speed"), Animator::StringToHash("speed"));
  // The value is above the largest int, so the cast wraps it to -2128831035.
  EXPECT_EQ(static_cast<int>(2166136261u), Animator::StringToHash(""));  // FNV-1a's offset basis
  EXPECT_TRUE(animator_->GetBool("Grounded"));  // the default
  animator_->SetFloat(Animator::StringToHash("Speed"), 2.5f);
  EXPECT_EQ(2.5f, animator_->GetFloat("Speed"));
  animator_->SetBool("Grounded", false);
  EXPECT_FALSE(animator_->GetBool(Animator::StringToHash("Grounded")));

  moon::test::LogCapture log;
  animator_->SetFloat("Missing", 1.0f);
  animator_->SetInteger("Speed", 3);  // a float, not an int
  // One message each for the unknown name and the wrong type. Neither call throws, and Speed keeps
  // its value.
  EXPECT_EQ(2u, log.messages.size());
  EXPECT_EQ(2.5f, animator_->GetFloat("Speed"));
}

TEST_F(AnimatorTest, TransitionsAndStateCallbacksAsUpdatesDriveThem) {
  // The first update enters the first state added and updates it at once. Idle is 1 s long, so 0.1
  // s is a normalized time of 0.1.
  animator_->Update(0.1f);
  EXPECT_EQ((std::vector<std::string>{"enter Idle", "update Idle"}), gStates);
  // A state answers to its path with the layer name as well as to its short name, which is used
  // further down.
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Base Layer.Idle"));
  EXPECT_NEAR(0.1f, animator_->GetCurrentAnimatorStateInfo(0).normalizedTime, 1e-6f);

  gStates.clear();
  animator_->SetFloat("Speed", 1.0f);
  // The update that starts the blend adds no time to it, so the next two updates bring it to 0.1
  // and 0.2 s.
  animator_->Update(0.1f);  // the 0.2 s blend to Walk starts
  EXPECT_TRUE(animator_->IsInTransition(0));
  EXPECT_TRUE(animator_->GetNextAnimatorStateInfo(0).IsName("Walk"));
  animator_->Update(0.1f);
  EXPECT_TRUE(animator_->IsInTransition(0));
  animator_->Update(0.1f);  // 0.2 s into it: it ends
  EXPECT_FALSE(animator_->IsInTransition(0));
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Walk"));
  // During a blend both states are updated, the old one first. Idle is left only after its last
  // update, at the end of the blend, whereas Walk was entered at the start.
  EXPECT_EQ((std::vector<std::string>{"enter Walk", "update Idle", "update Walk", "update Idle", "update Walk",
                                      "update Idle", "update Walk", "exit Idle"}),
            gStates);

  // A trigger fires one transition and is used up; Jump leaves by its exit
  // time.
  gStates.clear();
  animator_->SetTrigger("Jump");
  animator_->Update(0.1f);
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
  animator_->Update(0.3f);
  animator_->Update(0.3f);  // normalized 1.2: back to Idle
  // Without a blend the old state is left before the new one is entered. The first update starts
  // Jump at 0, the second brings it to 0.3 / 0.5 = 0.6, and the third to 0.6 / 0.5 = 1.2, past the
  // exit time. Jump gets no update in that last step.
  EXPECT_EQ((std::vector<std::string>{"exit Walk", "enter Jump", "update Jump", "update Jump", "exit Jump",
                                      "enter Idle", "update Idle"}),
            gStates);

  // Play and CrossFade take effect at the next update.
  gStates.clear();
  animator_->Play("Jump", 0, 0.5f);
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
  // An update of no time applies the pending Play without moving the state, so the start offset of
  // 0.5 can be read back exactly.
  animator_->Update(0.0f);
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Jump"));
  EXPECT_NEAR(0.5f, animator_->GetCurrentAnimatorStateInfo(0).normalizedTime, 1e-6f);
  // The blend length is a share of the current state's length: 0.5 × 0.5 s = 0.25 s, which the
  // update by 0.25 then completes.
  animator_->CrossFade("Walk", 0.5f);  // half of Jump's 0.5 s
  animator_->Update(0.0f);
  EXPECT_TRUE(animator_->IsInTransition(0));
  animator_->Update(0.25f);
  EXPECT_TRUE(animator_->GetCurrentAnimatorStateInfo(0).IsName("Walk"));

  moon::test::LogCapture log;
  animator_->Play("Nowhere");
  EXPECT_EQ(1u, log.messages.size());
  // Only layer 0 exists here. A bad layer index throws, while an unknown state name is just
  // logged.
  EXPECT_THROW(animator_->GetCurrentAnimatorStateInfo(1), moon::core::ArgumentOutOfRangeError);
}

TEST_F(AnimatorTest, TheFrameLoopDrivesAnEnabledAnimatorAndTheLegacyPlayer) {
  animator_->SetEnabled(true);
  clock_.Advance(0.25);
  player_.Step();
  EXPECT_EQ((std::vector<std::string>{"enter Idle", "update Idle"}), gStates);
  EXPECT_NEAR(0.25f, animator_->GetCurrentAnimatorStateInfo(0).normalizedTime, 1e-6f);

  auto go = GameObject::Create("door");
  auto animation = go->AddComponent<Animation>();
  auto open = std::make_shared<AnimationClip>();
  open->SetLength(0.5f);
  auto spin = std::make_shared<AnimationClip>();
  spin->SetWrapMode(WrapMode::Loop);
  animation->AddClip(open, "open");
  animation->AddClip(spin, "spin");
  animation->SetClip(open);
  EXPECT_FALSE(animation->Play("missing"));
  // Without a name it plays the clip given to SetClip.
  EXPECT_TRUE(animation->Play());
  EXPECT_TRUE(animation->IsPlaying("open"));
  clock_.Advance(0.25);
  player_.Step();
  EXPECT_TRUE(animation->isPlaying());
  // The second quarter second reaches the clip's length of 0.5 s.
  clock_.Advance(0.25);
  player_.Step();
  EXPECT_FALSE(animation->isPlaying());  // a clip that does not loop ends
  EXPECT_TRUE(animation->Play("spin"));
  // Eight steps of 0.25 s make 2 s, and the looping clip still counts as playing.
  for (int i = 0; i < 8; ++i) {
    clock_.Advance(0.25);
    player_.Step();
  }
  EXPECT_TRUE(animation->IsPlaying("spin"));
  EXPECT_FALSE(animation->IsPlaying("open"));
}

TEST_F(AnimatorTest, ACopyKeepsTheSerializedFields) {
  animator_->SetSpeed(2.0f);
  auto animation = animator_->gameObject()->AddComponent<Animation>();
  auto clip = std::make_shared<AnimationClip>();
  animation->AddClip(clip, "wave");
  animation->SetClip(clip);
  animation->SetPlayAutomatically(false);

  // Instantiate returns the base type, so the copy is cast back before its components are read.
  auto copy = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(animator_->gameObject()));
  ASSERT_NE(nullptr, copy);
  auto copiedAnimator = copy->GetComponent<Animator>();
  auto copiedAnimation = copy->GetComponent<Animation>();
  ASSERT_TRUE(copiedAnimator && copiedAnimation);
  // The copy shares the controller and the clip with the original: the same pointers are expected,
  // not equal copies.
  EXPECT_EQ(controller_, copiedAnimator->runtimeAnimatorController());
  EXPECT_EQ(2.0f, copiedAnimator->speed());
  EXPECT_EQ(clip, copiedAnimation->clip());
  EXPECT_FALSE(copiedAnimation->playAutomatically());
  // Finding the clip by name shows that the clip list was copied as well as the default clip.
  EXPECT_TRUE(copiedAnimation->Play("wave"));
}

}  // namespace
