#include "scene3d/ShaderSupport.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "gfx/shader/Shader.h"
#include "runtime/display/Display.h"
#include "runtime/lang/String.h"
#include "scene3d/EnhancementHooks.h"

namespace m3g {

OpenGLES20ShaderSupport* g_OpenGLES20SSInstance = nullptr;

namespace {

std::atomic<unsigned> s_attributeGeneration{0};

// The per-unit parts of a shader text, assembled in a runtime string buffer and copied out once.
class TextBuilder {
 public:
  TextBuilder& add(const char* text) {
    m_buffer.get()->append(text);
    return *this;
  }
  TextBuilder& add(unsigned number) {
    m_buffer.get()->append(number);
    return *this;
  }
  // The text, zero-terminated; the storage lives as long as the vector.
  std::vector<char> chars() const {
    auto const* b = m_buffer.get();
    std::vector<char> out(static_cast<size_t>(b->length()) + 1, '\0');
    b->copyCString(out.data(), static_cast<unsigned>(out.size()));
    return out;
  }
  bool empty() const { return m_buffer.get()->length() == 0; }

 private:
  OpaqueObject<midp::StringBuffer, 16> m_buffer;
};

// Units that the vertex side knows: from 0 while the coordinate field is set.
int vertexUnits(unsigned key) {
  int n = 0;
  while (n < kShaderTextureUnits && keyTexCoords(key, n) != 0) ++n;
  return n;
}
int fragmentUnits(unsigned key) {
  int n = 0;
  while (n < kShaderTextureUnits && keyTextureFunction(key, n) != 0) ++n;
  return n;
}
int bothUnits(unsigned key) {
  int n = 0;
  while (n < kShaderTextureUnits && keyTexCoords(key, n) != 0 && keyTextureFunction(key, n) != 0) ++n;
  return n;
}

bool sharpening() { return textureHooks().signSharpen() != 0; }

unsigned shaderFromPieces(GLenum type, std::vector<const char*> const& pieces) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, static_cast<GLsizei>(pieces.size()), pieces.data(), nullptr);
  return shader;
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return {};
  std::string log(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  glGetProgramInfoLog(program, length, &written, log.data());
  log.resize(static_cast<size_t>(written > 0 ? written : 0));
  return log;
}

std::string shaderSource(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  if (length <= 1) return {};
  std::string text(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  glGetShaderSource(shader, length, &written, text.data());
  text.resize(static_cast<size_t>(written > 0 ? written : 0));
  return text;
}

const char* const kSampleTex =
    "vec4 sampleTex(sampler2D s, vec2 uv, float bias) {\n\tvec4 c = texture2D(s, uv, bias);\n\tvec2 dx = "
    "dFdx(uv), dy = dFdy(uv);\n\tfloat span = max(max(abs(dx.x), abs(dx.y)), max(abs(dy.x), abs(dy.y)));\n"
    "\tfloat sharp = 1.0 - smoothstep(0.004, 0.012, span);\n\tif (sharp <= 0.0) return c;\n\tvec2 px = "
    "max(abs(dx), abs(dy));\n\tvec3 blur = (texture2D(s, uv + vec2(px.x, 0.0), bias).rgb + texture2D(s, uv - "
    "vec2(px.x, 0.0), bias).rgb + texture2D(s, uv + vec2(0.0, px.y), bias).rgb + texture2D(s, uv - vec2(0.0, "
    "px.y), bias).rgb) * 0.25;\n\treturn vec4(clamp(c.rgb + (c.rgb - blur) * sharp * 0.75, 0.0, 1.0), c.a);\n"
    "}\n";

const char* const kLinearFog =
    "uniform highp vec2 g_Fog;\nvarying float v_Z;\nuniform mediump vec3 g_FogColour;\nvec4 Fog(in vec4 "
    "colour)\n{\n\tfloat fog = clamp((g_Fog.y - v_Z) / (g_Fog.y - g_Fog.x), 0.0, 1.0);\n\treturn "
    "vec4(((1.0 - fog) * g_FogColour + fog * colour.rgb), colour.a);\n}\n";
const char* const kExpFog =
    "uniform mediump float g_FogDensity;\nvarying float v_Z;\nuniform mediump vec3 g_FogColour;\nvec4 Fog(in "
    "vec4 colour)\n{\n\tfloat fog = clamp(exp(-g_FogDensity * v_Z), 0.0, 1.0);\n\treturn vec4(((1.0 - fog) * "
    "g_FogColour + fog * colour.rgb), colour.a);\n}\n";

const char* const kMainHead = "void main()\n{\n\tmediump vec4 colour = vec4(1.0, 1.0, 1.0, 1.0);\n";

const char* const kTextureMinusColourFragment =
    "precision highp float;\nuniform mediump vec4 g_UniformColour;\nuniform lowp sampler2D "
    "g_Texture0;\nvarying highp vec2 v_TexCoord0;\nvoid main()\n{\n\tmediump vec4 colour = vec4(1.0, 1.0, "
    "1.0, "
    "1.0);\n\tmediump vec4 tcol0 = texture2D(g_Texture0, v_TexCoord0);\n\tcolour = vec4(tcol0.rgb - "
    "g_UniformColour.rgb, tcol0.a);\n\tgl_FragColor = colour;\n}\n";

constexpr unsigned kStockKeys[StockES2Shaders::kCount] = {0x1000, 0x41010, 0x51010, 0x50010, 0x1008, 0x50018};

// 18 zero bytes: one vertex of three shorts, with room to spare.
const short kScratchVertex[9] = {};

}  // namespace

unsigned vertexAttributeGeneration() { return s_attributeGeneration.load(std::memory_order_relaxed); }
void noteVertexAttributesChanged() { s_attributeGeneration.fetch_add(1, std::memory_order_relaxed); }

// ---- ShaderBinding

ShaderBinding::ShaderBinding(unsigned k) : key(k) {
  textureRecords = bothUnits(k);
  textures = new TextureRecord[static_cast<size_t>(textureRecords > 0 ? textureRecords : 1)];
  if (k & kKeySkinning) {
    paletteLocations = new int[kPaletteSize];
    for (int i = 0; i < kPaletteSize; ++i) paletteLocations[i] = -1;
  }
}

ShaderBinding::~ShaderBinding() {
  delete[] textures;
  delete[] paletteLocations;
}

// ---- OpenGLES20ShaderSupport

OpenGLES20ShaderSupport::OpenGLES20ShaderSupport() : gl(nullptr) {
  auto* display = static_cast<midp::DisplayIPhone*>(midp::DisplayIPhone::getStaticDisplay());
  gl = display ? static_cast<midp::GLES20*>(display->getGL()) : nullptr;
  g_OpenGLES20SSInstance = this;
}

OpenGLES20ShaderSupport* OpenGLES20ShaderSupport::getInstance() {
  if (!g_OpenGLES20SSInstance) new OpenGLES20ShaderSupport();
  return g_OpenGLES20SSInstance;
}

ShaderBinding* OpenGLES20ShaderSupport::bindProgram(unsigned key) {
  if (key != m_currentKey) {
    m_current = lookupProgram(key);
    m_currentKey = key;
  }
  if (gl) gl->glUseProgram(m_current->program);
  return m_current;
}

ShaderBinding* OpenGLES20ShaderSupport::lookupProgram(unsigned key) {
  ShaderBinding*& slot = (*m_cache.get())[key];
  if (!slot) slot = createProgram(key);
  return slot;
}

ShaderBinding* OpenGLES20ShaderSupport::createProgram(unsigned key) {
  bool shadowed = (key & kKeyShadows) && !(key & kKeyPositions2D);
  const ShadowHooks& hooks = shadowHooks();
  unsigned vertex = generateVertexShader(key, shadowed ? hooks.shadowVertexHeader : nullptr,
                                         shadowed ? hooks.shadowVertexFooter : nullptr);
  unsigned fragment = generatePixelShader(key, shadowed ? hooks.shadowPixelHeader : nullptr, nullptr,
                                          shadowed ? hooks.shadowPixelAfter : nullptr, nullptr);
  auto* binding = new ShaderBinding(key);
  binding->program = static_cast<int>(generateProgram(vertex, fragment, key));
  extractParameters(binding, key);
  if (gl) gl->glUseProgram(binding->program);
  warmCache();
  return binding;
}

ShaderBinding* OpenGLES20ShaderSupport::getStockShader(int number) {
  m_currentKey = 0xFFFFFFFFu;
  if (number < 0 || number >= StockES2Shaders::kCount) return nullptr;
  ShaderBinding*& stock = m_stock[number];
  if (stock) return stock;
  unsigned key = kStockKeys[number];
  if (number != StockES2Shaders::kTextureMinusColour) {
    stock = createProgram(key);
    return stock;
  }
  stock = new ShaderBinding(key);
  unsigned vertex = generateVertexShader(key, nullptr, nullptr);
  unsigned fragment = shaderFromPieces(GL_FRAGMENT_SHADER, {kTextureMinusColourFragment});
  compileShader(0, fragment);
  stock->program = static_cast<int>(generateProgram(vertex, fragment, key));
  extractParameters(stock, key);
  return stock;
}

unsigned OpenGLES20ShaderSupport::generateVertexShader(unsigned key, const char* declarations,
                                                       const char* body) {
  std::vector<const char*> pieces;
  pieces.reserve(14);
  pieces.push_back((key & kKeyPositions2D)
                       ? "uniform highp mat4 g_WorldViewProjection;\nattribute highp vec2 vs_Position;\n"
                       : "uniform highp mat4 g_WorldViewProjection;\nattribute highp vec3 vs_Position;\n");
  if (key & kKeyNormals)
    pieces.push_back(
        "uniform highp mat4 g_World;\nattribute mediump vec3 vs_Normals;\nvarying mediump vec3 v_Normals;\n");
  if (key & kKeyColours)
    pieces.push_back("attribute mediump vec4 vs_Colour;\nvarying mediump vec4 v_Colour;\n");
  int units = vertexUnits(key);
  TextBuilder declare, assign;
  for (int u = 0; u < units; ++u) {
    unsigned n = static_cast<unsigned>(u);
    bool three = keyTexCoords(key, u) == 2;
    declare.add(three ? "attribute highp vec3 vs_TexCoord" : "attribute highp vec2 vs_TexCoord")
        .add(n)
        .add(";\n");
    declare.add("uniform highp mat4 g_TextureTransform").add(n).add(";\n");
    declare.add("varying highp vec2 v_TexCoord").add(n).add(";\n");
    assign.add("\tv_TexCoord").add(n).add(" = (g_TextureTransform").add(n).add(" * vec4(vs_TexCoord").add(n);
    assign.add(three ? ", 1)).xy;\n" : ", 0, 1)).xy;\n");
  }
  std::vector<char> declareText = declare.chars(), assignText = assign.chars();
  if (units > 0) pieces.push_back(declareText.data());
  bool fog = key & (kKeyLinearFog | kKeyExpFog);
  if (fog) pieces.push_back("varying highp float v_Z;\n");
  if (declarations) pieces.push_back(declarations);
  pieces.push_back("void main()\n{\n\thighp mat4 transform = g_WorldViewProjection;\n");
  pieces.push_back((key & kKeyPositions2D) ? "\tgl_Position = transform * vec4(vs_Position, 0.0, 1.0);\n"
                                           : "\tgl_Position = transform * vec4(vs_Position, 1.0);\n");
  if (key & kKeyNormals) pieces.push_back("\tv_Normals = normalize(mat3(g_World) * vs_Normals);\n");
  if (key & kKeyColours) pieces.push_back("\tv_Colour = vs_Colour;\n");
  if (units > 0) pieces.push_back(assignText.data());
  if (fog) pieces.push_back("\tv_Z = gl_Position.w;\n");
  if (body) pieces.push_back(body);
  pieces.push_back("}\n");
  unsigned shader = shaderFromPieces(GL_VERTEX_SHADER, pieces);
  compileShader(0, shader);
  return shader;
}

unsigned OpenGLES20ShaderSupport::generatePixelShader(unsigned key, const char* declarations,
                                                      const char* mainStart, const char* beforeFog,
                                                      const char* end) {
  std::vector<const char*> pieces;
  pieces.reserve(20);
  bool sharp = sharpening();
  bool derivatives = sharp || shadowHooks().shadowsEnabled();
  pieces.push_back(derivatives ? "#extension GL_OES_standard_derivatives : enable\nprecision highp float;\n"
                               : "precision highp float;\n");
  if (sharp) pieces.push_back(kSampleTex);
  if (key & kKeyAlphaTest) pieces.push_back("uniform lowp float g_AlphaThreshhold;\n");
  // Both fog bits together are never made; they get the exponential text, whose density uniform
  // is the one looked up for them.
  bool fog = key & (kKeyLinearFog | kKeyExpFog);
  if (fog) pieces.push_back((key & (kKeyLinearFog | kKeyExpFog)) == kKeyLinearFog ? kLinearFog : kExpFog);
  if (key & kKeyNormals) pieces.push_back("varying highp vec3 v_Normals;\n");
  int units = fragmentUnits(key);
  TextBuilder declare, combine;
  for (int u = 0; u < units; ++u) {
    unsigned n = static_cast<unsigned>(u);
    unsigned f = keyTextureFunction(key, u);
    declare.add("uniform lowp sampler2D g_Texture").add(n).add(";\n");
    declare.add("varying highp vec2 v_TexCoord").add(n).add(";\n");
    if (f == 2) declare.add("uniform mediump vec3 g_TextureEnvColour").add(n).add(";\n");
    combine.add("\tmediump vec4 tcol")
        .add(n)
        .add(" = ")
        .add(sharp ? "sampleTex(g_Texture" : "texture2D(g_Texture");
    combine.add(n).add(", v_TexCoord").add(n).add(", ").add(samplingHooks().textureBias()).add(");\n");
    switch (f) {
      case 1:
        combine.add("\tcolour = vec4((colour.rgb + tcol")
            .add(n)
            .add(".rgb), colour.a * tcol")
            .add(n)
            .add(".a);\n");
        break;
      case 2:
        combine.add("\tcolour = vec4((colour.rgb * (vec3(1.0, 1.0, 1.0) - tcol").add(n);
        combine.add(".rgb) + g_TextureEnvColour").add(n).add(" * tcol").add(n).add(".rgb), colour.a * tcol");
        combine.add(n).add(".a);\n");
        break;
      case 3:
        combine.add("\tcolour = vec4((colour.rgb * (1.0 - tcol")
            .add(n)
            .add(".a) + tcol")
            .add(n)
            .add(".a * tcol");
        combine.add(n).add(".rgb), colour.a);\n");
        break;
      case 4:
        combine.add("\tcolour *= tcol").add(n).add(";\n");
        break;
      default:
        combine.add("\tcolour = tcol").add(n).add(";\n");
        break;
    }
  }
  std::vector<char> declareText = declare.chars(), combineText = combine.chars();
  if (units > 0) pieces.push_back(declareText.data());
  if (key & kKeyColours) pieces.push_back("varying mediump vec4 v_Colour;\n");
  if (declarations) pieces.push_back(declarations);
  if (key & kKeyUniformColour) pieces.push_back("uniform mediump vec4 g_UniformColour;\n");
  pieces.push_back(kMainHead);
  if (mainStart) pieces.push_back(mainStart);
  if (key & kKeyColours) pieces.push_back("\tcolour *= v_Colour;\n");
  if (key & kKeyUniformColour) pieces.push_back("\tcolour *= g_UniformColour;\n");
  if (units > 0) pieces.push_back(combineText.data());
  if (beforeFog) pieces.push_back(beforeFog);
  if (fog) pieces.push_back("\tcolour = Fog(colour);\n");
  if (key & kKeyAlphaTest) pieces.push_back("\tif (colour.a < g_AlphaThreshhold)\n\t\tdiscard;\n");
  if (end) pieces.push_back(end);
  pieces.push_back("\tgl_FragColor = colour;\n}\n");
  unsigned shader = shaderFromPieces(GL_FRAGMENT_SHADER, pieces);
  compileShader(0, shader);
  return shader;
}

bool OpenGLES20ShaderSupport::compileShader(int, unsigned shader) {
  // The status alone decides: a driver may fail without a log.
  std::string log;
  if (port::gfx::compileShaderObject(shader, &log)) return true;
  std::printf("Shader compilation error!\n%s", log.c_str());
  if (!log.empty() && log.back() != '\n') std::printf("\n");
  std::printf("SOURCE ==>\n%s", shaderSource(shader).c_str());
  std::fflush(stdout);
  glDeleteShader(shader);
  return false;
}

unsigned OpenGLES20ShaderSupport::generateProgram(unsigned vertexShader, unsigned fragmentShader,
                                                  unsigned key) {
  GLuint program = glCreateProgram();
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  bindAttributes(program, key);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string log = programLog(program);
    std::printf("Shader linkage error!\n%s", log.c_str());
    if (!log.empty() && log.back() != '\n') std::printf("\n");
    std::fflush(stdout);
    glDeleteProgram(program);
    return 0;
  }
  glValidateProgram(program);
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  return program;
}

