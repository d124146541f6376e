// Copying game-object trees: the copy matches its original field by field
// and then lives on its own; placement; references into and out of the
// tree; the messages the copy receives; and what cannot be copied.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Shader.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/runtime/Player.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"

namespace moon::engine {
namespace {

// Builds small trees of game objects, copies them with EngineObject::Instantiate and compares the
// copy with its source. Mover reports the messages it receives to this shared log, which outlives
// each fixture and therefore has to be cleared before a test reads it. SetUp registers Mover's
// fields with ComponentFactory, since a component type the factory does not know cannot be copied.
// MakeShip supplies the larger tree, Copy returns the result in the type of its original, and
// ExpectSameFields walks the declared fields of both sides.
std::vector<std::string> gEvents;

// A script-like behaviour with a value and references of its own.
class Mover final : public MonoBehaviour {
  MOON_OBJECT(Mover)

 public:
  // The default matters: a Mover whose speed was left alone logs "Awake 1".
  float speed = 1;
  // In the ship this points into the copied tree and partner points out of it, so one component
  // covers both rules for references.
  std::shared_ptr<Transform> target;
  std::shared_ptr<GameObject> partner;

 protected:
  // The speed is logged at the moment of Awake, which shows whether the copied fields were in
  // place before the message was sent. It is cut to an int, so tests use whole speeds.
  void Awake() override { gEvents.push_back(gameObject()->name() + ".Awake " + std::to_string(int(speed))); }
  void OnEnable() override { gEvents.push_back(gameObject()->name() + ".OnEnable"); }
  void Start() override { gEvents.push_back(gameObject()->name() + ".Start"); }
};
MOON_DEFINE_TYPE(Mover, "Moon.Tests", MonoBehaviour, Sealed)

// Attachable but never registered with the factory.
class Unlisted final : public Component {
  MOON_OBJECT(Unlisted)
};
MOON_DEFINE_TYPE(Unlisted, "Moon.Tests", Component, Sealed)

void DeclareMover() {
  // One declaration: how the behaviour is made and the fields it keeps.
  ComponentFactory::Register<Mover>(
      {
          Field<Mover>("speed", [](const Mover& m) { return m.speed; }, [](Mover& m, float v) { m.speed = v; }),
          Field<Mover>("target", [](const Mover& m) { return m.target; },
                       [](Mover& m, std::shared_ptr<Transform> v) { m.target = std::move(v); }),
          Field<Mover>("partner", [](const Mover& m) { return m.partner; },
                       [](Mover& m, std::shared_ptr<GameObject> v) { m.partner = std::move(v); }),
      });
}

class InstantiateTest : public ::testing::Test {
 protected:
  // Runs before every test, so registering the same type again must be accepted when several tests
  // share a process.
  void SetUp() override {
    gEvents.clear();
    DeclareMover();
  }
  void Frame() {
    // This is 1/32 s, which a double holds exactly, so repeated frames add no rounding error.
    clock_.Advance(0.03125);
    player_.Step();
  }
  template <typename T>
  static std::shared_ptr<T> Copy(const std::shared_ptr<T>& original) {
    // Instantiate hands back the base type, so the cast also checks that the copy is of the same
    // kind as the original. The check below is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    auto copy = std::dynamic_pointer_cast<T>(EngineObject::Instantiate(original));
    EXPECT_NE(nullptr, copy);
    return copy;
  }

