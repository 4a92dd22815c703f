// The support meshes of a small course drawn by the real 3D renderer on Mesa: white blocks and a
// ramp, a dark block, flat colours by face, both sides of every face.
#include <gtest/gtest.h>

#include "platform/levels/LevelSupports.h"
#include "support/png/PngReference.h"
#include "support/render3d/GoldenFrame.h"

namespace {

using SupportShot = Golden<GLES20Golden>;

TEST_F(SupportShot, BlocksAndRampsInFlatColours) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  camera->setTranslation(0, 3, 9);
  camera->setOrientation(-20, 1, 0, 0);
  port::platform::SupportBuilder b;
  using port::platform::kFaceAll;
  b.block(-4.5f, -2, -1, -2.5f, 0, 1, port::platform::kSupportWhite, kFaceAll);
  b.ramp(-2.5f, -2, -1, 0.5f, 0, 1, false, port::platform::kSupportWhite, kFaceAll);
  b.block(0.5f, -2, -1, 2, 1, 1, port::platform::kSupportDark, kFaceAll);
  b.ramp(2, -2, -1, 4.5f, 1, 1, true, port::platform::kSupportWhite, kFaceAll);
  ReferenceCountedPointer<Group> group(new Group());
  for (m3g::Mesh* m : b.meshes()) group->addChild(m);
  world->addChild(group);
  drawWorld(world);
  const std::vector<unsigned char> q = readQuarter("level_supports");
  const int w = kW / kScale, h = kH / kScale;
  int white = 0, dark = 0, background = 0;
  for (int i = 0; i < w * h; ++i) {
    const unsigned char* p = &q[static_cast<size_t>(i) * 3];
    if (p[0] > 160 && p[1] > 160 && p[2] > 160) ++white;
    if (p[0] < 70 && p[0] > 10 && std::abs(p[0] - p[1]) < 8 && p[2] >= p[0]) ++dark;
    if (p[0] == 0x20 && p[1] == 0x30 && p[2] == 0x48) ++background;
  }
  EXPECT_GT(white, w * h / 50) << "white forms";
  EXPECT_GT(dark, w * h / 200) << "the dark block";
  EXPECT_GT(background, w * h / 4) << "the rest is background";
  if (const char* dir = std::getenv("CORVANTA_SHOT_DIR")) {
    std::vector<std::vector<unsigned char>> rows(h);
    for (int y = 0; y < h; ++y) rows[y].assign(q.begin() + y * w * 3, q.begin() + (y + 1) * w * 3);
    testsupport::PngSpec spec;
    spec.width = w, spec.height = h, spec.colourType = PNG_COLOR_TYPE_RGB;
    std::string png;
    ASSERT_TRUE(testsupport::libpngWrite(spec, rows, &png));
    std::ofstream(std::string(dir) + "/level_supports.png", std::ios::binary) << png;
  }
}

}  // namespace
