#include "scene3d/OpenGLES11Renderer.h"

#include "gfx/gl/gles.h"

#include "gfx/glstate/GLES.h"
#include "runtime/core/Nio.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace m3g {

namespace {

void loadTransposed(const Transform& t) {
  float m[16];
  t.get(m);
  transpose(m);
  glLoadMatrixf(m);
}

bool isIdentity(const Transform& t) {
  float m[16];
  t.get(m);
  for (int i = 0; i < 16; ++i)
    if (m[i] != ((i % 5) == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

const Appearance* asAppearance(const AppearanceBase* a) {
  return a && a->getM3GUniqueClassID() == kAppearanceID ? static_cast<const Appearance*>(a) : nullptr;
}

}  // namespace

void textureFiltering(const Texture2D* texture, int& magnification, int& minification) {
  magnification = minification = GL_NEAREST;
  const int level = texture->getLevelFilter();
  switch (texture->getImageFilter()) {
    case kFilterNearest:
      minification = level == kFilterLinear    ? GL_NEAREST_MIPMAP_LINEAR
                     : level == kFilterNearest ? GL_NEAREST_MIPMAP_NEAREST
                                               : GL_NEAREST;
      break;
    case kFilterLinear:
      magnification = GL_LINEAR;
      minification = level == kFilterLinear    ? GL_LINEAR_MIPMAP_LINEAR
                     : level == kFilterNearest ? GL_LINEAR_MIPMAP_NEAREST
                                               : GL_LINEAR;
      break;
    default:
      break;
  }
}

void fixedClearColour(int argb, int* out) {
  const auto c = static_cast<uint32_t>(argb);
  const uint32_t bytes[4] = {(c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24};
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(bytes[i] * 65536u / 255u);
}

OpenGLES11Renderer::OpenGLES11Renderer(int unitCount, midp::GLES11* g)
    : GLRenderer(g, unitCount < 2 ? unitCount : 2, false),
      gl(g),
      m_lastFog(notApplied<const Fog>()),
      m_boundTextures{notApplied<Texture2D>(), notApplied<Texture2D>()} {}

OpenGLES11Renderer::~OpenGLES11Renderer() = default;

void OpenGLES11Renderer::setProjectionAndViewTransform(const Transform* projection, const Transform* view) {
  Transform identity;
  gl->glMatrixMode(GL_PROJECTION);
  loadTransposed(projection ? *projection : identity);
  m_model.loadAndClear(view ? *view : identity);
}

void OpenGLES11Renderer::pushModelTransform(const Transform* model) {
  m_model.push();
  if (model) m_model.top().postMultiply(*model);
}

void OpenGLES11Renderer::popModelTransform() { m_model.pop(); }

void OpenGLES11Renderer::setViewport(int x, int y, int width, int height) {
  gl->glViewport(x, m_targetHeight - y - height, width, height);
}

void OpenGLES11Renderer::clear(const Background* background) {
  int c[4];
  if (!background) {
    glClearColorx(0, 0, 0, 65536);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  int mask = 0;
  if (background->isColorClearEnabled()) {
    fixedClearColour(background->getColor(), c);
    glClearColorx(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (background->isDepthClearEnabled()) mask |= GL_DEPTH_BUFFER_BIT;
  if (mask) glClear(mask);
}

void OpenGLES11Renderer::bind(int width, int height) {
  m_targetWidth = width;
  m_targetHeight = height;
  m_lastAppearance = nullptr;
  m_lastVertexBuffer = nullptr;
  m_lastFog = notApplied<const Fog>();
  m_lastCompositingMode = notApplied<const CompositingMode>();
  m_lastPolygonMode = notApplied<const PolygonMode>();
  for (auto& t : m_boundTextures) t = notApplied<Texture2D>();
  m_skinIndices = m_skinWeights = nullptr;
  gl->glEnable(GL_DEPTH_TEST);
  gl->glDepthMask(1);
  gl->glDisable(GL_LIGHTING);
  gl->glDisable(GL_FOG);
  gl->glDisableClientState(GL_NORMAL_ARRAY);
  gl->glDisableClientState(GL_COLOR_ARRAY);
  gl->glEnableClientState(GL_VERTEX_ARRAY);
  gl->glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  midp::OpenGLESManager::flushDeletedTextures();
}

void OpenGLES11Renderer::render(const VertexBuffer* vb, const IndexBuffer* ib, const AppearanceBase* a,
                                float alphaFactor) {
  draw(vb, ib, asAppearance(a), alphaFactor, false);
}

void OpenGLES11Renderer::render(const VertexBuffer* vb, const VertexArray* skinIndices,
                                const VertexArray* skinWeights, const midp::array<Transform*>& bones,
                                const IndexBuffer* ib, const AppearanceBase* a, float alphaFactor) {
  if (skinIndices != m_skinIndices || skinWeights != m_skinWeights || &bones != m_bones) {
    m_skinIndices = skinIndices;
    m_skinWeights = skinWeights;
    m_bones = &bones;
    m_lastVertexBuffer = nullptr;
  }
  draw(vb, ib, asAppearance(a), alphaFactor, true);
}

void OpenGLES11Renderer::draw(const VertexBuffer* vb, const IndexBuffer* ib, const Appearance* appearance,
                              float alphaFactor, bool skinned) {
  if (!vb) return;
  if (appearance != m_lastAppearance) {
    processAppearance(appearance);
    m_lastAppearance = appearance;
  }
  m_skinning = skinned;
  m_bufferObject = !skinned && vb->getBufferObject() != 0;
  if (m_bufferObject) gl->glBindBuffer(GL_ARRAY_BUFFER, vb->getBufferObject());
  if (vb != m_lastVertexBuffer || m_bufferObject != m_lastPointedFromBuffer) {
    processVertexBuffer(vb);
    m_lastVertexBuffer = vb;
    m_lastPointedFromBuffer = m_bufferObject;
  }
  pushTexCoords(vb, true);
  const auto c = static_cast<uint32_t>(vb->getDefaultColor());
  if (!skinned) {
    float sb[4];
    if (vb->getPositions(sb)) {
      m_model.top().postTranslate(sb[1], sb[2], sb[3]);
      m_model.top().postScale(sb[0], sb[0], sb[0]);
    }
  }
  glColor4f(static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
            static_cast<float>(c & 255) / 255.0f, static_cast<float>(c >> 24) * alphaFactor / 255.0f);
  gl->glMatrixMode(GL_MODELVIEW);
  loadTransposed(m_model.top());
  drawIndexBuffer(gl, ib);
  pushTexCoords(vb, false);
  if (m_bufferObject) gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void OpenGLES11Renderer::processVertexBuffer(const VertexBuffer* vb) {
  float sb[4];
  if (const VertexArray* positions = vb->getPositions(sb)) {
    const bool software =
        m_skinning && m_bones && m_gpuPaletteSize < m_bones->length && m_skinIndices && m_skinWeights;
    if (software) {
      softwareSkin(m_skinBuffer, positions, m_skinIndices, m_skinWeights, *m_bones, sb, false);
      glVertexPointer(positions->getComponentCount(), GL_FLOAT, 0, m_skinBuffer->lockBuffer());
      m_skinBuffer->unlock();
    } else {
      glVertexPointer(positions->getComponentCount(), vertexType(positions->getComponentType(), false),
                      positions->getDataStride(), vertexPointer(positions, m_bufferObject));
    }
  }
  if (const VertexArray* colours = vb->getColors()) {
    const int ct = colours->getComponentType();
    gl->glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(colours->getComponentCount(),
                   ct == kComponentByte    ? GL_UNSIGNED_BYTE
                   : ct == kComponentFixed ? GL_FIXED
                                           : GL_FLOAT,
                   colours->getDataStride(), vertexPointer(colours, m_bufferObject));
  } else {
    gl->glDisableClientState(GL_COLOR_ARRAY);
  }
  if (const VertexArray* normals = vb->getNormals()) {
    gl->glEnable(GL_RESCALE_NORMAL);
    gl->glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(vertexType(normals->getComponentType(), false), normals->getDataStride(),
                    vertexPointer(normals, m_bufferObject));
  } else {
    gl->glDisable(GL_RESCALE_NORMAL);
    gl->glDisableClientState(GL_NORMAL_ARRAY);
  }
  for (int u = m_unitCount - 1; u >= 0; --u) {
    float tsb[4];
    gl->glClientActiveTexture(GL_TEXTURE0 + u);
    if (const VertexArray* coords = vb->getTexCoords(u, tsb)) {
      gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(coords->getComponentCount(), vertexType(coords->getComponentType(), false),
                        coords->getDataStride(), vertexPointer(coords, m_bufferObject));
    } else {
      gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  }
}

void OpenGLES11Renderer::pushTexCoords(const VertexBuffer* vb, bool push) {
  for (int u = m_unitCount - 1; u >= 0; --u) {
    float sb[4];
    if (!vb->getTexCoords(u, sb)) continue;
    gl->glActiveTexture(GL_TEXTURE0 + u);
    gl->glMatrixMode(GL_TEXTURE);
    if (push) {
      glPushMatrix();
      glTranslatef(sb[1], sb[2], 0.0f);
      glScalef(sb[0], sb[0], sb[0]);
    } else {
      glPopMatrix();
    }
  }
}

void OpenGLES11Renderer::applyFixedFunction(ModePart part, const CompositingMode* cm, const PolygonMode* pm) {
  if (part == ModePart::compositing) {
    if (cm && cm->getAlphaThreshold() >= kAlphaStep) {
      gl->glAlphaFunc(GL_GEQUAL, cm->getAlphaThreshold());
      gl->glEnable(GL_ALPHA_TEST);
    } else {
      gl->glDisable(GL_ALPHA_TEST);
    }
  } else {
    gl->glShadeModel(pm && pm->getShading() == PolygonMode::kShadeFlat ? GL_FLAT : GL_SMOOTH);
  }
}

void OpenGLES11Renderer::processAppearance(const Appearance* appearance) {
  if (!appearance) return;
  applyModes(appearance);
  if (const Fog* fog = appearance->getFog()) {
    if (fog != m_lastFog) {
      glFogx(GL_FOG_MODE, fog->getMode() == Fog::kLinear ? GL_LINEAR : GL_EXP);
      const auto c = static_cast<uint32_t>(fog->getColor());
      const float colour[4] = {static_cast<float>((c >> 16) & 255) / 255.0f,
                               static_cast<float>((c >> 8) & 255) / 255.0f,
                               static_cast<float>(c & 255) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
      glFogfv(GL_FOG_COLOR, colour);
      glFogf(GL_FOG_START, fog->getNearDistance());
      glFogf(GL_FOG_END, fog->getFarDistance());
      glFogf(GL_FOG_DENSITY, fog->getDensity());
      m_lastFog = fog;
    }
    gl->glEnable(GL_FOG);
  } else {
    gl->glDisable(GL_FOG);
  }
  for (int u = m_unitCount - 1; u >= 0; --u) {
    gl->glActiveTexture(GL_TEXTURE0 + u);
    if (Texture2D* t = appearance->getTexture(u)) {
      if (t != m_boundTextures[u]) {
        processTexture(t, u);
        m_boundTextures[u] = t;
      }
      gl->glEnable(GL_TEXTURE_2D);
    } else {
      gl->glDisable(GL_TEXTURE_2D);
    }
  }
}

void OpenGLES11Renderer::processTexture(Texture2D* texture, int u) {
  texture->getCompositeTransform(m_textureTransforms[u]);
  gl->glMatrixMode(GL_TEXTURE);
  if (isIdentity(m_textureTransforms[u]))
    glLoadIdentity();
  else
    loadTransposed(m_textureTransforms[u]);
  Image2D* image = texture->getImage();
  if (!image) return;
  int mode;
  switch (texture->getBlending()) {
    case kFuncAdd:
      mode = GL_ADD;
      break;
    case kFuncBlend:
      mode = GL_BLEND;
      break;
    case kFuncDecal:
      mode = GL_DECAL;
      break;
    case kFuncModulate:
      mode = GL_MODULATE;
      break;
    default:
      mode = GL_REPLACE;
  }
  glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, -2.0f);
  int mag, min;
  textureFiltering(texture, mag, min);
  const int ws = texture->getWrappingS() == kWrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  const int wt = texture->getWrappingT() == kWrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  Image2DBindGLES(gl, image, GL_TEXTURE_2D, mag, min, ws, wt);
  glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}

}  // namespace m3g
