// World: every live game object and behaviour of the running player, and
// the lifecycle rules between them: activation, enabling, Start queueing,
// deferred destruction, scene loads and the behaviours' coroutines. The
// player owns one and drives its frame phases. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/coroutine/AsyncOperation.h"
#include "engine/coroutine/CoroutineScheduler.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MessageHandlers.h"
#include "engine/scene/Scene.h"

namespace moon::engine {

class MonoBehaviour;

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The running player's world; InvalidOperationError when no player runs.
  static World& Current();
  static World* TryCurrent();

  // Destroys a game object (with its children and components), a component
  // or another engine object at the end of the frame, or once `delay`
  // seconds of game time have passed. Until then it works as before, except
  // that a game object or behaviour marked for this frame's destruction
  // receives no further messages. Destroying a Transform is an
  // InvalidOperationError; none or an already destroyed object is ignored.
  static void Destroy(const std::shared_ptr<EngineObject>& object, float delay = 0.0f);
  // Destroys at once, sending OnDisable and OnDestroy now. The memory stays
  // until the caller lets go of its reference.
  static void DestroyImmediate(const std::shared_ptr<EngineObject>& object);
  // Keeps a root game object (or the object of a component) across scene
  // loads. For an object that is not a root a warning is logged.
  static void DontDestroyOnLoad(const std::shared_ptr<EngineObject>& object);

  // Where EngineObject::Instantiate puts the copy: under `parent` (none: the
  // scene root), at a world position and rotation when given, else at the
  // original's world placement (at the root or in world space) or its local
  // one (under a parent).
  struct Placement {
    std::shared_ptr<Transform> parent;
    bool inWorldSpace = false;
    const Vector3* position = nullptr;
    const Quaternion* rotation = nullptr;
  };
  static std::shared_ptr<EngineObject> Instantiate(const std::shared_ptr<EngineObject>& original,
                                                   const Placement& placement);

  // First component of type T on an active object, in creation order.
  template <typename T>
  static std::shared_ptr<T> FindObjectOfType() {
    for (const auto& go : Current().gameObjects_)
      if (!go->IsDestroyed() && go->activeInHierarchy())
        if (auto found = go->GetComponent<T>()) return found;
    return nullptr;
  }
  template <typename T>
  static std::vector<std::shared_ptr<T>> FindObjectsOfType() {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& go : Current().gameObjects_)
      if (!go->IsDestroyed() && go->activeInHierarchy())
        for (auto& c : go->GetComponents<T>()) out.push_back(std::move(c));
    return out;
  }

  CoroutineScheduler& coroutines() { return coroutines_; }
  // Live game objects in creation order (destroyed ones until the end of
  // the frame).
  const std::vector<std::shared_ptr<GameObject>>& gameObjects() const { return gameObjects_; }
  Scene activeScene() const { return activeScene_; }
  // The loaded scenes in load order, and one of them by handle (none when
  // not loaded).
  const std::vector<Scene>& scenes() const { return scenes_; }
  const Scene* FindScene(int handle) const;
  // False when the scene is not loaded.
  bool SetActiveScene(int handle);

  // A scene load or unload asked for; see SceneManager.
  struct PendingLoad {
    Scene scene;  // handle 0 for a load: given when it is built
    std::function<void()> build;
    bool additive = false;
    bool unload = false;
    std::shared_ptr<AsyncOperation> operation;  // none for a plain load
  };
  // Queued for the start of the next frame (PerformSceneLoad).
  void RequestSceneLoad(PendingLoad load);

  // Frame phases, in the order the player calls them.
  void PerformSceneLoad();
  void RunStarts();
  void FixedUpdate();
  void Update();
  // Delayed calls (MonoBehaviour::Invoke) that are due.
  void RunInvokes();
  void LateUpdate();
  void ProcessDestroys();
  void SendApplicationQuit();
  void SendApplicationFocus(bool focused);
  // OnWillRenderObject to the active and enabled behaviours of `go`.
  static void SendWillRenderObject(GameObject& go);
  // Destroys everything, kept objects included.
  void DestroyAll();

 private:
  friend class GameObject;
  friend class Behaviour;
  friend class MonoBehaviour;
  friend class Transform;
  friend class SceneManager;

  struct PendingInvoke {
    MonoBehaviour* owner;
    const MessageHandlers::Handler* handler;
    double due;
    float rate;  // 0: once
    bool cancelled = false;
  };
  struct DelayedDestroy {
    double due;
    std::shared_ptr<EngineObject> object;
  };
  using Message = void (Behaviour::*)();

  void Register(const std::shared_ptr<GameObject>& go);
  void OnAttached(GameObject& go, const std::shared_ptr<Component>& component);
  void OnEnabledChanged(Behaviour& b);
  // After `go` became active or inactive in the hierarchy.
  void PropagateActivation(GameObject& go, bool nowActive);
  void ActivateBehaviour(Behaviour& b);
  void DeactivateBehaviour(Behaviour& b);
  void QueueStart(Behaviour& b);
  void LoadNow(PendingLoad& load);
  void UnloadNow(const Scene& scene);
  // Destroys the root objects of one scene (handle), or of every loaded
  // scene (0); kept objects stay.
  void DestroySceneRoots(int handle);

  void DestroyLater(const std::shared_ptr<EngineObject>& object);
  void DestroyNow(const std::shared_ptr<EngineObject>& object);
  void DestroyGameObjectNow(GameObject& go);
  void DestroyComponentNow(Component& c);
  void StopCoroutinesOf(Behaviour& b);
  void CancelInvokesOf(Behaviour& b);
  void AddInvoke(MonoBehaviour* owner, const MessageHandlers::Handler* handler, float delay, float rate);
  // Every call of `owner`, or those of one method.
  void CancelInvokes(const MonoBehaviour* owner, const std::string_view* method);
  bool HasInvoke(const MonoBehaviour* owner, const std::string_view* method) const;
  void RunMessage(Message message);
  static void Send(Behaviour& b, Message message);
  // Calls `send` on every awoken behaviour of an active object; an
  // exception is logged and the others still hear of it.
  template <typename F>
  void SendToAwake(F&& send);
  void Compact();

  CoroutineScheduler coroutines_;
  std::vector<std::shared_ptr<GameObject>> gameObjects_;
  std::vector<std::shared_ptr<Behaviour>> behaviours_;
  std::vector<std::shared_ptr<Behaviour>> startQueue_, startScratch_;
  std::vector<std::shared_ptr<EngineObject>> destroyQueue_, destroyScratch_;
  std::vector<DelayedDestroy> delayed_;
  std::vector<PendingInvoke> invokes_;
  bool runningInvokes_ = false;
  std::deque<PendingLoad> pendingLoads_;
  std::vector<Scene> scenes_;
  Scene activeScene_;
  // The scene a builder is populating; new objects go there.
  int buildingScene_ = 0;
  int nextSceneHandle_ = 1;
  bool needsCompaction_ = false;
};

}  // namespace moon::engine
