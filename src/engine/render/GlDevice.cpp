// The OpenGL 3.3 core device on a headless EGL context (Mesa's surfaceless
// platform). The screen is an offscreen framebuffer of the screen's size;
// render textures are framebuffer objects.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "RenderDevice.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Shader.h"
#include "engine/render/SystemInfo.h"
#include "engine/render/Texture2D.h"
#include "engine/runtime/Screen.h"

namespace moon::engine {

namespace {

// Upload writes this layout and the vertex shader's locations 0 to 3 read it, so the three must
// change together.
constexpr int kFloatsPerVertex = 12;  // position 3, normal 3, uv 2, colour 4

// Has no #version line because ProgramFor puts that and the defines in front. The main texture's
// xy scales and zw shifts the coordinates: 0.5 with scale 2 and offset 0.25 becomes 1.25. Outside
// the lit program v_normal is a constant, which leaves u_normalMatrix unused and its location -1.
const char* kVertexSource = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
uniform mat4 u_mvp;
uniform mat3 u_normalMatrix;
uniform vec4 u_mainST;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_normal;
void main() {
  gl_Position = u_mvp * vec4(a_position, 1.0);
  v_uv = a_uv * u_mainST.xy + u_mainST.zw;
  v_color = a_color;
#ifdef PROGRAM_VERTEX_LIT
  v_normal = u_normalMatrix * a_normal;
#else
  v_normal = vec3(0.0);
#endif
}
)";

// One branch is compiled in per program; the last one serves the UI program and is the only one
// that reads the vertex colour. Light scales rgb and leaves alpha alone: base 0.8 with ambient
// 0.2, a dot product of 0.5 and light 1 gives 0.8 * 0.7 = 0.56. u_toLight is not normalised here,
// so it has to arrive with unit length.
const char* kFragmentSource = R"(
in vec2 v_uv;
in vec4 v_color;
in vec3 v_normal;
uniform vec4 u_color;
uniform sampler2D u_mainTex;
uniform vec3 u_toLight;
uniform vec4 u_lightColor;
uniform vec4 u_ambient;
uniform float u_cutoff;
out vec4 fragColor;
void main() {
#if defined(PROGRAM_UNLIT_COLOR)
  vec4 c = u_color;
#elif defined(PROGRAM_UNLIT_TEXTURE)
  vec4 c = texture(u_mainTex, v_uv) * u_color;
#elif defined(PROGRAM_VERTEX_LIT)
  vec4 base = texture(u_mainTex, v_uv) * u_color;
  vec3 n = normalize(v_normal);
  vec3 light = u_ambient.rgb + max(dot(n, u_toLight), 0.0) * u_lightColor.rgb;
  vec4 c = vec4(base.rgb * light, base.a);
#else
  vec4 c = texture(u_mainTex, v_uv) * u_color * v_color;
#endif
#ifdef CUTOUT
  if (c.a < u_cutoff) discard;
#endif
#ifdef UNITY_UI_ALPHACLIP
  if (c.a < 0.001) discard;
#endif
  fragColor = c;
}
)";

// A linked program and its uniform locations, which are unset until ProgramFor fills them in. A
// location is -1 when the compiled variant does not use that uniform.
struct Program {
  GLuint id = 0;
  GLint mvp, normalMatrix, mainST, color, mainTex, toLight, lightColor, ambient, cutoff;
  unsigned litForCamera = 0;  // the camera pass whose lights it holds
};

struct GlTexture {
  GLuint id = 0;
};

// GL names for something that can be drawn into. Zero means not created yet, which lets MakeTarget
// reuse the names when it resizes; depth stays 0 for a target made without a depth buffer.
struct GlTarget {
  GLuint fbo = 0, color = 0, depth = 0;
  int width = 0, height = 0;
};

struct GlMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  // Ranges in the one element buffer that all sub-meshes share, counted in indices and not bytes.
  std::vector<std::pair<GLsizei, GLsizei>> subMeshes;  // first index, count
  bool hasColors = false;
};

}  // namespace

// Init must succeed first; after that each camera pass is a BeginCamera followed by its Draws. GL
// objects for meshes and textures are made on first use, kept in the asset's GpuSlot and refreshed
// when the asset's version differs from the slot's. The device remembers the GL state it last set,
// so code that changes such state elsewhere must also update or reset the matching field.
class GlDevice final : public RenderDevice {
 public:
  GlDevice() = default;
  ~GlDevice() override;

