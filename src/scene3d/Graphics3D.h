#pragma once
// The engine's one render context: bound to a 2D graphics target, it walks a scene into a queue
// of render nodes, sorts it by layer and render state and hands the nodes to the target's renderer.
#include <cstdint>
#include <vector>

#include "runtime/core/Class.h"
#include "runtime/core/HashtableSE.h"
#include "runtime/core/VectorSE.h"
#include "scene3d/Renderer.h"
#include "scene3d/Transform.h"

namespace m3g {

class AppearanceBase;
class Background;
class Camera;
class IndexBuffer;
class Node;
class VertexBuffer;
class World;

// True while the GL ES 2.0 path draws (it always does here); other subsystems read it.
extern bool g_usingGLES20;

// One visible submesh; plain pointers, valid within one render call.
class RenderNode : public midp::Object {
 public:
  RenderNode() = default;
  RenderNode(const Node* node, int submeshIndex, Transform* transform, bool skinned);
  RenderNode(RenderNode const& o) = default;
  RenderNode& operator=(RenderNode const& o) = default;
  ~RenderNode() override {
    node = nullptr;
    transform = nullptr;
  }
  virtual midp::Class* getClass() const { return nullptr; }

  // The queue order: a strict weak ordering (see sortKey).
  bool operator<(RenderNode const& other) const;

  const Node* node = nullptr;
  Transform* transform = nullptr;
  int layer = 0;
  int blending = 68;
  bool skinned = false;
  AppearanceBase* appearance = nullptr;
  IndexBuffer* indexBuffer = nullptr;
  VertexBuffer* vertexBuffer = nullptr;
};

class Graphics3D : public midp::Object {
 public:
  static Graphics3D* getInstance();

  Graphics3D();
  ~Graphics3D() override;
  virtual midp::Class* getClass() const;

  virtual void bindTarget(midp::Object* target, int hints);
  virtual void releaseTarget();
  virtual void setViewport(int x, int y, int width, int height);
  virtual void setCamera(Camera* camera, const Transform* transform);
  virtual void clear(const Background* background);

  void bindTarget(midp::Object* target) { bindTarget(target, 32); }
  midp::Object* getTarget() const { return m_target; }
  Renderer* getRenderer() const;
  int getViewportX() const { return m_viewport[0]; }
  int getViewportY() const { return m_viewport[1]; }
  int getViewportWidth() const { return m_viewport[2]; }
  int getViewportHeight() const { return m_viewport[3]; }
  Camera* getCamera(Transform* transform) const;
  const Transform& getProjection() const { return m_projection; }
  int getHints() const { return m_hints; }

  void render(World* world);
  void render(Node* node, const Transform* transform);
  void render(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, AppearanceBase* appearance,
              const Transform* transform, int scope, float alphaFactor);

  // Queue inspection for tests and the shadow pass.
  int queueReserve() const { return m_queueReserve; }
  size_t queueCapacity() const { return m_queue.capacity(); }
  int poolSize() const { return m_pool.size(); }

 protected:
  void compileRenderableNodeList(Node* node, const Transform* transform, int scope);
  Transform* nextPooledTransform();

  Camera* m_camera = nullptr;  // counted
  int m_cameraScope = -1;
  Transform m_cameraTransform, m_viewTransform, m_projection;
  midp::Object* m_target = nullptr;  // counted
  int m_hints = 0;
  int m_viewport[4] = {0, 0, 0, 0};
  util::HashtableSE<midp::Object, Renderer> m_renderers{11};
  int m_queueReserve = 256;
  Transform m_worldCameraTransform;
  std::vector<RenderNode> m_queue;
  util::VectorSE<midp::Object> m_pool{256};
  int m_poolUsed = 0;
};

// Tells the renderer the target's size on bind and gives the GL state back to the 2D graphics on
// release.
class Graphics3DIPhone : public Graphics3D {
 public:
  void bindTarget(midp::Object* target, int hints) override;
  void releaseTarget() override;
  using Graphics3D::bindTarget;
};

class Graphics3DClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Graphics3D"); }
  midp::Object* newInstance() const override { return nullptr; }
};

// The renderer of a target, made by the target on first use.
Renderer* implementation_Graphics3D_getRendererForTarget(midp::Object* target);

}  // namespace m3g

