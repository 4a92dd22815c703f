#include "support/pieces/PieceFile.h"

#include "scene3d/VertexArray.h"
#include "support/m3g/M3GWriter.h"

namespace testsupport::pieces {

std::string pieceFile(const std::vector<BoxPiece>& pieces) {
  using m3gtest::Fields;
  using m3gtest::M3GWriter;
  M3GWriter w;
  w.header();
  for (const BoxPiece& p : pieces) {
    const float x0 = p.min[0], y0 = p.min[1], z0 = p.min[2], x1 = p.max[0], y1 = p.max[1], z1 = p.max[2];
    // Faces as quads wound outwards: front (+z) red, top green, left blue, right yellow, back
    // and bottom grey.
    const float quads[6][12] = {
        {x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1}, {x0, y1, z1, x1, y1, z1, x1, y1, z0, x0, y1, z0},
        {x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0}, {x1, y0, z1, x1, y0, z0, x1, y1, z0, x1, y1, z1},
        {x1, y0, z0, x0, y0, z0, x0, y1, z0, x1, y1, z0}, {x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1}};
    const int colours[6][3] = {{220, 40, 40}, {40, 200, 60}, {40, 80, 220}, {230, 210, 40}, {120, 120, 120},
                               {90, 90, 90}};
    Fields pos;
    pos.object3D().u8(m3g::kComponentFloat).u8(3).u8(0).u16(24);
    Fields col;
    col.object3D().u8(m3g::kComponentByte).u8(4).u8(0).u16(24);
    for (int f = 0; f < 6; ++f)
      for (int v = 0; v < 4; ++v) {
        pos.vec3(quads[f][3 * v], quads[f][3 * v + 1], quads[f][3 * v + 2]);
        col.u8(colours[f][0]).u8(colours[f][1]).u8(colours[f][2]).u8(255);
      }
    const int positions = w.add(M3GWriter::kVertexArray, pos);
    const int colors = w.add(M3GWriter::kVertexArray, col);
    Fields vb;
    vb.object3D().u8(255).u8(255).u8(255).u8(255).i32(positions).vec3(0, 0, 0).f32(1).i32(0).i32(colors).i32(0);
    const int buffer = w.add(M3GWriter::kVertexBuffer, vb);
    // Explicit 32-bit indices, one three-corner strip per triangle.
    Fields strips;
    strips.object3D().u8(128).i32(36);
    for (int f = 0; f < 6; ++f)
      for (int k : {0, 1, 2, 0, 2, 3}) strips.i32(4 * f + k);
    strips.i32(12);
    for (int t = 0; t < 12; ++t) strips.i32(3);
    const int indices = w.add(M3GWriter::kTriangleStripArray, strips);
    const int appearance =
        w.add(M3GWriter::kAppearance, Fields().object3D().u8(0).i32(0).i32(0).i32(0).i32(0).i32(0));
    Fields mesh;
    mesh.node(p.number).i32(buffer).i32(1).i32(indices).i32(appearance);
    w.add(M3GWriter::kMesh, mesh);
  }
  const m3gtest::ByteVector bytes = w.file();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace testsupport::pieces
