/*
 * Moves behaviours through Awake, OnEnable, Start, the frame messages, OnDisable and OnDestroy,
 * and game objects from registration to removal. Progress is kept in flags on the behaviour,
 * changed before the matching message goes out, so a handler that calls back into the world finds
 * them current. Attaching, enabling and hierarchy changes feed startQueue_, RunStarts drains it,
 * and RunMessage then reaches the started behaviours. Destroy requests wait in delayed_ and
 * destroyQueue_ for ProcessDestroys. Destroyed objects keep their slots in the lists until
 * Compact, so loops by index survive handlers that add or destroy.
 */
#include "engine/scene/World.h"

#include <algorithm>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/SceneManager.h"
#include "engine/time/Time.h"

namespace moon::engine {

namespace {

// The object must already be owned by a shared_ptr, or shared_from_this throws. Callers hold the
// result across a message so that the handler cannot free the object under them.
template <typename T>
std::shared_ptr<T> SharedOf(T& object) {
  return std::static_pointer_cast<T>(object.shared_from_this());
}

}  // namespace

// Starts with an empty scene, handle 1 and build index -1, so that objects registered before the
// first load have a scene to belong to. Handle 0 is not given out: it stands for "no scene being
// built" and, in DestroySceneRoots, for all scenes.
World::World() {
  activeScene_ = {nextSceneHandle_++, "", "", -1};
  scenes_.push_back(activeScene_);
}

World::~World() { DestroyAll(); }

World* World::TryCurrent() {
  Player* player = Player::Current();
  return player ? &player->world() : nullptr;
}

World& World::Current() {
  World* world = TryCurrent();
  if (world == nullptr) throw core::InvalidOperationError("No player is running: scene objects need one");
  return *world;
}

// ---- registration and activation -------------------------------------------

void World::Register(const std::shared_ptr<GameObject>& go) {
  // The scene being built wins over the active one: while an additive load with handle 3 builds
  // and scene 1 is active, new objects get 3.
  go->sceneHandle_ = buildingScene_ != 0 ? buildingScene_ : activeScene_.handle;
  gameObjects_.push_back(go);
}

// Components that are not behaviours need no tracking here. A behaviour on an inactive object is
// only listed; its Awake waits until PropagateActivation reaches it.
void World::OnAttached(GameObject& go, const std::shared_ptr<Component>& component) {
  auto b = std::dynamic_pointer_cast<Behaviour>(component);
  if (!b) return;
  behaviours_.push_back(b);
  if (go.activeInHierarchy()) ActivateBehaviour(*b);
}

// An exception ends with the handler that threw it: it is logged, and the phase goes on with the
// next behaviour.
void World::Send(Behaviour& b, Message message) {
  try {
    (b.*message)();
  } catch (...) {
    Debug::LogException(std::current_exception());
  }
}

// Awake depends on the object being active, not on the behaviour being enabled, so a disabled
// behaviour gets Awake now and OnEnable when OnEnabledChanged sees it enabled.
void World::ActivateBehaviour(Behaviour& b) {
  if (b.IsDestroyed() || b.pendingDestroy_) return;
  auto keep = SharedOf(b);
  if (!b.awoken_) {
    // Set before the message: an activation nested inside Awake must not send Awake again.
    b.awoken_ = true;
    Send(b, &Behaviour::Awake);
  }
  // Awake may have disabled, deactivated or destroyed it.
  GameObject* go = b.gameObjectRaw();
  if (b.enabled_ && !b.activeAndEnabled_ && !b.IsDestroyed() && !b.pendingDestroy_ && go != nullptr &&
      go->activeInHierarchy()) {
    b.activeAndEnabled_ = true;
    Send(b, &Behaviour::OnEnable);
    // OnEnable may have disabled the behaviour again, which clears the flag and sends OnDisable;
    // then no Start is queued.
    if (b.activeAndEnabled_) QueueStart(b);
  }
}

// For an object going inactive or a behaviour being destroyed. Coroutines stop even if the
// behaviour was disabled before, whereas disabling through OnEnabledChanged leaves them running.
// Delayed calls are kept here; destruction cancels them separately.
void World::DeactivateBehaviour(Behaviour& b) {
  if (b.activeAndEnabled_) {
    b.activeAndEnabled_ = false;
    Send(b, &Behaviour::OnDisable);
  }
  StopCoroutinesOf(b);
}

void World::StopCoroutinesOf(Behaviour& b) {
  if (auto* mono = dynamic_cast<MonoBehaviour*>(&b)) coroutines_.StopAll(mono);
}

// PendingInvoke holds a bare owner pointer, so the calls must be cancelled before the owner can be
// freed.
void World::CancelInvokesOf(Behaviour& b) {
  if (auto* mono = dynamic_cast<MonoBehaviour*>(&b)) CancelInvokes(mono, nullptr);
}

// The two flags keep a behaviour from standing in the queue twice and from being queued again
// after its Start.
void World::QueueStart(Behaviour& b) {
  if (b.started_ || b.startQueued_) return;
  b.startQueued_ = true;
  startQueue_.push_back(SharedOf(b));
}

// Reads enabled_ as already changed. A behaviour that has not had Awake is left alone when
// enabled, since ActivateBehaviour will send both messages in order once its object is active.
void World::OnEnabledChanged(Behaviour& b) {
  if (b.IsDestroyed()) return;
  if (b.enabled_) {
    GameObject* go = b.gameObjectRaw();
    if (b.awoken_ && !b.pendingDestroy_ && !b.activeAndEnabled_ && go != nullptr && go->activeInHierarchy()) {
      auto keep = SharedOf(b);
      b.activeAndEnabled_ = true;
      Send(b, &Behaviour::OnEnable);
      if (b.activeAndEnabled_) QueueStart(b);
    }
  } else if (b.activeAndEnabled_) {
    auto keep = SharedOf(b);
    b.activeAndEnabled_ = false;
    Send(b, &Behaviour::OnDisable);
  }
}

void World::PropagateActivation(GameObject& root, bool nowActive) {
  // The objects whose state flips: the root and every descendant reached
  // through active-self objects. Taken up front, since the messages may
  // change the hierarchy.
  std::vector<std::shared_ptr<GameObject>> affected;
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    affected.push_back(SharedOf(*go));
    auto& children = go->transform_->children_;
    // Pushed in reverse so that the stack yields siblings in order: for children A, B it pushes B,
    // then A, and A's whole subtree comes out before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      GameObject* child = (*it)->gameObjectRaw();
      if (child != nullptr && child->activeSelf_) stack.push_back(child);
    }
  }
  for (const auto& go : affected) {
    if (go->IsDestroyed()) continue;
    // A copy of the list, as a handler may add or remove components while it is walked.
    std::vector<std::shared_ptr<Behaviour>> behaviours = go->GetComponents<Behaviour>();
    for (const auto& b : behaviours) {
      if (b->IsDestroyed() || b->gameObjectRaw() != go.get()) continue;
      // Re-read the state: an earlier message may have flipped it back.
      if (nowActive && go->activeInHierarchy())
        ActivateBehaviour(*b);
      else if (!nowActive && !go->activeInHierarchy())
        DeactivateBehaviour(*b);
    }
  }
}

