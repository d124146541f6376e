// Every C function a script can reach, called with hostile arguments: the
// process must survive every call (the sanitizers abort it otherwise), and
// the VM must still run an ordinary script afterwards.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/LuaCallTest.h"
#include "app/bindings/AppBindings.h"
#include "bindings/Binder.h"
#include "bindings/support/BoundVmTest.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "resources/ImageCacheUtil.h"
#include "resources/ResourceUpdateManager.h"
#include "engine/runtime/Application.h"
#include "lua/interop/LuaApi.h"
#include "lua/runtime/LuaVm.h"
#include "platform/social/SocialSdk.h"
#include "startup/Startup.h"
#include "net/NetworkManager.h"

namespace moon::bindings {
namespace {

// Reads the script from the source tree. An unreadable file gives an empty text, which leaves
// HostileSweep nil, so the tests cannot pass by sweeping nothing.
std::string SweepScript() {
  std::ifstream in(MOON_SOURCE_DIR "/tests/hostile/scripts/sweep.lua");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Built once and kept until the process ends, so the reference stays valid for each VM that
// registers the enum, including the many made by the second test.
const core::TypeInfo& SweptEnum() {
  static const auto type =
      core::TypeInfo::CreateEnum("HostileKind", "UnityEngine", core::TypeOf<std::int32_t>(), {{"First", 0}});
  return *type;
}

// Stands in as getter and setter alike: it ignores its arguments and returns one integer, so what
// the sweep really exercises is the handler that calls it.
int PushOne(lua_State* L) {
  lua_pushinteger(L, 1);
  return 1;
}

// An enum table and a property table, which the engine bindings do not
// make yet, so that their handlers are swept too.
void AddEnumAndPropertyTable(lua::LuaVm& vm) {
  // Begin and End calls must pair up: the root module, UnityEngine inside it and the enum inside
  // that are closed in reverse order.
  vm.BeginModule(nullptr);
  vm.BeginModule("UnityEngine");
  vm.BeginEnum(SweptEnum());
  vm.RegVar("First", &PushOne, nullptr);
  vm.EndEnum();
  vm.EndModule();
  vm.EndModule();
  lua_State* L = vm.GetState();
  // Creating the owner by script needs the GameObject binding in place, and the global keeps the
  // object reachable for the garbage collector.
  vm.DoString("hostileOwner = UnityEngine.GameObject.New('property owner')");
  lua_getglobal(L, "hostileOwner");
  lua::LuaApi::PushPropertyTable(L, &PushOne, &PushOne);
  lua_setglobal(L, "hostileProperty");
  // Removes the owner pushed above; the property table was already taken off by lua_setglobal, so
  // the stack ends as it began.
  lua_pop(L, 1);
}

// The sweep's network: numeric addresses only, parsed without any lookup,
// and every connect refused at once, so no hostile host or port reaches
// the network.
class RefusingTransport final : public net::SocketTransport {
  // A connection that is never established: failures come back as errno values, not exceptions,
  // while Shutdown and Close report success so that the caller's clean-up takes its normal course.
  struct Refused final : net::SocketConnection {
    int Connect(const net::SocketAddress&, int) override { return ECONNREFUSED; }
    net::ReceiveResult Receive(std::uint8_t*, std::int32_t) override { return {0, false, ENOTCONN}; }
    int Send(const std::uint8_t*, std::int32_t) override { return ENOTCONN; }
    int Shutdown() override { return 0; }
    int Close() override { return 0; }
  };

 public:
  net::SocketAddress Resolve(const std::string& host, std::int32_t port) override {
    // Both ends of the range, 0 and 65535, are accepted; a script that passes -1 or 65536 gets an
    // exception instead.
    if (port < 0 || port > 65535) throw core::ArgumentOutOfRangeError("port out of range");
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) != 1) throw core::ArgumentError("not a numeric address: " + host);
    // Only the family and the length are filled in. The parsed address and the port are dropped,
    // since Refused ignores the address it is given.
    net::SocketAddress address;
    address.address.ss_family = AF_INET;
    address.length = sizeof(sockaddr_in);
    return address;
  }
  std::unique_ptr<net::SocketConnection> Create(const net::SocketAddress&, std::string&) override {
    return std::make_unique<Refused>();
  }
};

// Puts the extension libraries in package.preload, as the host does, loads
// them so that their functions are reachable, and loads the sweep as the
// global HostileSweep.
void PrepareSweep(lua::LuaVm& vm) {
  // Runs a script that creates a GameObject, so the VM must already be started with the engine
  // bindings in it.
  AddEnumAndPropertyTable(vm);
  // The layers above the bindings bind their own classes.
  app::BindApp(vm.GetRegistrar());
  // Connections from the sweep go nowhere: every connect is refused.
  net::NetworkManager::UseTransport(std::make_shared<RefusingTransport>());
  startup::BindLayersAboveApp(vm.GetRegistrar());
  // The synchronous reads of the update manager then fail at once instead
  // of asking whatever listens on the machine's port 80.
  res::ResourceUpdateManager::SetServerBase("file:///nonexistent-moonport-server/");
  // The social SDK's graph queries are refused at once as well.
  platform::SocialSdk::SetGraphBaseUrl("file:///nonexistent-moonport-graph");
  // So are the picture server and the report service.
  res::ImageCacheUtil::urlPrefix = res::ImageCacheUtil::uploadUrl = "file:///nonexistent-moonport-images/";
  // Like the addresses above, these are static and not part of the VM, so preparing a further VM
  // just sets the same values again.
  app::LuaCallTest::initialFirstUrl = app::LuaCallTest::initialSecondUrl = app::LuaCallTest::initialThirdUrl =
      "file:///nonexistent-moonport-reports/";
  // Registers the loaders under the names that require looks up; the libraries themselves are
  // opened by the script below.
  vm.BeginPreLoad();
  vm.AddPreLoad("lpeg", lua::LuaApi::luaopen_lpeg);
  vm.AddPreLoad("socket.core", lua::LuaApi::luaopen_socket_core);
  vm.AddPreLoad("mime.core", lua::LuaApi::luaopen_mime_core);
  vm.AddPreLoad("cjson", lua::LuaApi::luaopen_cjson);
  vm.AddPreLoad("cjson.safe", lua::LuaApi::luaopen_cjson_safe);
  vm.AddPreLoad("struct", lua::LuaApi::luaopen_struct);
  vm.AddPreLoad("sproto.core", lua::LuaApi::luaopen_sproto_core);
  vm.AddPreLoad("pb", lua::LuaApi::luaopen_pb);
  vm.AddPreLoad("protobuf.c", lua::LuaApi::luaopen_protobuf_c);
  vm.EndPreLoad();
  // require stores each library in package.loaded, where the sweep's expressions look for it, as
  // in package.loaded.lpeg.match. The global socket is set by hand from there.
  vm.DoString(R"(
    for _, name in ipairs { 'lpeg', 'socket.core', 'mime.core', 'cjson', 'cjson.safe', 'struct', 'sproto.core', 'pb',
                          'protobuf.c' } do
      require(name)
    end
    socket = package.loaded['socket.core']
  )");
  // The file becomes the body of a function that is called at once, and its return value becomes
  // the global. The text starts on the chunk's first line, so reported line numbers match
  // sweep.lua, and the newline before "end" keeps a comment on the last line from swallowing it.
  vm.DoString("HostileSweep = (function(...) " + SweepScript() + "\nend)()", "=sweep.lua");
}

// Needs a first result that prints as "True". A call without results, an empty result list and any
// other value all count as false.
bool Truthy(const lua::LuaVm::Results& results) { return results && !results->empty() && (*results)[0].ToString() == "True"; }

// Bound functions that write files (the script log files) write into a
// folder of the test's own.
class HostileSweepTest : public test::BoundVmTest {
 protected:
  HostileSweepTest() : BoundVmTest("") {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/moon-hostile-XXXXXX";
    folder_ = ::mkdtemp(pattern) ? pattern : "";
    const std::string flag = "--persistent-data-path=" + folder_;
    const char* argv[] = {"moonport", flag.c_str()};
    // Skipped without a folder, so the application is never pointed at an empty path; SetUp then
    // fails the test, because the constructor cannot use ASSERT.
    if (!folder_.empty()) engine::Application::Configure(2, argv);
  }
  ~HostileSweepTest() override {
    // The network manager and the application settings outlive the fixture, so both are put back
    // for later tests. The folder goes last, once the application is no longer configured to write
    // into it.
    net::NetworkManager::ResetForTests();
    net::NetworkManager::UseTransport(nullptr);
    const char* argv[] = {"moonport"};
    engine::Application::Configure(1, argv);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  void SetUp() override { ASSERT_FALSE(folder_.empty()) << "no temporary folder"; }

 private:
  std::string folder_;
};

// Functions of each kind of handler and library, so that a walk that
// stopped early cannot pass.
const char* const kMustBeCalled[] = {
    "getmetatable(UnityEngine.GameObject).__index",
    "getmetatable(UnityEngine.GameObject).__newindex",
    "getmetatable(UnityEngine.GameObject).__call",
    "getmetatable(UnityEngine.GameObject).__gc",
    "getmetatable(UnityEngine.GameObject)[bridge.gettag].layer",
    "getmetatable(UnityEngine.GameObject)[bridge.settag].layer",
    "getmetatable(UnityEngine.Transform).GetChild",
    "getmetatable(UnityEngine.GameObject).AddComponent",
    "getmetatable(UnityEngine.GameObject).GetComponent",
    "getmetatable(UnityEngine.Camera)[bridge.settag].backgroundColor",
    "getmetatable(UnityEngine.Mesh)[bridge.settag].vertices",
    "getmetatable(UnityEngine.Mesh)[bridge.settag].uv",
    "getmetatable(UnityEngine.Mesh)[bridge.settag].triangles",
    "getmetatable(UnityEngine.Mesh)[bridge.gettag].triangles",
    "getmetatable(UnityEngine.Mesh).RecalculateBounds",
    "getmetatable(UnityEngine.Mesh).New",
    "getmetatable(UnityEngine.MeshFilter)[bridge.gettag].mesh",
    "getmetatable(UnityEngine.Renderer)[bridge.settag].sharedMaterial",
    "getmetatable(UnityEngine.Material).New",
    "getmetatable(UnityEngine.Material).SetColor",
    "getmetatable(UnityEngine.Material).GetFloat",
    "getmetatable(UnityEngine.Shader).Find",
    "getmetatable(UnityEngine.AudioClip).Create",
    "getmetatable(UnityEngine.AudioClip).SetData",
    "getmetatable(UnityEngine.AudioSource).PlayOneShot",
    "getmetatable(UnityEngine.AudioSource)[bridge.settag].time",
    "UnityEngine.Microphone.Start",
    "UnityEngine.Input.GetAxis",
    "UnityEngine.Input.GetTouch",
    "UnityEngine.Physics.Raycast",
    "UnityEngine.Physics.SphereCast",
    "getmetatable(UnityEngine.Rigidbody).AddForce",
    "getmetatable(UnityEngine.CharacterController).Move",
    "getmetatable(UnityEngine.RectTransform)[bridge.settag].sizeDelta",
    "getmetatable(UnityEngine.RectTransform).SetInsetAndSizeFromParentEdge",
    "getmetatable(UnityEngine.UI.Image)[bridge.settag].fillOrigin",
    "getmetatable(UnityEngine.UI.Text)[bridge.settag].text",
    "UnityEngine.UI.LayoutUtility.GetPreferredWidth",
    "getmetatable(UnityEngine.UI.Dropdown).AddOptions", "getmetatable(UnityEngine.UI.InputField)[bridge.settag].text",
    "getmetatable(UnityEngine.Events.UnityEvent).AddListener",
    "getmetatable(UnityEngine.Events.UnityEvent_Vector2).Invoke",
    "getmetatable(UnityEngine.EventSystems.EventSystem).RaycastAll",
    "getmetatable(UnityEngine.EventSystems.PointerEventData).New",
    "getmetatable(UnityEngine.UI.Selectable)[bridge.settag].navigation",
    "getmetatable(UnityEngine.UI.GraphicRaycaster)[bridge.settag].blockingObjects",
    "select(2, debug.getupvalue(UnityEngine.GameObject.Find, 2))",
    "UnityEngine.__index",
    "UnityEngine.Time.__index",
    "UnityEngine.Time.__newindex",
    "getmetatable(UnityEngine.HostileKind).__index",
    "getmetatable(UnityEngine.HostileKind).__newindex",
    "hostileProperty.__index",
    "registry[21].__index",
    "registry[21].__newindex",
    "bridge.getfunction",
    "bridge.setpeer",
    "Mathf.NextPowerOfTwo",
    "Mathf.ClosestPowerOfTwo",
    "Mathf.IsPowerOfTwo",
    "int64.new",
    "getmetatable(int64.new(1)).__add",
    "getmetatable(uint64.new(1)).__div",
    "package.loaded.lpeg.match",
    "package.loaded.cjson.decode",
    "package.loaded['socket.core'].tcp",
    "package.loaded['mime.core'].b64",
    "package.loaded.struct.unpack",
    "package.loaded['sproto.core'].newproto",
    "getmetatable(ByteBuffer).Write",
    "getmetatable(ByteBuffer).ReadBytes",
    "NetworkManager.Connect",
    "NetworkManager.Send",
    "NetworkManagerCallbacks.New",
    "string.format",
    "coroutine.resume",
    "select(2, debug.getupvalue(ResourceUpdateManager.WriteLocalText, 2))",
    "getmetatable(ResourceUpdateManager).__index",
    "NetworkManager.HttpRequest",
    "NetworkManager.HttpRequestRoutine",
    "getmetatable(NetworkManagerRoutine).MoveNext",
    "PlatformPluginBridge.CallStatic",
    "PublisherSdkBridge.HexToText",
    "DiagnosticsTests.Init",
    "SocialUtil.GraphQuery",
    "getmetatable(WebLoginFlow).Request",
    "AlipayOrderBridge.Pay",
    "SdkFacade.Init",
    "SdkFacade.Invoke",
    "ResourceUpdateManager.LoadAsset",
    "getmetatable(NamedObjectCallbackRegistry).Load",
    "LuaAssetBridge.RegisterCallbacks",
    "getmetatable(BinaryReader).ReadString",
    "LuaUtil.MakeFloatTable32", "LuaUtil.TweenAlongPoints", "LuaUtil.StartPath", "LuaUtil.GetDayOfWeek",
    "LuaUtil.OnSequenceEvent", "LuaUtil.FireSequenceEvent", "getmetatable(LuaEventTrigger).AddHandler",
    "getmetatable(GameEventHub).AddListener", "getmetatable(CutsceneSequence).Play",
    "LuaUtil.AddDropdownOption", "LuaUtil.OnInputChanged",
};

// Touches what hostile calls could have damaged: property access, object identity, peer tables,
// 64-bit arithmetic (2 + 3 gives 5) and library functions. One wrong answer makes the whole result
// false.
const char* const kOrdinaryScript = R"(
  local go = UnityEngine.GameObject.New('after the sweep')
  go.layer = 5
  local child = UnityEngine.GameObject.New('child')
  child.transform:SetParent(go.transform)
  local found = go.transform:GetChild(0)
  local peer = { extra = 3 }
  bridge.setpeer(go, peer)
  local sum = int64.new(2) + 3
  return go.layer == 5 and found == child.transform and go.extra == 3 and tostring(sum) == '5'
    and Mathf.NextPowerOfTwo(5) == 8 and bridge.getfunction(go, 'SetActive') ~= nil
    and string.format('%d-%s', 7, 'x') == '7-x'
)";

TEST_F(HostileSweepTest, EveryReachableCFunctionSurvivesHostileArguments) {
  PrepareSweep(vm_);
  // Builds one call that passes the list as a Lua table. The long brackets take each expression
  // literally, quotes and square brackets included, as in package.loaded['socket.core'].tcp, and
  // Lua allows the comma after the last entry.
  std::string expected = "return HostileSweep.run {";
  for (const char* expression : kMustBeCalled) expected += std::string("[==[") + expression + "]==],";
  const auto faults = vm_.DoString(expected + "}", "=sweep");
  // Stops here when the call gave no result, since the next line reads the first one.
  ASSERT_TRUE(faults && !faults->empty());
  // Compared as text, so a failure prints the faults that the sweep returned.
  EXPECT_EQ((*faults)[0].ToString(), "");
  // Runs in the same VM as the sweep, so damage that did not end the process can still show.
  EXPECT_TRUE(Truthy(vm_.DoString(kOrdinaryScript)));
}

// Each function that changes state the sweep depends on, called in a fresh
// VM of its own; only survival counts there.
TEST_F(HostileSweepTest, StateChangingFunctionsSurviveHostileArgumentsAlone) {
  PrepareSweep(vm_);
  // The names come back joined by spaces and are split again at white space below, so none of them
  // may contain a space. The fixture's own VM only supplies this list.
  const auto names = vm_.DoString("return table.concat(HostileSweep.isolatedNames(), ' ')");
  ASSERT_TRUE(names && !names->empty());
  std::istringstream list((*names)[0].ToString());
  std::string name;
  while (list >> name) {
    // Adds the function's name to a failure reported in this round.
    SCOPED_TRACE(name);
    // Destroyed at the end of each round, so state changed by one function cannot reach the next.
    auto vm = std::make_unique<lua::LuaVm>();
    Binder::Bind(*vm);
    vm->Start();
    // Comes after Bind and Start because the preparation already runs scripts that use the
    // bindings.
    PrepareSweep(*vm);
    // A crash ends the whole test process, so the expectation only has to catch a run that
    // returned without reporting true.
    EXPECT_TRUE(Truthy(vm->DoString("return HostileSweep.runOne[==[" + name + "]==]")));
  }
}

}  // namespace
}  // namespace moon::bindings
