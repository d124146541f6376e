// A frame of 1,000 mesh renderers drawn by the engine's render pass, against
// the same draw calls issued by a minimal hand-written GL loop on the same
// context and target. Both end with glFinish, so the rasteriser's work is
// in both. The render pass also reports its heap allocations per frame.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AllocationCount.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/RenderTexture.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

using moon::bench::gAllocations;

namespace {

using namespace moon::engine;

constexpr int kRenderers = 1000;
constexpr int kSide = 256;

// 1,000 small quads on a 40 x 25 grid, four materials, one camera into a render texture.
struct Scene {
  ManualClock clock;
  Player player{clock};
  std::shared_ptr<Mesh> mesh = std::make_shared<Mesh>("quad");
  std::vector<std::shared_ptr<Material>> materials;
  std::vector<Matrix4x4> models;
  std::vector<Color> colours;
  std::shared_ptr<RenderTexture> target = std::make_shared<RenderTexture>(kSide, kSide, 24);
  std::shared_ptr<Camera> camera;

  Scene() {
    mesh->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    mesh->SetTriangles({0, 2, 1, 0, 3, 2});
    for (int i = 0; i < 4; ++i) {
      auto m = std::make_shared<Material>(Shader::Find("Unlit/Color"));
      m->SetColor("_Color", Color(i * 0.25f, 1 - i * 0.25f, 0.5f, 1));
      materials.push_back(m);
    }
    for (int i = 0; i < kRenderers; ++i) {
      auto go = GameObject::Create("q");
      go->transformRef().SetLocalPosition({(i % 40) * 0.5f - 10, (i / 40) * 0.5f - 6, 0});
      go->transformRef().SetLocalScale({0.4f, 0.4f, 1});
      go->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
      go->AddComponent<MeshRenderer>()->SetSharedMaterial(materials[static_cast<size_t>(i % 4)]);
      models.push_back(go->transformRef().localToWorldMatrix());
      colours.push_back(materials[static_cast<size_t>(i % 4)]->color());
    }
    auto cam = GameObject::Create("cam");
    cam->transformRef().SetLocalPosition({0, 0, -10});
    camera = cam->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(11);  // every quad in view: both sides draw all 1,000
    camera->SetClearFlags(CameraClearFlags::SolidColor);
    camera->SetTargetTexture(target);
    if (!Graphics::StartDrawing()) {
      std::fprintf(stderr, "no drawing: %s\n", Graphics::drawingOffReason().c_str());
      std::abort();
    }
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

// One frame each, out of line, so that callgrind can count a frame's
// instructions: callgrind_annotate --inclusive=yes shows EngineFrame and
// BaselineFrame with their call counts.
[[gnu::noinline]] void EngineFrame() {
  RenderPipeline::RenderFrame();
  glFinish();
}

void BM_RenderFrame(benchmark::State& state) {
  Scene& s = TheScene();
  RenderPipeline::RenderFrame();  // uploads and first-use set-up
  glFinish();
  long before = gAllocations.load();
  long frames = 0;
  for (auto _ : state) {
    EngineFrame();
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(frames));
  state.SetItemsProcessed(state.iterations() * kRenderers);
  benchmark::DoNotOptimize(s.camera.get());
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond);

struct BaselineState {
  GLuint fbo, program;
  GLint mvpAt, colourAt;
  GLuint vao;
  Matrix4x4 viewProjection;
  const Scene* scene;
};

inline void DrawBaseline(const BaselineState& b) {
  const Scene& s = *b.scene;
  const GLuint fbo = b.fbo, program = b.program, vao = b.vao;
  const GLint mvpAt = b.mvpAt, colourAt = b.colourAt;
  const Matrix4x4& viewProjection = b.viewProjection;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, kSide, kSide);
  glClearColor(0.19f, 0.3f, 0.47f, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glUseProgram(program);
  glBindVertexArray(vao);
  for (int m = 0; m < 4; ++m) {
    const Color& c = s.colours[static_cast<size_t>(m)];
    glUniform4f(colourAt, c.r, c.g, c.b, c.a);
    for (int i = m; i < kRenderers; i += 4) {
      Matrix4x4 mvp = viewProjection * s.models[static_cast<size_t>(i)];
      glUniformMatrix4fv(mvpAt, 1, GL_FALSE, mvp.m);
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }
  }
  glFinish();
}

// The first use compiles the program's code: out of the counted frames.
[[gnu::noinline]] void BaselineWarmUp(const BaselineState& b) { DrawBaseline(b); }
[[gnu::noinline]] void BaselineFrame(const BaselineState& b) { DrawBaseline(b); }

GLuint Compile(GLenum type, const char* text) {
  GLuint sh = glCreateShader(type);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  return sh;
}

// The same 1,000 draws written directly: one program, the colour set once per
// material (the engine groups opaque draws by material too), then per object
// its matrix and an indexed quad.
void BM_RenderFrame_Baseline(benchmark::State& state) {
  Scene& s = TheScene();
  RenderPipeline::RenderFrame();  // the context is current; the target exists
  GLuint fbo = 0, colour = 0, depth = 0;
  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSide, kSide);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);

  GLuint program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER, "#version 330 core\nlayout(location=0) in vec3 p;"
                                                     "uniform mat4 mvp;void main(){gl_Position=mvp*vec4(p,1);}"));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER, "#version 330 core\nuniform vec4 c;out vec4 o;"
                                                       "void main(){o=c;}"));
  glLinkProgram(program);
  GLint mvpAt = glGetUniformLocation(program, "mvp"), colourAt = glGetUniformLocation(program, "c");
  const float quad[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
  const uint32_t indices[] = {0, 2, 1, 0, 3, 2};
  GLuint vao = 0, vbo = 0, ebo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glGenBuffers(1, &ebo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  const Matrix4x4 viewProjection = s.camera->projectionMatrix() * s.camera->worldToCameraMatrix();

  BaselineWarmUp({fbo, program, mvpAt, colourAt, vao, viewProjection, &s});
  for (auto _ : state) BaselineFrame({fbo, program, mvpAt, colourAt, vao, viewProjection, &s});
  state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_RenderFrame_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
