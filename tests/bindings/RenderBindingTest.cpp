// The rendering classes as scripts reach them: components made by type
// name, cameras, meshes built from Lua arrays, materials and renderers; C++
// reads back what the script set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/VariantCast.h"

#include "engine/render/Camera.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/scene/GameObject.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

using engine::Camera;
using engine::GameObject;
using engine::Mesh;
using engine::MeshFilter;
using engine::MeshRenderer;
using engine::Vector3;

// Builds cameras, meshes and materials in Lua and reads them through the C++ getters, then often
// through Lua again, so that both directions of the conversion are tested. True and ExpectError
// carry most of the checks: one evaluates a chunk or expression, the other demands an error
// containing a given text. Values set by one DoString without local remain globals for later
// checks in the same test. The reflection test goes round Lua and calls the property accessors
// directly with variants.
class RenderBindingTest : public test::BoundVmTest {
 protected:
  RenderBindingTest()
      : BoundVmTest("GameObject = UnityEngine.GameObject; Mesh = UnityEngine.Mesh; Material = UnityEngine.Material; "
                    "Shader = UnityEngine.Shader") {}

  // The chunk, or the expression, is true.
  bool True(const std::string& chunk) {
    // The text "return " anywhere in the chunk marks it as statements, which need a function
    // around them; otherwise it is put in parentheses as one expression. An expression holding
    // that text, even inside a string, would be taken the wrong way.
    const bool statements = chunk.find("return ") != std::string::npos;
    return Number(statements ? "return (function() " + chunk + " end)() and 1 or 0"
                             : "return (" + chunk + ") and 1 or 0") == 1;
  }

  void ExpectError(const std::string& chunk, const std::string& text) {
    // A chunk that raises nothing gives an empty message, which cannot contain the expected text,
    // so the check fails then too.
    const std::string message = ErrorOf(chunk);
    EXPECT_NE(message.find(text), std::string::npos) << chunk << " -> " << message;
  }
};

TEST_F(RenderBindingTest, ComponentsAreAddedAndFoundByTypeName) {
  // Type names work both short and with their namespace.
  vm_.DoString(R"(
    go = GameObject.New('eye')
    cam = go:AddComponent('Camera')
    filter = go:AddComponent('UnityEngine.MeshFilter')
    renderer = go:AddComponent('MeshRenderer')
  )");
  auto go = GameObject::Find("eye");
  ASSERT_TRUE(go);
  ASSERT_TRUE(go->GetComponent<Camera>());
  ASSERT_TRUE(go->GetComponent<MeshFilter>());
  ASSERT_TRUE(go->GetComponent<MeshRenderer>());
  // The object's own component, seen with its own class's members.
  EXPECT_TRUE(True("go:GetComponent('Camera') == cam and cam.fieldOfView == 60"));
  // Base types and full names find it too; a type not on the object is nil.
  EXPECT_TRUE(True("go:GetComponent('Behaviour') == cam and go:GetComponent('UnityEngine.Renderer') == renderer"));
  EXPECT_TRUE(True("go:GetComponent('Transform') == go.transform and go:GetComponent('Light') == nil"));
  // Looking up an unknown type gives nil, while adding one, as below, is an error.
  EXPECT_TRUE(True("go:GetComponent('Nonsense') == nil"));

  // Names that exist but cannot be added are refused like unknown ones: Transform is already on
  // the object, and Renderer is a base type. The match is case-sensitive, so camera fails as well.
  for (const char* name : {"Nonsense", "Transform", "Renderer", "camera", ""})
    ExpectError(std::string("go:AddComponent('") + name + "')",
                std::string("no component type named '") + name + "' can be added");
  ExpectError("go:AddComponent({})", "string expected, got table");
  ExpectError("go:AddComponent()", "wrong number of arguments");
}

