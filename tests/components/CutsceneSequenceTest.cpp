// The cutscene sequence stand-in: its events' callbacks at their times over
// stepped frames, pause, stop and set time, and the playback callback that
// scripts add and fire through LuaUtil.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/bindings/ComponentsBindings.h"
#include "components/sequencer/CutsceneSequence.h"
#include "engine/scene/GameObject.h"
#include "sdk/support/SdkVmTest.h"

namespace moon::components {

// Records each callback as "name:call[@time]" into a shared list.
class RecordingEvent final : public CutsceneEvent {
  MOON_OBJECT(RecordingEvent)

 public:
  std::string name;
  // Not owned: points at the fixture's list, which has to outlive this component. It must be set
  // before the first callback, since Add doesn't check it.
  std::vector<std::string>* out = nullptr;

  void FireEvent() override { Add("fire"); }
  void ProcessEvent(float t) override { Add("process", t); }
  void EndEvent() override { Add("end"); }
  void StopEvent() override { Add("stop"); }
  void PauseEvent() override { Add("pause"); }
  void ResumeEvent() override { Add("resume"); }
  void UndoEvent() override { Add("undo"); }
  void ManuallySetTime(float t) override { Add("set", t); }

 private:
  // The negative default marks a call without a time. Zero is a real time and is written as
  // "@0.00".
  void Add(const char* call, float t = -1) {
    char time[32] = "";
    if (t >= 0) std::snprintf(time, sizeof time, "@%.2f", t);
    out->push_back(name + ":" + call + time);
  }
};
MOON_DEFINE_TYPE(RecordingEvent, "", CutsceneEvent, Sealed)

namespace {

// Owns a sequence of 0.95 s with two recording events: `a` runs from 0.25 s to 0.55 s, and `b`
// fires at 0.45 s with no duration. Tests step frames of 0.1 s and compare the calls gathered
// since the last Take, so an unexpected call fails the comparison too.
class CutsceneSequenceTest : public sdk::test::SdkVmTest {
 protected:
  CutsceneSequenceTest() {
    BindComponents(vm_.GetRegistrar());
    go_ = engine::GameObject::Create("cutscene");
    seq_ = go_->AddComponent<CutsceneSequence>();
    seq_->SetDuration(0.95f);
    a_ = Event("a", 0.25f, 0.3f);
    b_ = Event("b", 0.45f, 0.0f);
    vm_.SetGlobalPath("seq", core::Variant(seq_));
  }
  // Destroyed here, while `calls_` still exists, because the events hold a pointer to it.
  ~CutsceneSequenceTest() override { engine::EngineObject::DestroyImmediate(go_); }

  std::shared_ptr<RecordingEvent> Event(const std::string& name, float fire, float duration) {
    auto child = engine::GameObject::Create(name);
    child->transform()->SetParent(go_->transform(), false);
    // The list and the times are set before the event joins the sequence, so it is complete when
    // the sequence first sees it.
    auto e = child->AddComponent<RecordingEvent>();
    e->name = name;
    e->out = &calls_;
    e->fireTime = fire;
    e->duration = duration;
    seq_->AddEvent(e);
    return e;
  }
  // Hands over the gathered calls and leaves the list empty, so each check sees only what came
  // after the one before.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Step(0.1f);
  }

