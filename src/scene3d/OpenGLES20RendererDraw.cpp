// Drawing of the GL ES 2.0 renderer and the engine's shared drawing helpers.
#include "gfx/gl/gles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/core/Nio.h"
#include "runtime/display/GLES20Engine.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/CustomShader.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/RenderStateTypes.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/SkinningEngine.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace m3g {

namespace {

// Diagnostics lists: process-wide, GL thread only.
std::vector<uint64_t> g_seenAppearances;
std::vector<int> g_seenAlphas;

bool logApp() { return std::getenv("OSTREL_LOG_APP") != nullptr; }

void upload(midp::GLES20* gl, int location, const Transform& t, float* scratch) {
  t.get(scratch);
  transpose(scratch);
  gl->glUniformMatrix4fv(location, 1, GL_FALSE, scratch);
}

}  // namespace

// ---- shared helpers

int vertexType(int componentType, bool unsignedInts) {
  switch (componentType) {
    case kComponentByte:
      return unsignedInts ? GL_UNSIGNED_BYTE : GL_BYTE;
    case kComponentShort:
      return unsignedInts ? GL_UNSIGNED_SHORT : GL_SHORT;
    case kComponentFixed:
      return GL_FIXED;
    case kComponentHalf:
      // Two-byte elements: read as floats they would take twice the bytes.
      return GL_HALF_FLOAT_OES;
    default:
      return GL_FLOAT;
  }
}

const void* vertexPointer(const VertexArray* array, bool inBufferObject) {
  if (inBufferObject) return reinterpret_cast<const void*>(static_cast<intptr_t>(array->getDataOffset()));
  return array->getData();
}

nio::FloatBuffer* allocateSkinBuffer(int count) {
  nio::ByteBuffer* bytes = nio::ByteBuffer::allocateDirect(4 * count);
  INCREF(bytes);
  nio::FloatBuffer* floats = bytes->order(nio::ByteOrder::nativeOrder())->asFloatBuffer();
  INCREF(floats);
  DECREF(bytes);
  return floats;
}

template <int N>
void applySkinWeights(int count, float* out, float* scratch, const float* position,
                      const signed char* indices, const float* weights, Transform* const* bones) {
  for (int c = 0; c < N; ++c) out[c] = 0.0f;
  for (int j = 0; j < count; ++j) {
    if (weights[j] == 0.0f) break;
    for (int c = 0; c < N; ++c) scratch[c] = position[c];
    scratch[N] = 1.0f;
    bones[static_cast<unsigned char>(indices[j])]->transform(scratch, 4);
    for (int c = 0; c < N; ++c) out[c] += scratch[c] * weights[j];
  }
}
template void applySkinWeights<3>(int, float*, float*, const float*, const signed char*, const float*,
                                  Transform* const*);

