/*
 * Exercises calls made by handler name: sent to one object, down or up a hierarchy, queued from
 * another thread, or delayed by Invoke. Each test class publishes a table from names to member
 * functions, and its handlers write to the shared list gHeard, or to lists of their own, which the
 * tests compare with the expected order. Time moves only when a test calls Frame, so due times can
 * be worked out exactly. Error texts are read from a log capture that runs alongside.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/NativeMessages.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

using namespace moon::engine;
using moon::core::Variant;
using moon::test::LogCapture;

namespace {

// Shared by the handlers of every object, so its order shows the order of calls across objects.
// SetUp empties it before each test.
std::vector<std::string> gHeard;

class Receiver : public MonoBehaviour {
  MOON_MESSAGE_HANDLERS(Receiver)
 public:
  void OnPing() { gHeard.push_back(gameObject()->name() + ".OnPing"); }
  void OnText(const std::string& text) { gHeard.push_back(gameObject()->name() + ".OnText(" + text + ")"); }
  void OnValue(const Variant& v) { gHeard.push_back(gameObject()->name() + ".OnValue(" + v.ToString() + ")"); }
  void Fail() { throw std::runtime_error("handler failed"); }
};

const MessageHandlers& Receiver::Messages() {
  // A function-local static is built on first use, so a derived class's table can refer to it
  // without depending on the order of static initialisation.
  static const MessageHandlers table = MessageHandlers::Of<Receiver>({
      {"OnPing", &Receiver::OnPing},
      {"OnText", &Receiver::OnText},
      {"OnValue", &Receiver::OnValue},
      {"Fail", &Receiver::Fail},
  });
  return table;
}

// Inherits Receiver's handlers and replaces one.
class LoudReceiver : public Receiver {
  MOON_MESSAGE_HANDLERS(LoudReceiver)
 public:
  void OnPingLoud() { gHeard.push_back(gameObject()->name() + ".OnPingLoud"); }
};

const MessageHandlers& LoudReceiver::Messages() {
  // The second argument names the base table. A name missing here, such as OnText, is found there,
  // while OnPing in this table replaces the base entry.
  static const MessageHandlers table =
      MessageHandlers::Of<LoudReceiver>({{"OnPing", &LoudReceiver::OnPingLoud}}, &Receiver::Messages());
  return table;
}

// Destroys itself (or its object) at once from inside a handler.
class SelfDestroyer : public MonoBehaviour {
  MOON_MESSAGE_HANDLERS(SelfDestroyer)
 public:
  bool wholeObject = false;
  void OnPing() {
    // Both arms of the conditional below need one common pointer type, hence the casts. self also
    // keeps the component alive until the handler returns.
    auto self = std::static_pointer_cast<EngineObject>(shared_from_this());
    World::DestroyImmediate(wholeObject ? std::static_pointer_cast<EngineObject>(gameObject()) : self);
    // Detached at once, but still in memory for the rest of the dispatch.
    gHeard.push_back(std::string("detached=") + (gameObject() == nullptr ? "yes" : "no") + " name=" + name());
  }
};

const MessageHandlers& SelfDestroyer::Messages() {
  static const MessageHandlers table = MessageHandlers::Of<SelfDestroyer>({{"OnPing", &SelfDestroyer::OnPing}});
  return table;
}

// Has no handler table of its own, so an object with only this component counts as having no
// receiver.
class Deaf : public MonoBehaviour {};

// Destroys its object at once from Update, then reads its own state.
class UpdateDestroyer : public MonoBehaviour {
 public:
  std::string seen;
  void Update() override {
    World::DestroyImmediate(gameObject());
    // Runs after the destruction on purpose: the name must still be readable while the link to the
    // object is already gone.
    seen = name() + (gameObject() == nullptr ? " detached" : " attached");
    gHeard.push_back(seen);
  }
};

// Shows whether Update still reaches a behaviour. It goes through gameObject(), so it must not run
// once detached.
class UpdateProbe : public MonoBehaviour {
 public:
  void Update() override { gHeard.push_back(gameObject()->name() + ".Update"); }
};

// Records the frame of each delayed call.
class Ticker : public MonoBehaviour {
  MOON_MESSAGE_HANDLERS(Ticker)
 public:
  std::vector<int> once, ticks;
  void OnOnce() { once.push_back(Time::frameCount()); }
  void OnTick() { ticks.push_back(Time::frameCount()); }
  // Exists only to be refused: it is a known name, but Invoke has no argument to give it.
  void OnText(const std::string&) {}
};

const MessageHandlers& Ticker::Messages() {
  static const MessageHandlers table = MessageHandlers::Of<Ticker>(
      {{"OnOnce", &Ticker::OnOnce}, {"OnTick", &Ticker::OnTick}, {"OnText", &Ticker::OnText}});
  return table;
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { gHeard.clear(); }
  void Frame() {
    // 1/32 s is exact in binary, so frame times add up without rounding and the frame numbers
    // expected below are stable.
    clock_.Advance(0.03125);
    player_.Step();
  }
  std::shared_ptr<GameObject> Make(const std::string& name, const std::shared_ptr<GameObject>& parent = nullptr) {
    auto go = GameObject::Create(name);
    if (parent) go->transform()->SetParent(parent->transform());
    go->AddComponent<Receiver>();
    return go;
  }
  // Warnings and exceptions are included as well as errors; only plain Log messages are left out.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& m : log_.messages)
      if (m.type != LogType::Log) out.push_back(m.text);
    return out;
  }

  // Members are built in this order and torn down in reverse. The player takes the clock, so the
  // clock must come before it.
  LogCapture log_;
  ManualClock clock_;
  Player player_{clock_};
};

TEST_F(MessagesTest, SendMessageReachesEveryHandlerOfTheObjectWithItsArgument) {
  auto go = Make("go");
  go->AddComponent<Deaf>();
  auto second = go->AddComponent<Receiver>();
  second->SetEnabled(false);  // disabled behaviours still hear by-name messages

  go->SendMessage("OnPing");
  go->SendMessage("OnText", Variant("hi"));
  go->SendMessage("OnValue", Variant(42));
  go->SendMessage("OnPing", Variant(1.5));  // a handler without a parameter ignores the argument
  second->SendMessage("OnText", Variant(nullptr));  // from a component: its object; null reads as empty

  // Two receivers sit on the object, so each send appears twice, whether it went through the
  // object or one of its components.
  EXPECT_EQ((std::vector<std::string>{"go.OnPing", "go.OnPing", "go.OnText(hi)", "go.OnText(hi)", "go.OnValue(42)",
                                      "go.OnValue(42)", "go.OnPing", "go.OnPing", "go.OnText()", "go.OnText()"}),
            gHeard);
  EXPECT_TRUE(Errors().empty());
}

// An inactive object hears nothing even though it has the handler, and so reports a missing
// receiver just like an object without one.
TEST_F(MessagesTest, MissingReceiversAndUnfitArguments) {
  auto go = Make("go");
  auto bare = GameObject::Create("bare");
  bare->AddComponent<Deaf>();
  auto off = Make("off");
  off->SetActive(false);

  struct Case {
    std::shared_ptr<GameObject> target;
    const char* method;
    SendMessageOptions options;
    const char* error;  // empty: none
  };
  const Case cases[] = {
      {bare, "OnPing", SendMessageOptions::RequireReceiver, "SendMessage OnPing has no receiver!"},
      {bare, "OnPing", SendMessageOptions::DontRequireReceiver, ""},
      {go, "Nope", SendMessageOptions::RequireReceiver, "SendMessage Nope has no receiver!"},
      {off, "OnPing", SendMessageOptions::RequireReceiver, "SendMessage OnPing has no receiver!"},
  };
  for (const Case& c : cases) {
    // The capture keeps adding up, so it is emptied to leave only this case's messages.
    log_.messages.clear();
    c.target->SendMessage(c.method, c.options);
    // An empty expected text starts with the terminating zero, which selects the empty list.
    EXPECT_EQ(*c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}, Errors())
        << c.target->name() << " " << c.method;
  }
  EXPECT_TRUE(gHeard.empty());

  // A handler that needs an argument is found (no receiver error) but not
  // called without one, nor with a number for a string.
  log_.messages.clear();
  go->SendMessage("OnText");
  go->SendMessage("OnValue");
  go->SendMessage("OnText", Variant(3));
  ASSERT_EQ(3u, Errors().size());
  EXPECT_NE(std::string::npos, Errors()[0].find("Failed to call function OnText"));
  EXPECT_NE(std::string::npos, Errors()[0].find("with no parameters but the function requires 1."));
  EXPECT_NE(std::string::npos, Errors()[1].find("Failed to call function OnValue"));
  EXPECT_NE(std::string::npos, Errors()[2].find("requires a string"));
  EXPECT_TRUE(gHeard.empty());
}

TEST_F(MessagesTest, BroadcastGoesDownAndUpwardsGoesUpActiveObjectsOnly) {
  // root -> a -> a1, root -> b (inactive) -> b1
  auto root = Make("root");
  auto a = Make("a", root);
  auto a1 = Make("a1", a);
  auto b = Make("b", root);
  Make("b1", b);
  b->SetActive(false);

  root->BroadcastMessage("OnText", Variant("x"));
  // A parent hears before its children. b1 is active itself but is skipped along with its inactive
  // parent b.
  EXPECT_EQ((std::vector<std::string>{"root.OnText(x)", "a.OnText(x)", "a1.OnText(x)"}), gHeard);

  gHeard.clear();
  a1->SendMessageUpwards("OnPing");
  EXPECT_EQ((std::vector<std::string>{"a1.OnPing", "a.OnPing", "root.OnPing"}), gHeard);

  gHeard.clear();
  a1->transform()->SetParent(b->transform());  // now under an inactive parent
  // Called on a component, the walk starts at that component's object; root has no parent, so only
  // root hears.
  root->GetComponent<Receiver>()->SendMessageUpwards("OnPing");
  a1->SendMessageUpwards("Nope", SendMessageOptions::RequireReceiver);
  // Without options a receiver is required, so the missing handler is reported.
  a->BroadcastMessage("Nope");
  EXPECT_EQ((std::vector<std::string>{"root.OnPing"}), gHeard);
  EXPECT_EQ((std::vector<std::string>{"SendMessageUpwards Nope has no receiver!",
                                      "BroadcastMessage Nope has no receiver!"}),
            Errors());
}

TEST_F(MessagesTest, DerivedClassInheritsAndReplacesHandlers) {
  auto go = GameObject::Create("go");
  go->AddComponent<LoudReceiver>();
  // OnPing reaches only the replacement; the base version is not run as well.
  go->SendMessage("OnPing");
  go->SendMessage("OnText", Variant("t"));
  EXPECT_EQ((std::vector<std::string>{"go.OnPingLoud", "go.OnText(t)"}), gHeard);
}

TEST_F(MessagesTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
  auto go = Make("go");
  go->AddComponent<Receiver>();
  go->SendMessage("Fail");
  auto errors = Errors();
  // Two receivers both threw: the first exception did not stop the second call.
  ASSERT_EQ(2u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("handler failed"));
  EXPECT_EQ(LogType::Exception, log_.messages[0].type);
}

TEST_F(MessagesTest, DestroyImmediateDuringADispatchDetachesAtOnceAndFreesAfterwards) {
  for (bool wholeObject : {false, true}) {
    gHeard.clear();
    auto go = GameObject::Create("go");
    auto destroyer = go->AddComponent<SelfDestroyer>();
    destroyer->wholeObject = wholeObject;
    go->AddComponent<Receiver>();
    std::weak_ptr<SelfDestroyer> watch = destroyer;
    // The test's own reference must go, or the weak pointer could never expire.
    destroyer.reset();

    go->SendMessage("OnPing");
    // The destroyer's own handler still ran on live memory; after it the
    // receiver hears only when its object survived.
    std::vector<std::string> expected{"detached=yes name=go"};
    // If only the component was destroyed, the receiver after it is still called in the same
    // dispatch. If the whole object went, the receiver is detached too and stays silent.
    if (!wholeObject) expected.push_back("go.OnPing");
    EXPECT_EQ(expected, gHeard) << wholeObject;
    EXPECT_EQ(wholeObject, go->IsDestroyed());
    EXPECT_EQ(nullptr, go->GetComponent<SelfDestroyer>());
    Frame();
    EXPECT_TRUE(watch.expired()) << "the world lets go of it by the end of the frame";
  }
}

TEST_F(MessagesTest, DestroyImmediateOfItsObjectFromUpdateStopsItsOtherBehaviours) {
  auto go = GameObject::Create("doomed");
  std::weak_ptr<UpdateDestroyer> watch = go->AddComponent<UpdateDestroyer>();
  go->AddComponent<UpdateProbe>();
  // The returned pointers are dropped at once; the world keeps the object alive, as its Update in
  // the frame below shows.
  GameObject::Create("other")->AddComponent<UpdateProbe>();
  go.reset();
  Frame();
  // The doomed object's probe comes later in the same frame and is skipped, while the update loop
  // carries on to the other object.
  EXPECT_EQ((std::vector<std::string>{"doomed detached", "other.Update"}), gHeard);
  EXPECT_TRUE(watch.expired());
}

TEST_F(MessagesTest, NativeMessagesFromAnotherThreadArriveAtTheNextFrame) {
  auto target = Make("Target");
  Frame();
  std::thread sender([] {
    NativeMessages::Send("Target", "OnText", "first");
    NativeMessages::Send("Nobody", "OnText", "lost");
    NativeMessages::Send("Target", "OnText", "second");
  });
  // After the join all three messages are queued, so the empty list below shows that sending alone
  // delivers nothing.
  sender.join();
  EXPECT_TRUE(gHeard.empty()) << "nothing arrives before the next frame";

  Frame();
  // The unknown target between the two costs one warning; the order of the rest is kept.
  EXPECT_EQ((std::vector<std::string>{"Target.OnText(first)", "Target.OnText(second)"}), gHeard);
  EXPECT_EQ((std::vector<std::string>{"SendMessage: object Nobody not found!"}), Errors());
  EXPECT_EQ(LogType::Warning, log_.messages[0].type);

  gHeard.clear();
  Frame();
  EXPECT_TRUE(gHeard.empty()) << "each message is delivered once";
}

// Frames are 1/32 s apart: frame n runs at time n/32.
TEST_F(MessagesTest, InvokeAndInvokeRepeatingFireOnTheFrameClock) {
  auto ticker = GameObject::Create("t")->AddComponent<Ticker>();
  Frame();  // frame 1, time 0.03125
  ticker->Invoke("OnOnce", 0.1f);                 // due 0.13125: frame 5
  ticker->InvokeRepeating("OnTick", 0.0f, 0.1f);  // due now, then every 0.1
  EXPECT_TRUE(ticker->IsInvoking());
  EXPECT_TRUE(ticker->IsInvoking("OnOnce"));
  EXPECT_FALSE(ticker->IsInvoking("OnText"));
  for (int i = 0; i < 12; ++i) Frame();  // to frame 13, time 0.40625
  EXPECT_EQ((std::vector<int>{5}), ticker->once);
  // Due at 0.03125 (asked for after frame 1's calls ran), 0.13125, 0.23125,
  // 0.33125.
  EXPECT_EQ((std::vector<int>{2, 5, 8, 11}), ticker->ticks);
  EXPECT_FALSE(ticker->IsInvoking("OnOnce"));

  ticker->CancelInvoke("OnTick");
  EXPECT_FALSE(ticker->IsInvoking());
  ticker->Invoke("OnOnce", 0.0f);
  ticker->InvokeRepeating("OnTick", 0.0f, 1.0f);
  // Without a name both waiting calls are dropped before the next frame could run them, so the
  // counts below do not change.
  ticker->CancelInvoke();
  Frame();
  EXPECT_EQ((std::vector<int>{5}), ticker->once);
  EXPECT_EQ(4u, ticker->ticks.size());
}

TEST_F(MessagesTest, InvokeRunsWhileDisabledWaitsWhileInactiveAndEndsWithTheBehaviour) {
  auto go = GameObject::Create("t");
  auto ticker = go->AddComponent<Ticker>();
  Frame();  // frame 1
  ticker->SetEnabled(false);
  ticker->Invoke("OnOnce", 0.0f);
  ticker->InvokeRepeating("OnTick", 0.05f, 0.25f);  // due 0.08125: frame 3
  Frame();
  EXPECT_EQ((std::vector<int>{2}), ticker->once) << "disabled behaviours are still called";

  go->SetActive(false);
  // The repeating call falls due at frame 3 (0.09375) but is held back, not cancelled, for as long
  // as the object is inactive.
  for (int i = 0; i < 4; ++i) Frame();  // frames 3..6
  EXPECT_TRUE(ticker->ticks.empty());
  EXPECT_TRUE(ticker->IsInvoking("OnTick"));
  go->SetActive(true);
  Frame();  // frame 7: the held call, once; the period stays on its grid
  for (int i = 0; i < 5; ++i) Frame();  // frames 8..12; next due 0.33125: frame 11
  // The held call does not move the grid: 0.08125 + 0.25 = 0.33125, reached at frame 11 (0.34375).
  // Counting from frame 7 (0.21875) would give 0.46875 and frame 15.
  EXPECT_EQ((std::vector<int>{7, 11}), ticker->ticks);

  World::Destroy(ticker);
  EXPECT_TRUE(ticker->IsInvoking());  // until the end of the frame
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_FALSE(ticker->IsInvoking());
  // The count matches the one before the destruction: ten more frames cover more than one period,
  // yet no further tick came.
  EXPECT_EQ(2u, ticker->ticks.size());
}

TEST_F(MessagesTest, InvokeRefusesWhatItCannotCall) {
  auto ticker = GameObject::Create("t")->AddComponent<Ticker>();
  // A refused call is logged, not thrown, and leaves nothing waiting.
  ticker->Invoke("Missing", 0.0f);
  ticker->Invoke("OnText", 0.0f);  // needs an argument
  EXPECT_EQ((std::vector<std::string>{"Trying to Invoke method: MonoBehaviour.Missing couldn't be called.",
                                      "Trying to Invoke method: MonoBehaviour.OnText couldn't be called."}),
            Errors());
  EXPECT_FALSE(ticker->IsInvoking());
  // With a period of 0 the due time would never move forward. This one throws, and again nothing
  // is scheduled.
  EXPECT_THROW(ticker->InvokeRepeating("OnTick", 0.0f, 0.0f), moon::core::ArgumentError);
  EXPECT_FALSE(ticker->IsInvoking());
}

}  // namespace
