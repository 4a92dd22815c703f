// Generated programs on Mesa through an OpenGL ES 3 context: the text written for a table of keys,
// their compiling and linking as GLSL ES 1.00 and rewritten to 3.00 (OSTREL_GLSL3=1, in a child),
// uniform and attribute locations, the program cache, the stock programs, custom shaders and the
// keys of submeshes.
#include "support/child/RunSelf.h"
#include "support/glwindow/GLContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "gfx/png/Png.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "scene3d/Appearance.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/CustomShader.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Image2D.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/Texture2D.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/hostview/GLES20HostView.h"
#include "support/files/Files.h"

// The desktop hooks, answered by the test.
namespace {
int g_sharpen = 0;
bool g_shadows = false;
const char* g_bias = "0.0";
const bool kHooksRegistered = [] {
  m3g::TextureHooks textures;
  textures.signSharpen = [] { return g_sharpen; };
  m3g::registerEnhancementHooks(textures);
  m3g::ShadowHooks shadows;
  shadows.shadowsEnabled = [] { return g_shadows; };
  m3g::registerEnhancementHooks(shadows);
  m3g::SamplingHooks sampling;
  sampling.textureBias = [] { return g_bias; };
  m3g::registerEnhancementHooks(sampling);
  return true;
}();
}  // namespace

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

#define DRIVER(name) testgl::driverFn<decltype(&::name)>(#name)

// One context, GL object and display for the process: the shader support keeps the display's GL.
struct World {
  testgl::Context ctx;
  testsupport::GLES20HostView view;
  midp::DisplayIPhone* display = nullptr;
  midp::GLES20* gl = nullptr;
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    if (w->ctx.open(3, 0)) {
      w->gl = static_cast<midp::GLES20*>(midp::GLES::InstanceCachedGLES20());
      w->view.gl = w->gl;
      w->display = new midp::DisplayIPhone(768, 1024, &w->view);
      midp::INCREF(w->display);
      midp::OpenGLESManager::setGLES(w->gl);
    }
    return w;
  }();
  return *w;
}

struct Hooks {
  int sharpen = 0;
  bool shadows = false;
  const char* bias = "0.0";
  void apply() const {
    g_sharpen = sharpen;
    g_shadows = shadows;
    g_bias = bias;
  }
};

std::string sourceOf(GLuint shader) {
  GLint length = 0;
  DRIVER(glGetShaderiv)(shader, GL_SHADER_SOURCE_LENGTH, &length);
  std::string s(static_cast<size_t>(length > 0 ? length : 1), '\0');
  GLsizei n = 0;
  DRIVER(glGetShaderSource)(shader, length, &n, s.data());
  s.resize(static_cast<size_t>(n));
  return s;
}

// The vertex and fragment text of a linked program (its shaders stay attached after deletion).
std::pair<std::string, std::string> programTexts(GLuint program) {
  GLuint shaders[2] = {};
  GLsizei count = 0;
  DRIVER(glGetAttachedShaders)(program, 2, &count, shaders);
  std::pair<std::string, std::string> out;
  for (int i = 0; i < count; ++i) {
    GLint type = 0;
    DRIVER(glGetShaderiv)(shaders[i], GL_SHADER_TYPE, &type);
    (type == GL_VERTEX_SHADER ? out.first : out.second) = sourceOf(shaders[i]);
  }
  return out;
}

bool linked(GLuint program) {
  GLint ok = 0;
  if (program) DRIVER(glGetProgramiv)(program, GL_LINK_STATUS, &ok);
  return ok != 0;
}

const std::string kLinearFog =
    "uniform highp vec2 g_Fog;\nvarying float v_Z;\nuniform mediump vec3 g_FogColour;\nvec4 Fog(in vec4 "
    "colour)\n"
    "{\n\tfloat fog = clamp((g_Fog.y - v_Z) / (g_Fog.y - g_Fog.x), 0.0, 1.0);\n"
    "\treturn vec4(((1.0 - fog) * g_FogColour + fog * colour.rgb), colour.a);\n}\n";
const std::string kExpFog =
    "uniform mediump float g_FogDensity;\nvarying float v_Z;\nuniform mediump vec3 g_FogColour;\n"
    "vec4 Fog(in vec4 colour)\n{\n\tfloat fog = clamp(exp(-g_FogDensity * v_Z), 0.0, 1.0);\n"
    "\treturn vec4(((1.0 - fog) * g_FogColour + fog * colour.rgb), colour.a);\n}\n";
