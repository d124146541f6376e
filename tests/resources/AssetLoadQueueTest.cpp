// The update manager's asset loads against a loopback server: requests for
// one name share one load, dependencies load first and once, keep tags hold
// bundles until marked, every request is answered (null on failure) so
// bundles are still released, cycles fail, and a prefab reaches a Lua
// script through the named object registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/bindings/AppBindings.h"
#include "bindings/Binder.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/assets/TextAsset.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "lua/runtime/LuaVm.h"
#include "resources/NamedObjectCallbackRegistry.h"
#include "resources/bindings/ResourcesBindings.h"
#include "support/ResourceServerFixture.h"

namespace moon::res {
namespace {

using engine::AssetBundleFormat;
using engine::EngineObject;
using Bytes = std::vector<std::uint8_t>;
using moon::test::Compressed;
namespace fs = std::filesystem;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// One call of the recording callback. A null asset means that the load failed, which differs from
// having no Answer at all.
struct Answer {
  std::string name;
  std::shared_ptr<EngineObject> asset;
  LoadArguments arguments;
};

class AssetLoadQueueTest : public fixture::ResourceServerFixture {
 protected:
  // Marking the resources ready lets a test register bundles by hand without the list sync running
  // first. A test that wants the sync sets the flag back to false.
  void SetUp() override {
    ResourceServerFixture::SetUp();
    RUM::resourcesReady = true;
    manager_ = RUM::Instance();
  }

  // A bundle on the server (compressed, as the server keeps it) holding one
  // text asset per name, listed in the manager's local list.
  void Bundle(const std::string& name, const std::vector<std::string>& assets,
              std::vector<std::string> dependencies = {}, std::string attributes = "") {
    // For bundle "ui" and asset "Icon" this makes an entry "Icon" holding "text of Icon" and the
    // listed path "Assets/ui/Icon.txt".
    std::vector<AssetBundleFormat::Entry> entries;
    std::vector<std::string> paths;
    for (const std::string& asset : assets) {
      entries.push_back({asset, ToBytes("text of " + asset), AssetBundleFormat::Kind::Bytes});
      paths.push_back("Assets/" + name + "/" + asset + ".txt");
    }
    ServeBundle(name, AssetBundleFormat::Encode(entries), paths, std::move(dependencies), std::move(attributes));
  }
  void ServeBundle(const std::string& name, const Bytes& image, const std::vector<std::string>& paths,
                   std::vector<std::string> dependencies = {}, std::string attributes = "") {
    // Three places must agree for a load to work: the server holds the compressed image, localList
    // finds the entry by bundle name, and shortNameIndex finds it by the short name of each asset
    // path. Requests use the short name, and dependencies name other bundles.
    Serve(BundlePath(name), Compressed(std::string(image.begin(), image.end())));
    ResourceListEntry entry(name, std::move(attributes), 1, 1, 0, paths, std::move(dependencies));
    manager_->localList.entries.insert_or_assign(name, entry);
    for (const std::string& path : paths) manager_->shortNameIndex.insert_or_assign(RUM::ShortAssetName(path), entry);
  }
  static std::string BundlePath(const std::string& name) { return "/v1/assets/" + name + RUM::kRemoteSuffix; }