  // A ship: a camera and a light on the root, a hull child with a mesh, a
  // renderer and a mover aimed at a turret grandchild (inside the tree) and
  // at a station (outside it).
  struct Ship {
    std::shared_ptr<GameObject> root, hull, turret, station;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> paint;
  };
  // Gives the objects and components distinctive settings, so that a copy left at its defaults
  // would show up. The station is created but never given a parent, which keeps it outside the
  // tree that the tests copy.
  Ship MakeShip() {
    Ship s;
    s.root = GameObject::Create("ship");
    s.hull = GameObject::Create("hull");
    s.turret = GameObject::Create("turret");
    s.station = GameObject::Create("station");
    s.hull->transform()->SetParent(s.root->transform());
    s.turret->transform()->SetParent(s.hull->transform());
    s.root->SetLayer(5);
    s.root->SetTag("Player");
    s.root->SetHideFlags(HideFlags::DontSave);
    s.root->transform()->SetLocalPosition({1, 2, 3});
    auto camera = s.root->AddComponent<Camera>();
    camera->SetFieldOfView(42);
    camera->SetClearFlags(CameraClearFlags::SolidColor);
    camera->SetBackgroundColor({0.25f, 0.5f, 0.75f, 1});
    camera->SetCullingMask(0x0f);
    auto light = s.root->AddComponent<Light>();
    light->SetType(LightType::Point);
    light->SetRange(17);
    light->SetColor({1, 0, 0, 1});
    s.hull->transform()->SetLocalPosition({0, 1, 0});
    s.hull->transform()->SetLocalRotation(Quaternion::Euler({0, 90, 0}));
    s.hull->transform()->SetLocalScale({2, 2, 2});
    s.mesh = std::make_shared<Mesh>("hullMesh");
    s.hull->AddComponent<MeshFilter>()->SetSharedMesh(s.mesh);
    s.paint = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
    auto renderer = s.hull->AddComponent<MeshRenderer>();
    renderer->SetSharedMaterials({s.paint});
    renderer->SetSortingOrder(3);
    renderer->SetReceiveShadows(false);
    auto mover = s.hull->AddComponent<Mover>();
    // Set apart from the default of 1, so a copy that was made but not filled in is noticed.
    mover->speed = 7;
    mover->target = s.turret->transform();
    mover->partner = s.station;
    // Only the turret's own flag is cleared; the copy has to carry it over on a grandchild, not
    // just on the root.
    s.turret->SetActive(false);
    return s;
  }