void OpenGLES20ShaderSupport::bindAttributes(unsigned program, unsigned key) {
  glBindAttribLocation(program, kAttribPosition, "vs_Position");
  if (key & kKeyNormals) glBindAttribLocation(program, kAttribNormal, "vs_Normals");
  if (key & kKeyColours) glBindAttribLocation(program, kAttribColour, "vs_Colour");
  if (key & kKeySkinning) {
    glBindAttribLocation(program, kAttribSkinIndices, "vs_SkinIndices");
    glBindAttribLocation(program, kAttribSkinWeights, "vs_SkinWeights");
  }
  char name[32];
  for (int u = 0, n = vertexUnits(key); u < n; ++u) {
    std::snprintf(name, sizeof name, "vs_TexCoord%u", static_cast<unsigned>(u));
    glBindAttribLocation(program, kAttribTexCoord0 + static_cast<unsigned>(u), name);
  }
}

void OpenGLES20ShaderSupport::extractParameters(ShaderBinding* binding, unsigned key) {
  GLuint program = static_cast<GLuint>(binding->program);
  // A program that failed to build has no uniforms; GL would only report an error.
  auto find = [program](const char* name) { return program ? glGetUniformLocation(program, name) : -1; };
  for (int& l : binding->locations) l = -1;
  binding->locations[kLocWorldViewProjection] = find("g_WorldViewProjection");
  if (key & kKeyNormals) binding->locations[kLocWorld] = find("g_World");
  char name[40];
  if ((key & kKeySkinning) && binding->palette()) {
    for (int i = 0; i < ShaderBinding::kPaletteSize; ++i) {
      std::snprintf(name, sizeof name, "g_SkinPalette[%u]", static_cast<unsigned>(i));
      binding->palette()[i] = find(name);
    }
  }
  int records = bothUnits(key) < binding->textureCount() ? bothUnits(key) : binding->textureCount();
  for (int u = 0; u < records; ++u) {
    auto* record = binding->texture(u);
    *record = ShaderBinding::TextureRecord{};
    unsigned un = static_cast<unsigned>(u);
    std::snprintf(name, sizeof name, "g_Texture%u", un);
    record->sampler = find(name);
    std::snprintf(name, sizeof name, "g_TextureTransform%u", un);
    record->transform = find(name);
    if (keyTextureFunction(key, u) == 2) {
      std::snprintf(name, sizeof name, "g_TextureEnvColour%u", un);
      record->envColour = find(name);
    }
  }
  if (key & kKeyAlphaTest) binding->locations[kLocAlphaThreshold] = find("g_AlphaThreshhold");
  if (key & (kKeyLinearFog | kKeyExpFog)) {
    binding->locations[kLocFogColour] = find("g_FogColour");
    binding->locations[kLocFog] =
        (key & (kKeyLinearFog | kKeyExpFog)) == kKeyLinearFog ? find("g_Fog") : find("g_FogDensity");
  }
  if (key & kKeyUniformColour) binding->locations[kLocUniformColour] = find("g_UniformColour");
}