  // Answers are appended as callbacks run, so answers_ records delivery order, which need not be
  // request order.
  void Request(const std::string& name, const std::string& tag = "", LoadArguments arguments = nullptr) {
    RUM::LoadAsset(
        name, tag,
        AssetLoadedCallback([this](const std::string& n, const std::shared_ptr<EngineObject>& asset,
                                   const LoadArguments& args) { answers_.push_back({n, asset, args}); }),
        std::move(arguments));
  }
  // The count is the total since the test began, not since the last call: a test that has waited
  // for 3 and requests one more waits for 4. Comparing for equality after the extra frame also
  // catches a request that was answered twice.
  bool AnsweredAll(std::size_t count) {
    const bool done = StepUntil([&] { return answers_.size() >= count; });
    Frame();  // the frame after the last delivery releases the bundles
    return done && answers_.size() == count;
  }
  // A VM with the engine's, the app's and the resources' classes bound.
  static std::unique_ptr<lua::LuaVm> BoundVm() {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    auto vm = std::make_unique<lua::LuaVm>();
    bindings::Binder::Bind(*vm);
    vm->Start();
    app::BindApp(vm->GetRegistrar());
    BindResources(vm->GetRegistrar());
    return vm;
  }
  bool Logged(const std::string& part) const {
    for (const auto& m : log_.messages)
      if (m.text.find(part) != std::string::npos) return true;
    return false;
  }
  // What the answer to `name` held (answers to different names come in the
  // order their loads finish).
  std::string AnswerText(const std::string& name) const {
    // The first match wins, so after a repeated request this still gives the old answer. Tests
    // that retry a name read answers_.back() instead.
    for (const Answer& a : answers_)
      if (a.name == name) return Text(a.asset);
    return "(no answer)";
  }
  static std::string Text(const std::shared_ptr<EngineObject>& asset) {
    // The cast gives null both for a missing asset and for one of another type, so either reads as
    // "(none)". That stays distinct from "(no answer)" above.
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
    return text ? text->text() : "(none)";
  }

  std::shared_ptr<RUM> manager_;
  std::vector<Answer> answers_;
};

TEST_F(AssetLoadQueueTest, RequestsForOneNameShareOneLoadAndAreAnsweredInOrder) {
  Bundle("ui", {"Icon"});
  // Each request gets its own array, so the pointer comparison below shows which request an answer
  // belongs to, not merely that the contents match.
  std::vector<LoadArguments> arguments;
  for (int i = 0; i < 3; ++i) {
    arguments.push_back(std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 1));
    arguments.back()->At(0) = core::Variant(i);
  }
  Request("Icon", "", arguments[0]);
  // A throwing requester does not keep the others from their answer.
  RUM::LoadAsset("Icon", "", AssetLoadedCallback([](auto&&...) { throw core::InvalidOperationError("boom"); }),
                 nullptr);
  Request("Icon", "", arguments[1]);
  Request("Icon", "", arguments[2]);

  // Four requests were made, but the throwing one records nothing, so three answers are the full
  // set.
  ASSERT_TRUE(AnsweredAll(3));
  EXPECT_EQ(Hits(BundlePath("ui")), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answers_[i].name, "Icon");
    EXPECT_EQ(answers_[i].arguments, arguments[i]) << "arguments come back as they were given";
    // Comparing shared pointers checks identity: all requesters receive the same object, not equal
    // copies.
    EXPECT_EQ(answers_[i].asset, answers_[0].asset);
  }
  EXPECT_EQ(Text(answers_[0].asset), "text of Icon");
  EXPECT_TRUE(Logged("boom"));
  EXPECT_TRUE(manager_->loaderEntries.empty());
  EXPECT_TRUE(manager_->bundleRecords.empty()) << "an untagged bundle goes once no load is pending";

  // After the release the next request loads the bundle again.
  Request("Icon");
  // Four is the running total, the three earlier answers plus this one. The second hit below shows
  // that the released bundle was really fetched again and not kept somewhere.
  ASSERT_TRUE(AnsweredAll(4));
  EXPECT_EQ(Hits(BundlePath("ui")), 2);
}