  // Must stay declared before player_, whose initializer takes it.
  ManualClock clock_;
  Player player_{clock_};
};

// Every declared field of every component pair, by the declaration.
void ExpectSameFields(const GameObject& original, const GameObject& copy, const std::string& where) {
  // Components are paired by index, so the copy must keep their order as well as their number. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(original.components().size(), copy.components().size()) << where;
  for (size_t i = 0; i < original.components().size(); ++i) {
    const Component& a = *original.components()[i];
    const Component& b = *copy.components()[i];
    // Types are compared by address, so both components must give the very same type object. The
    // field getters below are then valid for both sides.
    ASSERT_EQ(&a.GetType(), &b.GetType()) << where;
    for (const auto& field : ComponentFactory::FieldsOf(a.GetType())) {
      FieldValue va = field->get(a), vb = field->get(b);
      // References are compared apart: into the tree they must differ.
      if (std::holds_alternative<ObjectRef>(va) || std::holds_alternative<ObjectRefList>(va)) continue;
      EXPECT_TRUE(va == vb) << where << " " << a.GetType().Name() << "." << field->name;
    }
  }
}

TEST_F(InstantiateTest, CopyMatchesTheOriginalAndThenLivesOnItsOwn) {
  Ship s = MakeShip();
  auto copy = Copy(s.root);
  ASSERT_NE(copy, s.root);
  // Only the root of the copied tree gets the suffix; the hull below it keeps its plain name.
  EXPECT_EQ("ship(Clone)", copy->name());
  EXPECT_EQ(5, copy->layer());
  EXPECT_EQ("Player", copy->tag());
  EXPECT_EQ(HideFlags::DontSave, copy->hideFlags());
  ExpectSameFields(*s.root, *copy, "root");
  // An ASSERT, because the next line takes child 0 and everything after it depends on that child.
  ASSERT_EQ(1, copy->transform()->childCount());
  auto hull = copy->transform()->GetChild(0)->gameObject();
  EXPECT_NE(hull, s.hull);
  EXPECT_EQ("hull", hull->name());
  ExpectSameFields(*s.hull, *hull, "hull");
  auto turret = hull->transform()->GetChild(0)->gameObject();
  EXPECT_FALSE(turret->activeSelf());
  // The turret had no children, so anything found here would have been attached to the wrong
  // parent.
  EXPECT_EQ(0, turret->transform()->childCount());

  // The values themselves, not only their agreement.
  EXPECT_FLOAT_EQ(42, copy->GetComponent<Camera>()->fieldOfView());
  EXPECT_EQ(CameraClearFlags::SolidColor, copy->GetComponent<Camera>()->clearFlags());
  EXPECT_FLOAT_EQ(17, copy->GetComponent<Light>()->range());
  EXPECT_EQ(Vector3(2, 2, 2), hull->transform()->localScale());
  EXPECT_EQ(3, hull->GetComponent<MeshRenderer>()->sortingOrder());
  EXPECT_FLOAT_EQ(7, hull->GetComponent<Mover>()->speed);

  // Changing the copy leaves the original.
  copy->GetComponent<Camera>()->SetFieldOfView(90);
  // Both the copied root and a copied child are changed, so state shared at either level would
  // show in the originals.
  hull->transform()->SetLocalPosition({9, 9, 9});
  hull->GetComponent<Mover>()->speed = 1;
  hull->SetName("wreck");
  EXPECT_FLOAT_EQ(42, s.root->GetComponent<Camera>()->fieldOfView());
  EXPECT_EQ(Vector3(0, 1, 0), s.hull->transform()->localPosition());
  EXPECT_FLOAT_EQ(7, s.hull->GetComponent<Mover>()->speed);
  EXPECT_EQ("hull", s.hull->name());
  // The copied turret must hang under the copied hull; had it been attached to the original hull,
  // this count would be 2.
  EXPECT_EQ(1, s.hull->transform()->childCount());
}

TEST_F(InstantiateTest, ReferencesIntoTheTreePointAtTheCopiesOthersStay) {
  Ship s = MakeShip();
  auto bones = s.turret->AddComponent<SkinnedMeshRenderer>();
  // The list mixes a bone inside the tree with one outside it, so each entry has to be decided on
  // its own. These references also point up from the turret to its ancestors, while the mover's
  // target points down from the hull, so the order in which objects are copied must not matter.
  bones->SetBones({s.hull->transform(), s.station->transform()});
  bones->SetRootBone(s.root->transform());

  auto copy = Copy(s.root);
  auto hull = copy->transform()->GetChild(0);
  auto turret = hull->GetChild(0);
  auto mover = hull->GetComponent<Mover>();
  EXPECT_EQ(turret, mover->target);
  EXPECT_EQ(s.station, mover->partner);
  // Meshes and materials are not part of the tree: the copy shares the same objects rather than
  // getting its own.
  EXPECT_EQ(s.mesh, hull->GetComponent<MeshFilter>()->sharedMesh());
  EXPECT_EQ(std::vector<std::shared_ptr<Material>>{s.paint}, hull->GetComponent<MeshRenderer>()->sharedMaterials());
  auto copiedBones = turret->GetComponent<SkinnedMeshRenderer>();
  // The hull entry is now the copied hull, the station entry is unchanged, and the order of the
  // list is kept.
  EXPECT_EQ((std::vector<std::shared_ptr<Transform>>{hull, s.station->transform()}), copiedBones->bones());
  EXPECT_EQ(copy->transform(), copiedBones->rootBone());
  // The original still points into its own tree.
  EXPECT_EQ(s.turret->transform(), s.hull->GetComponent<Mover>()->target);
}

TEST_F(InstantiateTest, PlacementByParentPositionAndRotation) {
  auto original = GameObject::Create("o");
  original->transform()->SetLocalPosition({1, 2, 3});
  original->transform()->SetLocalRotation(Quaternion::Euler({0, 30, 0}));
  auto dock = GameObject::Create("dock");
  // The dock is both moved and turned, so local and world values differ and mixing them up cannot
  // pass.
  dock->transform()->SetPosition({10, 0, 0});
  dock->transform()->SetRotation(Quaternion::Euler({0, 90, 0}));
  const Vector3 at{5, 5, 5};
  const Quaternion turned = Quaternion::Euler({45, 0, 0});

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Every row
    // receives all four arguments and uses those its overload takes.
    std::shared_ptr<EngineObject> (*make)(const std::shared_ptr<GameObject>&, const std::shared_ptr<Transform>&,
                                          const Vector3&, const Quaternion&);
    bool underDock;
    Vector3 local;
    Vector3 world;
    Quaternion rotation;
  };
  // The expected places come from the dock's own mapping between spaces: the first is where a kept
  // local position lands in the world, the second the local position that keeps the world one.
  const Vector3 worldUnderDock = dock->transform()->TransformPoint({1, 2, 3});
  const Vector3 localForWorld = dock->transform()->InverseTransformPoint({1, 2, 3});
  const Vector3 localForAt = dock->transform()->InverseTransformPoint(at);
  const Quaternion own = original->transform()->rotation();
  // Parent rotation first, then the object's own. Both turn about y here, so 90 and 30 degrees
  // make 120.
  const Quaternion docked = dock->transform()->rotation() * own;
  const Case cases[] = {
      {"plain", [](auto& o, auto&, auto&, auto&) { return EngineObject::Instantiate(o); }, false, {1, 2, 3}, {1, 2, 3}, own},
      {"parent keeps local", [](auto& o, auto& p, auto&, auto&) { return EngineObject::Instantiate(o, p); }, true,
       {1, 2, 3}, worldUnderDock, docked},
      {"parent in world space", [](auto& o, auto& p, auto&, auto&) { return EngineObject::Instantiate(o, p, true); },
       true, localForWorld, {1, 2, 3}, own},
      {"position", [](auto& o, auto&, auto& v, auto& q) { return EngineObject::Instantiate(o, v, q); }, false, at, at, turned},
      {"position under parent",
       [](auto& o, auto& p, auto& v, auto& q) { return EngineObject::Instantiate(o, v, q, p); }, true, localForAt, at, turned},
  };
  // A position and rotation passed in are world values even when a parent is given: under the dock
  // the copy stands at (5, 5, 5) and its local position is worked out from that.
  for (const Case& c : cases) {
    auto copy = std::dynamic_pointer_cast<GameObject>(c.make(original, dock->transform(), at, turned));
    ASSERT_NE(nullptr, copy) << c.name;
    auto t = copy->transform();
    EXPECT_EQ(c.underDock ? dock->transform() : nullptr, t->parent()) << c.name;
    EXPECT_EQ(c.local, t->localPosition()) << c.name;
    EXPECT_EQ(c.world, t->position()) << c.name;
    EXPECT_EQ(c.rotation, t->rotation()) << c.name;
  }