  bool Init(int w, int h, std::string& why);

  // The size of the framebuffer as allocated. It follows a change in Screen only when the next
  // camera that draws to the screen begins.
  int screenWidth() const override { return screen_.width; }
  int screenHeight() const override { return screen_.height; }
  void BeginCamera(const CameraSetup& camera, const LightSetup& lights) override;
  void Draw(const DrawCall& call) override;
  // The UI's stencil, colour mask and scissor for this draw.
  void UiState(const DrawCall& call);
  // Nothing to undo: BeginCamera sets up the state it needs and forgets what the previous pass
  // left.
  void EndCamera() override {}
  void ReadPixels(RenderTexture* target, int x, int y, int w, int h, std::vector<uint8_t>& rgba) override;
  // Allocates the storage now instead of at the first use by a camera, a material or a read.
  void CreateRenderTexture(RenderTexture& target) override { Target(target); }

 private:
  const GlTarget& Target(RenderTexture& rt);
  void MakeScreen(int w, int h);
  static void MakeTarget(GlTarget& t, int w, int h, bool depth);
  GLuint Texture(const engine::Texture* t);
  GlMesh& MeshOf(const Mesh& mesh);
  void Upload(const GlMesh& gm, const Mesh& mesh, const std::vector<Vector3>* vertices,
              const std::vector<Vector3>* normals, GLenum usage);
  Program& ProgramFor(const Material& m, uint32_t& key);
  static GLuint Compile(GLenum type, const std::string& source);

  // Resources handed to assets hold this flag: once the device is gone
  // their deleters leave the (destroyed) context alone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GlTarget screen_;
  // A single white pixel standing in for a missing texture, so that multiplying by the sample
  // changes nothing.
  GLuint white_ = 0;
  // References to the elements of an unordered_map survive rehashing, so program_ may point into
  // it while other variants are added.
  std::unordered_map<uint32_t, Program> programs_;
  // Buffers shared by all draws that bring their own vertices, refilled on each such draw.
  GlMesh dynamic_;
  // Scratch space for uploads, kept as members so that their memory is reused; the contents mean
  // nothing between uploads.
  std::vector<float> interleaved_;
  std::vector<uint32_t> indices_;
  CameraSetup camera_;
  LightSetup lights_;
  Matrix4x4 viewProjection_;
  // State kept across the draws of one camera pass (nothing runs between
  // them that could change a material), so runs of one material and
  // program set their uniforms and GL state once.
  unsigned cameraPass_ = 0;
  // Null at the start of a pass, as is material_, so the first draw always selects a program
  // before its uniforms are set.
  Program* program_ = nullptr;
  const Material* material_ = nullptr;
  GLuint vao_ = 0;
  // The blend mode last applied, or -1 when unknown, which makes the next material set blending
  // and depth writes.
  int blend_ = -1;
  bool textureOverridden_ = false;
  uint8_t stencil_ = 0;
  int stencilRef_ = 0;
  bool colorWrite_ = true;
  bool scissored_ = false;
};

