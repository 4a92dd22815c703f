#pragma once
// The surfaces of one level piece: its front, top and side planes and the triangles lying on each,
// grouped by appearance, so player-level shapes can be dressed in the piece's own faces.
#include <vector>

namespace m3g {
class AppearanceBase;
class Node;
}  // namespace m3g

namespace port::platform {

// Position, normal ((0, 0, 0) when unknown), colour RGBA in 0..1, texture pairs of sets 0 and 1.
struct PieceVertex {
  float pos[3];
  float normal[3];
  float color[4];
  float uv[4];
};

// Triangles of one appearance and one vertex format, three vertices each, in reading order.
struct PieceGroup {
  m3g::AppearanceBase* appearance = nullptr;  // owned by the piece's scene graph
  bool normals = false;
  int texCoordSets = 0;
  std::vector<PieceVertex> triangles;
};

struct PieceSurface {
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  float frontRect[4] = {0, 0, 0, 0};  // x0 y0 x1 y1
  float frontZ = 0, topY = 0, leftX = 0, rightX = 0;
  bool hasFront = false, hasTop = false, hasLeft = false, hasRight = false;
  std::vector<PieceGroup> fronts, tops, lefts, rights;
};

// Reads the piece under node in node's parent coordinates. False, with a default surface, for a
// null node or one without triangles.
bool readPieceSurface(m3g::Node* node, PieceSurface* out);

}  // namespace port::platform