void OpenGLES20ShaderSupport::warmCache() {
  if (gl) {
    gl->glDisableVertexAttribArray(5);
    gl->glDisableVertexAttribArray(6);
    gl->glDisableVertexAttribArray(2);
    gl->glDisableVertexAttribArray(1);
    gl->glEnableVertexAttribArray(0);
  }
  glVertexAttribPointer(0, 3, GL_SHORT, GL_FALSE, 0, kScratchVertex);
  if (gl) gl->glEnableVertexAttribArray(0);
  glDrawArrays(GL_TRIANGLES, 0, 1);
  if (gl) gl->glDisableVertexAttribArray(0);
  // Attribute 0 now points at scratch memory, whatever vertex buffer was pointed at before.
  noteVertexAttributesChanged();
}

unsigned OpenGLES20ShaderSupport::generateCustomProgram(unsigned vertexShader, unsigned fragmentShader) {
  GLuint program = glCreateProgram();
  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  return program;
}

void OpenGLES20ShaderSupport::bindCustomShaderAttributes(ShaderBinding* binding) {
  bindAttributes(static_cast<unsigned>(binding->program), binding->key);
}

void OpenGLES20ShaderSupport::extractCustomShaderParameters(ShaderBinding* binding) {
  extractParameters(binding, binding->key);
}

}  // namespace m3g

void transpose(float* m) {
  static constexpr int kPairs[6][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 13}, {11, 14}};
  for (auto const& p : kPairs) {
    float t = m[p[0]];
    m[p[0]] = m[p[1]];
    m[p[1]] = t;
  }
}