namespace {

// Wraps a GL object so that it goes when its asset's slot lets go. The deleter holds its own
// reference to the flag, which therefore outlives the device; the struct is always deleted, the GL
// names only while the device lives. As free makes GL calls, the last reference has to be dropped
// where the context is current.
template <typename T, typename F>
std::shared_ptr<void> Own(const std::shared_ptr<bool>& alive, T* object, F free) {
  return std::shared_ptr<void>(object, [alive, free](void* p) {
    auto* o = static_cast<T*>(p);
    if (*alive) free(*o);
    delete o;
  });
}

// Acts on the texture bound to GL_TEXTURE_2D, so the caller binds first. Mipmap filters are chosen
// only when the levels exist, since a texture without them would be incomplete and not sample
// properly. Magnification has no mipmap variants.
void SetFilter(const engine::Texture& t, bool mips) {
  GLint mag = t.filterMode() == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  GLint min = mag;
  if (mips) min = t.filterMode() == FilterMode::Point ? GL_NEAREST_MIPMAP_NEAREST
                  : t.filterMode() == FilterMode::Bilinear ? GL_LINEAR_MIPMAP_NEAREST
                                                           : GL_LINEAR_MIPMAP_LINEAR;
  GLint wrap = t.wrapMode() == TextureWrapMode::Clamp    ? GL_CLAMP_TO_EDGE
               : t.wrapMode() == TextureWrapMode::Mirror ? GL_MIRRORED_REPEAT
                                                         : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

}  // namespace

// Brings up display, configuration, context and then the shared GL objects. On failure it sets why
// and returns false, leaving whatever was already created to the destructor.
bool GlDevice::Init(int w, int h, std::string& why) {
  // An extension entry point, so it is looked up at run time.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) {
    why = "EGL has no platform displays";
    return false;
  }
  display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
    why = "no surfaceless EGL display";
    // Tells the destructor that there is no initialised display to terminate.
    display_ = EGL_NO_DISPLAY;
    return false;
  }
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed and still match nothing, so the count is checked too.
  if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(display_, configAttribs, &config, 1, &count) || count == 0) {
    why = "no EGL configuration for desktop OpenGL";
    return false;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
  // Made current without any surface, so there is no window to draw to and all rendering goes to
  // framebuffer objects.
  if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    why = "no OpenGL 3.3 core context";
    return false;
  }
  auto str = [](GLenum e) {
    const auto* s = reinterpret_cast<const char*>(glGetString(e));
    // glGetString may return null, which std::string cannot be built from.
    return std::string(s ? s : "");
  };
  SystemInfo::Values& info = SystemInfo::mutableValues();
  info.graphicsDeviceName = str(GL_RENDERER);
  info.graphicsDeviceVendor = str(GL_VENDOR);
  info.graphicsDeviceVersion = "OpenGL " + str(GL_VERSION);
  info.graphicsShaderLevel = 33;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (maxSize > 0) info.maxTextureSize = maxSize;

  MakeScreen(w, h);
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  const uint8_t px[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  // The default minification filter expects mipmaps, and without them this texture would not
  // sample as white.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenVertexArrays(1, &dynamic_.vao);
  glGenBuffers(1, &dynamic_.vbo);
  glGenBuffers(1, &dynamic_.ebo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The comma expression stores the reason and then yields false, so why is written only on an
  // error.
  return glGetError() == GL_NO_ERROR || (why = "OpenGL set-up failed", false);
}

// Clears the flag first, so assets that outlive the device skip their GL deletes. Programs, the
// screen, the white texture and the dynamic buffers are not deleted one by one because they go
// with the context. The checks cover an Init that stopped halfway.
GlDevice::~GlDevice() {
  *alive_ = false;
  if (display_ != EGL_NO_DISPLAY) {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    eglTerminate(display_);
  }
}

// Creates the target, or gives an existing one new storage under the same names. It leaves t's
// framebuffer and colour texture bound, so BeginCamera binds its own framebuffer only after any
// call that may lead here.
void GlDevice::MakeTarget(GlTarget& t, int w, int h, bool depth) {
  if (t.fbo == 0) glGenFramebuffers(1, &t.fbo);
  if (t.color == 0) glGenTextures(1, &t.color);
  glBindTexture(GL_TEXTURE_2D, t.color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
  if (depth) {
    if (t.depth == 0) glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    // With a stencil: UI masks draw through it.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
  }
  t.width = w;
  t.height = h;
}

void GlDevice::MakeScreen(int w, int h) {
  MakeTarget(screen_, w, h, true);
  // Black until a camera draws, not whatever the memory held.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Returns the GL side of a render texture, making a new one on first use or after a size change.
// Assigning the handle frees the old target, so the returned reference holds only until the next
// change of size or the release of the texture.
const GlTarget& GlDevice::Target(RenderTexture& rt) {
  GpuSlot& slot = rt.gpu();
  auto* t = static_cast<GlTarget*>(slot.handle.get());
  if (t == nullptr || t->width != rt.width() || t->height != rt.height()) {
    auto* made = new GlTarget;
    // The slot owns the struct before any GL name exists; deleting name 0 is ignored by GL, so an
    // unfilled target can be freed as well.
    slot.handle = Own(alive_, made, [](GlTarget& g) {
      glDeleteFramebuffers(1, &g.fbo);
      glDeleteTextures(1, &g.color);
      if (g.depth) glDeleteRenderbuffers(1, &g.depth);
    });
    MakeTarget(*made, rt.width(), rt.height(), rt.depth() > 0);
    t = made;
  }
  return *t;
}

// Returns the GL name for an asset, uploading its pixels if the version moved. A null texture or
// an unknown kind gives the white pixel without binding it, which is why Draw binds the returned
// name itself.
GLuint GlDevice::Texture(const engine::Texture* t) {
  if (t == nullptr) return white_;
  if (auto* rt = dynamic_cast<const RenderTexture*>(t)) {
    const GlTarget& target = Target(const_cast<RenderTexture&>(*rt));
    glBindTexture(GL_TEXTURE_2D, target.color);
    // A render texture has no upload step to attach the settings to, so they are applied each time
    // it is looked up.
    SetFilter(*rt, false);
    return target.color;
  }
  auto* tex = dynamic_cast<const Texture2D*>(t);
  if (tex == nullptr) return white_;
  GpuSlot& slot = tex->gpu();
  if (!slot.handle) slot.handle = Own(alive_, new GlTexture, [](GlTexture& g) { glDeleteTextures(1, &g.id); });
  auto* g = static_cast<GlTexture*>(slot.handle.get());
  if (g->id == 0) glGenTextures(1, &g->id);
  glBindTexture(GL_TEXTURE_2D, g->id);
  // Filter and wrap settings are sent together with the pixels, so they too take effect only when
  // the version moves.
  if (slot.version != tex->version()) {
    bool mips = tex->mipmapCount() > 1;
    const auto& raw = tex->data_;
    if (tex->format() == TextureFormat::RGBA32) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->width(), tex->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    } else {
      // Other formats are expanded to four bytes a pixel. In a texture 4 wide, pixel (1, 2) lands
      // at byte (2 * 4 + 1) * 4 = 36. The cast comes first so that the product is computed in
      // size_t.
      std::vector<uint8_t> rgba(static_cast<size_t>(tex->width()) * tex->height() * 4);
      for (int y = 0; y < tex->height(); ++y)
        for (int x = 0; x < tex->width(); ++x) {
          Color32 c(tex->ReadAt(x, y));
          std::memcpy(&rgba[(static_cast<size_t>(y) * tex->width() + x) * 4], &c, 4);
        }
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->width(), tex->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    // Only level 0 is uploaded; the smaller levels are derived from it, so this has to follow the
    // upload.
    if (mips) glGenerateMipmap(GL_TEXTURE_2D);
    SetFilter(*tex, mips);
    slot.version = tex->version();
  }
  return g->id;
}

// Packs the mesh into one vertex buffer and describes it to gm's vertex array. A given vertices or
// normals list replaces the mesh's own; uv and colours still come from the mesh. Replacement
// vertices must reach as far as the mesh's indices do. On return gm's vertex array is bound, which
// both callers rely on when they bind their element buffer.
void GlDevice::Upload(const GlMesh& gm, const Mesh& mesh, const std::vector<Vector3>* vertices,
                      const std::vector<Vector3>* normals, GLenum usage) {
  const auto& pos = vertices ? *vertices : mesh.vertices_;
  const auto& nrm = normals ? *normals : mesh.normals_;
  size_t n = pos.size();
  interleaved_.resize(n * kFloatsPerVertex);
  for (size_t i = 0; i < n; ++i) {
    float* v = &interleaved_[i * kFloatsPerVertex];
    v[0] = pos[i].x, v[1] = pos[i].y, v[2] = pos[i].z;
    // Lists shorter than the positions are filled up per vertex: normal (0, 0, -1), uv zero,
    // colour white. White keeps programs that multiply by the vertex colour unchanged.
    Vector3 nn = i < nrm.size() ? nrm[i] : Vector3(0, 0, -1);
    v[3] = nn.x, v[4] = nn.y, v[5] = nn.z;
    Vector2 uv = i < mesh.uv_.size() ? mesh.uv_[i] : Vector2();
    v[6] = uv.x, v[7] = uv.y;
    Color c = i < mesh.colors_.size() ? mesh.colors_[i] : Color(1, 1, 1, 1);
    v[8] = c.r, v[9] = c.g, v[10] = c.b, v[11] = c.a;
  }
  // The vertex array records the attribute set-up and the buffer bound at the time, so both have
  // to be bound before the pointers are given.
  glBindVertexArray(gm.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gm.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved_.size() * sizeof(float)), interleaved_.data(), usage);
  const GLsizei stride = kFloatsPerVertex * sizeof(float);
  const int sizes[4] = {3, 3, 2, 4};
  size_t offset = 0;
  for (GLuint a = 0; a < 4; ++a) {
    glEnableVertexAttribArray(a);
    // The offsets come out as 0, 3, 6 and 8 floats in a stride of 48 bytes, so the colour starts
    // at byte 32.
    glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset * sizeof(float)));
    offset += static_cast<size_t>(sizes[a]);
  }
}