const std::string kSampleTex =
    "vec4 sampleTex(sampler2D s, vec2 uv, float bias) {\n\tvec4 c = texture2D(s, uv, bias);\n"
    "\tvec2 dx = dFdx(uv), dy = dFdy(uv);\n"
    "\tfloat span = max(max(abs(dx.x), abs(dx.y)), max(abs(dy.x), abs(dy.y)));\n"
    "\tfloat sharp = 1.0 - smoothstep(0.004, 0.012, span);\n\tif (sharp <= 0.0) return c;\n"
    "\tvec2 px = max(abs(dx), abs(dy));\n"
    "\tvec3 blur = (texture2D(s, uv + vec2(px.x, 0.0), bias).rgb + texture2D(s, uv - vec2(px.x, 0.0), "
    "bias).rgb"
    " + texture2D(s, uv + vec2(0.0, px.y), bias).rgb + texture2D(s, uv - vec2(0.0, px.y), bias).rgb) * "
    "0.25;\n"
    "\treturn vec4(clamp(c.rgb + (c.rgb - blur) * sharp * 0.75, 0.0, 1.0), c.a);\n}\n";
const std::string kDerivatives = "#extension GL_OES_standard_derivatives : enable\n";
const std::string kVertexHead3D =
    "uniform highp mat4 g_WorldViewProjection;\nattribute highp vec3 vs_Position;\n";
const std::string kVertexMain3D =
    "void main()\n{\n\thighp mat4 transform = g_WorldViewProjection;\n"
    "\tgl_Position = transform * vec4(vs_Position, 1.0);\n";
const std::string kUnit0Vertex =
    "attribute highp vec2 vs_TexCoord0;\nuniform highp mat4 g_TextureTransform0;\nvarying highp vec2 "
    "v_TexCoord0;\n";
const std::string kUnit0Assign = "\tv_TexCoord0 = (g_TextureTransform0 * vec4(vs_TexCoord0, 0, 1)).xy;\n";
const std::string kColourMain =
    "uniform mediump vec4 g_UniformColour;\nvoid main()\n{\n\tmediump vec4 colour = vec4(1.0, 1.0, 1.0, "
    "1.0);\n";
const std::string kFragEnd = "\tgl_FragColor = colour;\n}\n";

struct Golden {
  const char* what;
  unsigned key;
  Hooks hooks;
  std::string vertex;
  std::string fragment;
};