TEST_F(AssetLoadQueueTest, DependenciesLoadFirstAndASharedOneOnce) {
  Bundle("common", {"Base"});
  Bundle("extra", {"More"});
  Bundle("a", {"A"}, {"common"});
  Bundle("b", {"B"}, {"common", "extra"});
  // The marker leaves the dependencies out.
  Bundle("c", {"C"}, {"extra"}, std::string("x ") + RUM::kNoDependencyMarker);
  // All three requests are queued before any frame runs, so a and b need common during overlapping
  // loads. Its single hit below shows that the second user joined the first one's record.
  Request("A");
  Request("B");
  Request("C");
  ASSERT_TRUE(AnsweredAll(3));
  EXPECT_EQ(Hits(BundlePath("common")), 1);
  EXPECT_EQ(Hits(BundlePath("extra")), 1) << "loaded for b, not for c";
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(Hits(BundlePath(name)), 1) << name;
  EXPECT_EQ(AnswerText("A"), "text of A");
  EXPECT_EQ(AnswerText("B"), "text of B");
  EXPECT_EQ(AnswerText("C"), "text of C");
  // Dependencies are released as well: no record remains for common or extra once nothing is
  // pending.
  EXPECT_TRUE(manager_->bundleRecords.empty());
}

TEST_F(AssetLoadQueueTest, AKeepTagHoldsItsBundlesUntilMarked) {
  Bundle("base", {"Base"});
  Bundle("ui", {"Icon"}, {"base"});
  Bundle("fx", {"Spark"});
  // Only this request carries a tag. The tag spreads to base through the dependency, while fx has
  // none and serves as the contrast.
  Request("Icon", "hud");
  Request("Spark");
  ASSERT_TRUE(AnsweredAll(2));
  EXPECT_EQ(manager_->bundleRecords.count("fx"), 0u) << "the untagged bundle goes at once";
  ASSERT_EQ(manager_->bundleRecords.count("ui"), 1u);
  ASSERT_EQ(manager_->bundleRecords.count("base"), 1u) << "a dependency is kept under the same tag";
  // This shared pointer keeps the bundle object reachable after its record is erased, so the test
  // can later ask whether it was destroyed.
  const auto held = manager_->bundleRecords.at("ui")->bundle;
  ASSERT_TRUE(held);

  // Marking a name releases nothing by itself. The release pass in the next frame compares the
  // marks with the tags and then clears them, so each mark needs a frame after it.
  RUM::MarkName("other");
  Frame();
  EXPECT_EQ(manager_->bundleRecords.size(), 2u) << "another tag's mark changes nothing";
  EXPECT_TRUE(manager_->markedNames.empty()) << "marks are cleared by the release pass";

  RUM::MarkName("hud");
  Frame();
  EXPECT_TRUE(manager_->bundleRecords.empty());
  EXPECT_TRUE(manager_->markedNames.empty());
  EXPECT_TRUE(held->IsDestroyed());
  EXPECT_EQ(AnswerText("Icon"), "text of Icon") << "the bundle goes without the assets loaded from it";
}

TEST_F(AssetLoadQueueTest, FailuresAreAnsweredWithoutAnAssetAndDoNotBlockRelease) {
  Bundle("ui", {"Icon"});
  Bundle("broken", {"Lost", "AlsoLost"});
  // Both assets of this bundle are requested below, so a single hit shows that the second request
  // reused the recorded failure.
  SetMissing(BundlePath("broken"), true);
  // The server answers this path successfully, but with content that cannot be opened as a bundle.
  // That takes a different failure route from the missing file above.
  Serve(BundlePath("garbled"), "not a bundle");
  manager_->shortNameIndex.insert_or_assign("Garbled", ResourceListEntry("garbled", "", 1, 1, 0, {}, {}));
  // Listed in a bundle that does not hold it.
  manager_->shortNameIndex.insert_or_assign("Ghost", manager_->localList.entries.at("ui"));

  // The six requests cover a name in no index, two assets of a missing bundle, unreadable content,
  // an asset absent from a good bundle, and one success. Ghost and Icon both lead to ui, so a
  // failed lookup must not spoil its neighbour.
  Request("Unknown");
  Request("Lost");
  Request("AlsoLost");
  Request("Garbled");
  Request("Ghost");
  Request("Icon");
  ASSERT_TRUE(AnsweredAll(6));
  // Keyed by name because the order in which loads finish is not fixed.
  std::map<std::string, std::string> got;
  for (const Answer& a : answers_) got[a.name] = AnswerText(a.name);
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"AlsoLost", "(none)"},
                                                     {"Garbled", "(none)"},
                                                     {"Ghost", "(none)"},
                                                     {"Icon", "text of Icon"},
                                                     {"Lost", "(none)"},
                                                     {"Unknown", "(none)"}}));
  EXPECT_EQ(Hits(BundlePath("broken")), 1) << "a failed bundle is tried once while its record lives";
  EXPECT_TRUE(manager_->loaderEntries.empty());
  EXPECT_TRUE(manager_->bundleRecords.empty());

  // Released, the failed bundle is tried afresh.
  SetMissing(BundlePath("broken"), false);
  Request("Lost");
  ASSERT_TRUE(AnsweredAll(7));
  // Lost now has two answers, and AnswerText would return the first, failed one, so the newest is
  // read directly.
  EXPECT_EQ(Text(answers_.back().asset), "text of Lost");
}

