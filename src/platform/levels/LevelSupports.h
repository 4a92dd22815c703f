#pragma once
// Support meshes of a player level: the solid shapes of its map drawn as flat-coloured forms,
// added to the map's graphics when it loads.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/pieces/PieceSurface.h"

class MapPalette;
class SkyrendMap;
namespace m3g {
class AppearanceBase;
class Group;
class Mesh;
}  // namespace m3g

namespace port::platform {

// The engine's index buffer keeps 16-bit vertex numbers.
constexpr int kMaxMeshVertices = 65535;

// Five colours (R, G, B) by role: top, front, sides and a ramp's high side, ramp slope, back and
// bottom.
struct SupportColors {
  uint8_t rgb[5][3];
};
extern const SupportColors kSupportDark;   // material 6
extern const SupportColors kSupportWhite;  // every other shape

// Faces still to draw plain.
enum SupportFace {
  kFaceTop = 1,
  kFaceFront = 2,
  kFaceLeft = 4,
  kFaceRight = 8,
  kFaceBack = 16,
  kFaceBottom = 32,
  kFaceSlope = 64,
  kFaceAll = 127
};

// The plain forms of one map load: vertices with colours, and faces of three or four corners.
class SupportBuilder {
 public:
  // corners: 3 or 4 points (x y z each), in drawing order.
  void face(const float* corners, int count, const uint8_t rgb[3]);
  void block(float x0, float y0, float z0, float x1, float y1, float z1, const SupportColors& colors, int faceMask);
  void ramp(float x0, float y0, float z0, float x1, float y1, float z1, bool highAtMinX, const SupportColors& colors,
            int faceMask);

  int vertexCount() const { return static_cast<int>(positions.size() / 3); }
  // Meshes of at most kMaxMeshVertices vertices each, cut between faces, with vertex numbers
  // counted from each mesh's first vertex. Counted 0 (the caller takes them).
  std::vector<m3g::Mesh*> meshes() const;

  std::vector<float> positions;  // x y z per vertex
  std::vector<uint8_t> colors;   // R G B A per vertex
  std::vector<int> triangles;    // three vertex numbers per triangle
  std::vector<int> faceStarts;   // first vertex of each face
};

// The 32-bit value of every shape, read from map bytes (−1 where none was read or bit 31 is set);
// empty unless some value asks for a dark or white look (material 6 or 7) or a surface piece.
std::vector<int32_t> supportShapeValues(const std::vector<uint8_t>& map);

// Inside when nx·x + ny·y + nz·z − d ≤ 0.
struct ClipPlane {
  float nx, ny, nz, d;
};

// Positions map to m·p + t, normals to n·v normalised; both 3×3, row-major.
struct SurfaceAffine {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float n[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float t[3] = {0, 0, 0};
};

// Piece-surface triangles placed over shapes, by appearance and vertex format.
class SurfaceCollector {
 public:
  struct Group {
    m3g::AppearanceBase* appearance = nullptr;
    bool normals = false;
    int texCoordSets = 0;
    std::vector<PieceVertex> vertices;  // three per triangle
  };

  // Places, clips and files the triangles of one surface list.
  void emit(const std::vector<PieceGroup>& groups, const SurfaceAffine& affine, const std::vector<ClipPlane>& planes);
  // Meshes of at most kMaxMeshVertices vertices each, in key order. Counted 0.
  std::vector<m3g::Mesh*> meshes() const;

  std::map<std::pair<m3g::AppearanceBase*, int>, Group> groups;  // key: appearance, normals × 4 + sets
  size_t triangleCount = 0;
};

// Tiles a piece's surfaces over a shape (type 1 and 2 are ramps, others blocks) and answers the
// faces still to draw plain.
int coverShape(const PieceSurface& surface, int shapeType, float x0, float y0, float z0, float x1, float y1, float z1,
               SurfaceCollector* out);

// Quantises positions (x y z each) to 16-bit steps around their centre: the scale and the bias
// (three floats) that give them back.
void quantisePositions(const float* xyz, int count, std::vector<int16_t>* out, float* scale, float bias[3]);

}  // namespace port::platform

// Adds the support meshes of the playing player level to the map's graphics group.
void ostrel_level_supports(SkyrendMap* map, m3g::Group* group, MapPalette* palette);
