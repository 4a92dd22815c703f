#include "game/ReflectionMapShader.h"

#include <cstdio>

#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/Transform.h"
#include "platform/log/Print.h"

namespace {

constexpr char const* kVertexDeclarations =
    "uniform highp mat4 g_WorldScaled;\n"
    "uniform highp mat4 g_View;\n"
    "uniform highp vec3 g_CameraPos;\n"
    "varying highp vec3 v_PixelToCamera;\n";
constexpr char const* kVertexBody =
    "\thighp vec4 worldPos = g_WorldScaled * vec4(vs_Position, 1.0);\n"
    "\tv_PixelToCamera = g_CameraPos - worldPos.xyz;\n";
constexpr char const* kPixelDeclarations =
    "uniform lowp sampler2D g_ReflectionSampler;\n"
    "uniform mediump vec4 g_ReflectionShaderParameters;\n"
    "varying highp vec3 v_PixelToCamera;\n";
// Mirrors the view direction about the normal and looks the reflection up by its x and y.
constexpr char const* kPixelBeforeFog =
    "\thighp vec3 r = reflect(-normalize(v_PixelToCamera), normalize(v_Normals));\n"
    "\tmediump vec4 refl = texture2D(g_ReflectionSampler, r.xy * 0.5 + 0.5);\n"
    "\tcolour.rgb = mix(colour.rgb, refl.rgb, g_ReflectionShaderParameters.x);\n";

}  // namespace

ReflectionMapShader::ReflectionMapShader(m3g::Image2D* reflection) : image_(reflection) {}

ReflectionMapShader::~ReflectionMapShader() { delete binding_; }

namespace {

// The four pieces, with the runner shadows' appended while those are on.
struct Pieces {
  std::string vdecl = kVertexDeclarations, vbody = kVertexBody, pdecl = kPixelDeclarations,
              pbefore = kPixelBeforeFog;
  Pieces() {
    m3g::ShadowHooks const& h = m3g::shadowHooks();
    if (!h.shadowsEnabled()) return;
    vdecl += h.shadowVertexHeader;
    vbody += h.shadowVertexFooter;
    pdecl += h.shadowPixelHeader;
    pbefore += h.shadowPixelAfter;
  }
};

}  // namespace

std::string ReflectionMapShader::generateVShader() {
  Pieces p;
  return p.vdecl + "\n" + p.vbody;
}

std::string ReflectionMapShader::generatePShader() {
  Pieces p;
  return p.pdecl + "\n" + p.pbefore;
}

bool ReflectionMapShader::build() {
  if (tried_) return binding_ != nullptr;
  tried_ = true;
  m3g::OpenGLES20ShaderSupport* support = m3g::OpenGLES20ShaderSupport::getInstance();
  if (support == nullptr) return false;
  Pieces p;
  const unsigned vs = support->generateVertexShader(KEY, p.vdecl.c_str(), p.vbody.c_str());
  const unsigned ps = support->generatePixelShader(KEY, p.pdecl.c_str(), nullptr, p.pbefore.c_str(), nullptr);
  auto* binding = new m3g::ShaderBinding(KEY);
  binding->program = static_cast<int>(support->generateCustomProgram(vs, ps));
  support->bindCustomShaderAttributes(binding);
  glLinkProgram(static_cast<GLuint>(binding->program));
  GLint linked = 0;
  glGetProgramiv(static_cast<GLuint>(binding->program), GL_LINK_STATUS, &linked);
  glDeleteShader(vs);
  glDeleteShader(ps);
  if (!linked) {
    port::log::print("ostrel: шейдер отражений не собрался — блестящие поверхности без отражений\n");
    glDeleteProgram(static_cast<GLuint>(binding->program));
    delete binding;
    return false;
  }
  support->extractCustomShaderParameters(binding);
  const GLuint program = static_cast<GLuint>(binding->program);
  worldLoc_ = glGetUniformLocation(program, "g_WorldScaled");
  viewLoc_ = glGetUniformLocation(program, "g_View");
  cameraLoc_ = glGetUniformLocation(program, "g_CameraPos");
  samplerLoc_ = glGetUniformLocation(program, "g_ReflectionSampler");
  paramsLoc_ = glGetUniformLocation(program, "g_ReflectionShaderParameters");
  binding_ = binding;
  return true;
}

m3g::ShaderBinding* ReflectionMapShader::bind(const m3g::Transform& model) {
  (void)model;  // the world transform comes through setScaledWorld
  if (gl == nullptr || !build()) return nullptr;
  gl->glUseProgram(binding_->program);
  gl->glUniform3f(cameraLoc_, camera_[0], camera_[1], camera_[2]);
  gl->glUniform4f(paramsLoc_, params_[0], params_[1], params_[2], params_[3]);
  gl->glUniform1i(samplerLoc_, REFLECTION_UNIT);
  if (image_) {
    gl->glActiveTexture(GL_TEXTURE0 + REFLECTION_UNIT);
    m3g::Image2DBindGLES20(gl, image_, GL_TEXTURE_2D, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE,
                           GL_CLAMP_TO_EDGE);
    gl->glActiveTexture(GL_TEXTURE0);
  }
  return binding_;
}

void ReflectionMapShader::setScaledWorld(const m3g::Transform& world) {
  if (gl == nullptr || binding_ == nullptr) return;
  float m[16];
  world.get(m);
  transpose(m);
  gl->glUniformMatrix4fv(worldLoc_, 1, 0, m);
}

void ReflectionMapShader::setView(const m3g::Transform& view) {
  if (gl == nullptr || binding_ == nullptr) return;
  float m[16];
  view.get(m);
  transpose(m);
  gl->glUniformMatrix4fv(viewLoc_, 1, 0, m);
}

void ReflectionMapShader::setCameraPos(float x, float y, float z) {
  camera_[0] = x, camera_[1] = y, camera_[2] = z;
}

void ReflectionMapShader::setParameters(float strength, float y, float z, float w) {
  params_[0] = strength, params_[1] = y, params_[2] = z, params_[3] = w;
}