  std::vector<std::string> calls_;
  std::shared_ptr<engine::GameObject> go_;
  std::shared_ptr<CutsceneSequence> seq_;
  std::shared_ptr<RecordingEvent> a_, b_;
};

using Calls = std::vector<std::string>;

TEST_F(CutsceneSequenceTest, EventsFireProcessAndEndAtTheirTimesAsFramesPass) {
  int finished = 0;
  seq_->sequence().playbackFinished.push_back([&finished](platform::sequencer::Sequence&) { ++finished; });
  Frames(1);
  EXPECT_TRUE(Take().empty()) << "not playing yet";
  seq_->Play();
  Frames(2);  // 0.2 s
  EXPECT_TRUE(Take().empty());
  Frames(1);  // 0.3
  // The frame lands on 0.3 s, past the firing time; the event is told its own time, 0.3 - 0.25 =
  // 0.05.
  EXPECT_EQ(Take(), (Calls{"a:fire", "a:process@0.05"}));
  Frames(1);  // 0.4
  EXPECT_EQ(Take(), (Calls{"a:process@0.15"}));
  Frames(1);  // 0.5
  // `b` goes through its whole life in one frame. Its time is held to its duration of 0, so it
  // reads 0.00 and not 0.05.
  EXPECT_EQ(Take(), (Calls{"a:process@0.25", "b:fire", "b:process@0.00", "b:end"}));
  Frames(1);  // 0.6: past a's end, processed at its end
  // 0.6 - 0.25 would be 0.35; the time is held to the duration of 0.3 before the event ends.
  EXPECT_EQ(Take(), (Calls{"a:process@0.30", "a:end"}));
  Frames(3);  // 0.9
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(finished, 0);
  // The tenth frame would reach 1.0 s, but the running time stops at the duration.
  Frames(1);  // reaches 0.95
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(seq_->isPlaying());
  EXPECT_FLOAT_EQ(seq_->runningTime(), 0.95f);
  Frames(3);
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(Take().empty());

  // Played again: from the start, every event anew.
  seq_->Play();
  Frames(3);
  EXPECT_EQ(Take(), (Calls{"a:fire", "a:process@0.05"}));
}

TEST_F(CutsceneSequenceTest, PauseResumeStopAndSetTimeTellTheEventsConcerned) {
  seq_->Play();
  Frames(3);  // a runs, b waits
  Take();
  seq_->Pause();
  // Only `a` is told: `b` has not fired yet at 0.3 s.
  EXPECT_EQ(Take(), (Calls{"a:pause"}));
  Frames(5);
  EXPECT_TRUE(Take().empty()) << "paused";
  EXPECT_NEAR(seq_->runningTime(), 0.3f, 1e-4);
  seq_->Play();
  EXPECT_EQ(Take(), (Calls{"a:resume"}));
  Frames(2);  // 0.5
  Take();
  seq_->Stop();
  // Stop reaches `b` as well, which has fired and already ended at 0.45 s.
  EXPECT_EQ(Take(), (Calls{"a:stop", "b:stop"}));
  EXPECT_EQ(seq_->runningTime(), 0.0f);
  EXPECT_FALSE(seq_->isPlaying());

  seq_->SetRunningTime(0.5f);
  // Setting the time of a stopped sequence gives each event its position directly, without firing
  // it: 0.5 - 0.25 for `a`, and 0 for `b`, held to its duration.
  EXPECT_EQ(Take(), (Calls{"a:set@0.25", "b:set@0.00"}));
  seq_->SetRunningTime(0.3f);
  // 0.3 s lies before the firing time of `b`, which is therefore undone, while `a` just moves back
  // to 0.05.
  EXPECT_EQ(Take(), (Calls{"a:set@0.05", "b:undo"}));
  // A destroyed event hears nothing more.
  engine::EngineObject::DestroyImmediate(a_->gameObject());
  // Going back to 0 would undo `a` if it were still alive; `b` was undone before and isn't told
  // twice.
  seq_->SetRunningTime(0.0f);
  EXPECT_TRUE(Take().empty());
}

TEST_F(CutsceneSequenceTest, ScriptsAddAndFireThePlaybackFinishedCallback) {
  // Firing by hand with no callback added is an error, not a silent no-op.
  EXPECT_NE(ErrorOf("LuaUtil.FireSequenceEvent(seq)").find("no playback callback"), std::string::npos);
  EXPECT_NE(ErrorOf("LuaUtil.OnSequenceEvent(seq, nil)"), "");
  EXPECT_NE(ErrorOf("LuaUtil.OnSequenceEvent(nil, function() end)"), "");
  vm_.DoString(R"(
    LuaUtil.OnSequenceEvent(seq, function(s) record('first')(s == seq, string.format('%.2f', s.runningTime)) end)
    LuaUtil.OnSequenceEvent(seq, function() record('second')() end)
    seq:Play())");
  EXPECT_EQ(Text("return tostring(seq.isPlaying)"), "true");
  Frames(9);
  EXPECT_EQ(Got(), "");
  Frames(1);
  // The callbacks run in the order they were added, with the sequence as argument and its time
  // already at the end.
  EXPECT_EQ(Got(), "first:true:0.95|second");
  // Fired by hand, at once and as often as asked.
  vm_.DoString("seq.runningTime = 0.2 LuaUtil.FireSequenceEvent(seq)");
  EXPECT_EQ(Got(), "first:true:0.20|second");
  // A callback's Lua error reaches the script that fired it.
  vm_.DoString("LuaUtil.OnSequenceEvent(seq, function() error('callback broke') end)");
  // The error passes from Lua through the C++ callback and back, so the script that fires must be
  // ready for it.
  EXPECT_NE(ErrorOf("LuaUtil.FireSequenceEvent(seq)").find("callback broke"), std::string::npos);
}

}  // namespace
}  // namespace moon::components