// Returns the mesh's GL buffers, rebuilding them when the version differs. Draw calls it even when
// it brings its own vertices, because the sub-mesh table is built here.
GlMesh& GlDevice::MeshOf(const Mesh& mesh) {
  GpuSlot& slot = mesh.gpu();
  if (!slot.handle) {
    auto* gm = new GlMesh;
    glGenVertexArrays(1, &gm->vao);
    glGenBuffers(1, &gm->vbo);
    glGenBuffers(1, &gm->ebo);
    slot.handle = Own(alive_, gm, [](GlMesh& g) {
      glDeleteVertexArrays(1, &g.vao);
      glDeleteBuffers(1, &g.vbo);
      glDeleteBuffers(1, &g.ebo);
    });
  }
  auto& gm = *static_cast<GlMesh*>(slot.handle.get());
  if (slot.version != mesh.version()) {
    Upload(gm, mesh, nullptr, nullptr, GL_STATIC_DRAW);
    indices_.clear();
    gm.subMeshes.clear();
    for (const auto& sub : mesh.subMeshes_) {
      // Sub-meshes are laid end to end: lists of 6 and 3 indices become the ranges (0, 6) and (6,
      // 3).
      gm.subMeshes.emplace_back(static_cast<GLsizei>(indices_.size()), static_cast<GLsizei>(sub.size()));
      for (int i : sub) indices_.push_back(static_cast<uint32_t>(i));
    }
    // The element buffer binding belongs to the bound vertex array, so this must come after Upload
    // has bound gm's.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(uint32_t)), indices_.data(),
                 GL_STATIC_DRAW);
    slot.version = mesh.version();
    vao_ = 0;  // the upload bound this mesh's
  }
  return gm;
}