// ---- frame phases ----------------------------------------------------------

void World::RunStarts() {
  // Repeats until nothing is queued, so a behaviour activated by another's Start gets its own
  // Start in the same call. The swap lets Start handlers append to startQueue_ while the scratch
  // list is walked.
  while (!startQueue_.empty()) {
    startScratch_.swap(startQueue_);
    for (const auto& b : startScratch_) {
      // Cleared even when Start is skipped below; otherwise QueueStart would refuse the behaviour
      // when it is enabled again.
      b->startQueued_ = false;
      // A behaviour disabled before its Start gets it when enabled again.
      if (b->started_ || b->IsDestroyed() || b->pendingDestroy_ || !b->activeAndEnabled_) continue;
      b->started_ = true;
      Send(*b, &Behaviour::Start);
    }
    startScratch_.clear();
  }
}

void World::RunMessage(Message message) {
  // By index: behaviours added meanwhile are appended and have not started.
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i].get();
    // Checked at each behaviour's turn, so one disabled or marked for destruction by an earlier
    // handler is passed over in this same phase.
    if (!b->started_ || !b->activeAndEnabled_ || b->pendingDestroy_ || b->IsDestroyed()) continue;
    Send(*b, message);
  }
}

void World::FixedUpdate() { RunMessage(&Behaviour::FixedUpdate); }

// A negative delay counts as 0: at time 10 a delay of -2 is due at 10, not at 8. The time is kept
// as a double, as is the clock it is compared with.
void World::AddInvoke(MonoBehaviour* owner, const MessageHandlers::Handler* handler, float delay, float rate) {
  double due = Time::state().time.load() + std::max(0.0f, delay);
  invokes_.push_back({owner, handler, due, rate});
}