TEST_F(RenderBindingTest, CameraPropertiesReachTheCamera) {
  vm_.DoString(R"(
    local cam = GameObject.New('eye'):AddComponent('Camera')
    cam.backgroundColor = Color.New(0.25, 0.5, 0.75, 1)
    cam.clearFlags = 2
    cam.fieldOfView = 45
    cam.orthographic = true
    cam.orthographicSize = 7.5
    cam.nearClipPlane = 0.5
    cam.farClipPlane = 250
    cam.depth = -1
    cam.cullingMask = 5
  )");
  auto cam = GameObject::Find("eye")->GetComponent<Camera>();
  // The fractions used here are exact in binary, so they survive the way from Lua's double to
  // float and can be compared without a tolerance.
  EXPECT_EQ(cam->backgroundColor(), engine::Color(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(cam->clearFlags(), engine::CameraClearFlags::SolidColor);
  EXPECT_EQ(cam->fieldOfView(), 45.0f);
  EXPECT_TRUE(cam->orthographic());
  EXPECT_EQ(cam->orthographicSize(), 7.5f);
  EXPECT_EQ(cam->nearClipPlane(), 0.5f);
  EXPECT_EQ(cam->farClipPlane(), 250.0f);
  EXPECT_EQ(cam->depth(), -1.0f);
  EXPECT_EQ(cam->cullingMask(), 5);
  EXPECT_TRUE(True("local c = GameObject.Find('eye'):GetComponent('Camera'); "
                   "return c.backgroundColor.g == 0.5 and c.clearFlags == 2 and c.farClipPlane == 250"));
}

TEST_F(RenderBindingTest, AMeshBuiltFromLuaArraysReadsBackInBothWorlds) {
  // The vertices go first, because the normals and uv must match their count and the triangle
  // indices are checked against it.
  vm_.DoString(R"(
    mesh = Mesh.New()
    mesh.vertices = { Vector3.New(0, 0, 0), Vector3.New(2, 0, 0), Vector3.New(0, 3, -1) }
    mesh.normals = { Vector3.back, Vector3.back, Vector3.back }
    mesh.uv = { Vector2.New(0, 0), Vector2.New(1, 0), Vector2.New(0, 1) }
    mesh.triangles = { 0, 2, 1 }
    mesh:RecalculateBounds()
    local go = GameObject.New('shape')
    go:AddComponent('MeshFilter').sharedMesh = mesh
  )");
  // The mesh is fetched before any script reads the filter's `mesh`. That read makes a copy and
  // puts it in the filter, after which sharedMesh returns the copy.
  const auto mesh = GameObject::Find("shape")->GetComponent<MeshFilter>()->sharedMesh();
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertexCount(), 3);
  EXPECT_EQ(mesh->vertices()[2], Vector3(0, 3, -1));
  EXPECT_EQ(mesh->normals()[1], Vector3(0, 0, -1));
  EXPECT_EQ(mesh->uv()[2], engine::Vector2(0, 1));
  EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 2, 1}));
  // The largest value on each axis is taken separately: x from the second vertex, y from the
  // third, z from the first two.
  EXPECT_EQ(mesh->bounds().max(), Vector3(2, 3, 0));
  // Lua arrays start at 1, so vertices[2] is the second vertex, (2, 0, 0). The numbers stored in
  // triangles still count vertices from 0 and are not shifted.
  EXPECT_TRUE(True("#mesh.vertices == 3 and mesh.vertices[2] == Vector3.New(2, 0, 0) and mesh.uv[3].y == 1 "
                   "and mesh.triangles[2] == 2 and mesh.vertexCount == 3 and mesh.bounds.min.z == -1"));
  // The filter's `mesh` is its own copy; `sharedMesh` stays the one assigned.
  EXPECT_TRUE(True("local f = GameObject.Find('shape'):GetComponent('MeshFilter'); "
                   "local own = f.mesh; return own ~= mesh and f.mesh == own and f.sharedMesh == own"));
}