// Compiles one stage and returns its name, which the caller has to delete. A failure throws with
// the first part of GL's log, after deleting the shader.
GLuint GlDevice::Compile(GLenum type, const std::string& source) {
  GLuint s = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw std::runtime_error(std::string("Built-in program failed to compile: ") + log);
  }
  return s;
}

// Finds or builds the program variant for a material. The key starts from the shader's program
// number; bit 3 marks a shader with a _Cutoff property and bit 4 + i its keyword i, for the first
// 16 keywords. Cutout with keyword 0 enabled therefore adds 8 + 16 = 24. Compiling happens on the
// first draw that needs a variant, so that draw can throw.
Program& GlDevice::ProgramFor(const Material& m, uint32_t& key) {
  static const int kCutoff = Shader::PropertyToID("_Cutoff");
  const Shader& shader = *m.shader();
  key = static_cast<uint32_t>(shader.program());
  bool cutout = shader.FindProperty(kCutoff) != nullptr;
  if (cutout) key |= 1u << 3;
  const auto& keywords = shader.keywords();
  // A keyword counts when it is enabled on the material or globally, so a global switch can move a
  // material to another variant without any change to the material.
  for (size_t i = 0; i < keywords.size() && i < 16; ++i)
    if (m.IsKeywordEnabled(keywords[i]) || Shader::IsKeywordEnabled(keywords[i])) key |= 1u << (4 + i);
  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second;

  // GLSL wants #version ahead of everything else, so the defines are appended to it.
  std::string defines = "#version 330 core\n";
  switch (shader.program()) {
    case ShaderProgram::UnlitColor: defines += "#define PROGRAM_UNLIT_COLOR 1\n"; break;
    case ShaderProgram::UnlitTexture: defines += "#define PROGRAM_UNLIT_TEXTURE 1\n"; break;
    case ShaderProgram::VertexLit: defines += "#define PROGRAM_VERTEX_LIT 1\n"; break;
    case ShaderProgram::UIDefault: defines += "#define PROGRAM_UI_DEFAULT 1\n"; break;
  }
  if (cutout) defines += "#define CUTOUT 1\n";
  for (size_t i = 0; i < keywords.size() && i < 16; ++i)
    if (key & (1u << (4 + i))) defines += "#define " + keywords[i] + " 1\n";
  GLuint vs = Compile(GL_VERTEX_SHADER, defines + kVertexSource);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, defines + kFragmentSource);
  Program p;
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  // GL keeps a shader alive while it is attached to a program, so the names can be given up here.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) throw std::runtime_error("Built-in program failed to link");
  p.mvp = glGetUniformLocation(p.id, "u_mvp");
  p.normalMatrix = glGetUniformLocation(p.id, "u_normalMatrix");
  p.mainST = glGetUniformLocation(p.id, "u_mainST");
  p.color = glGetUniformLocation(p.id, "u_color");
  p.mainTex = glGetUniformLocation(p.id, "u_mainTex");
  p.toLight = glGetUniformLocation(p.id, "u_toLight");
  p.lightColor = glGetUniformLocation(p.id, "u_lightColor");
  p.ambient = glGetUniformLocation(p.id, "u_ambient");
  p.cutoff = glGetUniformLocation(p.id, "u_cutoff");
  return programs_.emplace(key, p).first->second;
}