std::vector<Golden> goldenTable() {
  const std::string shadowVH = m3g::kShadowVertexHeader, shadowVF = m3g::kShadowVertexFooter;
  const std::string shadowPH = m3g::kShadowPixelHeader, shadowPA = m3g::kShadowPixelAfter;
  const std::string flatVertex = kVertexHead3D + kVertexMain3D + "}\n";
  const std::string flatFragment =
      "precision highp float;\n" + kColourMain + "\tcolour *= g_UniformColour;\n" + kFragEnd;
  const std::string vertex2D =
      "uniform highp mat4 g_WorldViewProjection;\nattribute highp vec2 vs_Position;\n"
      "void main()\n{\n\thighp mat4 transform = g_WorldViewProjection;\n"
      "\tgl_Position = transform * vec4(vs_Position, 0.0, 1.0);\n}\n";
  const std::string colourTexVertex =
      kVertexHead3D + "attribute mediump vec4 vs_Colour;\nvarying mediump vec4 v_Colour;\n" + kUnit0Vertex;
  return {
      {"2D flat shape (stock 4)", 0x1008, {}, vertex2D, flatFragment},
      {"linear fog, vertex colours, modulate",
       0x45012,
       {},
       colourTexVertex + "varying highp float v_Z;\n" + kVertexMain3D + "\tv_Colour = vs_Colour;\n" +
           kUnit0Assign + "\tv_Z = gl_Position.w;\n}\n",
       "precision highp float;\n" + kLinearFog +
           "uniform lowp sampler2D g_Texture0;\nvarying highp vec2 v_TexCoord0;\nvarying mediump vec4 "
           "v_Colour;\n" +
           kColourMain + "\tcolour *= v_Colour;\n\tcolour *= g_UniformColour;\n" +
           "\tmediump vec4 tcol0 = texture2D(g_Texture0, v_TexCoord0, 0.0);\n\tcolour *= tcol0;\n" +
           "\tcolour = Fog(colour);\n" + kFragEnd},
      {"exponential fog and alpha test",
       0xB000,
       {},
       kVertexHead3D + "varying highp float v_Z;\n" + kVertexMain3D + "\tv_Z = gl_Position.w;\n}\n",
       "precision highp float;\nuniform lowp float g_AlphaThreshhold;\n" + kExpFog + kColourMain +
           "\tcolour *= g_UniformColour;\n\tcolour = Fog(colour);\n\tif (colour.a < "
           "g_AlphaThreshhold)\n\t\tdiscard;\n" +
           kFragEnd},
      {"blend with the environment colour, add on 3-component unit 1",
       0xA1090,
       {},
       kVertexHead3D + kUnit0Vertex +
           "attribute highp vec3 vs_TexCoord1;\nuniform highp mat4 g_TextureTransform1;\nvarying highp vec2 "
           "v_TexCoord1;\n" +
           kVertexMain3D + kUnit0Assign +
           "\tv_TexCoord1 = (g_TextureTransform1 * vec4(vs_TexCoord1, 1)).xy;\n}\n",
       "precision highp float;\nuniform lowp sampler2D g_Texture0;\nvarying highp vec2 v_TexCoord0;\n"
       "uniform mediump vec3 g_TextureEnvColour0;\nuniform lowp sampler2D g_Texture1;\nvarying highp vec2 "
       "v_TexCoord1;\n" +
           kColourMain + "\tcolour *= g_UniformColour;\n" +
           "\tmediump vec4 tcol0 = texture2D(g_Texture0, v_TexCoord0, 0.0);\n"
           "\tcolour = vec4((colour.rgb * (vec3(1.0, 1.0, 1.0) - tcol0.rgb) + g_TextureEnvColour0 * "
           "tcol0.rgb), "
           "colour.a * tcol0.a);\n"
           "\tmediump vec4 tcol1 = texture2D(g_Texture1, v_TexCoord1, 0.0);\n"
           "\tcolour = vec4((colour.rgb + tcol1.rgb), colour.a * tcol1.a);\n" +
           kFragEnd},
      {"decal with a bias of -2.0, an out-of-range function replaces",
       0x3B1050,
       {0, false, "-2.0"},
       kVertexHead3D + kUnit0Vertex +
           "attribute highp vec2 vs_TexCoord1;\nuniform highp mat4 g_TextureTransform1;\nvarying highp vec2 "
           "v_TexCoord1;\n" +
           kVertexMain3D + kUnit0Assign +
           "\tv_TexCoord1 = (g_TextureTransform1 * vec4(vs_TexCoord1, 0, 1)).xy;\n}\n",
       "precision highp float;\nuniform lowp sampler2D g_Texture0;\nvarying highp vec2 v_TexCoord0;\n"
       "uniform lowp sampler2D g_Texture1;\nvarying highp vec2 v_TexCoord1;\n" +
           kColourMain + "\tcolour *= g_UniformColour;\n" +
           "\tmediump vec4 tcol0 = texture2D(g_Texture0, v_TexCoord0, -2.0);\n"
           "\tcolour = vec4((colour.rgb * (1.0 - tcol0.a) + tcol0.a * tcol0.rgb), colour.a);\n"
           "\tmediump vec4 tcol1 = texture2D(g_Texture1, v_TexCoord1, -2.0);\n\tcolour = tcol1;\n" +
           kFragEnd},
      {"runner shadows received",
       0x10041012,
       {0, true, "0.0"},
       colourTexVertex + shadowVH + kVertexMain3D + "\tv_Colour = vs_Colour;\n" + kUnit0Assign + shadowVF +
           "}\n",
       kDerivatives + "precision highp float;\n" +
           "uniform lowp sampler2D g_Texture0;\nvarying highp vec2 v_TexCoord0;\nvarying mediump vec4 "
           "v_Colour;\n" +
           shadowPH + kColourMain + "\tcolour *= v_Colour;\n\tcolour *= g_UniformColour;\n" +
           "\tmediump vec4 tcol0 = texture2D(g_Texture0, v_TexCoord0, 0.0);\n\tcolour *= tcol0;\n" +
           shadowPA + kFragEnd},
      {"no shadow code for 2D positions",
       0x10001008,
       {0, true, "0.0"},
       vertex2D,
       kDerivatives + flatFragment},
      {"sharpening reads through sampleTex",
       0x51010,
       {1, false, "0.0"},
       kVertexHead3D + kUnit0Vertex + kVertexMain3D + kUnit0Assign + "}\n",
       kDerivatives + "precision highp float;\n" + kSampleTex +
           "uniform lowp sampler2D g_Texture0;\nvarying highp vec2 v_TexCoord0;\n" + kColourMain +
           "\tcolour *= g_UniformColour;\n\tmediump vec4 tcol0 = sampleTex(g_Texture0, v_TexCoord0, 0.0);\n"
           "\tcolour = tcol0;\n" +
           kFragEnd},
      {"sharpening without a texture still asks for derivatives",
       0x1000,
       {1, false, "0.0"},
       flatVertex,
       kDerivatives + "precision highp float;\n" + kSampleTex + kColourMain +
           "\tcolour *= g_UniformColour;\n" + kFragEnd},
      {"unit 1 without unit 0 gives no texture", 0x201040, {}, flatVertex, flatFragment},
      {"normals (custom shaders' bit)",
       0x51011,
       {},
       kVertexHead3D +
           "uniform highp mat4 g_World;\nattribute mediump vec3 vs_Normals;\nvarying mediump vec3 "
           "v_Normals;\n" +
           kUnit0Vertex + kVertexMain3D + "\tv_Normals = normalize(mat3(g_World) * vs_Normals);\n" +
           kUnit0Assign + "}\n",
       "precision highp float;\nvarying highp vec3 v_Normals;\n"
       "uniform lowp sampler2D g_Texture0;\nvarying highp vec2 v_TexCoord0;\n" +
           kColourMain +
           "\tcolour *= g_UniformColour;\n\tmediump vec4 tcol0 = texture2D(g_Texture0, v_TexCoord0, 0.0);\n"
           "\tcolour = tcol0;\n" +
           kFragEnd},
  };
}

