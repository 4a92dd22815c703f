#include "scene3d/Graphics3D.h"

#include <algorithm>
#include <tuple>

#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Appearance.h"
#include "scene3d/Background.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"
#include "scene3d/OpenGLES11Renderer.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/SkinnedMesh.h"

namespace m3g {

bool g_usingGLES20 = true;

midp::Class* Renderer::getClass() const { return new RendererClass(); }

namespace {

constexpr int kReplace = CompositingMode::kReplace;

template <class T>
void assignCounted(T*& field, T* value) {
  if (field == value) return;
  INCREF(midp::refCounted(value));
  T* old = field;
  field = value;
  DECREF(midp::refCounted(old));
}

// The 2D graphics reach the engine through this table: their renderer and their stock programs.
midp::Object* createGLES20Renderer(midp::GLES20* gl, int units) { return new OpenGLES20Renderer(units, gl); }

bool stockShader(int number, midp::StockShader* out) {
  OpenGLES20ShaderSupport* support = OpenGLES20ShaderSupport::getInstance();
  if (!support) return false;
  ShaderBinding* b = support->getStockShader(number);
  if (!b) return false;
  out->program = b->program;
  out->worldViewProjection = b->locations[kLocWorldViewProjection];
  out->uniformColour = b->locations[kLocUniformColour];
  if (b->textureCount() > 0) {
    out->sampler = b->texture(0)->sampler;
    out->textureMatrix = b->texture(0)->transform;
  } else {
    out->sampler = out->textureMatrix = -1;
  }
  return true;
}

midp::Object* createGLES11Renderer(midp::GLES* gl, int units) {
  return new OpenGLES11Renderer(units, static_cast<midp::GLES11*>(gl));
}

void registerEngine() {
  midp::registerGLES11RendererFactory(&createGLES11Renderer);
  midp::GLES20Engine e;
  e.createRenderer = &createGLES20Renderer;
  e.stockShader = &stockShader;
  midp::registerGLES20Engine(e);
}

// Linked with the engine, the 2D graphics find it before the first frame.
[[maybe_unused]] const bool g_registered = (registerEngine(), true);

Appearance* asAppearance(AppearanceBase* a) {
  return a && a->getM3GUniqueClassID() == kAppearanceID ? static_cast<Appearance*>(a) : nullptr;
}

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The queue order as one lexicographic key: layer; opaque (REPLACE) before blended; skinned nodes
// grouped by vertex buffer; then textures of units 0 and 1, fog, compositing and polygon mode,
// vertex and index buffer, by address. A key comparison is a true ordering, so std::sort is safe.
auto sortKey(RenderNode const& n) {
  Appearance* a = asAppearance(n.appearance);
  uintptr_t t0 = 0, t1 = 0, fog = 0, cm = 0, pm = 0;
  if (a) {
    t0 = addr(a->getTexture(0));
    t1 = addr(a->getTexture(1));
    fog = addr(a->getFog());
    cm = addr(a->getCompositingMode());
    pm = addr(a->getPolygonMode());
  } else if (n.appearance) {
    cm = addr(n.appearance->getCompositingMode());
    pm = addr(n.appearance->getPolygonMode());
  }
  return std::make_tuple(n.layer, n.blending == kReplace ? 0 : 1, n.skinned ? 1 : 0,
                         n.skinned ? addr(n.vertexBuffer) : 0, t0, t1, fog, cm, pm, addr(n.vertexBuffer),
                         addr(n.indexBuffer));
}

}  // namespace

RenderNode::RenderNode(const Node* n, int submeshIndex, Transform* t, bool isSkinned) : skinned(isSkinned) {
  const Mesh* mesh = m3g_cast<Mesh>(static_cast<Object3D const*>(n));
  if (!mesh || submeshIndex < 0 || submeshIndex >= mesh->getSubmeshCount()) return;
  AppearanceBase* a = mesh->getAppearance(submeshIndex);
  IndexBuffer* ib = mesh->getIndexBuffer(submeshIndex);
  if (!a || !ib) return;
  node = n;
  transform = t;
  layer = a->getLayer();
  appearance = a;
  indexBuffer = ib;
  vertexBuffer = mesh->getVertexBuffer();
  if (CompositingMode* cm = a->getCompositingMode()) blending = cm->getBlending();
}

bool RenderNode::operator<(RenderNode const& other) const { return sortKey(*this) < sortKey(other); }

// ---- Graphics3D

Graphics3D* Graphics3D::getInstance() {
  static Graphics3D* instance = [] {
    registerEngine();
    Graphics3D* g = new Graphics3DIPhone();
    INCREF(midp::refCounted(g));  // kept for the life of the process
    return g;
  }();
  return instance;
}

Graphics3D::Graphics3D() {
  m_queue.reserve(256);
  for (int i = 0; i < 256; ++i) m_pool.addElement(new Transform());
}

Graphics3D::~Graphics3D() {
  assignCounted<Camera>(m_camera, nullptr);
  assignCounted<midp::Object>(m_target, nullptr);
}

midp::Class* Graphics3D::getClass() const { return new Graphics3DClass(); }

Renderer* implementation_Graphics3D_getRendererForTarget(midp::Object* target) {
  auto* g = dynamic_cast<midp::GraphicsIPhoneGLES*>(target);
  return g ? static_cast<Renderer*>(g->createRenderer()) : nullptr;
}

void Graphics3D::bindTarget(midp::Object* target, int hints) {
  if (!target) return;
  assignCounted(m_target, target);
  m_hints = hints;
  if (!m_renderers.get(target)) {
    Renderer* r = implementation_Graphics3D_getRendererForTarget(target);
    if (r) m_renderers.put(target, r);
  }
}

void Graphics3D::releaseTarget() { assignCounted<midp::Object>(m_target, nullptr); }

Renderer* Graphics3D::getRenderer() const { return m_target ? m_renderers.get(m_target) : nullptr; }

void Graphics3DIPhone::bindTarget(midp::Object* target, int hints) {
  if (!target) return;
  Graphics3D::bindTarget(target, hints);
  if (Renderer* r = getRenderer()) r->bind(ostrel_px(768), ostrel_px(1024 + 2 * midp::wideExtra()));
}

void Graphics3DIPhone::releaseTarget() {
  if (m_target) {
    if (Renderer* r = getRenderer()) r->release();
    if (auto* g = dynamic_cast<midp::Graphics*>(m_target)) g->bind2D();
  }
  Graphics3D::releaseTarget();
}

void Graphics3D::setViewport(int x, int y, int width, int height) {
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
  midp::Displayable* current = nullptr;
  if (auto* g = dynamic_cast<midp::GraphicsIPhoneGLES*>(m_target))
    if (midp::Display* d = g->getDisplay()) current = d->getCurrent();
  const int e = midp::wideExtra();
  int r[4] = {x, y, width, height};
  if (current) {
    if (e != 0 && x == 0 && y == 0 && width == current->getWidth() && height == current->getHeight()) {
      r[2] += 2 * e;
      r[0] = -e;
    }
    current->transformRect(r);
  }
  r[1] += e;
  const int x0 = ostrel_px(r[0]), y0 = ostrel_px(r[1]);
  const int w = ostrel_px(r[0] + r[2]) - x0, h = ostrel_px(r[1] + r[3]) - y0;
  if (Renderer* rd = getRenderer()) rd->setViewport(x0, y0, w, h);
}

void Graphics3D::setCamera(Camera* camera, const Transform* transform) {
  assignCounted(m_camera, camera);
  if (transform) {
    m_cameraTransform.set(*transform);
    m_viewTransform.set(*transform);
    m_viewTransform.invert();
  } else {
    m_cameraTransform.setIdentity();
    m_viewTransform.setIdentity();
  }
  if (camera) {
    camera->getProjection(&m_projection);
    m_cameraScope = camera->getScope();
  } else {
    m_projection.setIdentity();
    m_cameraScope = -1;
  }
  if (Renderer* r = getRenderer()) r->setProjectionAndViewTransform(&m_projection, &m_viewTransform);
}

Camera* Graphics3D::getCamera(Transform* transform) const {
  if (transform) transform->set(m_cameraTransform);
  return m_camera;
}

void Graphics3D::clear(const Background* background) {
  if (m_viewport[2] == 0 || m_viewport[3] == 0) return;
  if (Renderer* r = getRenderer()) r->clear(background);
}

void Graphics3D::render(World* world) {
  if (!world) return;
  Camera* camera = world->getActiveCamera();
  if (!camera || !camera->getTransformTo(world, m_worldCameraTransform)) return;
  setCamera(camera, &m_worldCameraTransform);
  float j[2] = {0.0f, 0.0f};
  if (temporalHooks().taaJitter(j)) {
    float m[16];
    m_projection.get(m);
    for (int i = 0; i < 4; ++i) {
      m[i] += j[0] * m[12 + i];
      m[4 + i] += j[1] * m[12 + i];
    }
    m_projection.set(m);
    if (Renderer* r = getRenderer()) r->setProjectionAndViewTransform(&m_projection, &m_viewTransform);
  }
  clear(world->getBackground());
  render(world, nullptr);
}

Transform* Graphics3D::nextPooledTransform() {
  if (m_poolUsed >= m_pool.size()) m_pool.addElement(new Transform());
  return static_cast<Transform*>(m_pool.elementAt(m_poolUsed++));
}

void Graphics3D::compileRenderableNodeList(Node* node, const Transform* transform, int scope) {
  if (!node || !node->isRenderingEnabled()) return;
  if (Group* group = m3g_cast<Group>(static_cast<Object3D*>(node))) {
    const int n = group->getChildCount();
    for (int i = 0; i < n; ++i) {
      Node* child = group->getChild(i);
      if (!child || !child->isRenderingEnabled()) continue;
      Transform childTransform;
      if (transform) {
        childTransform.set(*transform);
        child->getCompositeTransformCumulative(childTransform);
      } else {
        child->getCompositeTransform(childTransform);
      }
      compileRenderableNodeList(child, &childTransform, scope);
    }
    return;
  }
  Mesh* mesh = m3g_cast<Mesh>(static_cast<Object3D*>(node));
  if (!mesh || (mesh->getScope() & scope) == 0) return;
  SkinnedMesh* skinned = m3g_cast<SkinnedMesh>(static_cast<Object3D*>(node));
  if (skinned && skinned->getSkeleton()) {
    Group* skeleton = skinned->getSkeleton();
    Transform skeletonTransform;
    skeleton->getCompositeTransform(skeletonTransform);
    if (transform) {
      Transform t(*transform);
      t.postMultiply(skeletonTransform);
      compileRenderableNodeList(skeleton, &t, scope);
    } else {
      compileRenderableNodeList(skeleton, &skeletonTransform, scope);
    }
  }
  Transform* pooled = nextPooledTransform();
  if (transform)
    pooled->set(*transform);
  else
    pooled->setIdentity();
  const int submeshes = mesh->getSubmeshCount();
  for (int j = 0; j < submeshes; ++j) {
    if (!mesh->getAppearance(j) || !mesh->getIndexBuffer(j)) continue;
    m_queue.emplace_back(mesh, j, pooled, skinned != nullptr);
  }
}

void Graphics3D::render(Node* node, const Transform* transform) {
  m_queue.clear();
  m_poolUsed = 0;
  compileRenderableNodeList(node, transform, m_cameraScope);
  std::sort(m_queue.begin(), m_queue.end());
  Renderer* r = getRenderer();
  if (!m_queue.empty()) shadowHooks().shadowPass(m_queue.data(), static_cast<int>(m_queue.size()), r);
  if (r) {
    for (RenderNode const& e : m_queue) {
      const Mesh* mesh = m3g_cast<Mesh>(static_cast<Object3D const*>(e.node));
      if (!mesh || (mesh->getScope() & m_cameraScope) == 0 || !e.appearance) continue;
      const float alpha = mesh->getAlphaFactor();
      r->pushModelTransform(e.transform);
      if (e.skinned) {
        auto* s = const_cast<SkinnedMesh*>(static_cast<SkinnedMesh const*>(mesh));
        r->render(e.vertexBuffer, s->getSkinIndices(), s->getSkinWeights(), s->getBoneTransforms(),
                  e.indexBuffer, e.appearance, alpha);
      } else {
        r->render(e.vertexBuffer, e.indexBuffer, e.appearance, alpha);
      }
      r->popModelTransform();
    }
  }
  shadowHooks().shadowEnd();
  if (static_cast<int>(m_queue.size()) > m_queueReserve) {
    m_queueReserve = static_cast<int>(m_queue.size());
    m_queue.reserve(m_queueReserve);
  }
  m_queue.clear();
}

void Graphics3D::render(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, AppearanceBase* appearance,
                        const Transform* transform, int scope, float alphaFactor) {
  if ((scope & m_cameraScope) == 0) return;
  Renderer* r = getRenderer();
  if (!r) return;
  r->pushModelTransform(transform);
  r->render(vertexBuffer, indexBuffer, appearance, alphaFactor);
  r->popModelTransform();
}

}  // namespace m3g