// Starts a pass: picks the framebuffer, limits it to the camera's rectangle, clears what was asked
// for and resets the remembered state. The setups are copied because later draws read the lights
// and the pixel rectangle.
void GlDevice::BeginCamera(const CameraSetup& camera, const LightSetup& lights) {
  camera_ = camera;
  lights_ = lights;
  viewProjection_ = camera.projection * camera.view;
  // A changed screen size is picked up here, and only by a camera without a target; MakeScreen
  // reallocates and blackens the framebuffer.
  if (camera.target == nullptr && (screen_.width != Screen::width() || screen_.height != Screen::height()))
    MakeScreen(Screen::width(), Screen::height());
  // Target may create the texture and bind its framebuffer, so the wanted one is bound afterwards.
  GLuint fbo = camera.target ? Target(*camera.target).fbo : screen_.fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  const Rect& r = camera.pixelRect;
  glViewport(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
             static_cast<GLsizei>(r.height));
  // glClear ignores the viewport but obeys the scissor, so without this a camera with a partial
  // rectangle would wipe the rest of the target.
  glEnable(GL_SCISSOR_TEST);
  glScissor(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
            static_cast<GLsizei>(r.height));
  GLbitfield clear = 0;
  if (camera.clearColor) {
    glClearColor(camera.background.r, camera.background.g, camera.background.b, camera.background.a);
    clear |= GL_COLOR_BUFFER_BIT;
  }
  // glClear also obeys the write masks. An earlier UI draw may have left colour writes off, which
  // would turn the clear into nothing.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
  if (camera.clearDepth) {
    // Blended materials switch depth writes off, so they are turned on again for the depth clear
    // to work.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearStencil(0);
    clear |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  if (clear) glClear(clear);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // The engine's front faces wind clockwise on screen.
  glFrontFace(camera.invertCulling ? GL_CCW : GL_CW);
  // A new number makes each program's light uniforms out of date. It is at least 1 from the first
  // pass on, so a fresh program holding 0 always receives its lights.
  ++cameraPass_;
  program_ = nullptr;
  material_ = nullptr;
  vao_ = 0;
  blend_ = -1;
  textureOverridden_ = false;
  stencil_ = 0;
  stencilRef_ = 0;
  colorWrite_ = true;
  scissored_ = false;
}

// Draws one sub-mesh within the current pass, after sending only the state that differs from the
// previous draw. An index outside the sub-mesh table or an empty sub-mesh draws nothing.
void GlDevice::Draw(const DrawCall& call) {
  static const int kColor = Shader::PropertyToID("_Color");
  static const int kTint = Shader::PropertyToID("_TintColor");
  static const int kMainTex = Shader::PropertyToID("_MainTex");
  static const int kCutoff = Shader::PropertyToID("_Cutoff");
  const Mesh& mesh = *call.mesh;
  const Material& m = *call.material;
  const Shader& shader = *m.shader();
  GlMesh& gm = MeshOf(mesh);
  if (call.subMesh < 0 || static_cast<size_t>(call.subMesh) >= gm.subMeshes.size()) return;
  auto [first, count] = gm.subMeshes[static_cast<size_t>(call.subMesh)];
  if (count == 0) return;
  // Uploads the caller's vertices and just this sub-mesh's indices to the shared buffers, so the
  // draw starts at index 0 and not at the range's place in the mesh's own buffer.
  if (call.vertices != nullptr) {
    Upload(dynamic_, mesh, call.vertices, call.normals, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, dynamic_.ebo);
    const auto& sub = mesh.subMeshes_[static_cast<size_t>(call.subMesh)];
    indices_.assign(sub.begin(), sub.end());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(uint32_t)), indices_.data(),
                 GL_STREAM_DRAW);
    first = 0;
    vao_ = dynamic_.vao;
  } else if (vao_ != gm.vao) {
    glBindVertexArray(gm.vao);
    vao_ = gm.vao;
  }

  // Compares addresses, not contents: a material edited between two draws of the same pass would
  // keep its old uniforms.
  if (material_ != &m) {
    uint32_t key = 0;
    Program& p = ProgramFor(m, key);
    // Different materials can share a variant; then only their uniforms are sent again.
    if (program_ != &p) {
      glUseProgram(p.id);
      program_ = &p;
    }
    // Uniform values stay with their program, so lights are sent once per program and pass. With
    // no directional light the colour is zero and only ambient remains.
    if (p.litForCamera != cameraPass_) {
      glUniform3f(p.toLight, lights_.toLight.x, lights_.toLight.y, lights_.toLight.z);
      Color lc = lights_.hasDirectional ? lights_.color : Color(0, 0, 0, 0);
      glUniform4f(p.lightColor, lc.r, lc.g, lc.b, lc.a);
      glUniform4f(p.ambient, lights_.ambient.r, lights_.ambient.g, lights_.ambient.b, lights_.ambient.a);
      glUniform1i(p.mainTex, 0);
      p.litForCamera = cameraPass_;
    }
    // Both properties feed the same uniform; a shader that has both uses the tint, and one with
    // neither gets white.
    Color color(1, 1, 1, 1);
    if (shader.FindProperty(kColor) != nullptr) color = m.GetColor(kColor);
    if (shader.FindProperty(kTint) != nullptr) color = m.GetColor(kTint) * 2.0f;  // tint 0.5 is neutral
    glUniform4f(p.color, color.r, color.g, color.b, color.a);
    const Material::TextureSlot* slot = m.FindTextureSlot(kMainTex);
    Vector4 st = slot ? slot->scaleOffset : Vector4(1, 1, 0, 0);
    glUniform4f(p.mainST, st.x, st.y, st.z, st.w);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, Texture(slot ? slot->texture.get() : nullptr));
    // Only cutout variants use this uniform, so the property is not read for shaders that lack it.
    if (p.cutoff >= 0) glUniform1f(p.cutoff, m.GetFloat(kCutoff));
    int blend = static_cast<int>(shader.blend());
    // Opaque materials write depth. Blended ones are still tested against it but do not write it,
    // so they never hide what is drawn later and their result depends on the order of the draws.
    if (blend != blend_) {
      switch (shader.blend()) {
        case BlendMode::Opaque:
          glDisable(GL_BLEND);
          glDepthMask(GL_TRUE);
          break;
        case BlendMode::Alpha:
          glEnable(GL_BLEND);
          glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
          glDepthMask(GL_FALSE);
          break;
        case BlendMode::Additive:
          glEnable(GL_BLEND);
          glBlendFunc(GL_SRC_ALPHA, GL_ONE);
          glDepthMask(GL_FALSE);
          break;
      }
      blend_ = blend;
    }
    material_ = &m;
  }

  // The second condition restores the material's own texture after a draw that replaced it, since
  // the same material skips the block above. The scale and offset stay the material's in either
  // case.
  if (call.mainTexture != nullptr || textureOverridden_) {
    const Material::TextureSlot* slot = m.FindTextureSlot(kMainTex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, Texture(call.mainTexture ? call.mainTexture : slot ? slot->texture.get() : nullptr));
    textureOverridden_ = call.mainTexture != nullptr;
  }
  UiState(call);

  Program& p = *program_;
  Matrix4x4 mvp = viewProjection_ * call.model;
  glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp.m);
  // The location is -1 in unlit variants, which saves them the matrix inverse. Normals need the
  // inverse transpose to stay perpendicular under uneven scaling.
  if (p.normalMatrix >= 0) {
    Matrix4x4 inv = call.model.inverse();
    // transpose(inverse(model)), column-major
    const float nm[9] = {inv(0, 0), inv(0, 1), inv(0, 2), inv(1, 0), inv(1, 1), inv(1, 2), inv(2, 0), inv(2, 1), inv(2, 2)};
    glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, nm);
  }
  // With an element buffer bound the last argument is a byte offset: first = 6 becomes 24.
  glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<void*>(static_cast<size_t>(first) * sizeof(uint32_t)));
}