// A null method matches all calls of the owner. Entries are marked first and erased only when
// RunInvokes is not walking the list, since erasing would shift the entries under its index.
void World::CancelInvokes(const MonoBehaviour* owner, const std::string_view* method) {
  for (PendingInvoke& p : invokes_)
    if (p.owner == owner && (method == nullptr || p.handler->name == *method)) p.cancelled = true;
  // While the calls run, they are swept afterwards.
  if (!runningInvokes_)
    invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](const PendingInvoke& p) { return p.cancelled; }),
                   invokes_.end());
}

// A single call that is running now no longer counts, because RunInvokes marks it cancelled before
// calling the handler.
bool World::HasInvoke(const MonoBehaviour* owner, const std::string_view* method) const {
  for (const PendingInvoke& p : invokes_)
    if (!p.cancelled && p.owner == owner && (method == nullptr || p.handler->name == *method)) return true;
  return false;
}

void World::RunInvokes() {
  if (invokes_.empty()) return;
  double now = Time::state().time.load();
  runningInvokes_ = true;
  // By index and only those there now: a call may add or cancel calls.
  size_t count = invokes_.size();
  for (size_t i = 0; i < count; ++i) {
    PendingInvoke& p = invokes_[i];
    if (p.cancelled || p.due > now) continue;
    MonoBehaviour* owner = p.owner;
    GameObject* go = owner->gameObjectRaw();
    // Passed over without a call; the entry leaves the list when the owner's destruction cancels
    // it.
    if (owner->IsDestroyed() || owner->pendingDestroy_ || go == nullptr) continue;
    if (!go->activeInHierarchy()) continue;  // waits, still due
    // Owner and handler are copied out because the call may append to invokes_ and move its
    // storage; p must not be used after it.
    const MessageHandlers::Handler* handler = p.handler;
    if (p.rate > 0.0f) {
      // The next call is counted from the planned time, which avoids drift: due 1.0, rate 0.5 and
      // now 1.2 give 1.5. If that has passed too, missed calls are dropped: with now 3.2 the next
      // is 3.7, not a burst of calls.
      p.due += p.rate;
      if (p.due <= now) p.due = now + p.rate;
    } else {
      p.cancelled = true;
    }
    auto keep = SharedOf(*owner);
    try {
      handler->call(*owner, nullptr);
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
  // Reached even when handlers throw, as their exceptions are caught in the loop. From here
  // CancelInvokes may erase directly again.
  runningInvokes_ = false;
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](const PendingInvoke& p) { return p.cancelled; }),
                 invokes_.end());
}
void World::Update() { RunMessage(&Behaviour::Update); }
void World::LateUpdate() { RunMessage(&Behaviour::LateUpdate); }

// Wider than RunMessage: it needs neither started_ nor enabled, so a disabled behaviour on an
// active object is reached. Behaviours that wake during the loop are appended and get the call
// too.
template <typename F>
void World::SendToAwake(F&& send) {
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i].get();
    GameObject* go = b->gameObjectRaw();
    if (!b->awoken_ || b->IsDestroyed() || go == nullptr || !go->activeInHierarchy()) continue;
    try {
      send(*b);
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
}

void World::SendApplicationQuit() {
  SendToAwake([](Behaviour& b) { b.OnApplicationQuit(); });
}

void World::SendApplicationFocus(bool focused) {
  SendToAwake([focused](Behaviour& b) { b.OnApplicationFocus(focused); });
}

// Unlike RunMessage it does not ask for started_, so the message can come before Start.
void World::SendWillRenderObject(GameObject& go) {
  // By index: a handler may add components.
  for (size_t i = 0; i < go.components_.size(); ++i) {
    auto* b = dynamic_cast<Behaviour*>(go.components_[i].get());
    if (b == nullptr || !b->activeAndEnabled_ || b->pendingDestroy_ || b->IsDestroyed()) continue;
    Send(*b, &Behaviour::OnWillRenderObject);
  }
}