// Reflection sees a list property as a typed array (Vector3[]).
TEST_F(RenderBindingTest, ListPropertiesCrossReflectionAsTypedArrays) {
  const core::PropertyInfo* vertices = nullptr;
  // The pointer is used after the loop, so Properties() has to refer to entries that outlive it.
  for (const auto& p : core::TypeOf<Mesh>().Properties())
    if (p.name == "vertices") vertices = &p;
  ASSERT_TRUE(vertices && vertices->get && vertices->set);
  // Types are compared by address, which needs a single TypeInfo for each array type.
  EXPECT_EQ(vertices->type, &core::TypeOf<Vector3>().MakeArrayType());

  auto mesh = std::make_shared<Mesh>();
  // The variant shares ownership of the mesh, so a set through it shows in `mesh` below.
  const core::Variant target{std::shared_ptr<Mesh>(mesh)};
  vertices->set(target, {}, core::Variant(std::make_shared<core::Array<Vector3>>(std::vector{Vector3(1, 2, 3)})));
  ASSERT_EQ(mesh->vertexCount(), 1);
  EXPECT_EQ(mesh->vertices()[0], Vector3(1, 2, 3));
  const auto read = core::FromVariant<std::shared_ptr<core::Array<Vector3>>>(vertices->get(target, {}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Items(), mesh->vertices());
  // A null array and an array of the wrong element type fail with different exceptions, so callers
  // can tell them apart.
  EXPECT_THROW(vertices->set(target, {}, core::Variant()), core::NullReferenceError);
  EXPECT_THROW(vertices->set(target, {}, core::Variant(std::make_shared<core::Array<int>>(std::vector{1}))),
               core::InvalidCastError);
}

TEST_F(RenderBindingTest, BadArraysAreArgumentErrorsAndChangeNothing) {
  // The mesh is not rebuilt between cases. Its three vertices decide what counts as a bad index or
  // a wrong length below.
  vm_.DoString("mesh = Mesh.New(); mesh.vertices = { Vector3.zero, Vector3.one, Vector3.up }");
  struct Case {
    const char* chunk;
    const char* text;
  };
  // Positions in the messages count from 1, as in Lua, but "triangle index 3" is the vertex number
  // itself: three vertices allow only 0 to 2. 2^40 is a whole number too large for an int, and 0/0
  // is not a number at all. The nil in the middle must be reported rather than end the list early.
  const Case cases[] = {
      {"mesh.vertices = 5", "table expected, got number"},
      {"mesh.vertices = { Vector3.zero, 1 }", "Vector3 expected at index 2, got number"},
      {"mesh.vertices = { Vector2.New(1, 2) }", "Vector3 expected at index 1, got Vector2"},
      {"mesh.vertices = { Vector3.zero, {} }", "Vector3 expected at index 2, got table"},
      {"mesh.vertices = { Vector3.zero, nil, Vector3.one }", "Vector3 expected at index 2, got nil"},
      {"mesh.uv = { Vector2.zero, Vector3.zero, Vector2.zero }", "Vector2 expected at index 2, got Vector3"},
      {"mesh.triangles = { 0, 1, 'two' }", "number expected at index 3, got string"},
      {"mesh.triangles = { 0, 1, 2^40 }", "number has no integer representation at index 3"},
      {"mesh.triangles = { 0, 0/0, 1 }", "number has no integer representation at index 2"},
      {"mesh.triangles = { 0, 1, 3 }", "triangle index 3 is outside"},
      {"mesh.triangles = { 0, 1 }", "triangles come in threes"},
      // Channels other than vertices hold one entry per vertex.
      {"mesh.normals = { Vector3.up }", "Mesh.normals needs 3"},
  };
  for (const Case& c : cases) ExpectError(c.chunk, c.text);
  // A refused array leaves the mesh as it was.
  EXPECT_TRUE(True("#mesh.vertices == 3 and mesh.vertices[2] == Vector3.one and #mesh.triangles == 0"));
  // An empty table is a valid list, with no element whose type could be wrong.
  EXPECT_TRUE(True("local t = {}; mesh.triangles = t; return #mesh.triangles == 0"));
}

TEST_F(RenderBindingTest, MaterialsAndRenderers) {
  vm_.DoString(R"(
    shader = Shader.Find('Unlit/Color')
    shared = Material.New(shader)
    shared.color = Color.New(1, 0.5, 0, 1)
    shared:SetFloat('_Cutoff', 0.25)
    go = GameObject.New('painted')
    renderer = go:AddComponent('MeshRenderer')
    renderer.sharedMaterial = shared
  )");
  // An unknown shader name gives nil instead of an error.
  EXPECT_TRUE(True("shader ~= nil and shader.name == 'Unlit/Color' and Shader.Find('No/Such Shader') == nil"));
  // `color` and the property '_Color' are the same value, set one way and read the other.
  EXPECT_TRUE(True("shared:GetColor('_Color') == Color.New(1, 0.5, 0, 1) and shared:GetFloat('_Cutoff') == 0.25"));
  EXPECT_TRUE(True("shared.shader == shader and renderer.sharedMaterial == shared and renderer.enabled"));
  // `material` is the renderer's own copy, made once; the shared one is untouched.
  vm_.DoString("own = renderer.material; own:SetColor('_Color', Color.New(0, 0, 1, 1)); renderer.enabled = false");
  // The copy's name is the original's, here the shader's name, with " (Instance)" added.
  EXPECT_TRUE(True("own ~= shared and renderer.material == own and own.name == 'Unlit/Color (Instance)'"));
  EXPECT_TRUE(True("shared.color == Color.New(1, 0.5, 0, 1) and own.color.b == 1"));
  auto renderer = GameObject::Find("painted")->GetComponent<MeshRenderer>();
  EXPECT_FALSE(renderer->enabled());
  // Blue, because reading `material` put the copy in the renderer's slot, and sharedMaterial now
  // returns that copy. The script's `shared` keeps its orange.
  EXPECT_EQ(renderer->sharedMaterial()->color(), engine::Color(0, 0, 1, 1));

  ExpectError("Material.New(nil)", "shader");
  // A renderer is an engine object too, so the argument's class must be checked, not just that it
  // is an object.
  ExpectError("Material.New(renderer)", "Shader expected");
  ExpectError("shared:SetColor('_Color', 1)", "Color expected");
  ExpectError("shared.color = Vector3.one", "Color");
}

}  // namespace
}  // namespace moon::bindings
