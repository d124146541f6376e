#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/NativeMessages.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;
using moon::core::Variant;
using moon::test::LogCapture;

namespace {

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

class Deaf : public MonoBehaviour {};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { gHeard.clear(); }
  void Frame() {
    clock_.Advance(0.03125);
    player_.Step();
  }
  std::shared_ptr<GameObject> Make(const std::string& name, const std::shared_ptr<GameObject>& parent = nullptr) {
    auto go = GameObject::Create(name);
    if (parent) go->transform()->SetParent(parent->transform());
    go->AddComponent<Receiver>();
    return go;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& m : log_.messages)
      if (m.type != LogType::Log) out.push_back(m.text);
    return out;
  }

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

  EXPECT_EQ((std::vector<std::string>{"go.OnPing", "go.OnPing", "go.OnText(hi)", "go.OnText(hi)", "go.OnValue(42)",
                                      "go.OnValue(42)", "go.OnPing", "go.OnPing", "go.OnText()", "go.OnText()"}),
            gHeard);
  EXPECT_TRUE(Errors().empty());
}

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
    log_.messages.clear();
    c.target->SendMessage(c.method, c.options);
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
  EXPECT_EQ((std::vector<std::string>{"root.OnText(x)", "a.OnText(x)", "a1.OnText(x)"}), gHeard);

  gHeard.clear();
  a1->SendMessageUpwards("OnPing");
  EXPECT_EQ((std::vector<std::string>{"a1.OnPing", "a.OnPing", "root.OnPing"}), gHeard);

  gHeard.clear();
  a1->transform()->SetParent(b->transform());  // now under an inactive parent
  root->GetComponent<Receiver>()->SendMessageUpwards("OnPing");
  a1->SendMessageUpwards("Nope", SendMessageOptions::RequireReceiver);
  a->BroadcastMessage("Nope");
  EXPECT_EQ((std::vector<std::string>{"root.OnPing"}), gHeard);
  EXPECT_EQ((std::vector<std::string>{"SendMessageUpwards Nope has no receiver!",
                                      "BroadcastMessage Nope has no receiver!"}),
            Errors());
}

TEST_F(MessagesTest, DerivedClassInheritsAndReplacesHandlers) {
  auto go = GameObject::Create("go");
  go->AddComponent<LoudReceiver>();
  go->SendMessage("OnPing");
  go->SendMessage("OnText", Variant("t"));
  EXPECT_EQ((std::vector<std::string>{"go.OnPingLoud", "go.OnText(t)"}), gHeard);
}

TEST_F(MessagesTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
  auto go = Make("go");
  go->AddComponent<Receiver>();
  go->SendMessage("Fail");
  auto errors = Errors();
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
    destroyer.reset();

    go->SendMessage("OnPing");
    // The destroyer's own handler still ran on live memory; after it the
    // receiver hears only when its object survived.
    std::vector<std::string> expected{"detached=yes name=go"};
    if (!wholeObject) expected.push_back("go.OnPing");
    EXPECT_EQ(expected, gHeard) << wholeObject;
    EXPECT_EQ(wholeObject, go->IsDestroyed());
    EXPECT_EQ(nullptr, go->GetComponent<SelfDestroyer>());
    Frame();
    EXPECT_TRUE(watch.expired()) << "the world lets go of it by the end of the frame";
  }
}

TEST_F(MessagesTest, NativeMessagesFromAnotherThreadArriveAtTheNextFrame) {
  auto target = Make("Target");
  Frame();
  std::thread sender([] {
    NativeMessages::Send("Target", "OnText", "first");
    NativeMessages::Send("Nobody", "OnText", "lost");
    NativeMessages::Send("Target", "OnText", "second");
  });
  sender.join();
  EXPECT_TRUE(gHeard.empty()) << "nothing arrives before the next frame";

  Frame();
  EXPECT_EQ((std::vector<std::string>{"Target.OnText(first)", "Target.OnText(second)"}), gHeard);
  EXPECT_EQ((std::vector<std::string>{"SendMessage: object Nobody not found!"}), Errors());
  EXPECT_EQ(LogType::Warning, log_.messages[0].type);

  gHeard.clear();
  Frame();
  EXPECT_TRUE(gHeard.empty()) << "each message is delivered once";
}

}  // namespace