// Each group compares with what was last set, starting from the values BeginCamera resets.
void GlDevice::UiState(const DrawCall& call) {
  if (call.stencil != stencil_ || call.stencilRef != stencilRef_) {
    if (call.stencil == 0) {
      glDisable(GL_STENCIL_TEST);
    } else {
      glEnable(GL_STENCIL_TEST);
      glStencilMask(0xFF);
      glStencilFunc(GL_EQUAL, call.stencilRef, 0xFF);
      // Pixels pass where the stencil equals the reference; mode 2 then raises the value, 3 lowers
      // it and other nonzero modes leave it. With reference 1, mode 2 turns a passing 1 into 2,
      // and mode 3 with reference 2 turns it back. Pixels that fail the stencil or depth test keep
      // their value.
      GLenum pass = call.stencil == 2 ? GL_INCR : call.stencil == 3 ? GL_DECR : GL_KEEP;
      glStencilOp(GL_KEEP, GL_KEEP, pass);
    }
    stencil_ = call.stencil;
    stencilRef_ = call.stencilRef;
  }
  if (call.colorWrite != colorWrite_) {
    GLboolean on = call.colorWrite ? GL_TRUE : GL_FALSE;
    glColorMask(on, on, on, on);
    colorWrite_ = call.colorWrite;
  }
  const Rect* want = call.scissor;
  // Also runs for the first draw without a scissor after one that had it, to return to the
  // camera's rectangle.
  if (want != nullptr || scissored_) {
    Rect r = camera_.pixelRect;
    if (want != nullptr) {
      float x0 = std::max(r.xMin(), want->xMin()), y0 = std::max(r.yMin(), want->yMin());
      float x1 = std::min(r.xMax(), want->xMax()), y1 = std::min(r.yMax(), want->yMax());
      // Rectangles that do not meet would give a negative size, which GL rejects, leaving the old
      // scissor in force; zero hides the draw instead.
      r = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    // Pixels whose centres lie inside.
    GLint x = static_cast<GLint>(std::lround(r.x)), y = static_cast<GLint>(std::lround(r.y));
    // Rounds both edges and subtracts, so neighbouring rectangles share an edge without gap or
    // overlap. From 10.4 to 20.6 gives 10 to 21, a width of 11, where rounding the width 10.2
    // alone would lose a column.
    glScissor(x, y, static_cast<GLsizei>(std::lround(r.xMax())) - x, static_cast<GLsizei>(std::lround(r.yMax())) - y);
    scissored_ = want != nullptr;
  }
}

// Reads four bytes a pixel, bottom row first, with x and y counted from the lower left corner as
// GL does. It leaves the framebuffer it read from bound, so drawing has to go through BeginCamera
// again.
void GlDevice::ReadPixels(RenderTexture* target, int x, int y, int w, int h, std::vector<uint8_t>& rgba) {
  GLuint fbo = target ? Target(*target).fbo : screen_.fbo;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

// Returns null with the reason in why when set-up fails; the half-built device cleans up after
// itself as it goes out of scope.
std::unique_ptr<RenderDevice> CreateGlDevice(int screenWidth, int screenHeight, std::string& why) {
  auto device = std::make_unique<GlDevice>();
  if (!device->Init(screenWidth, screenHeight, why)) return nullptr;
  return device;
}

}  // namespace moon::engine