void softwareSkin(nio::FloatBuffer*& buffer, const VertexArray* positions, const VertexArray* skinIndices,
                  const VertexArray* skinWeights, const midp::array<Transform*>& bones,
                  const float* scaleBias, bool requireFourIndices) {
  const int vertices = positions->getVertexCount();
  const int n = vertices * positions->getComponentCount();
  if (!buffer || buffer->capacity() < n) {
    DECREF(buffer);
    buffer = allocateSkinBuffer(n);
  }
  buffer->limit(n);
  buffer->rewind();
  const int k = skinIndices->getComponentCount();
  const int pt = positions->getComponentType(), wt = skinWeights->getComponentType();
  if (pt == kComponentFloat && positions->getComponentCount() == 3 && wt == kComponentFloat &&
      (!requireFourIndices || k == 4)) {
    OptimizedSkinningEngine::setMatrixPalette(bones);
    OptimizedSkinningEngine::setInput(positions, skinIndices, skinWeights);
    OptimizedSkinningEngine::processSkin(buffer, vertices, k);
  } else if ((pt == kComponentFloat || pt == kComponentShort) &&
             (wt == kComponentFloat || wt == kComponentShort) && k <= 16) {
    float weights[16], position[4], out[4], scratch[4];
    Transform* const* boneStorage = static_cast<Transform* const*>(bones.data());
    const int bonesCount = bones.length;
    const int comps = positions->getComponentCount();
    for (int i = 0; i < vertices; ++i) {
      const auto* idx = static_cast<const signed char*>(skinIndices->getData()) +
                        static_cast<int64_t>(i) * skinIndices->getComponentStride();
      for (int j = 0; j < k; ++j) {
        if (wt == kComponentFloat) {
          weights[j] = (static_cast<const float*>(skinWeights->getData()) +
                        static_cast<int64_t>(i) * skinWeights->getComponentStride())[j];
        } else {
          const auto w =
              static_cast<uint16_t>((static_cast<const int16_t*>(skinWeights->getData()) +
                                     static_cast<int64_t>(i) * skinWeights->getComponentStride())[j]);
          weights[j] = w == 0 ? 0.0f : static_cast<float>(w) / 65535.0f;
        }
        // A bone number past the array ends the vertex's list rather than reading past it.
        if (static_cast<unsigned char>(idx[j]) >= bonesCount) weights[j] = 0.0f;
      }
      if (pt == kComponentFloat)
        scaleAndBiasVertex<3, float>(scaleBias, position,
                                     static_cast<const float*>(positions->getData()) +
                                         static_cast<int64_t>(i) * positions->getComponentStride());
      else
        scaleAndBiasVertex<3, short>(scaleBias, position,
                                     static_cast<const short*>(positions->getData()) +
                                         static_cast<int64_t>(i) * positions->getComponentStride());
      applySkinWeights<3>(k, out, scratch, position, idx, weights, boneStorage);
      buffer->put(out, 0, comps < 3 ? comps : 3);
    }
  }
  buffer->rewind();
}

template <class GL>
void drawIndexBuffer(GL* gl, const IndexBuffer* ib) {
  if (!ib) return;
  const int type = ib->getPrimitiveType();
  const bool stripped = ib->isStripped();
  int mode, per;
  if (type == kPrimitiveLines) {
    mode = stripped ? GL_LINE_STRIP : GL_LINES;
    per = 2;
  } else if (type == kPrimitiveTriangles) {
    mode = stripped ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    per = 3;
  } else {
    mode = GL_POINTS;
    per = 1;
  }
  if (!stripped) {
    const int count = ib->getPrimitiveCount() * per;
    if (ib->isImplicit()) {
      glDrawArrays(mode, ib->getFirstIndex(), count);
    } else if (ib->getBufferObject() != 0) {
      gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->getBufferObject());
      glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
      gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
      glDrawElements(mode, count, GL_UNSIGNED_SHORT, ib->getExplicitIndices().data());
    }
    return;
  }
  auto const& lengths = ib->getStripLengths();
  auto const* lens = static_cast<const uint16_t*>(lengths.data());
  int start = ib->isImplicit() ? ib->getFirstIndex() : 0;
  auto const* indices = static_cast<const uint16_t*>(ib->getExplicitIndices().data());
  for (int i = 0; i < lengths.length; ++i) {
    if (ib->isImplicit())
      glDrawArrays(mode, start, lens[i]);
    else
      glDrawElements(mode, lens[i], GL_UNSIGNED_SHORT, indices + start);
    start += lens[i];
  }
}
template void drawIndexBuffer<midp::GLES20>(midp::GLES20*, const IndexBuffer*);
template void drawIndexBuffer<midp::GLES11>(midp::GLES11*, const IndexBuffer*);

// ---- the renderer

OpenGLES20Renderer::OpenGLES20Renderer(int unitCount, midp::GLES20* g)
    : GLRenderer(g, unitCount, true),
      gl(g),
      m_texCoordStacks(new TransformStack[unitCount]),
      m_textureTransforms(new Transform[unitCount]),
      m_shaderSupport(OpenGLES20ShaderSupport::getInstance()),
      m_boundTextures(new Texture2D*[unitCount]) {
  for (int u = 0; u < unitCount; ++u) {
    m_texCoordStacks[u].setCapacity(2);
    m_boundTextures[u] = nullptr;
  }
  if (m_shaderSupport) {
    m_shaderSupport->bindProgram(0x41012);
    m_shaderSupport->bindProgram(0x51012);
    m_shaderSupport->bindProgram(0x43012);
  }
}