TEST_F(AssetLoadQueueTest, ADependencyCycleFailsWithoutLoading) {
  Bundle("a", {"A"}, {"b"});
  Bundle("b", {"B"}, {"c"});
  Bundle("c", {"C"}, {"a"});
  Bundle("self", {"Self"}, {"Self"});
  Request("A");
  Request("Self");
  ASSERT_TRUE(AnsweredAll(2));
  for (const Answer& a : answers_) EXPECT_FALSE(a.asset) << a.name;
  // Zero hits show that the cycle is found while dependencies are being resolved, before any
  // bundle in it is requested from the server.
  for (const char* name : {"a", "b", "c", "self"}) EXPECT_EQ(Hits(BundlePath(name)), 0) << name;
  // The message spells out the whole chain, starting and ending with the bundle that closes it.
  EXPECT_TRUE(Logged("a -> b -> c -> a"));
  EXPECT_TRUE(manager_->bundleRecords.empty());
}

TEST_F(AssetLoadQueueTest, ABundleTheAssetListInstalledIsLoadedFromItsLocalCopy) {
  // With the flag cleared, the first request has to sync the lists before it can resolve a name.
  RUM::resourcesReady = false;
  auto prefab = engine::GameObject::CreateAsset("Beacon");
  prefab->transform()->SetLocalPosition({1, 2, 3});
  const Bytes image = AssetBundleFormat::Encode(std::vector<AssetBundleFormat::Entry>{
      {"Beacon", engine::PrefabFormat::Encode(*prefab), AssetBundleFormat::Kind::Prefab}});
  const std::string body = Compressed(std::string(image.begin(), image.end()));
  // Served directly and not through ServeBundle, so the manager's lists stay without it. The name
  // Beacon can be resolved only through the asset list published below.
  Serve(BundlePath("shapes"), body);
  ServeScriptList({ServeScript("lua/a.lua", 1, "a")});
  // The listed size is the length of the compressed body, the form in which the file is
  // downloaded.
  ServeAssetList({ResourceListEntry("shapes", "", 7, static_cast<std::int64_t>(body.size()), 0,
                                    {"Assets/Shapes/Beacon.prefab"}, {})});

  Request("Beacon");
  ASSERT_TRUE(AnsweredAll(1));
  EXPECT_TRUE(RUM::resourcesReady) << "the first load prepares the resources";
  // A second hit would mean that the load went back to the server and ignored the copy installed
  // by the sync.
  EXPECT_EQ(Hits(BundlePath("shapes")), 1) << "fetched by the asset list sync only";
  EXPECT_TRUE(fs::is_regular_file(RUM::LocalPath(std::string("shapes") + RUM::kLocalSuffix)));
  EXPECT_TRUE(Logged("file://")) << "loaded from the installed copy";
  auto loaded = std::dynamic_pointer_cast<engine::GameObject>(answers_[0].asset);
  ASSERT_TRUE(loaded);
  // The loaded object is the shared asset itself, so the test instantiates it. The clone takes the
  // "(Clone)" suffix and keeps the prefab's local position.
  auto copy = std::static_pointer_cast<engine::GameObject>(EngineObject::Instantiate(loaded));
  EXPECT_EQ(copy->name(), "Beacon(Clone)");
  EXPECT_EQ(copy->transform()->localPosition(), engine::Vector3(1, 2, 3));
}