void World::ProcessDestroys() {
  if (!delayed_.empty()) {
    double now = Time::time();
    std::vector<std::shared_ptr<EngineObject>> due;
    // Keeps those not yet due in front and gathers the due ones behind, both in request order: at
    // time 3, due times 5, 2, 9, 1 become 5, 9 and 2, 1. A time equal to now is due.
    auto it = std::stable_partition(delayed_.begin(), delayed_.end(),
                                    [now](const DelayedDestroy& d) { return d.due > now; });
    for (auto d = it; d != delayed_.end(); ++d) due.push_back(std::move(d->object));
    delayed_.erase(it, delayed_.end());
    // Only queues them; the loop below destroys them in this same call.
    for (const auto& object : due) DestroyLater(object);
  }
  // OnDestroy may destroy more; those go in this frame too.
  while (!destroyQueue_.empty()) {
    destroyScratch_.swap(destroyQueue_);
    for (const auto& object : destroyScratch_) DestroyNow(object);
    destroyScratch_.clear();
  }
  // Comes last, when no destruction message is running that could still be inside a walk of the
  // lists.
  Compact();
}

// ---- destruction -----------------------------------------------------------

void World::Destroy(const std::shared_ptr<EngineObject>& object, float delay) {
  // Also makes repeated requests harmless once the object is gone.
  if (!object || object->IsDestroyed()) return;
  if (dynamic_cast<Transform*>(object.get()))
    throw core::InvalidOperationError("Destroying the transform component is not allowed.");
  World* world = TryCurrent();
  if (world == nullptr) {
    // Without a frame loop there is no end of frame to wait for.
    object->MarkDestroyed();
    return;
  }
  // The object is not marked as pending, so it goes on receiving messages until the delay is over.
  // A zero or negative delay goes straight to this frame's queue.
  if (delay > 0.0f) {
    world->delayed_.push_back({static_cast<double>(Time::time()) + delay, object});
    return;
  }
  world->DestroyLater(object);
}

// Marks the whole subtree but queues just the object asked for, since DestroyGameObjectNow takes
// the children along. A child already marked through its parent is therefore not queued again.
// Objects without a pending flag may be queued twice; DestroyNow ignores the second.
void World::DestroyLater(const std::shared_ptr<EngineObject>& object) {
  if (object->IsDestroyed()) return;
  if (auto* go = dynamic_cast<GameObject*>(object.get())) {
    if (go->pendingDestroy_) return;
    // Nothing in the subtree hears from the frame loop any more.
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
      GameObject* g = stack.back();
      stack.pop_back();
      g->pendingDestroy_ = true;
      for (const auto& c : g->components_)
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) b->pendingDestroy_ = true;
      for (Transform* child : g->transform_->children_)
        if (GameObject* cg = child->gameObjectRaw()) stack.push_back(cg);
    }
  } else if (auto* b = dynamic_cast<Behaviour*>(object.get())) {
    if (b->pendingDestroy_) return;
    b->pendingDestroy_ = true;
  }
  destroyQueue_.push_back(object);
}

// Bypasses the queue, so it can run in the middle of a frame phase; the lists are not shortened
// until a later Compact.
void World::DestroyImmediate(const std::shared_ptr<EngineObject>& object) {
  if (!object || object->IsDestroyed()) return;
  if (dynamic_cast<Transform*>(object.get()))
    throw core::InvalidOperationError("Destroying the transform component is not allowed.");
  World* world = TryCurrent();
  if (world == nullptr) {
    object->MarkDestroyed();
    return;
  }
  world->DestroyNow(object);
}

void World::DestroyNow(const std::shared_ptr<EngineObject>& object) {
  if (object->IsDestroyed()) return;
  if (auto* go = dynamic_cast<GameObject*>(object.get())) {
    DestroyGameObjectNow(*go);
  } else if (auto* c = dynamic_cast<Component*>(object.get())) {
    DestroyComponentNow(*c);
  } else {
    object->MarkDestroyed();
  }
  // Only a note for Compact: erasing here would shift behaviours_ under a RunMessage loop whose
  // handler led to this call.
  needsCompaction_ = true;
}