class ShaderSupportGL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world().ctx) << world().ctx.error;
    Hooks{}.apply();
  }
  void TearDown() override {
    Hooks{}.apply();
    EXPECT_EQ(DRIVER(glGetError)(), static_cast<GLenum>(GL_NO_ERROR));
  }
  OpenGLES20ShaderSupport* support() { return OpenGLES20ShaderSupport::getInstance(); }
};

TEST_F(ShaderSupportGL, GeneratedTextForATableOfKeys) {
  for (auto const& g : goldenTable()) {
    SCOPED_TRACE(g.what);
    g.hooks.apply();
    ShaderBinding* b = support()->createProgram(g.key);
    ASSERT_TRUE(linked(static_cast<GLuint>(b->program)));
    auto [vertex, fragment] = programTexts(static_cast<GLuint>(b->program));
    EXPECT_EQ(vertex, g.vertex);
    EXPECT_EQ(fragment, g.fragment);
    delete b;
  }
}

// Every program of the table, and the stock programs, compile and link; the child runs with the
// environment its parent gives it.
TEST(ShaderSupportGLChild, TableAndStockProgramsLink) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(world().ctx) << world().ctx.error;
  auto* support = OpenGLES20ShaderSupport::getInstance();
  for (auto const& g : goldenTable()) {
    SCOPED_TRACE(g.what);
    g.hooks.apply();
    ShaderBinding* b = support->createProgram(g.key);
    EXPECT_TRUE(linked(static_cast<GLuint>(b->program)));
    auto texts = programTexts(static_cast<GLuint>(b->program));
    bool rewritten =
        texts.first.rfind("#version 300 es", 0) == 0 && texts.second.rfind("#version 300 es", 0) == 0;
    EXPECT_EQ(rewritten, std::getenv("OSTREL_GLSL3") != nullptr);
    delete b;
  }
  Hooks{}.apply();
  for (int n = 0; n < StockES2Shaders::kCount; ++n) {
    SCOPED_TRACE(n);
    ShaderBinding* b = support->getStockShader(n);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(linked(static_cast<GLuint>(b->program)));
  }
  EXPECT_EQ(DRIVER(glGetError)(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderSupportGlslModes, AsGlslEs100) {
  EXPECT_EQ(testsupport::runSelf("ShaderSupportGLChild.*", {{"OSTREL_GLSL3", std::nullopt}}), 0);
}

TEST(ShaderSupportGlslModes, RewrittenToGlslEs300) {
  EXPECT_EQ(testsupport::runSelf("ShaderSupportGLChild.*", {{"OSTREL_GLSL3", "1"}}), 0);
}

TEST_F(ShaderSupportGL, UniformAndAttributeLocations) {
  struct Case {
    unsigned key;
    bool world, colour, alpha, fog;
    const char* fogName;
    int textures;
    std::vector<bool> envColour;
    std::vector<std::pair<const char*, int>> attributes;
  };
  const Case cases[] = {
      {0x45012,
       false,
       true,
       false,
       true,
       "g_Fog",
       1,
       {false},
       {{"vs_Position", 0}, {"vs_Colour", 2}, {"vs_TexCoord0", 5}}},
      {0xB000, false, true, true, true, "g_FogDensity", 0, {}, {{"vs_Position", 0}}},
      // Both fog bits (never made by the renderer): the exponential text and its density.
      {0xD000, false, true, false, true, "g_FogDensity", 0, {}, {{"vs_Position", 0}}},
      {0xA1090,
       false,
       true,
       false,
       false,
       nullptr,
       2,
       {true, false},
       {{"vs_TexCoord0", 5}, {"vs_TexCoord1", 6}}},
      {0x1008, false, true, false, false, nullptr, 0, {}, {{"vs_Position", 0}}},
      // Unit 1 has coordinates but no function: no record for it, though its attribute is bound.
      {0x50050, false, false, false, false, nullptr, 1, {false}, {{"vs_TexCoord0", 5}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key);
    ShaderBinding* b = support()->createProgram(c.key);
    GLuint p = static_cast<GLuint>(b->program);
    ASSERT_TRUE(linked(p));
    EXPECT_EQ(b->key, c.key);
    auto at = [&](const char* name) { return DRIVER(glGetUniformLocation)(p, name); };
    EXPECT_EQ(*b->location(kLocWorldViewProjection), at("g_WorldViewProjection"));
    EXPECT_NE(*b->location(kLocWorldViewProjection), -1);
    EXPECT_EQ(*b->location(kLocWorld), -1);
    EXPECT_EQ(*b->location(kLocUniformColour) != -1, c.colour);
    EXPECT_EQ(*b->location(kLocAlphaThreshold) != -1, c.alpha);
    EXPECT_EQ(*b->location(kLocFogColour) != -1, c.fog);
    if (c.fogName) {
      EXPECT_EQ(*b->location(kLocFog), at(c.fogName));
      EXPECT_NE(*b->location(kLocFog), -1);
    }
    ASSERT_EQ(b->textureCount(), c.textures);
    for (int u = 0; u < c.textures; ++u) {
      std::string n = std::to_string(u);
      EXPECT_EQ(b->texture(u)->sampler, at(("g_Texture" + n).c_str()));
      EXPECT_NE(b->texture(u)->sampler, -1);
      EXPECT_NE(b->texture(u)->transform, -1);
      EXPECT_EQ(b->texture(u)->envColour != -1, c.envColour[static_cast<size_t>(u)]);
    }
    EXPECT_EQ(b->palette(), nullptr);
    for (auto const& [name, index] : c.attributes)
      EXPECT_EQ(DRIVER(glGetAttribLocation)(p, name), index) << name;
    delete b;
  }
}

TEST_F(ShaderSupportGL, CacheKeepsOneBindingPerKeyAndStockProgramsResetTheCurrentKey) {
  auto* s = support();
  size_t cached = s->cachedPrograms();
  ShaderBinding* first = s->bindProgram(0x41012);
  EXPECT_EQ(s->currentKey(), 0x41012u);
  EXPECT_EQ(s->bindProgram(0x41012), first);
  EXPECT_EQ(s->lookupProgram(0x41012), first);
  ShaderBinding* other = s->bindProgram(0x1002);
  EXPECT_NE(other, first);
  EXPECT_EQ(s->bindProgram(0x41012), first);
  EXPECT_EQ(s->cachedPrograms(), cached + 2);
  GLint inUse = 0;
  DRIVER(glGetIntegerv)(GL_CURRENT_PROGRAM, &inUse);
  EXPECT_EQ(inUse, first->program);

  ShaderBinding* stock = s->getStockShader(StockES2Shaders::kTextureReplace2D);
  EXPECT_EQ(s->currentKey(), 0xFFFFFFFFu);
  EXPECT_EQ(stock->key, 0x50018u);
  EXPECT_EQ(s->bindProgram(0x41012), first);
  EXPECT_EQ(s->getStockShader(StockES2Shaders::kTextureReplace2D), stock);
  EXPECT_EQ(s->currentKey(), 0xFFFFFFFFu);
  EXPECT_EQ(s->getStockShader(-1), nullptr);
  EXPECT_EQ(s->getStockShader(StockES2Shaders::kCount), nullptr);
  // The caller makes the stock program current; the next bindProgram puts its own back.
  world().gl->glUseProgram(stock->program);
  s->bindProgram(0x41012);
  DRIVER(glGetIntegerv)(GL_CURRENT_PROGRAM, &inUse);
  EXPECT_EQ(inUse, first->program);
  // Building a program pointed attribute 0 at scratch data.
  unsigned generation = vertexAttributeGeneration();
  s->bindProgram(0x1022);
  EXPECT_NE(vertexAttributeGeneration(), generation);
  generation = vertexAttributeGeneration();
  s->bindProgram(0x41012);
  EXPECT_EQ(vertexAttributeGeneration(), generation) << "a cached program is not warmed again";
  s->notifyCacheInvalidation();
  EXPECT_EQ(s->currentKey(), 0xFFFFFFFFu);
}

// The game's kind of custom shader, built from the shader support's blocks in their documented order.
class TestCustomShader : public CustomShader {
 public:
  TestCustomShader(const char* vertexDeclarations, const char* colourCode) : binding_(0x51011) {
    auto* s = OpenGLES20ShaderSupport::getInstance();
    unsigned vs = s->generateVertexShader(0x51011, vertexDeclarations, "\tv_Reflect = vs_Normals;\n");
    unsigned fs =
        s->generatePixelShader(0x51011, "varying mediump vec3 v_Reflect;\n", nullptr, colourCode, nullptr);
    binding_.program = static_cast<int>(s->generateCustomProgram(vs, fs));
    s->bindCustomShaderAttributes(&binding_);
    DRIVER(glLinkProgram)(static_cast<GLuint>(binding_.program));
    GLint ok = 0;
    DRIVER(glGetProgramiv)(static_cast<GLuint>(binding_.program), GL_LINK_STATUS, &ok);
    if (!ok) {
      DRIVER(glDeleteProgram)(static_cast<GLuint>(binding_.program));
      binding_.program = 0;
    } else {
      DRIVER(glValidateProgram)(static_cast<GLuint>(binding_.program));
    }
    DRIVER(glDeleteShader)(vs);
    DRIVER(glDeleteShader)(fs);
    s->extractCustomShaderParameters(&binding_);
  }
  ShaderBinding* bind(const Transform&) override {
    OpenGLES20ShaderSupport::getInstance()->notifyCacheInvalidation();
    gl->glUseProgram(binding_.program);
    return &binding_;
  }
  bool hasGL() const { return gl != nullptr; }
  ShaderBinding binding_;
};

TEST_F(ShaderSupportGL, CustomShadersBuildFromTheBlocksAndABrokenOneFails) {
  {
    ReferenceCountedPointer<TestCustomShader> good(new TestCustomShader(
        "varying mediump vec3 v_Reflect;\n", "\tcolour.rgb += (v_Reflect + v_Normals) * 0.1;\n"));
    EXPECT_TRUE(good->hasGL());
    ASSERT_TRUE(linked(static_cast<GLuint>(good->binding_.program)));
    EXPECT_NE(*good->binding_.location(kLocWorld), -1) << "the normals' world transform";
    EXPECT_NE(*good->binding_.location(kLocWorldViewProjection), -1);
    EXPECT_EQ(good->binding_.textureCount(), 1);
    EXPECT_EQ(DRIVER(glGetAttribLocation)(static_cast<GLuint>(good->binding_.program), "vs_Normals"), 1);
  }
  DRIVER(glGetError)();
  testing::internal::CaptureStdout();
  // The vertex text declares nothing for the varying it writes: compiling fails.
  ReferenceCountedPointer<TestCustomShader> broken(
      new TestCustomShader(nullptr, "\tcolour.rgb += v_Reflect;\n"));
  std::string out = testing::internal::GetCapturedStdout();
  DRIVER(glGetError)();  // attaching the deleted shader is an error GL keeps
  EXPECT_EQ(broken->binding_.program, 0);
  EXPECT_NE(out.find("Shader compilation error!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SOURCE ==>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\tv_Reflect = vs_Normals;\n"), std::string::npos) << "the source is printed";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(*broken->binding_.location(i), -1);
  Transform model;
  EXPECT_EQ(broken->bind(model), &broken->binding_);
  EXPECT_EQ(OpenGLES20ShaderSupport::getInstance()->currentKey(), 0xFFFFFFFFu);
}

TEST_F(ShaderSupportGL, ABrokenGeneratedProgramIsCachedAsProgramZero) {
  auto* s = support();
  testing::internal::CaptureStdout();
  // Extra pieces may break a program: the link fails, the binding keeps program 0.
  unsigned vs = s->generateVertexShader(0x1000, nullptr, "\tundeclared = 1.0;\n");
  unsigned fs = s->generatePixelShader(0x1000, nullptr, nullptr, nullptr, nullptr);
  unsigned program = s->generateProgram(vs, fs, 0x1000);
  std::string out = testing::internal::GetCapturedStdout();
  while (DRIVER(glGetError)() != GL_NO_ERROR) {}
  EXPECT_EQ(program, 0u);
  EXPECT_NE(out.find("Shader compilation error!"), std::string::npos) << out;
  EXPECT_NE(out.find("Shader linkage error!\n"), std::string::npos) << out;
  // A shader with no source at all fails to compile and is deleted.
  GLuint empty = DRIVER(glCreateShader)(GL_FRAGMENT_SHADER);
  const char* none = "";
  DRIVER(glShaderSource)(empty, 1, &none, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(s->compileShader(0, empty));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Shader compilation error!\n", 0), 0u) << out;
  EXPECT_FALSE(DRIVER(glIsShader)(empty));
  // Empty extra pieces change nothing.
  unsigned a = s->generatePixelShader(0x41010, "", "", "", "");
  unsigned b = s->generatePixelShader(0x41010, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(sourceOf(a), sourceOf(b));
  DRIVER(glDeleteShader)(a);
  DRIVER(glDeleteShader)(b);
}

// A generated program draws what its key says: a 2x2 texture modulated by the uniform colour.
TEST_F(ShaderSupportGL, TexturedQuadDrawsThroughAGeneratedProgram) {
  constexpr int kSize = 32;
  GLuint fb = 0, rb = 0;
  DRIVER(glGenFramebuffers)(1, &fb);
  DRIVER(glGenRenderbuffers)(1, &rb);
  DRIVER(glBindRenderbuffer)(GL_RENDERBUFFER, rb);
  DRIVER(glRenderbufferStorage)(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
  world().gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(fb));
  DRIVER(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  world().gl->glViewport(0, 0, kSize, kSize);

  // Red, green / blue, white, rows top first; the uniform colour halves green.
  ReferenceCountedPointer<Image2D> image(new Image2D());
  image->set(kFormatRGBA, 2, 2);
  midp::array<signed char> px(16);
  const int texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  for (int i = 0; i < 16; ++i) px[i] = static_cast<signed char>(texels[i]);
  image->commit(px);
  auto* gl = world().gl;
  gl->glActiveTexture(GL_TEXTURE0);
  Image2DBindGLES20(gl, image, GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(image->getMipMapData(0), nullptr) << "an immutable image gives its pixels back";

  ShaderBinding* b = support()->bindProgram(0x41010);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gl->glUniformMatrix4fv(*b->location(kLocWorldViewProjection), 1, GL_FALSE, identity);
  gl->glUniformMatrix4fv(b->texture(0)->transform, 1, GL_FALSE, identity);
  gl->glUniform4f(*b->location(kLocUniformColour), 1.0f, 0.5f, 1.0f, 1.0f);
  gl->glUniform1i(b->texture(0)->sampler, 0);
  const float positions[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  const float coords[] = {0, 1, 1, 1, 0, 0, 1, 0};  // row 0 of the image at the top
  gl->glEnableVertexAttribArray(0);
  gl->glEnableVertexAttribArray(5);
  DRIVER(glVertexAttribPointer)(0, 3, GL_FLOAT, GL_FALSE, 0, positions);
  DRIVER(glVertexAttribPointer)(5, 2, GL_FLOAT, GL_FALSE, 0, coords);
  // Through the entry point, which enables the arrays the program reads.
  ::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl->glDisableVertexAttribArray(0);
  gl->glDisableVertexAttribArray(5);
  std::vector<unsigned char> out(kSize * kSize * 4);
  DRIVER(glReadPixels)(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  port::gfx::writePNG(testsupport::shotPath("generated_program_quad.png"), kSize, kSize, out.data(),
                      {true, false});
  gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  DRIVER(glDeleteFramebuffers)(1, &fb);
  DRIVER(glDeleteRenderbuffers)(1, &rb);

  // Rows are bottom first: (x, y) with y = 0 at the bottom.
  auto pixel = [&](int x, int y) {
    unsigned char const* p = out.data() + 4 * (kSize * y + x);
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(4, 28), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(28, 28)[1], 128);
  EXPECT_EQ(pixel(4, 4), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(28, 4), (std::vector<int>{255, 128, 255, 255}));
}

// Keys of submeshes: what the vertex buffer has and what the appearance asks for.
struct TestFog : Fog {
  explicit TestFog(int mode) { m_mode = mode; }
  int getM3GUniqueClassID() const override { return 7; }
};

TEST(ShaderKey, SubmeshKeys) {
  ReferenceCountedPointer<VertexArray> pos(new VertexArray(4, 3, kComponentFloat));
  ReferenceCountedPointer<VertexArray> col(new VertexArray(4, 4, kComponentByte));
  ReferenceCountedPointer<VertexArray> tc2(new VertexArray(4, 2, kComponentShort));
  ReferenceCountedPointer<VertexArray> tc3(new VertexArray(4, 3, kComponentFloat));
  ReferenceCountedPointer<Texture2D> modulate(new Texture2D());
  ReferenceCountedPointer<Texture2D> blend(new Texture2D());
  blend->setBlending(kFuncBlend);
  ReferenceCountedPointer<Texture2D> other(new Texture2D());
  other->setBlending(300);
  ReferenceCountedPointer<CompositingMode> at257(new CompositingMode());
  at257->setAlphaThresholdx(257);  // what a threshold byte of 1 is stored as
  ReferenceCountedPointer<CompositingMode> at256(new CompositingMode());
  at256->setAlphaThresholdx(256);
  ReferenceCountedPointer<CompositingMode> at258(new CompositingMode());
  at258->setAlphaThresholdx(258);
  ReferenceCountedPointer<TestFog> linear(new TestFog(Fog::kLinear)),
      exponential(new TestFog(Fog::kExponential));

  struct Case {
    const char* what;
    bool colours;
    VertexArray* unit0;
    VertexArray* unit1;
    Texture2D* tex0;
    Texture2D* tex1;
    CompositingMode* mode;
    Fog* fog;
    unsigned key;
  };
  const Case cases[] = {
      {"bare", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x1000},
      {"colours", true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x1002},
      {"unit 0 modulate", false, tc2, nullptr, modulate, nullptr, nullptr, nullptr, 0x41010},
      {"3 components", false, tc3, nullptr, modulate, nullptr, nullptr, nullptr, 0x41020},
      {"blend and any other function", false, tc2, tc3, blend, other, nullptr, nullptr, 0x2A1090},
      {"no texture clears the coordinates", false, tc2, tc2, nullptr, modulate, nullptr, nullptr, 0x201040},
      {"threshold below one 8-bit step", false, nullptr, nullptr, nullptr, nullptr, at256, nullptr, 0x1000},
      {"threshold of one 8-bit step", false, nullptr, nullptr, nullptr, nullptr, at257, nullptr, 0x3000},
      {"threshold above one step", false, nullptr, nullptr, nullptr, nullptr, at258, nullptr, 0x3000},
      {"linear fog", false, nullptr, nullptr, nullptr, nullptr, nullptr, linear, 0x5000},
      {"exponential fog", false, nullptr, nullptr, nullptr, nullptr, nullptr, exponential, 0x9000},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
    vb->setPositions(pos, 1.0f, nullptr);
    if (c.colours) vb->setColors(col);
    if (c.unit0) vb->setTexCoords(0, c.unit0, 1.0f, nullptr);
    if (c.unit1) vb->setTexCoords(1, c.unit1, 1.0f, nullptr);
    ReferenceCountedPointer<Appearance> look(new Appearance());
    look->setTexture(0, c.tex0);
    look->setTexture(1, c.tex1);
    look->setCompositingMode(c.mode);
    look->setFog(c.fog);
    EXPECT_EQ(OpenGLES20Renderer::getShaderType(vb, look), c.key)
        << std::hex << OpenGLES20Renderer::getShaderType(vb, look);
  }
}

TEST(ShaderKey, TransposeSwapsRowsAndColumns) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
  ::transpose(m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[4 * r + c], static_cast<float>(4 * c + r));
}

}  // namespace