OpenGLES20Renderer::~OpenGLES20Renderer() {
  delete[] m_texCoordStacks;
  delete[] m_textureTransforms;
  delete[] m_boundTextures;
}

bool OpenGLES20Renderer::isSoftwareSkinning() const { return m_bones && m_gpuPaletteSize < m_bones->length; }

void OpenGLES20Renderer::setProjectionAndViewTransform(const Transform* projection, const Transform* view) {
  Transform identity;
  m_projectionView.loadAndClear(projection ? *projection : identity);
  m_projectionView.push();
  if (view) m_projectionView.top().postMultiply(*view);
  m_view.set(view ? *view : identity);
  m_model.loadIdentity();
}

void OpenGLES20Renderer::pushModelTransform(const Transform* model) {
  m_model.push();
  if (model) m_model.top().postMultiply(*model);
}

void OpenGLES20Renderer::popModelTransform() { m_model.pop(); }

void OpenGLES20Renderer::setViewport(int x, int y, int width, int height) {
  gl->glViewport(x, m_targetHeight - y - height, width, height);
}

void OpenGLES20Renderer::clear(const Background* background) {
  if (!background) {
    glClearColor(0, 0, 0, 1);
    gl->glDepthMask(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  int mask = 0;
  if (background->isColorClearEnabled()) {
    const auto c = static_cast<uint32_t>(background->getColor());
    glClearColor(static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
                 static_cast<float>(c & 255) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (background->isDepthClearEnabled()) {
    gl->glDepthMask(1);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (mask) glClear(mask);
}

void OpenGLES20Renderer::bind(int width, int height) {
  midp::invalidateGraphicsIPhoneShaderState();
  m_targetWidth = width;
  m_targetHeight = height;
  m_lastAppearance = nullptr;
  m_lastVertexBuffer = nullptr;
  m_lastCompositingMode = notApplied<const CompositingMode>();
  m_lastPolygonMode = notApplied<const PolygonMode>();
  for (int u = 0; u < m_unitCount; ++u) m_boundTextures[u] = notApplied<Texture2D>();
  m_skinIndices = m_skinWeights = nullptr;
  gl->glEnable(GL_DEPTH_TEST);
  gl->glDepthMask(1);
  Transform identity;
  m_projectionView.loadAndClear(identity);
  // The 2D layer used its own program: the next generated one must be made current again.
  if (m_shaderSupport) m_shaderSupport->notifyCacheInvalidation();
  midp::OpenGLESManager::flushDeletedTextures();
}

void OpenGLES20Renderer::uploadMatrix(int location, const Transform& t) { upload(gl, location, t, m_matrix); }

void OpenGLES20Renderer::render(const VertexBuffer* vb, const IndexBuffer* ib, const AppearanceBase* a,
                                float alphaFactor) {
  const Appearance* appearance =
      a && a->getM3GUniqueClassID() == kAppearanceID ? static_cast<const Appearance*>(a) : nullptr;
  if (appearance && appearance->getLayer() == 1 && logApp()) {
    const int v = static_cast<int>(alphaFactor * 1000.0f + 0.5f);
    bool seen = false;
    for (int s : g_seenAlphas) seen = seen || s == v;
    if (!seen) {
      g_seenAlphas.push_back(v);
      port::log::print("alpha1: %d/1000\n", v);
    }
  }
  draw(vb, ib, appearance, alphaFactor, false);
}

void OpenGLES20Renderer::render(const VertexBuffer* vb, const VertexArray* skinIndices,
                                const VertexArray* skinWeights, const midp::array<Transform*>& bones,
                                const IndexBuffer* ib, const AppearanceBase* a, float alphaFactor) {
  const Appearance* appearance =
      a && a->getM3GUniqueClassID() == kAppearanceID ? static_cast<const Appearance*>(a) : nullptr;
  bool changed = false;
  if (skinIndices != m_skinIndices || skinWeights != m_skinWeights || &bones != m_bones) {
    m_skinIndices = skinIndices;
    m_skinWeights = skinWeights;
    m_bones = &bones;
    changed = true;
  }
  if (changed) m_lastVertexBuffer = nullptr;
  draw(vb, ib, appearance, alphaFactor, true);
}

void OpenGLES20Renderer::draw(const VertexBuffer* vb, const IndexBuffer* ib, const Appearance* appearance,
                              float alphaFactor, bool skinned) {
  if (!vb || !m_shaderSupport) return;
  CustomShader* custom = appearance ? appearance->getCustomShader() : nullptr;
  if (custom) {
    m_shaderSupport->notifyCacheInvalidation();
    m_binding = custom->bind(m_model.top());
  } else {
    unsigned key = getShaderType(const_cast<VertexBuffer*>(vb), const_cast<Appearance*>(appearance));
    if (!skinned && shadowHooks().shadowsActive()) key |= kKeyShadows;
    m_binding = m_shaderSupport->bindProgram(key);
  }
  if (!m_binding) return;
  const unsigned key = m_binding->key;
  if (key & kKeyNormals) uploadMatrix(m_binding->locations[kLocWorld], m_model.top());
  if (appearance != m_lastAppearance) {
    processAppearance(appearance);
    m_lastAppearance = appearance;
  }
  m_skinning = skinned;
  if (skinned) {
    m_bufferObject = false;
  } else {
    m_bufferObject = vb->getBufferObject() != 0;
    if (m_bufferObject) gl->glBindBuffer(GL_ARRAY_BUFFER, vb->getBufferObject());
  }
  // Engine scratch draws (warm-up, texture flush) move the attribute pointers behind our back.
  const unsigned generation = vertexAttributeGeneration();
  // A skinned draw after a buffer-object draw of the same buffer needs client-memory pointers.
  if (vb != m_lastVertexBuffer || generation != m_lastAttributeGeneration ||
      m_bufferObject != m_lastPointedFromBuffer) {
    processVertexBuffer(vb);
    m_lastVertexBuffer = vb;
    m_lastAttributeGeneration = generation;
    m_lastPointedFromBuffer = m_bufferObject;
  }
  processVertexBufferPushTexcoordsScaleBias(vb);
  if (skinned) {
    processVertexBufferDefaultColor(vb, alphaFactor);
  } else {
    processVertexBufferPositionScaleBias(vb);
    processVertexBufferDefaultColor(vb, alphaFactor);
  }
  Transform wvp(m_projectionView.top());
  wvp.postMultiply(m_model.top());
  wvp.get(m_matrix);
  transpose(m_matrix);
  gl->glUniformMatrix4fv(m_binding->locations[kLocWorldViewProjection], 1, GL_FALSE, m_matrix);
  if (!skinned && ((key & kKeyShadows) || custom))
    shadowHooks().shadowReceive(gl, m_binding->program, &m_model.top());
  if (custom) {
    custom->setView(m_view);
    custom->setScaledWorld(m_model.top());
  }
  drawIndexBuffer(gl, ib);
  processVertexBufferPopTexcoordsScaleBias(vb);
  if (!skinned && m_bufferObject) gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void OpenGLES20Renderer::forgetAppliedState() {
  m_lastAppearance = nullptr;
  m_lastVertexBuffer = nullptr;
  m_lastCompositingMode = notApplied<const CompositingMode>();
  m_lastPolygonMode = notApplied<const PolygonMode>();
  if (m_shaderSupport) m_shaderSupport->notifyCacheInvalidation();
}

void OpenGLES20Renderer::processVertexBuffer(const VertexBuffer* vb) {
  float sb[4];
  const VertexArray* positions = vb->getPositions(sb);
  if (positions) {
    if (m_skinning && isSoftwareSkinning() && m_skinIndices && m_skinWeights) {
      gl->glDisableVertexAttribArray(kAttribPosition);
      softwareSkin(m_skinBuffer, positions, m_skinIndices, m_skinWeights, *m_bones, sb, true);
      gl->glEnableVertexAttribArray(kAttribPosition);
      glVertexAttribPointer(kAttribPosition, positions->getComponentCount(), GL_FLOAT, GL_FALSE, 0,
                            m_skinBuffer->lockBuffer());
      m_skinBuffer->unlock();
    } else {
      gl->glEnableVertexAttribArray(kAttribPosition);
      glVertexAttribPointer(kAttribPosition, positions->getComponentCount(),
                            vertexType(positions->getComponentType(), false), GL_FALSE,
                            positions->getDataStride(), vertexPointer(positions, m_bufferObject));
    }
  }
  if (const VertexArray* colours = vb->getColors()) {
    const int ct = colours->getComponentType();
    const int type = ct == kComponentByte ? GL_UNSIGNED_BYTE : ct == kComponentFixed ? GL_FIXED : GL_FLOAT;
    gl->glEnableVertexAttribArray(kAttribColour);
    glVertexAttribPointer(kAttribColour, colours->getComponentCount(), type, type != GL_FLOAT,
                          colours->getDataStride(), vertexPointer(colours, m_bufferObject));
  } else {
    gl->glDisableVertexAttribArray(kAttribColour);
  }
  if (const VertexArray* normals = vb->getNormals()) {
    const int type = vertexType(normals->getComponentType(), false);
    gl->glEnableVertexAttribArray(kAttribNormal);
    glVertexAttribPointer(kAttribNormal, 3, type, type != GL_FLOAT, normals->getDataStride(),
                          vertexPointer(normals, m_bufferObject));
  } else {
    gl->glDisableVertexAttribArray(kAttribNormal);
  }
  for (int u = m_unitCount - 1; u >= 0; --u) {
    if (u >= 2) continue;
    float tsb[4];
    const VertexArray* coords = vb->getTexCoords(u, tsb);
    if (!coords) {
      gl->glDisableVertexAttribArray(kAttribTexCoord0 + u);
      continue;
    }
    const int type = vertexType(coords->getComponentType(), false);
    gl->glEnableVertexAttribArray(kAttribTexCoord0 + u);
    glVertexAttribPointer(kAttribTexCoord0 + u, coords->getComponentCount(), type, type == GL_FIXED,
                          coords->getDataStride(), vertexPointer(coords, m_bufferObject));
  }
}

void OpenGLES20Renderer::processVertexBufferPushTexcoordsScaleBias(const VertexBuffer* vb) {
  for (int u = m_unitCount - 1; u >= 0; --u) {
    float sb[4];
    if (!vb->getTexCoords(u, sb)) continue;
    TransformStack& s = m_texCoordStacks[u];
    s.push();
    s.top().set(m_textureTransforms[u]);
    s.top().postTranslate(sb[1], sb[2], 0.0f);
    s.top().postScale(sb[0], sb[0], sb[0]);
    if (keyTexCoords(m_binding->key, u) != 0 && u < m_binding->textureCount())
      uploadMatrix(m_binding->texture(u)->transform, s.top());
  }
}

void OpenGLES20Renderer::processVertexBufferPopTexcoordsScaleBias(const VertexBuffer* vb) {
  for (int u = m_unitCount - 1; u >= 0; --u) {
    float sb[4];
    if (vb->getTexCoords(u, sb)) m_texCoordStacks[u].pop();
  }
}

void OpenGLES20Renderer::processVertexBufferPositionScaleBias(const VertexBuffer* vb) {
  if (m_skinning) return;
  float sb[4];
  if (!vb->getPositions(sb)) return;
  m_model.top().postTranslate(sb[1], sb[2], sb[3]);
  m_model.top().postScale(sb[0], sb[0], sb[0]);
}

void OpenGLES20Renderer::processVertexBufferDefaultColor(const VertexBuffer* vb, float alphaFactor) {
  if (!(m_binding->key & kKeyUniformColour)) return;
  const auto c = static_cast<uint32_t>(vb->getDefaultColor());
  gl->glUniform4f(m_binding->locations[kLocUniformColour], static_cast<float>((c >> 16) & 255) / 255.0f,
                  static_cast<float>((c >> 8) & 255) / 255.0f, static_cast<float>(c & 255) / 255.0f,
                  static_cast<float>(c >> 24) * alphaFactor / 255.0f);
}

void OpenGLES20Renderer::processAppearance(const Appearance* appearance) {
  if (!appearance) return;
  const unsigned key = m_binding->key;
  const CompositingMode* cm = appearance->getCompositingMode();
  if (cm && (key & kKeyAlphaTest) && cm->getAlphaThreshold() >= kAlphaStep)
    gl->glUniform1f(m_binding->locations[kLocAlphaThreshold], cm->getAlphaThreshold());
  applyModes(appearance);
  if (const Fog* fog = appearance->getFog(); fog && (key & (kKeyLinearFog | kKeyExpFog))) {
    if (fog->getMode() == Fog::kLinear)
      gl->glUniform2f(m_binding->locations[kLocFog], fog->getNearDistance(), fog->getFarDistance());
    else
      gl->glUniform1f(m_binding->locations[kLocFog], fog->getDensity());
    const auto c = static_cast<uint32_t>(fog->getColor());
    gl->glUniform3f(m_binding->locations[kLocFogColour], static_cast<float>((c >> 16) & 255) / 255.0f,
                    static_cast<float>((c >> 8) & 255) / 255.0f, static_cast<float>(c & 255) / 255.0f);
  }
  if (logApp()) logAppearance(appearance);
  for (int u = m_unitCount - 1; u >= 0; --u) {
    if (u >= 2 || keyTexCoords(key, u) == 0) continue;
    Texture2D* t = appearance->getTexture(u);
    gl->glActiveTexture(GL_TEXTURE0 + u);
    if (t && t != m_boundTextures[u]) {
      processTexture(t, u);
      m_boundTextures[u] = t;
    }
  }
}

void OpenGLES20Renderer::processTexture(Texture2D* texture, int u) {
  texture->getCompositeTransform(m_textureTransforms[u]);
  if (u < m_binding->textureCount()) gl->glUniform1i(m_binding->texture(u)->sampler, u);
  Image2D* image = texture->getImage();
  if (!image) return;
  int mag = GL_NEAREST, min = GL_NEAREST;
  const int imageFilter = texture->getImageFilter(), levelFilter = texture->getLevelFilter();
  if (imageFilter == kFilterLinear || imageFilter == kFilterNearest) {
    mag = imageFilter == kFilterLinear ? GL_LINEAR : GL_NEAREST;
    min = levelFilter == kFilterLinear    ? GL_LINEAR_MIPMAP_LINEAR
          : levelFilter == kFilterNearest ? GL_LINEAR_MIPMAP_NEAREST
                                          : GL_LINEAR;
  }
  const int ws = texture->getWrappingS() == kWrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  const int wt = texture->getWrappingT() == kWrapClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  Image2DBindGLES20(gl, image, GL_TEXTURE_2D, mag, min, ws, wt);
}

void OpenGLES20Renderer::logAppearance(const Appearance* a) {
  const CompositingMode* cm = a->getCompositingMode();
  const int blending = cm ? cm->getBlending() : -1;
  const int depthWrite = cm ? cm->isDepthWriteEnabled() : -1;
  const int depthTest = cm ? cm->isDepthTestEnabled() : -1;
  int w = 0, h = 0, format = -1;
  if (Texture2D* t = a->getTexture(0))
    if (Image2D* img = t->getImage()) {
      w = img->getMipMapWidth(0);
      h = img->getMipMapHeight(0);
      format = img->getFormat();
    }
  const uint64_t sig =
      static_cast<uint64_t>(a->getLayer() & 0xFF) | static_cast<uint64_t>(blending & 0xFF) << 8 |
      static_cast<uint64_t>(depthWrite & 3) << 16 | static_cast<uint64_t>(depthTest & 3) << 18 |
      static_cast<uint64_t>(static_cast<uint32_t>(w)) << 24 |
      static_cast<uint64_t>(static_cast<uint32_t>(h)) << 34 | static_cast<uint64_t>(format & 0x7F) << 48;
  bool seen = false;
  for (uint64_t s : g_seenAppearances) seen = seen || s == sig;
  if (!seen) {
    g_seenAppearances.push_back(sig);
    port::log::print("app: layer=%d blend=0x%x depthWrite=%d depthTest=%d thr=%.3f tex=%dx%d fmt=%d\n",
                     a->getLayer(), blending, depthWrite, depthTest, cm ? cm->getAlphaThreshold() : -1.0, w,
                     h, format);
  }
  if (a->getLayer() == 1) port::log::print("d1\n");
}

}  // namespace m3g