// Works in passes: collect the subtree, send OnDisable to all, cancel delayed calls, send
// OnDestroy, then take the objects apart. No OnDestroy from this call therefore comes before the
// last OnDisable.
void World::DestroyGameObjectNow(GameObject& root) {
  auto keep = SharedOf(root);
  std::vector<std::shared_ptr<GameObject>> subtree;
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    // Set before any message, so that ActivateBehaviour refuses behaviours that a handler tries to
    // switch on again.
    go->pendingDestroy_ = true;
    subtree.push_back(SharedOf(*go));
    auto& children = go->transform_->children_;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (GameObject* child = (*it)->gameObjectRaw()) stack.push_back(child);
  }
  // Messages first, over the whole subtree (parents before children), then
  // the teardown, so that OnDestroy still sees an intact hierarchy.
  std::vector<std::shared_ptr<Behaviour>> behaviours;
  for (const auto& go : subtree)
    for (auto& b : go->GetComponents<Behaviour>()) {
      b->pendingDestroy_ = true;
      behaviours.push_back(std::move(b));
    }
  for (const auto& b : behaviours) DeactivateBehaviour(*b);
  for (const auto& b : behaviours) CancelInvokesOf(*b);
  // A behaviour that never had Awake gets no OnDestroy either.
  for (const auto& b : behaviours)
    if (b->awoken_ && !b->IsDestroyed()) {
      b->awoken_ = false;  // OnDestroy comes once
      Send(*b, &Behaviour::OnDestroy);
    }
  // A message may have reparented part of the subtree away; it goes anyway,
  // since it was taken when the destruction began.
  root.transform_->Detach();
  // Backwards through the parents-first list, so children are taken apart before their parents.
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    GameObject& go = **it;
    if (go.IsDestroyed()) continue;
    // Parent and child links are bare pointers, so a transform still attached must leave its
    // parent's list before it can be freed.
    if (&go != &root && go.transform_->parent_ != nullptr) go.transform_->Detach();
    // Moved to a local list so that the components outlive the loop that unlinks them, even if the
    // object held the last references.
    std::vector<std::shared_ptr<Component>> components = std::move(go.components_);
    go.components_.clear();
    for (const auto& c : components) {
      c->gameObject_ = nullptr;
      c->MarkDestroyed();
    }
    go.MarkDestroyed();
  }
}

void World::DestroyComponentNow(Component& c) {
  // The object's list may hold the last other reference; without this one the erase below would
  // free c before MarkDestroyed.
  auto keep = SharedOf(c);
  if (auto* b = dynamic_cast<Behaviour*>(&c)) {
    b->pendingDestroy_ = true;
    DeactivateBehaviour(*b);
    CancelInvokesOf(*b);
    if (b->awoken_ && !b->IsDestroyed()) {
      b->awoken_ = false;
      Send(*b, &Behaviour::OnDestroy);
    }
  }
  if (c.IsDestroyed()) return;  // OnDestroy destroyed it already
  if (GameObject* go = c.gameObject_) {
    auto& list = go->components_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&c](const std::shared_ptr<Component>& e) { return e.get() == &c; }),
               list.end());
  }
  c.gameObject_ = nullptr;
  c.MarkDestroyed();
}

void World::DontDestroyOnLoad(const std::shared_ptr<EngineObject>& object) {
  if (!object || object->IsDestroyed()) return;
  GameObject* go = dynamic_cast<GameObject*>(object.get());
  if (go == nullptr)
    if (auto* c = dynamic_cast<Component*>(object.get())) go = c->gameObjectRaw();
  if (go == nullptr) return;
  if (go->transform_->parent_ != nullptr) {
    Debug::LogWarning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
    return;
  }
  // Marking the root is enough: DestroySceneRoots judges a hierarchy by its root's handle and does
  // not look at the children's.
  go->sceneHandle_ = Scene::kDontDestroyOnLoadHandle;
}

// ---- scenes ----------------------------------------------------------------

const Scene* World::FindScene(int handle) const {
  for (const Scene& s : scenes_)
    if (s.handle == handle) return &s;
  return nullptr;
}

bool World::SetActiveScene(int handle) {
  const Scene* scene = FindScene(handle);
  if (scene == nullptr) return false;
  // A copy, so it stays valid when scenes_ changes. Objects registered outside a builder take its
  // handle from now on.
  activeScene_ = *scene;
  return true;
}

void World::RequestSceneLoad(PendingLoad load) {
  // A plain single load replaces the plain loads still waiting: its frame
  // would destroy what they build.
  if (!load.operation && !load.additive && !load.unload)
    std::erase_if(pendingLoads_, [](const PendingLoad& p) { return !p.operation && !p.unload; });
  pendingLoads_.push_back(std::move(load));
}