  // A child original copied without a parent stands where the original
  // stands in the world, at the root.
  original->transform()->SetParent(dock->transform(), true);
  // The original kept its world place when it was moved under the dock, so its local position is
  // no longer (1, 2, 3). Copying the local values alone would put the loose copy in the wrong
  // spot.
  auto loose = Copy(original);
  EXPECT_EQ(nullptr, loose->transform()->parent());
  EXPECT_EQ(original->transform()->position(), loose->transform()->position());
  EXPECT_EQ(original->transform()->rotation(), loose->transform()->rotation());
}

TEST_F(InstantiateTest, CopyIsAwokenAndEnabledWithItsFieldsInPlace) {
  auto root = GameObject::Create("a");
  root->AddComponent<Mover>()->speed = 3;
  auto child = GameObject::Create("b");
  child->transform()->SetParent(root->transform());
  child->AddComponent<Mover>()->speed = 4;
  auto asleep = GameObject::Create("c");
  asleep->transform()->SetParent(root->transform());
  asleep->AddComponent<Mover>();
  // An inactive object inside an active tree: its copy must receive no message at all.
  asleep->SetActive(false);
  auto off = GameObject::Create("d");
  off->transform()->SetParent(root->transform());
  // A disabled component on an active object: its copy still gets Awake, but neither OnEnable nor
  // Start.
  off->AddComponent<Mover>()->SetEnabled(false);
  // Lets the originals receive their Start now. Otherwise those messages would turn up in the
  // later frame, mixed with the ones from the copy.
  Frame();
  gEvents.clear();

  auto copy = Copy(root);
  // Parents come before children, and each Awake is followed by its own OnEnable before the next
  // object is reached. The 3 and the 4 show that the speeds were copied before Awake ran.
  EXPECT_EQ((std::vector<std::string>{"a(Clone).Awake 3", "a(Clone).OnEnable", "b.Awake 4", "b.OnEnable",
                                      "d.Awake 1"}),
            gEvents);
  gEvents.clear();
  Frame();
  // Start waits for the next frame and goes only to the enabled movers on active objects, a and b.
  EXPECT_EQ((std::vector<std::string>{"a(Clone).Start", "b.Start"}), gEvents);
  // Child 2 is d, after b and c in the order they were attached; its disabled state was copied as
  // well.
  EXPECT_FALSE(copy->transform()->GetChild(2)->GetComponent<Mover>()->enabled());

  // An inactive original gives an inactive copy that hears nothing yet.
  root->SetActive(false);
  gEvents.clear();
  auto dormant = Copy(root);
  EXPECT_FALSE(dormant->activeSelf());
  EXPECT_TRUE(gEvents.empty());
  // Awake was only put off, and on activation it still finds the copied speed of 3.
  dormant->SetActive(true);
  EXPECT_EQ("a(Clone).Awake 3", gEvents.at(0));
}

TEST_F(InstantiateTest, AComponentCopiesItsWholeObject) {
  Ship s = MakeShip();
  auto mover = s.hull->GetComponent<Mover>();
  // The result is the matching component on the new object, not the object itself.
  auto copied = Copy(mover);
  ASSERT_NE(mover, copied);
  auto go = copied->gameObject();
  // The hull is the top of what was copied this time, so it gets the suffix that it lacks when the
  // whole ship is copied.
  EXPECT_EQ("hull(Clone)", go->name());
  // The original hull hangs under the ship, but a copy made without a parent goes to the root.
  EXPECT_EQ(nullptr, go->transform()->parent());
  EXPECT_NE(nullptr, go->GetComponent<MeshRenderer>());
  // The turret lies below the hull, so it was copied too and the target follows to the new one.
  EXPECT_EQ(go->transform()->GetChild(0), copied->target);
  // Copying into the original's own subtree copies the tree as it was.
  auto inside = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(s.root, s.hull->transform()));
  ASSERT_NE(nullptr, inside);
  EXPECT_EQ(1, inside->transform()->childCount());
  // The turret and the new ship. The original's children have to be settled before the copy is
  // attached here, or the copy would find itself among them.
  EXPECT_EQ(2, s.hull->transform()->childCount());
}

