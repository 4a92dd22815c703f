#pragma once
// The GL ES 2.0 renderer of the 3D engine. So far: the shader key of a submesh.
namespace m3g {

class Appearance;
class VertexBuffer;

class OpenGLES20Renderer {
 public:
  // The key of the generated program for a submesh: uniform colour, vertex colours, texture
  // coordinates of units 0 and 1 with a texture and its function, alpha test and fog. Normals never
  // enter it: generated programs do no lighting.
  static unsigned getShaderType(VertexBuffer* vertexBuffer, Appearance* appearance);
};

}  // namespace m3g