void World::PerformSceneLoad() {
  // Only those asked for before now: a builder's own requests wait a frame.
  size_t count = pendingLoads_.size();
  // The second test is needed because a builder's plain single load can remove waiting entries
  // that were counted above.
  for (size_t i = 0; i < count && !pendingLoads_.empty(); ++i) {
    PendingLoad& next = pendingLoads_.front();
    if (next.operation && !next.unload && !next.operation->allowSceneActivation()) {
      next.operation->SetProgress(0.9f);
      break;  // later loads wait behind it
    }
    // Taken out of the queue before it runs, since the builder may add or remove requests and so
    // invalidate a reference into it.
    PendingLoad load = std::move(next);
    pendingLoads_.pop_front();
    if (load.unload)
      UnloadNow(load.scene);
    else
      LoadNow(load);
    // The operation is complete before the scene-loaded notice goes out, so listeners find it
    // finished. OnLevelWasLoaded follows, for single loads only.
    if (load.operation) load.operation->Complete();
    if (!load.unload) {
      LoadSceneMode mode = load.additive ? LoadSceneMode::Additive : LoadSceneMode::Single;
      SceneManager::NotifySceneLoaded(load.scene, mode);
      if (mode == LoadSceneMode::Single) {
        int level = load.scene.buildIndex;
        SendToAwake([level](Behaviour& b) { b.OnLevelWasLoaded(level); });
      }
    }
  }
  Compact();
}

void World::LoadNow(PendingLoad& load) {
  if (!load.additive) {
    // Runs while scenes_ still lists the old scenes, so OnDestroy handlers can look them up.
    DestroySceneRoots(0);
    scenes_.clear();
  }
  // Written into the caller's request, so the notice sent by PerformSceneLoad carries the real
  // handle instead of 0.
  load.scene.handle = nextSceneHandle_++;
  scenes_.push_back(load.scene);
  if (!load.additive) {
    activeScene_ = load.scene;
    Time::state().levelLoadTime.store(Time::state().time.load());
  }
  if (load.build) {
    // Restored afterwards even if the builder throws, so later objects are not filed under this
    // scene. What was built before the exception stays, and the scene counts as loaded.
    int outer = buildingScene_;
    buildingScene_ = load.scene.handle;
    try {
      load.build();
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
    buildingScene_ = outer;
  }
}

void World::UnloadNow(const Scene& scene) {
  if (FindScene(scene.handle) == nullptr) return;  // gone already
  DestroySceneRoots(scene.handle);
  std::erase_if(scenes_, [&scene](const Scene& s) { return s.handle == scene.handle; });
  if (scenes_.empty()) {
    // Its objects' messages unloaded every other scene: a fresh empty one.
    scenes_.push_back({nextSceneHandle_++, "", "", -1});
  }
  // With scenes 1, 2, 3 and 2 active, unloading 2 makes 1 active.
  if (activeScene_.handle == scene.handle) activeScene_ = scenes_.front();
}

void World::DestroySceneRoots(int handle) {
  // Gathered first, because destruction messages may create objects and so move gameObjects_ while
  // it is walked. Objects created that way are not in this list.
  std::vector<std::shared_ptr<GameObject>> roots;
  for (const auto& go : gameObjects_)
    if (!go->IsDestroyed() && go->transform_->parent_ == nullptr &&
        go->sceneHandle_ != Scene::kDontDestroyOnLoadHandle && (handle == 0 || go->sceneHandle_ == handle))
      roots.push_back(go);
  for (const auto& go : roots) DestroyNow(go);
}

void World::DestroyAll() {
  pendingLoads_.clear();
  delayed_.clear();
  invokes_.clear();
  destroyQueue_.clear();
  // Each round takes the roots present at its start; the next takes what OnDestroy created. The
  // limit of 8 ends the case where handlers keep creating objects; whatever remains is released
  // below without messages.
  for (int round = 0; round < 8 && !gameObjects_.empty(); ++round) {
    std::vector<std::shared_ptr<GameObject>> roots;
    for (const auto& go : gameObjects_)
      if (!go->IsDestroyed() && go->transform_->parent_ == nullptr) roots.push_back(go);
    for (const auto& go : roots) DestroyNow(go);
    destroyQueue_.clear();  // OnDestroy may have asked for more; all goes anyway
    Compact();
  }
  coroutines_.StopEverything();
  startQueue_.clear();
  behaviours_.clear();
  gameObjects_.clear();
}

// Costs nothing when no destruction was noted. The order of the survivors is kept, on which
// searches in creation order depend. It must not run inside a loop over either list by index.
void World::Compact() {
  if (!needsCompaction_) return;
  needsCompaction_ = false;
  gameObjects_.erase(std::remove_if(gameObjects_.begin(), gameObjects_.end(),
                                    [](const std::shared_ptr<GameObject>& go) { return go->IsDestroyed(); }),
                     gameObjects_.end());
  behaviours_.erase(std::remove_if(behaviours_.begin(), behaviours_.end(),
                                   [](const std::shared_ptr<Behaviour>& b) { return b->IsDestroyed(); }),
                    behaviours_.end());
}

}  // namespace moon::engine