TEST_F(InstantiateTest, WhatCannotBeCopiedIsAnErrorAndLeavesNothing) {
  auto go = GameObject::Create("odd");
  go->AddComponent<Unlisted>();
  auto gone = GameObject::Create("gone");
  // The test still holds the pointer, so this case is a destroyed object, not a null one.
  EngineObject::DestroyImmediate(gone);
  // A mesh can be passed as an EngineObject, but it is neither a game object nor a component.
  auto mesh = std::make_shared<Mesh>("m");
  // Counted after all the setup, so any difference at the end comes from a copy that failed
  // halfway and left an object behind.
  size_t before = World::Current().gameObjects().size();
  EXPECT_THROW(EngineObject::Instantiate(go), core::ArgumentError);
  EXPECT_THROW(EngineObject::Instantiate(nullptr), core::ArgumentError);
  EXPECT_THROW(EngineObject::Instantiate(gone), core::ArgumentError);
  EXPECT_THROW(EngineObject::Instantiate(mesh), core::ArgumentError);
  EXPECT_EQ(before, World::Current().gameObjects().size());
}

TEST_F(InstantiateTest, FieldDeclarationsRejectClashesAndWrongKinds) {
  // The name is already taken by the enabled state that Mover inherits from Behaviour, so a field
  // must not clash with those of its base types either.
  auto twice = [] {
    ComponentFactory::DeclareFields(core::TypeOf<Mover>(),
                                    {Field<Mover>("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)});
  };
  EXPECT_THROW(twice(), core::ArgumentError);
  // Only component types may declare fields; a game object is refused even with an empty list.
  EXPECT_THROW(ComponentFactory::DeclareFields(core::TypeOf<GameObject>(), {}), core::ArgumentError);
  auto go = GameObject::Create("x");
  auto camera = go->AddComponent<Camera>();
  for (const auto& f : ComponentFactory::FieldsOf(core::TypeOf<Camera>())) {
    // A FieldValue can hold several kinds, so the mismatch can only be found at run time. Text for
    // a number must throw rather than be converted.
    if (f->name == "fieldOfView") EXPECT_THROW(f->set(*camera, FieldValue(std::string("wide"))), core::ArgumentError);
  }
}

}  // namespace
}  // namespace moon::engine