TEST_F(AssetLoadQueueTest, AScriptLoadsAPrefabThroughTheRegistryAndInstantiatesIt) {
  auto prefab = engine::GameObject::CreateAsset("Beacon");
  // The prefab's own x is 0, so the 5 reported by the script can come only from the position
  // passed to Instantiate.
  prefab->transform()->SetLocalPosition({0, 4, 0});
  ServeBundle("shapes",
              AssetBundleFormat::Encode(std::vector<AssetBundleFormat::Entry>{
                  {"Beacon", engine::PrefabFormat::Encode(*prefab), AssetBundleFormat::Kind::Prefab}}),
              {"Assets/Shapes/Beacon.prefab"});
  auto bound = BoundVm();
  lua::LuaVm& vm = *bound;
  // The handler for Missing counts its arguments with select('#', ...), which would give 1 for an
  // explicit nil. The expected 0 therefore means that it is called with no argument at all.
  vm.DoString(R"(
    heard = {}
    registry = NamedObjectCallbackRegistry.Create('props')
    function place(prefab)
      local copy = UnityEngine.Object.Instantiate(prefab, Vector3.New(5, 0, 0), Quaternion.Euler(0, 0, 0))
      heard[#heard + 1] = copy.name .. ' at ' .. tostring(copy.transform.position.x)
    end
    registry:Load('Beacon', place)
    registry:Load('Missing', function(...) heard[#heard + 1] = 'missing with ' .. select('#', ...) .. ' values' end)
  )");
  // The callbacks run during later frames, so the script's own list is polled until both have
  // reported.
  ASSERT_TRUE(StepUntil([&] { return vm.DoString("return #heard")->at(0).ToInt64() >= 2; }));
  EXPECT_EQ(Hits(BundlePath("shapes")), 1);
  // Known now: answered at once, from the registry.
  vm.DoString("registry:Load('Beacon', place)");
  // No frame is stepped after the third Load, so its entry can be present only if the callback ran
  // inside the call. Missing comes first because a name in no list has no download to wait for.
  EXPECT_EQ(vm.DoString("return table.concat(heard, '; ')")->at(0).ToString(),
            "missing with 0 values; Beacon(Clone) at 5; Beacon(Clone) at 5");
  EXPECT_EQ(Hits(BundlePath("shapes")), 1);
  // The registry lives as a component on a game object named with the prefix plus the name given
  // to Create, so C++ can find the instance that the script made.
  auto registry = engine::GameObject::Find(std::string(NamedObjectCallbackRegistry::kObjectPrefix) + "props")
                      ->GetComponent<NamedObjectCallbackRegistry>();
  ASSERT_NE(registry, nullptr);
  // Only Beacon is stored. The failed name leaves no entry behind.
  EXPECT_EQ(registry->objects.size(), 1u);
  // Checks that the field is visible from Lua. The result is turned to text on the C++ side, hence
  // the capital letter in "False".
  EXPECT_EQ(vm.DoString("return registry.objects == nil")->at(0).ToString(), "False");

  Frame();
  ASSERT_EQ(manager_->bundleRecords.count("shapes"), 1u) << "kept under the registry's object name";
  // Clear empties the registry and marks its tag, but the bundle record goes only in the release
  // pass of the following frame.
  vm.DoString("registry:Clear()");
  Frame();
  EXPECT_TRUE(manager_->bundleRecords.empty());
  EXPECT_TRUE(registry->objects.empty());
}

TEST_F(AssetLoadQueueTest, TextAssetsReachLuaAsAReaderClosedAfterTheCall) {
  // An int32, a length-prefixed UTF-8 text and a float.
  const Bytes table = {7, 0, 0, 0, 3, 'h', 0xC3, 0xA9, 0, 0, 0xC0, 0x3F};
  ServeBundle("data",
              AssetBundleFormat::Encode(std::vector<AssetBundleFormat::Entry>{{"Table", table, AssetBundleFormat::Kind::Bytes}}),
              {"Assets/data/Table.bytes"});
  const std::string persistent = "--persistent-data-path=" + folder_.Path("data");
  const std::string packaged = "--data-path=" + folder_.Path("app");
  const char* argv[] = {"moonport", persistent.c_str(), packaged.c_str()};
  // The packaged folder has to be configured before the script runs, since ReadTextAsset resolves
  // info.bytes under its Resources folder.
  engine::Application::Configure(3, argv);
  fixture::WriteFile(folder_.root() / "app/Resources/info.bytes", "abcd");

  auto bound = BoundVm();
  lua::LuaVm& vm = *bound;
  // The callback stores its reader in the global kept, so it can be used after the call has ended.
  // The info callback asks for 10 bytes and gets the 4 there are. Its further ReadByte then fails,
  // after the result was already recorded.
  vm.DoString(R"(
    got = {}
    local RUM = ResourceUpdateManager
    RUM.LoadTextAsset('Table', function(r)
      got[#got + 1] = r:ReadInt32() .. ' ' .. r:ReadString() .. ' ' .. r:ReadSingle() .. ' at ' .. r.Position
      kept = r
    end)
    RUM.LoadTextAsset('Unknown', function() got[#got + 1] = 'unknown' end)
    RUM.ReadTextAsset('info.bytes', function(r)
      got[#got + 1] = 'info ' .. r.Length .. ' ' .. r:ReadBytes(10)
      r:ReadByte()
    end)
    RUM.ReadTextAsset('absent.bytes', function() got[#got + 1] = 'absent' end)
  )");
  // No frame has run yet, so only the packaged read can have reported. The absent file has already
  // been passed over without calling its function.
  EXPECT_EQ(vm.DoString("return table.concat(got, '; ')")->at(0).ToString(), "info 4 abcd")
      << "a packaged text asset is read at once";
  EXPECT_TRUE(Logged("info.bytes read failed")) << "reading past the end is logged";
  // The two entries are info and Table. The frame after the wait gives a wrong call for Unknown
  // the chance to show up in the comparison below.
  ASSERT_TRUE(StepUntil([&] { return vm.DoString("return #got")->at(0).ToInt64() >= 2; }));
  Frame();
  EXPECT_EQ(vm.DoString("return table.concat(got, '; ')")->at(0).ToString(), "info 4 abcd; 7 h\xC3\xA9 1.5 at 12")
      << "an unknown asset calls nothing";
  // The script still holds a reference, yet the reader was closed when its callback returned.
  // pcall turns the error into a value, and select(2, ...) picks its message.
  EXPECT_NE(vm.DoString("return select(2, pcall(kept.ReadByte, kept))")->at(0).ToString().find("closed"),
            std::string::npos);

  auto prefab = engine::GameObject::CreateAsset("NotText");
  auto function = vm.DoString("return function() end");
  LoadArguments empty = std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 0);
  // The Lua function is expected at index 0 of the arguments, so an empty array fails on the
  // index.
  EXPECT_THROW(RUM::DeliverTextAsset("x", prefab, empty), core::ArgumentOutOfRangeError);
  LoadArguments withFunction = std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 1);
  withFunction->At(0) = function->at(0);
  // A prefab is not a text asset, so with a valid function in place the delivery fails on the
  // asset instead.
  EXPECT_THROW(RUM::DeliverTextAsset("x", prefab, withFunction), core::NullReferenceError);
  // A null asset is the normal answer to a failed load, so it must pass quietly where the wrong
  // type throws. This is why the script's function for Unknown was not called.
  EXPECT_NO_THROW(RUM::DeliverTextAsset("x", nullptr, withFunction));
}

}  // namespace
}  // namespace moon::res
