#pragma once
// Hand-built level pieces: meshes of separate triangles with normals, texture coordinates and an
// explicit index buffer, for the piece-surface and support-mesh tests.
#include <vector>

namespace m3g {
class Appearance;
class Mesh;
}  // namespace m3g

namespace testsupport::pieces {

struct Tri {
  float p[9];
};

// Two triangles each, wound to face outwards: a quad (x0,y0)-(x1,y1) in the plane z facing +z;
// (x0,z0)-(x1,z1) at height y facing +y; (y0,z0)-(y1,z1) at x facing +x (right) or −x.
std::vector<Tri> front(float x0, float y0, float x1, float y1, float z);
std::vector<Tri> top(float x0, float z0, float x1, float z1, float y);
std::vector<Tri> side(float x, float y0, float z0, float y1, float z1, bool right);
std::vector<Tri> join(std::vector<std::vector<Tri>> parts);

struct MeshSpec {
  bool normals = true;
  int colorComponents = 0;  // 0: none
  int texSets = 1;          // set s holds (x, y) with scale 2 and bias (0.5, 0)
  m3g::Appearance* appearance = nullptr;  // null: a new one
  bool lines = false;                     // a line index buffer in place of triangles
};

// Default colour 0x80FF4020. Counted 0 (the caller takes it).
m3g::Mesh* meshOf(const std::vector<Tri>& tris, const MeshSpec& spec = {});

}  // namespace testsupport::pieces
