#pragma once
// The drawing interface Graphics3D hands its queue to; the GL ES 2.0 and GL ES 1.1 renderers
// implement it, one per render target.
#include "runtime/core/Array.h"
#include "runtime/core/Class.h"

namespace m3g {

class AppearanceBase;
class Background;
class IndexBuffer;
class Transform;
class VertexArray;
class VertexBuffer;

class Renderer : public midp::Object {
 public:
  virtual midp::Class* getClass() const;

  virtual void setProjectionAndViewTransform(const Transform* projection, const Transform* view) = 0;
  virtual void pushModelTransform(const Transform* model) = 0;
  virtual void popModelTransform() = 0;
  // Framebuffer pixels, top-left origin.
  virtual void setViewport(int x, int y, int width, int height) = 0;
  virtual void clear(const Background* background) = 0;
  // The whole target in framebuffer pixels; starts each use of the renderer on it.
  virtual void bind(int width, int height) = 0;
  virtual void release() = 0;
  virtual void render(const VertexBuffer* vertexBuffer, const IndexBuffer* indexBuffer,
                      const AppearanceBase* appearance, float alphaFactor) = 0;
  virtual void render(const VertexBuffer* vertexBuffer, const VertexArray* skinIndices,
                      const VertexArray* skinWeights, const midp::array<Transform*>& boneTransforms,
                      const IndexBuffer* indexBuffer, const AppearanceBase* appearance,
                      float alphaFactor) = 0;
};

class RendererClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.renderer.Renderer"); }
  midp::Object* newInstance() const override { return nullptr; }
};

}  // namespace m3g
