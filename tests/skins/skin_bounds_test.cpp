// Hostile models against the skin reader, the conversion and the worn mesh: each made here in a
// few kilobytes, each read (and, for a look, worn) within a stated bound of memory measured on a
// child process, or refused with one clear line. Also what a stored skin may hold: files of the
// model's folder that are not hidden, pictures that decode, finite numbers.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/png/Png.h"
#include "platform/dressing/Dressing.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/SkinImages.h"
#include "platform/skins/SkinStore.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/Image2D.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gltf/GltfFiles.h"
#include "support/gltf/KhronosValidator.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/memory/ChildPeak.h"
#include "support/pictures/OneColourJpeg.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace gltf = port::platform::gltf;
namespace heroine = port::platform::heroine;
namespace skins = port::platform::skins;
namespace autorig = port::platform::autorig;
using testsupport::gltf::Buffer;
using testsupport::gltf::glb;

namespace {

constexpr long long kMiB = 1 << 20;

using Measured = testsupport::ChildPeak;

Measured inChild(const std::function<bool()>& run) { return testsupport::peakInChild(run); }

// A scene's triangle wholly on joint 0, UVs at the middle.
gltf::Primitive boundTriangle() {
  gltf::Primitive p;
  p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  p.uvs = std::vector<float>(6, 0.5f);
  p.joints = std::vector<uint16_t>(24, 0);
  std::vector<float> w(24, 0.0f);
  w[0] = w[8] = w[16] = 1;
  p.weights = w;
  p.indices = {0, 1, 2};
  return p;
}

// One chunk of a PNG file: length, type, data and its CRC.
void pngChunk(std::string* out, const char* type, const std::string& data) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(char((data.size() >> s) & 0xFF));
  const std::string body = std::string(type, 4) + data;
  *out += body;
  const uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  for (int s = 24; s >= 0; s -= 8) out->push_back(char((crc >> s) & 0xFF));
}

// Rows deflated as they are put, for the IDAT of a PNG.
struct Deflater {
  z_stream z{};
  std::string out;
  std::vector<unsigned char> buf = std::vector<unsigned char>(1 << 16);
  Deflater() { deflateInit(&z, Z_DEFAULT_COMPRESSION); }
  ~Deflater() { deflateEnd(&z); }
  void put(const std::string& bytes, int flush = Z_NO_FLUSH) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    do {
      z.next_out = buf.data();
      z.avail_out = uInt(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  // The whole PNG of a side × side picture with these rows: RGBA, or grey of one bit a pixel.
  std::string png(int side, bool interlaced, bool oneBit = false) {
    put(std::string(), Z_FINISH);
    std::string header;
    for (uint32_t v : {uint32_t(side), uint32_t(side)})
      for (int s = 24; s >= 0; s -= 8) header.push_back(char((v >> s) & 0xFF));
    header += std::string(oneBit ? "\x01\x00\x00\x00" : "\x08\x06\x00\x00", 4) + char(interlaced ? 1 : 0);
    std::string file = "\x89PNG\r\n\x1a\n";
    pngChunk(&file, "IHDR", header);
    pngChunk(&file, "IDAT", out);
    pngChunk(&file, "IEND", "");
    return file;
  }
};

// A side × side RGBA PNG of one colour, deflated row by row: 8192² is a few hundred kilobytes
// that decode into 256 MiB. Without pixels only its header is right.
std::string hugePng(int side, bool pixels = true) {
  Deflater d;
  std::string row(size_t(side) * 4 + 1, '\0');
  for (size_t i = 1; i < row.size(); i += 4) row[i] = char(200), row[i + 1] = char(40), row[i + 2] = char(90), row[i + 3] = char(255);
  for (int y = 0; pixels && y < side; ++y) d.put(row);
  return d.png(side, false);
}

// Noise that no PNG packs: side² × 4 bytes and a little more.
std::string noisePng(int side) {
  std::vector<unsigned char> rgba(size_t(side) * size_t(side) * 4);
  uint32_t x = 12345;
  for (unsigned char& c : rgba) x = x * 1103515245u + 12345u, c = static_cast<unsigned char>(x >> 24);
  std::string out;
  port::gfx::encodePNG(side, side, rgba.data(), &out);
  return out;
}

// A side × side RGBA PNG in seven interlaced passes, of noise or of one colour.
std::string interlacedPng(int side, bool noise) {
  Deflater d;
  std::string row;
  uint32_t x = 4242;
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto& p : passes) {
    const int w = (side - p[0] + p[2] - 1) / p[2], h = (side - p[1] + p[3] - 1) / p[3];
    if (w <= 0 || h <= 0) continue;
    for (int y = 0; y < h; ++y) {
      if (noise || y == 0) {
        row.assign(1, '\0');
        for (int i = 0; i < w; ++i)
          for (int c = 0; c < 4; ++c) row.push_back(noise ? (x = x * 1103515245u + 12345u, char(x >> 24)) : char(60 * c + 20));
      }
      d.put(row);
    }
  }
  return d.png(side, true);
}

// A side × side grey picture of one bit a pixel, black but for the byte mark at its start: a few
// kilobytes that decode into side² × 4 bytes, each mark another picture.
std::string oneBitPng(int side, int mark, bool interlaced = false) {
  Deflater d;
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  bool first = true;
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const int* at = interlaced ? passes[p] : nullptr;
    const int w = at ? (side - at[0] + at[2] - 1) / at[2] : side, h = at ? (side - at[1] + at[3] - 1) / at[3] : side;
    if (w <= 0 || h <= 0) continue;
    std::string row(size_t(w + 7) / 8 + 1, '\0');
    for (int y = 0; y < h; ++y) {
      row[1] = first ? char(mark) : '\0';
      first = false;
      d.put(row);
    }
  }
  return d.png(side, interlaced, true);
}

// A JPEG cjpeg makes with options from a PPM file; empty when it cannot.
std::string cjpeg(const std::string& ppm, const std::string& options = "") {
  testsupport::TempDir dir;
  if (!testsupport::writeFile(dir / "in.ppm", ppm)) return {};
  const std::string out = dir / "out.jpg";
  if (testsupport::runCommand(
          ("cjpeg " + options + " -outfile '" + out + "' '" + (dir / "in.ppm") + "'").c_str()) != 0)
    return {};
  return testsupport::readFile(out);
}

// A width × height PPM of noise.
std::string noisePpm(int width, int height, uint32_t seed) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int i = 0; i < width * height * 3; ++i) seed = seed * 1103515245u + 12345u, ppm.push_back(char(seed >> 24));
  return ppm;
}

// The stand-in heroine's template model with parts parts over its triangles, all showing picture.
gltf::Model templateWith(size_t parts, const std::string& picture) {
  gltf::Model m = heroinefixture::templateModel();
  const gltf::Bytes shared = picture;
  m.parts.clear();
  const uint32_t triangles = uint32_t(m.indices.size() / 3);
  for (size_t k = 0; k < parts; ++k) {
    gltf::Part p;
    p.first = uint32_t(k % triangles) * 3;
    p.count = 3;
    p.image = shared;
    p.mime = "image/png";
    m.parts.push_back(p);
  }
  return m;
}

std::string tooLarge(int mib) { return "the model is too large: its data would take more than " + std::to_string(mib) + " MiB"; }

}  // namespace

// Accessors without data and a JSON of many tiny values are counted against one budget before
// anything is allocated: a few kilobytes never cost more than the smallest budget, and values
// that many primitives name are held once.
TEST(SkinBounds, SmallFilesThatAskForGigabytesAreRefusedFirst) {
  struct Case {
    const char* what;
    std::string file;
    std::string error;  // empty: read
    gltf::Limits limits;
  };
  std::vector<Case> cases;
  {
    // Sixty zero-filled accessors of 16.7 million values each, one primitive apiece.
    std::string accessors, meshes;
    for (int i = 0; i < 60; ++i) {
      accessors += std::string(i ? "," : "") + "{\"componentType\":5126,\"count\":5592405,\"type\":\"VEC3\"}";
      meshes += std::string(i ? "," : "") + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(i) + "}}]}";
    }
    cases.push_back({"zero-filled accessors",
                     glb("{\"asset\":{\"version\":\"2.0\"},\"accessors\":[" + accessors + "],\"meshes\":[" + meshes + "]}", ""),
                     tooLarge(16), gltf::importLimits()});
  }
  {
    // One zero-filled accessor of 600,000 vertices that 4,000 primitives name: held once.
    std::string prims;
    for (int i = 0; i < 4000; ++i) prims += std::string(i ? "," : "") + "{\"attributes\":{\"POSITION\":0}}";
    cases.push_back({"one zero-filled accessor in many primitives",
                     testsupport::gltf::document("\"accessors\":[{\"componentType\":5126,\"count\":600000,\"type\":\"VEC3\"}],"
                                                 "\"meshes\":[{\"primitives\":[" + prims + "]}]"),
                     "", gltf::importLimits()});
  }
  {
    // A megabyte of named nodes: a document many times its text, within what a JSON may take.
    std::string nodes;
    for (int i = 0; nodes.size() < (1u << 20); ++i) nodes += std::string(i ? "," : "") + "{\"name\":\"n" + std::to_string(i) + "\"}";
    cases.push_back({"a megabyte of nodes", testsupport::gltf::document("\"nodes\":[" + nodes + "]"), "", gltf::importLimits()});
  }
  {
    // An opponent's look of a 100,000-joint chain (7 MB): its JSON alone would take 270 MB.
    std::string nodes, joints;
    for (int i = 0; i < 100000; ++i) {
      nodes += std::string(i ? "," : "") + "{\"name\":\"j" + std::to_string(i) +
               "\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0.01,0,1],\"children\":[" + std::to_string(i + 1) + "]}";
      joints += std::string(i ? "," : "") + std::to_string(i);
    }
    const std::string json = "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[" + nodes + ",{\"mesh\":0,\"skin\":0}],\"skins\":[{\"joints\":[" +
                             joints + "]}],\"meshes\":[{\"primitives\":[]}]}";
    const std::string file = glb(json, "");
    const int allowed = int((8 * (int64_t(json.size() + 3) / 4 * 4) + kMiB - 1) / kMiB);
    cases.push_back({"a 100,000-joint chain as a look", file, tooLarge(allowed), gltf::peerLookLimits()});
  }
  {
    // Eight megabytes of "0," in an array: four million JSON values.
    std::string zeros;
    zeros.reserve(8 << 20);
    zeros += "{\"asset\":{\"version\":\"2.0\"},\"extras\":[0";
    while (zeros.size() < (8u << 20) - 64) zeros += ",0";
    zeros += "]}";
    cases.push_back({"a JSON of tiny values", glb(zeros, ""), tooLarge(64), gltf::peerLookLimits()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gltf::Scene scene;
    std::string error;
    const Measured m = inChild([&] {
      gltf::Scene s;
      std::string e;
      return gltf::readSceneData(c.file, "/nonexistent-bounds/", c.limits, &s, &e) == c.error.empty() && e == c.error;
    });
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(m.peakMiB, 96) << "MiB above the start";
    EXPECT_EQ(gltf::readSceneData(c.file, "/nonexistent-bounds/", c.limits, &scene, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

// A look of 7 MB whose 1,200 parts share one 6.8 MB picture is read as the race checks a look and
// worn on the heroine in well under 512 MiB: the parts share the picture's bytes and its one
// decoded image.
TEST(SkinBounds, PartsSharingOnePictureHoldItOnce) {
  const std::string picture = noisePng(1300);
  ASSERT_GT(picture.size(), 6u * kMiB);
  const gltf::Model written = templateWith(1200, picture);
  const std::string file = gltf::glbBytes(written);
  ASSERT_LE(file.size(), size_t(8) << 20);

  auto readAndWear = [&file](size_t* submeshes, std::set<const void*>* images) {
    gltf::Scene scene;
    gltf::Model model;
    std::string error;
    if (!gltf::readSceneData(file, "/nonexistent-bounds/", gltf::peerLookLimits(), &scene, &error) ||
        !gltf::toModel(scene, &model, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    for (const gltf::Part& p : model.parts)
      if (p.image.identity() != model.parts[0].image.identity()) return false;
    auto figure = heroinefixture::heroineFigure();
    if (!heroine::wearModel(figure, model, nullptr, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
    *submeshes = size_t(worn->getSubmeshCount());
    for (int s = 0; s < worn->getSubmeshCount(); ++s)
      if (auto* a = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(s)); a && a->getTexture(0))
        images->insert(a->getTexture(0)->getImage());
    return true;
  };
  const Measured m = inChild([&] {
    size_t submeshes = 0;
    std::set<const void*> images;
    return readAndWear(&submeshes, &images);
  });
  ASSERT_TRUE(m.ran);
  EXPECT_TRUE(m.ok);
  EXPECT_LE(m.peakMiB, 512) << "MiB above the start";
  size_t submeshes = 0;
  std::set<const void*> images;
  ASSERT_TRUE(readAndWear(&submeshes, &images));
  EXPECT_EQ(submeshes, 1200u);
  EXPECT_EQ(images.size(), 1u);
  // The file holds the picture once.
  EXPECT_LT(file.size(), picture.size() + kMiB);
}

// One 8192² PNG on 16 parts is decoded once and worn at most 2048 on a side.
TEST(SkinBounds, OnePictureOnManyPartsIsDecodedOnce) {
  const std::string picture = hugePng(8192);
  ASSERT_LT(picture.size(), size_t(2) << 20);
  const gltf::Model model = templateWith(16, picture);
  auto wear = [&model](std::set<const void*>* images, int* width) {
    auto figure = heroinefixture::heroineFigure();
    std::string error;
    if (!heroine::wearModel(figure, model, nullptr, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
    for (int s = 0; s < worn->getSubmeshCount(); ++s) {
      m3g::Image2D* image = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(s))->getTexture(0)->getImage();
      images->insert(image);
      *width = image->getWidth();
    }
    return true;
  };
  const Measured m = inChild([&] {
    std::set<const void*> images;
    int width = 0;
    return wear(&images, &width);
  });
  ASSERT_TRUE(m.ran);
  EXPECT_TRUE(m.ok);
  // Shrunk row by row as it is read: the 256 MiB of its pixels never lie in memory at once.
  EXPECT_LE(m.peakMiB, 128) << "MiB above the start";
  std::set<const void*> images;
  int width = 0;
  ASSERT_TRUE(wear(&images, &width));
  EXPECT_EQ(images.size(), 1u);
  EXPECT_EQ(width, 2048);
}

// A chain of 100,000 joints converts and writes in one walk: each bone's parent is the bone
// before it, and the written file lists each bone as its parent's child.
TEST(SkinBounds, LongJointChainsAreWalkedOnce) {
  const size_t n = 100000;
  gltf::Scene scene;
  scene.nodes.resize(n + 1);
  gltf::Skin skin;
  for (size_t i = 0; i < n; ++i) {
    scene.nodes[i].name = "j" + std::to_string(i);
    scene.nodes[i].parent = int32_t(i) - 1;
    scene.nodes[i].local = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.01f, 0, 1};
    skin.joints.push_back(int32_t(i));
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    skin.inverseBind.insert(skin.inverseBind.end(), id, id + 16);
  }
  scene.nodes[n].mesh = 0;
  scene.nodes[n].skin = 0;
  scene.skins.push_back(skin);
  scene.meshes.push_back({"chain", {boundTriangle()}});
  gltf::Model model;
  std::string error;
  ASSERT_TRUE(gltf::toModel(scene, &model, &error)) << error;
  ASSERT_EQ(model.bones.size(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(model.bones[i].parent, int32_t(i) - 1);
  const std::string file = gltf::glbBytes(model);
  EXPECT_NE(file.find("\"name\":\"j99998\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0.00999999978,0,1],\"children\":[100000]}"),
            std::string::npos);
  EXPECT_NE(file.find("\"name\":\"j99999\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0.00999999978,0,1]}"), std::string::npos);
}

// Data URIs take a bounded share of a read; a long one is named in the message by its beginning.
TEST(SkinBounds, DataUrisAreCapped) {
  gltf::Limits small = gltf::importLimits();
  small.dataUriBytes = 4096;
  const std::string uri = testsupport::gltf::dataUri(std::string(6000, 'x'));
  const std::string doc = testsupport::gltf::document("\"buffers\":[{\"byteLength\":6000,\"uri\":\"" + uri + "\"}]");
  gltf::Scene scene;
  std::string error;
  EXPECT_FALSE(gltf::readSceneData(doc, "", small, &scene, &error));
  EXPECT_EQ(error, "cannot read buffer 0 (" + uri.substr(0, 64) + "…): the data URIs take more than 1 MiB");
  gltf::Scene fits;
  EXPECT_TRUE(gltf::readSceneData(doc, "", gltf::importLimits(), &fits, &error)) << error;
  // Images past the cap read as unreadable and the read goes on.
  const std::string images = testsupport::gltf::document("\"images\":[{\"uri\":\"" + uri + "\"},{\"uri\":\"" + uri + "\"}]");
  small.dataUriBytes = int64_t(uri.size()) + 10;
  gltf::Scene once;
  ASSERT_TRUE(gltf::readSceneData(images, "", small, &once, &error)) << error;
  EXPECT_EQ(once.images.at(0).data.size(), 6000u);
  EXPECT_TRUE(once.images.at(1).data.empty());
}

// Buffers and pictures that name one file of the model's folder, however the name is spelt or
// linked, read it once: a small model naming a file forty times costs that file, not forty.
TEST(SkinBounds, FilesNamedManyTimesAreReadOnce) {
  testsupport::TempDir dir;
  const std::string model = dir / "model/";
  constexpr int kFileMiB = 8;
  ASSERT_TRUE(testsupport::writeFile(model + "data.bin", std::string(size_t(kFileMiB) * kMiB, 'd')));
  ASSERT_TRUE(testsupport::writeFile(model + "picture.png", noisePng(64)));
  ASSERT_EQ(::link((model + "data.bin").c_str(), (model + "linked.bin").c_str()), 0);
  ASSERT_EQ(::symlink("picture.png", (model + "shown.png").c_str()), 0);
  const char* dataNames[] = {"data.bin", "./data.bin", "data%2ebin", "linked.bin"};
  const char* pictureNames[] = {"picture.png", "./picture.png", "picture%2Epng", "shown.png"};
  std::string buffers, images;
  for (int k = 0; k < 40; ++k) {
    buffers += std::string(k ? "," : "") + "{\"byteLength\":" + std::to_string(kFileMiB * kMiB) + ",\"uri\":\"" + dataNames[k % 4] + "\"}";
    images += std::string(k ? "," : "") + "{\"uri\":\"" + pictureNames[k % 4] + "\"}";
  }
  const std::string doc = testsupport::gltf::document("\"buffers\":[" + buffers + "],\"images\":[" + images + "]");
  gltf::Scene scene;
  std::string error;
  ASSERT_TRUE(gltf::readSceneData(doc, model, &scene, &error)) << error;
  ASSERT_EQ(scene.images.size(), 40u);
  for (const gltf::Image& image : scene.images) {
    EXPECT_FALSE(image.data.empty());
    EXPECT_EQ(image.data.identity(), scene.images[0].data.identity());
  }
  const Measured m = inChild([&] {
    gltf::Scene s;
    std::string e;
    return gltf::readSceneData(doc, model, &s, &e);
  });
  ASSERT_TRUE(m.ok);
  EXPECT_LT(m.peakMiB, 4 * kFileMiB);
}

// Positions, weights and matrices that are not finite are refused with a message, so no written
// file carries them.
TEST(SkinBounds, NonFiniteNumbersAreRefused) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::string position = "a vertex position or UV is not a finite number (infinity or NaN)";
  const std::string weight = "a vertex weight is not a finite number";
  const std::string matrix = "a bone matrix is not a finite number (infinity or NaN)";
  struct Case {
    const char* what;
    std::function<void(gltf::Scene*)> spoil;
    std::string error;
  } cases[] = {
      {"an infinite position", [&](gltf::Scene* s) { s->meshes[0].primitives[0].positions[4] = inf; }, position},
      {"a NaN uv", [&](gltf::Scene* s) { s->meshes[0].primitives[0].uvs[1] = nan; }, position},
      {"an infinite weight", [&](gltf::Scene* s) { s->meshes[0].primitives[0].weights[0] = inf; }, weight},
      {"a NaN inverse bind", [&](gltf::Scene* s) { s->skins[0].inverseBind[5] = nan; }, matrix},
      {"an infinite bone matrix", [&](gltf::Scene* s) { s->nodes[0].local[12] = -inf; }, matrix},
  };
  gltf::Scene good;
  good.nodes.resize(2);
  good.nodes[0].name = "root";
  good.nodes[0].local = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  good.nodes[1].mesh = 0;
  good.nodes[1].skin = 0;
  good.skins.push_back({{0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  good.meshes.push_back({"m", {boundTriangle()}});
  gltf::Model model;
  std::string error;
  ASSERT_TRUE(gltf::toModel(good, &model, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gltf::Scene bad = good;
    c.spoil(&bad);
    gltf::Model out;
    EXPECT_FALSE(gltf::toModel(bad, &out, &error));
    EXPECT_EQ(error, c.error);
  }
  gltf::setRussian(true);
  gltf::Scene bad = good;
  bad.meshes[0].primitives[0].weights[0] = inf;
  gltf::Model out;
  EXPECT_FALSE(gltf::toModel(bad, &out, &error));
  EXPECT_EQ(error, "вес вершины — не конечное число");
  gltf::setRussian(false);
}

// A model's URIs name files of its folder tree that are not hidden: a hidden file or folder, also
// reached through a link, reads as nothing.
TEST(SkinBounds, HiddenFilesStayOutOfTheModel) {
  testsupport::TempDir dir;
  const std::string model = dir / "model/";
  const std::string secret = "SECRET-KEY-BYTES";
  ASSERT_TRUE(testsupport::writeFile(model + ".hidden/key", secret));
  ASSERT_TRUE(testsupport::writeFile(model + "sub/.key", secret));
  ASSERT_TRUE(testsupport::writeFile(model + ".key", secret));
  ASSERT_TRUE(testsupport::writeFile(model + "sub/plain.bin", "PLAIN"));
  ASSERT_EQ(::symlink(".hidden/key", (model + "picture.png").c_str()), 0);
  ASSERT_EQ(::symlink(".hidden", (model + "shown").c_str()), 0);
  // Links that lead out of the folder, directly or through a link that is not hidden, or nowhere.
  ASSERT_TRUE(testsupport::writeFile(dir / "beside.txt", secret));
  ASSERT_EQ(::symlink("loop.png", (model + "loop.png").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (model + "passwd.png").c_str()), 0);
  ASSERT_EQ(::symlink("..", (model + "up").c_str()), 0);
  ASSERT_EQ(::symlink("../up", (model + "sub/across").c_str()), 0);
  for (const char* uri : {".hidden/key", "sub/.key", ".key", "./.key", "%2ehidden/key", "sub%2f.key", "picture.png",
                          "shown/key", "sub/../.key", "loop.png", "passwd.png", "up/beside.txt", "sub/across/beside.txt",
                          "sub%5cplain.bin", "%2e%2e/beside.txt", "sub/%2E%2E/.key"}) {
    SCOPED_TRACE(uri);
    gltf::Scene s;
    std::string error;
    ASSERT_TRUE(gltf::readSceneData(testsupport::gltf::document("\"images\":[{\"uri\":\"" + std::string(uri) + "\"}]"), model,
                                    &s, &error))
        << error;
    EXPECT_TRUE(s.images.at(0).data.empty());
    gltf::Scene b;
    EXPECT_FALSE(gltf::readSceneData(
        testsupport::gltf::document("\"buffers\":[{\"byteLength\":16,\"uri\":\"" + std::string(uri) + "\"}]"), model, &b, &error));
    EXPECT_EQ(error, "cannot read buffer 0 (" + std::string(uri) +
                         "): no such file in the model's folder (or it is hidden, or larger than 512 MiB)");
  }
  gltf::Scene s;
  std::string error;
  ASSERT_TRUE(gltf::readSceneData(testsupport::gltf::document("\"images\":[{\"uri\":\"sub/plain.bin\"},{\"uri\":\"./sub/plain.bin\"}]"),
                                  model, &s, &error));
  EXPECT_EQ(s.images.at(0).data, "PLAIN");
  EXPECT_EQ(s.images.at(1).data, "PLAIN");
}

// A stored skin's pictures are PNG or JPEG files that decode; each part's mime then says which.
TEST(SkinBounds, StoredPicturesMustDecodeAsPngOrJpeg) {
  testsupport::TempDir dir;
  const std::string png = heroinefixture::png();
  ASSERT_TRUE(testsupport::writeFile(dir / "in.png", png));
  ASSERT_EQ(testsupport::runCommand(
                ("cwebp -quiet '" + (dir / "in.png") + "' -o '" + (dir / "out.webp") + "'").c_str()),
            0);
  const std::string jpeg = cjpeg("P6\n4 4\n255\n" + std::string(48, char(120))), webp = testsupport::readFile(dir / "out.webp");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(webp.empty());
  // A JPEG's frame header changed to say 12 bits, or four (CMYK) components.
  const auto frameSays = [&jpeg](size_t offset, char value) {
    std::string out = jpeg;
    for (size_t at = 2; at + 10 < out.size(); ++at)
      if (uint8_t(out[at]) == 0xFF && uint8_t(out[at + 1]) == 0xC0) {
        out[at + offset] = value;
        break;
      }
    return out;
  };
  const std::string progressive =
      cjpeg("P5\n2600 2600\n255\n" + std::string(2600 * 2600, char(90)), "-progressive");
  ASSERT_FALSE(progressive.empty());
  struct Case {
    const char* what;
    std::string picture;
    std::string mime;  // empty: refused
    std::string why;   // what the refusal says of it
  } cases[] = {
      {"PNG", png, "image/png", ""},
      {"JPEG", jpeg, "image/jpeg", ""},
      {"WebP", webp, "", "is not a PNG or JPEG image"},
      {"a secret", "SECRET-KEY-BYTES", "", "is not a PNG or JPEG image"},
      {"a cut PNG", png.substr(0, png.size() / 2), "", "is a PNG cut short or damaged"},
      {"a cut JPEG", jpeg.substr(0, jpeg.size() / 2), "", "is a JPEG cut short or damaged"},
      {"a PNG larger than 8192", hugePng(8193, false), "", "is 8193×8193, a side larger than 8192 pixels"},
      {"a 12-bit JPEG", frameSays(4, 12), "", "is a 12-bit JPEG"},
      {"a CMYK JPEG", frameSays(9, 4), "", "is a CMYK JPEG"},
      {"a progressive JPEG past its coefficients' bound", progressive, "",
       "is a progressive JPEG whose coefficients would take more than 12 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gltf::Model m = templateWith(3, png);
    m.parts[1].image = c.picture;
    m.parts[1].mime = "image/jpeg";
    m.parts[2].image.clear();
    std::string error;
    const bool ok = skins::storablePictures(&m, &error);
    EXPECT_EQ(ok, !c.mime.empty());
    if (ok) {
      EXPECT_EQ(m.parts[0].mime, "image/png");
      EXPECT_EQ(m.parts[1].mime, c.mime);
    } else {
      EXPECT_EQ(error, "the picture of part 1 " + c.why);
    }
  }
}

// What a stored picture keeps is what draws it: text and metadata chunks, EXIF and comments, and
// bytes after its end are left out, so a picture cannot carry anything else to the cloud or an
// opponent; its pixels stay as they were and parts that shared it share it still.
TEST(SkinBounds, StoredPicturesKeepOnlyWhatDrawsThem) {
  const std::string secret = "SECRET-KEY-BYTES";
  const std::string png = noisePng(16);
  // A chunk of type and data put before the PNG's last chunk (IEND).
  auto withChunk = [](const std::string& file, const char* type, const std::string& data) {
    std::string chunk;
    pngChunk(&chunk, type, data);
    return file.substr(0, file.size() - 12) + chunk + file.substr(file.size() - 12);
  };
  // A segment of marker put after the JPEG's start.
  auto withSegment = [](const std::string& file, unsigned char marker, const std::string& data) {
    const size_t n = data.size() + 2;
    return file.substr(0, 2) + char(0xFF) + char(marker) + char(n >> 8) + char(n & 0xFF) + data + file.substr(2);
  };
  const std::string ppm = noisePpm(16, 16, 99);
  const std::string jpeg = cjpeg(ppm), progressive = cjpeg(ppm, "-progressive -restart 1");
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(progressive.empty());
  struct Case {
    const char* what;
    std::string picture;
  } cases[] = {
      {"PNG text", withChunk(png, "tEXt", std::string("Comment\0", 8) + secret)},
      {"PNG compressed text", withChunk(png, "zTXt", std::string("Comment\0\0", 9) + secret)},
      {"PNG EXIF", withChunk(png, "eXIf", secret)},
      {"PNG private chunk", withChunk(png, "prVt", secret)},
      {"PNG after its end", png + secret},
      {"JPEG comment", withSegment(jpeg, 0xFE, secret)},
      {"JPEG EXIF", withSegment(jpeg, 0xE1, std::string("Exif\0\0", 6) + secret)},
      {"JPEG after its end", jpeg + secret},
      {"progressive JPEG", withSegment(progressive, 0xFE, secret) + secret},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port::gfx::Image before, after;
    ASSERT_TRUE(skins::decodeSkinImage(c.picture, &before));
    gltf::Model m = templateWith(3, c.picture);
    std::string error;
    ASSERT_TRUE(skins::storablePictures(&m, &error)) << error;
    const std::string& kept = m.parts[0].image;
    EXPECT_EQ(kept.find(secret), std::string::npos);
    ASSERT_TRUE(skins::decodeSkinImage(kept, &after));
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(m.parts[2].image.identity(), m.parts[0].image.identity());
  }
  // A picture with nothing extra is kept byte for byte.
  for (const std::string& plain : {png, jpeg, progressive}) {
    gltf::Model m = templateWith(2, plain);
    std::string error;
    ASSERT_TRUE(skins::storablePictures(&m, &error)) << error;
    EXPECT_EQ(m.parts[1].image, plain);
  }
}

// A picture larger than asked is shrunk by a whole factor, each pixel the average of the 2 × 2
// pixels in the middle of its block, whether it is read row by row (PNG, JPEG) or whole (an
// interlaced PNG).
TEST(SkinBounds, LargePicturesShrinkByAWholeFactor) {
  const std::string ppm = noisePpm(301, 301, 777);
  const struct {
    const char* what;
    std::string picture;
  } cases[] = {
      {"PNG", noisePng(301)},
      {"JPEG", cjpeg(ppm)},
      {"progressive JPEG", cjpeg(ppm, "-progressive")},
      {"interlaced PNG", interlacedPng(301, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    port::gfx::Image whole, shrunk;
    ASSERT_FALSE(c.picture.empty());
    ASSERT_TRUE(skins::decodeSkinImage(c.picture, &whole));
    ASSERT_TRUE(skins::decodeSkinImage(c.picture, 100, &shrunk));
    ASSERT_EQ(shrunk.width, 76);  // factor 4: 301 / 4 rounded up
    ASSERT_EQ(shrunk.height, 76);
    auto at = [&whole](int x, int y, int c) {
      x = std::min(x, whole.width - 1), y = std::min(y, whole.height - 1);
      return int(whole.pixels[(size_t(y) * size_t(whole.width) + size_t(x)) * 4 + size_t(c)]);
    };
    for (int y = 0; y < 76; ++y)
      for (int x = 0; x < 76; ++x)
        for (int c = 0; c < 4; ++c) {
          const int sx = std::min(4 * x + 1, 300), sy = std::min(4 * y + 1, 300);
          const int want = (at(sx, sy, c) + at(sx + 1, sy, c) + at(sx, sy + 1, c) + at(sx + 1, sy + 1, c) + 2) / 4;
          ASSERT_EQ(int(shrunk.pixels[(size_t(y) * 76 + size_t(x)) * 4 + size_t(c)]), want) << x << "," << y << "," << c;
        }
    // A picture within the size is left as it is.
    port::gfx::Image same;
    ASSERT_TRUE(skins::decodeSkinImage(c.picture, 301, &same));
    EXPECT_EQ(same.pixels, whole.pixels);
  }
}

// An 8192² JPEG of a few hundred kilobytes, as an opponent's look may bring, is worn shrunk as its
// rows come: the 256 MiB of its pixels never lie in memory at once. A progressive one, whose
// scans need all its coefficients, is refused before they are taken; an interlaced PNG is read
// pass by pass into the sums of its shrunk form, a WebP shrunk by its decoder. The import's check
// of a picture costs no more.
TEST(SkinBounds, LargePicturesAreWornWithoutASecondCopy) {
  testsupport::TempDir dir;
  auto bigJpeg = [&dir](int side, const std::string& options) { return testsupport::oneColourJpeg(dir / "big.jpg", side, options); };
  auto bigWebp = [&dir](int side, const std::string& options) {
    const std::string ppm = dir / "big.ppm", webp = dir / "big.webp";
    const std::string command = "(printf 'P6\\n" + std::to_string(side) + " " + std::to_string(side) +
                                "\\n255\\n'; head -c " + std::to_string(size_t(side) * size_t(side) * 3) +
                                " /dev/zero) > '" + ppm + "' && cwebp -quiet " + options + " '" + ppm +
                                "' -o '" + webp + "'";
    return testsupport::runCommand(command.c_str()) == 0 ? testsupport::readFile(webp) : std::string();
  };
  const struct {
    const char* what;
    std::string picture;
    bool decodes;
    int side;  // worn
    long long boundMiB;
    bool stored = true;  // a look stores PNG and JPEG only; the import's fitting turns a WebP into a PNG
  } cases[] = {
      {"JPEG", bigJpeg(8192, ""), true, 2048, 64},
      {"progressive JPEG", bigJpeg(8192, "-progressive"), false, 0, 16},
      {"progressive JPEG within its coefficients", bigJpeg(2048, "-progressive"), true, 2048, 64},
      {"interlaced PNG", interlacedPng(8192, false), true, 2048, 64},
      {"lossy WebP", bigWebp(8192, "-q 50 -m 0"), true, 2048, 64, false},
      {"lossless WebP", bigWebp(8192, "-lossless -z 0"), true, 2048, 64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.picture.empty());
    ASSERT_LT(c.picture.size(), size_t(2) << 20);
    const Measured m = inChild([&] {
      port::gfx::Image worn;
      const bool decoded = skins::decodeSkinImage(c.picture, 2048, &worn);
      return decoded == c.decodes && (!decoded || (worn.width == c.side && worn.height == c.side));
    });
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(m.peakMiB, c.boundMiB) << "MiB above the start";
    // The import's check that the picture decodes holds no more than wearing it.
    const Measured stored = inChild([&] {
      gltf::Model model = templateWith(2, c.picture);
      std::string error;
      return skins::storablePictures(&model, &error) == (c.decodes && c.stored);
    });
    ASSERT_TRUE(stored.ran);
    EXPECT_TRUE(stored.ok);
    EXPECT_LE(stored.peakMiB, c.boundMiB) << "MiB above the start";
  }
}

// What the hostile models become once read and written again passes the Khronos validator: parts
// sharing a picture, a picture whose mime said otherwise, a long joint chain's few bones.
TEST(SkinBounds, WrittenModelsPassTheValidator) {
  ASSERT_TRUE(testsupport::gltf::validatorInstalled())
      << "the glTF validator is missing (scripts/install-deps.sh installs it): " << GLTF_VALIDATOR;
  testsupport::TempDir dir;
  const std::string picture = noisePng(64);
  struct Case {
    const char* name;
    gltf::Model model;
  };
  std::vector<Case> cases;
  cases.push_back({"shared-picture", templateWith(300, picture)});
  {
    gltf::Model m = templateWith(3, picture);
    m.parts[1].image = heroinefixture::png();
    m.parts[1].mime = "image/jpeg";
    std::string error;
    ASSERT_TRUE(skins::storablePictures(&m, &error)) << error;
    cases.push_back({"mime-mended", m});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read back as a peer's look is, then written as an import writes.
    gltf::Scene scene;
    gltf::Model read;
    std::string error;
    ASSERT_TRUE(gltf::readSceneData(gltf::glbBytes(c.model), "", gltf::peerLookLimits(), &scene, &error)) << error;
    ASSERT_TRUE(gltf::toModel(scene, &read, &error)) << error;
    const std::string path = dir / (std::string(c.name) + ".glb");
    ASSERT_TRUE(gltf::write(path, read, &error)) << error;
    int status = 0;
    const std::string out = testsupport::gltf::khronosReport(path, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.compare(0, 9, "errors 0 "), 0) << out;
  }
}

namespace {

// The template with one part per picture, each part over a triangle of its own.
gltf::Model templateShowing(const std::vector<std::string>& pictures) {
  gltf::Model m = templateWith(pictures.size(), "");
  for (size_t k = 0; k < pictures.size(); ++k) m.parts[k].image = gltf::Bytes(pictures[k]);
  return m;
}

}  // namespace

// A model of more runs of triangles than a figure may draw is not worn, however it was made
// (the template road and a stored look build models without the reader): the figure keeps what
// it wore.
TEST(SkinBounds, ModelsOfMorePartsThanAFigureDrawsAreNotWorn) {
  for (size_t parts : {size_t(gltf::kMaxParts), size_t(gltf::kMaxParts) + 1}) {
    SCOPED_TRACE(parts);
    gltf::Model model = templateWith(parts, std::string());
    for (gltf::Part& p : model.parts) p.image = gltf::Bytes();
    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    std::string error;
    const bool worn = heroine::wearModel(figure, model, nullptr, &error);
    EXPECT_EQ(worn, parts <= gltf::kMaxParts) << error;
    if (!worn) {
      EXPECT_EQ(error, "more than 4096 mesh parts: join the materials");
      EXPECT_EQ(heroine::findSkinned(figure), own);
    }
  }
}

// A skeleton that names one joint many times: the reader holds each joint as a number, the
// model as a bone with its name and matrices, so the bones are counted as the model will hold them.
TEST(SkinBounds, ManyJointsAreCountedAsTheModelHoldsThem) {
  for (size_t joints : {size_t(1000), size_t(200000)}) {
    SCOPED_TRACE(joints);
    gltf::Scene scene;
    scene.nodes.resize(2);
    scene.nodes[0].name = "hips";
    scene.nodes[1].mesh = 0, scene.nodes[1].skin = 0;
    scene.meshes.resize(1);
    scene.meshes[0].primitives.push_back(boundTriangle());
    gltf::Skin skin;
    skin.joints.assign(joints, 0);
    skin.inverseBind.assign(16 * joints, 0.0f);
    scene.skins.push_back(skin);
    scene.modelBytes = int64_t(16) << 20;
    gltf::Model model;
    std::string error;
    const bool made = gltf::toModel(scene, &model, &error);
    EXPECT_EQ(made, joints == 1000) << error;
    if (!made) {
      EXPECT_EQ(error.rfind("the model would take ", 0), 0u) << error;
      EXPECT_TRUE(model.bones.empty());
    }
  }
}

// An opponent's look is checked and worn the one way the race does both (the look check reads
// the file with readPeerLook, dressing reads the cached file the same way): its distinct pictures
// cost at most what wearing allows, counted from their headers before any is decoded, and
// pictures of equal bytes on many views are held and decoded once. A refused look says which part
// and why, costs nothing to check, and the runner keeps what it wore.
TEST(SkinBounds, OpponentsLooksAreWornWithinOneBudget) {
  std::vector<std::string> distinct100, equal100, distinct4, large2;
  for (int i = 0; i < 100; ++i) distinct100.push_back(oneBitPng(2048, i + 1));
  for (int i = 0; i < 100; ++i) equal100.push_back(oneBitPng(2048, 7));
  for (int i = 0; i < 4; ++i) distinct4.push_back(oneBitPng(2048, i + 1));
  for (int i = 0; i < 2; ++i) large2.push_back(oneBitPng(8192, i + 1));
  const struct {
    const char* what;
    std::vector<std::string> pictures;
    std::string error;  // empty: worn
    size_t images;      // distinct worn images
  } cases[] = {
      {"a hundred distinct 2048² pictures", distinct100,
       "the picture of part 4: the model's worn pictures would take more than 64 MiB", 0},
      {"one picture on a hundred views", equal100, "", 1},
      {"four distinct 2048² pictures", distinct4, "", 4},
      {"two 8192² pictures", large2, "the picture of part 1: the model's pictures together hold more than 67 million pixels", 0},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = gltf::glbBytes(templateShowing(c.pictures));
    ASSERT_LT(file.size(), size_t(1) << 20);
    const Measured checked = inChild([&] {
      gltf::Model model;
      std::string error;
      return skins::readPeerLook(file, &model, &error) == c.error.empty() && error == c.error;
    });
    ASSERT_TRUE(checked.ran);
    EXPECT_TRUE(checked.ok);
    EXPECT_LE(checked.peakMiB, 32) << "MiB above the start";

    const std::string path = dir / "look.glb";
    ASSERT_TRUE(testsupport::writeFile(path, file));
    skins::Look look;
    look.modelPath = path;
    look.fromPeer = true;
    auto dressed = [&look](std::set<const void*>* images, std::string* log) {
      auto figure = heroinefixture::heroineFigure();
      m3g::SkinnedMesh* own = heroine::findSkinned(figure);
      testsupport::StderrCapture capture;
      skins::dress(figure, look);
      *log = capture.text();
      m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
      for (int s = 0; worn != own && s < worn->getSubmeshCount(); ++s)
        if (auto* a = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(s)); a && a->getTexture(0))
          images->insert(a->getTexture(0)->getImage());
      return worn != own;
    };
    const Measured worn = inChild([&] {
      std::set<const void*> images;
      std::string log;
      return dressed(&images, &log) == c.error.empty();
    });
    ASSERT_TRUE(worn.ran);
    EXPECT_TRUE(worn.ok);
    EXPECT_LE(worn.peakMiB, 512) << "MiB above the start";
    std::set<const void*> images;
    std::string log;
    EXPECT_EQ(dressed(&images, &log), c.error.empty()) << log;
    EXPECT_EQ(images.size(), c.images);
    if (!c.error.empty()) {
      EXPECT_NE(log.find("ostrel: своя модель " + path + " — " + c.error), std::string::npos) << log;
    }
  }
}

namespace {

double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct LookAtTheBudget {
  const char* what;
  std::vector<std::string> pictures;
  size_t images;     // distinct worn images; 0: refused
  double shareOver;  // the game thread's CPU time at most the whole read's divided by this
};

// The costliest looks within the pictures' budget, and one just past it.
std::vector<LookAtTheBudget> looksAtTheBudget() {
  const std::string large = oneBitPng(8192, 1);
  std::vector<std::string> distinct4;
  for (int i = 0; i < 4; ++i) distinct4.push_back(oneBitPng(2048, i + 1));
  return {
      {"one 8192² picture on sixteen views", std::vector<std::string>(16, large), 1, 20},
      {"four distinct 2048² pictures", distinct4, 4, 20},
      {"two 8192² pictures", {large, oneBitPng(8192, 2)}, 0, 2},
  };
}

}  // namespace

// The race reads an opponent's look on a worker and the game thread only wears what was read: the
// file is gone before the wear and the figure still wears every picture, and the game thread's
// share of the work is a small part of the worker's. A refused look leaves the figure as it was.
TEST(SkinBounds, LooksAreReadBesideTheGameThread) {
  const auto cases = looksAtTheBudget();
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "look.glb";
    ASSERT_TRUE(testsupport::writeFile(path, gltf::glbBytes(templateShowing(c.pictures))));
    skins::Look look;
    look.modelPath = path;
    look.fromPeer = true;
    std::function<void(m3g::Node*)> wear;
    double workerSeconds = 0;
    std::thread worker([&] {
      const double start = threadSeconds();
      wear = skins::prepareDressing(look);
      workerSeconds = threadSeconds() - start;
    });
    worker.join();
    ASSERT_EQ(::unlink(path.c_str()), 0);

    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    testsupport::StderrCapture log;
    const double start = threadSeconds();
    wear(figure);
    const double gameSeconds = threadSeconds() - start;
    m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
    std::set<const void*> images;
    for (int s = 0; worn != own && s < worn->getSubmeshCount(); ++s)
      if (auto* a = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(s)); a && a->getTexture(0))
        images.insert(a->getTexture(0)->getImage());
    EXPECT_EQ(worn != own, c.images > 0) << log.text();
    EXPECT_EQ(images.size(), c.images);
    EXPECT_LE(gameSeconds, workerSeconds / c.shareOver) << "game thread " << gameSeconds << " s, worker " << workerSeconds << " s";
    if (c.images == 0) {
      EXPECT_NE(log.text().find("ostrel: своя модель " + path + " — the picture of part 1:"), std::string::npos) << log.text();
    }
  }
}

// The player's own look is read and decoded once while its files stay the same: each level start
// wears what was read. A file replaced (as the skin store replaces one) is read again.
TEST(SkinBounds, OwnLookIsReadAgainOnlyWhenItsFilesChange) {
  testsupport::TempDir dir;
  const std::string path = dir / "model.glb";
  ASSERT_TRUE(testsupport::writeFile(path, gltf::glbBytes(templateShowing({oneBitPng(256, 1)}))));
  skins::Look look;
  look.modelPath = path;
  const auto first = skins::preparedOwnLook(look);
  EXPECT_EQ(skins::preparedOwnLook(look), first);
  for (int level = 0; level < 2; ++level) {
    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    skins::dress(figure, look, *skins::preparedOwnLook(look));
    EXPECT_NE(heroine::findSkinned(figure), own);
  }
  // Written in place at the same size, its time put back as cp -p does: read again.
  {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The file system's clock moves in ticks: the rewrite comes after the first write's tick.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      return now.tv_sec > before.st_ctim.tv_sec ||
             (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec > before.st_ctim.tv_nsec);
    }));
    const std::string bytes = testsupport::readFile(path);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }
  const auto rewritten = skins::preparedOwnLook(look);
  EXPECT_NE(rewritten, first);
  EXPECT_EQ(skins::preparedOwnLook(look), rewritten);
  // Replaced by a refused one: read again, and the figure keeps its mesh.
  const std::string next = dir / "next.glb";
  ASSERT_TRUE(testsupport::writeFile(next, "glTF broken"));
  ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
  const auto again = skins::preparedOwnLook(look);
  EXPECT_NE(again, first);
  auto figure = heroinefixture::heroineFigure();
  m3g::SkinnedMesh* own = heroine::findSkinned(figure);
  testsupport::StderrCapture log;
  skins::dress(figure, look, *again);
  EXPECT_EQ(heroine::findSkinned(figure), own);
  EXPECT_NE(log.text().find("ostrel: своя модель " + path + " — "), std::string::npos) << log.text();
}

// At a first level start the game thread dresses the heroine with what costs nothing and wears
// her own files once a worker has read them: she ends as the dressing at once left her, at a small
// part of its cost on the game thread, and a refused look leaves her mesh as it was.
TEST(SkinBounds, OwnLookIsReadBesideTheGameThread) {
  const auto cases = looksAtTheBudget();
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "model.glb";
    const std::string file = gltf::glbBytes(templateShowing(c.pictures));
    ASSERT_TRUE(testsupport::writeFile(path, file));
    skins::Look look;
    look.modelPath = path;
    struct Dressed {
      bool worn = false;
      std::set<const void*> images;
      std::string line;  // what the wear said of the model
      double gameSeconds = 0;
    };
    auto examine = [&](m3g::Node* figure, m3g::SkinnedMesh* own, const std::string& log, Dressed* d) {
      m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
      d->worn = worn != own;
      for (int s = 0; d->worn && s < worn->getSubmeshCount(); ++s)
        if (auto* a = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(s)); a && a->getTexture(0))
          d->images.insert(a->getTexture(0)->getImage());
      const size_t at = log.find("ostrel: своя модель ");
      if (at != std::string::npos) d->line = log.substr(at, log.find('\n', at) - at);
    };

    Dressed before;
    {
      auto figure = heroinefixture::heroineFigure();
      m3g::SkinnedMesh* own = heroine::findSkinned(figure);
      testsupport::StderrCapture log;
      const double start = threadSeconds();
      skins::dress(figure, look, *skins::preparedOwnLook(look));
      before.gameSeconds = threadSeconds() - start;
      examine(figure, own, log.text(), &before);
    }
    // The same bytes as a new file: the cached read no longer answers.
    const std::string next = dir / "next.glb";
    ASSERT_TRUE(testsupport::writeFile(next, file));
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);

    Dressed after;
    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    testsupport::StderrCapture log;
    double start = threadSeconds();
    skins::startDressingOwnFigure(figure, look);
    after.gameSeconds = threadSeconds() - start;
    EXPECT_EQ(heroine::findSkinned(figure), own) << "worn before it was read";
    // The worker's read waited for apart: how often the test asks meanwhile is the test's, and a
    // worker slowed by a loaded machine would count those asks against the game thread.
    EXPECT_TRUE(testsupport::waitUntil([&] { return skins::ownLookIfPrepared(look) != nullptr; }));
    start = threadSeconds();
    EXPECT_TRUE(skins::finishDressingOwnFigure());
    after.gameSeconds += threadSeconds() - start;
    examine(figure, own, log.text(), &after);
    EXPECT_EQ(after.worn, c.images > 0) << log.text();
    EXPECT_EQ(after.worn, before.worn);
    EXPECT_EQ(after.images.size(), c.images);
    EXPECT_EQ(after.images.size(), before.images.size());
    EXPECT_EQ(after.line, before.line);
    EXPECT_FALSE(after.line.empty()) << log.text();
    EXPECT_LE(after.gameSeconds, before.gameSeconds / c.shareOver)
        << "game thread " << after.gameSeconds << " s, at once " << before.gameSeconds << " s";
    // Read once: the next level start wears it at once.
    auto again = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* againOwn = heroine::findSkinned(again);
    skins::startDressingOwnFigure(again, look);
    EXPECT_EQ(heroine::findSkinned(again) != againOwn, c.images > 0);
    EXPECT_TRUE(skins::finishDressingOwnFigure());
  }
}

// A look names no file: an image URI that a cached file of earlier opponents would answer reads
// as no picture in the check and in the wear alike, and a buffer URI refuses the look.
TEST(SkinBounds, OpponentsLooksNameNoFile) {
  testsupport::TempDir dir;
  const std::string picture = oneBitPng(64, 3);
  ASSERT_TRUE(testsupport::writeFile(dir / "cached.png", picture));
  std::string error;
  const std::string named = testsupport::gltf::document(
      "\"images\":[{\"uri\":\"cached.png\"}],\"buffers\":[{\"byteLength\":4,\"uri\":\"cached.bin\"}]");
  ASSERT_TRUE(testsupport::writeFile(dir / "cached.bin", "ABCD"));
  gltf::Scene peer;
  EXPECT_FALSE(gltf::readSceneData(named, dir.path() + "/", gltf::peerLookLimits(), &peer, &error));
  EXPECT_EQ(error, "cannot read buffer 0 (cached.bin): an opponent's look names no files");
  const std::string imageOnly = testsupport::gltf::document("\"images\":[{\"uri\":\"cached.png\"}]");
  gltf::Scene look, own;
  ASSERT_TRUE(gltf::readSceneData(imageOnly, dir.path() + "/", gltf::peerLookLimits(), &look, &error)) << error;
  EXPECT_TRUE(look.images.at(0).data.empty());
  EXPECT_TRUE(look.files.empty());
  // The same file as the player's own model reads the picture, and says so.
  ASSERT_TRUE(gltf::readSceneData(imageOnly, dir.path() + "/", gltf::importLimits(), &own, &error)) << error;
  EXPECT_EQ(own.images.at(0).data, picture);
  EXPECT_EQ(own.files, std::vector<std::string>{"cached.png"});
}

// What is not a regular file is refused at once, whatever it is called or linked as: a FIFO no
// writer ever opens, a link to /dev/zero, a folder. Dressing a look of one keeps what the figure wore.
TEST(SkinBounds, OnlyRegularFilesAreRead) {
  testsupport::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.glb").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.glb").c_str()), 0);
  testsupport::makeDirs(dir / "folder.glb");
  for (const char* name : {"pipe.glb", "zero.glb", "folder.glb"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    const Measured m = inChild([&] {
      gltf::Scene scene;
      std::string error;
      return !gltf::readScene(path, &scene, &error) && error == "not a regular file (a pipe or a device): " + path;
    });
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(m.peakMiB, 8) << "MiB above the start";
    for (bool fromPeer : {false, true}) {
      auto figure = heroinefixture::heroineFigure();
      m3g::SkinnedMesh* own = heroine::findSkinned(figure);
      skins::Look look;
      look.modelPath = path;
      look.fromPeer = fromPeer;
      testsupport::StderrCapture log;
      skins::dress(figure, look);
      EXPECT_EQ(heroine::findSkinned(figure), own);
      EXPECT_NE(log.text().find("ostrel: своя модель " + path + " — "), std::string::npos) << log.text();
    }
  }
}

// A buffer is read only from a .bin file: a model whose positions are a view over a text file
// beside it is refused, naming the buffer and why, and none of the text is read into it.
TEST(SkinBounds, BuffersAreReadOnlyFromBinFiles) {
  testsupport::TempDir dir;
  const std::string notes = "private notes: the door code is 4711";
  ASSERT_TRUE(testsupport::writeFile(dir / "notes.txt", notes));
  ASSERT_TRUE(testsupport::writeFile(dir / "notes.bin", notes));
  for (const char* uri : {"notes.txt", "NOTES.TXT", "notes.txt%00.bin", "notes"}) {
    SCOPED_TRACE(uri);
    const std::string doc = testsupport::gltf::document("\"buffers\":[{\"byteLength\":36,\"uri\":\"" + std::string(uri) + "\"}]");
    gltf::Scene scene;
    std::string error;
    EXPECT_FALSE(gltf::readSceneData(doc, dir.path() + "/", &scene, &error));
    EXPECT_EQ(error.rfind("cannot read buffer 0 (" + std::string(uri) + "): ", 0), 0u) << error;
    EXPECT_TRUE(scene.files.empty());
  }
  gltf::Scene scene;
  std::string error;
  ASSERT_TRUE(gltf::readSceneData(testsupport::gltf::document("\"buffers\":[{\"byteLength\":36,\"uri\":\"notes.bin\"}]"),
                                  dir.path() + "/", &scene, &error))
      << error;
  EXPECT_EQ(scene.files, std::vector<std::string>{"notes.bin"});
  // Through the model: a buffer naming the text file ends the read.
  EXPECT_EQ(gltf::readSceneData(testsupport::gltf::document("\"buffers\":[{\"byteLength\":36,\"uri\":\"notes.txt\"}]"),
                                dir.path() + "/", &scene, &error),
            false);
  EXPECT_EQ(error, "cannot read buffer 0 (notes.txt): a buffer is read only from a .bin file");
}

// An 8 MiB JSON of nothing but opening brackets, as a look or as a model the player picks, is
// refused within the bound of what a read may take (8 bytes for each byte read, 16 MiB at least):
// the count before the parse keeps no stack of its own.
TEST(SkinBounds, UnclosedBracketsAreRefusedWithinTheBound) {
  const std::string brackets(size_t(8) << 20, '[');
  for (const std::string& file : {glb(brackets, ""), brackets, "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + brackets}) {
    for (const gltf::Limits& limits : {gltf::importLimits(), gltf::peerLookLimits()}) {
      const Measured m = inChild([&] {
        gltf::Scene scene;
        std::string error;
        return !gltf::readSceneData(file, "/nonexistent-bounds/", limits, &scene, &error) &&
               error == "not glTF: the JSON cannot be parsed";
      });
      ASSERT_TRUE(m.ran);
      EXPECT_TRUE(m.ok);
      EXPECT_LE(m.peakMiB, 64) << "MiB above the start";
    }
  }
}

// A model of one 8192² interlaced PNG or progressive JPEG, as imported: read and its pictures
// checked within 16 MiB (its bound, the file being small), or refused.
TEST(SkinBounds, ImportsOfAnyPictureEncodingStayWithinTheBound) {
  testsupport::TempDir dir;
  const std::string jpegPath = dir / "big.jpg";
  ASSERT_EQ(
      testsupport::runCommand(
          ("(printf 'P5\\n8192 8192\\n255\\n'; head -c 67108864 /dev/zero) | cjpeg -progressive -outfile '" +
           jpegPath + "'")
              .c_str()),
      0);
  const struct {
    const char* what;
    std::string picture;
    bool stored;
  } cases[] = {
      {"interlaced one-bit PNG", oneBitPng(8192, 1, true), true},
      {"progressive JPEG", testsupport::readFile(jpegPath), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "model.glb";
    std::string error;
    ASSERT_TRUE(gltf::write(path, templateShowing({c.picture}), &error)) << error;
    ASSERT_LT(testsupport::readFile(path).size(), size_t(1) << 20);
    const Measured m = inChild([&] {
      gltf::Model model;
      std::string e;
      return gltf::read(path, &model, &e) && skins::storablePictures(&model, &e) == c.stored;
    });
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(m.peakMiB, 16) << "MiB above the start";
  }
}

// Finite positions at the ends of the float range are worn: their middle and range, which no
// float holds, are taken in double, and every vertex lands inside the 16-bit range (a cast of
// one outside would be caught as undefined).
TEST(SkinBounds, PositionsAtTheEndsOfTheFloatRangeAreWorn) {
  for (float far : {3e38f, -3e38f, std::numeric_limits<float>::max()}) {
    SCOPED_TRACE(far);
    gltf::Model model = heroinefixture::templateModel();
    // One component spanning the whole range, another all at its end.
    model.positions[0] = far;
    model.positions[3] = -far;
    for (size_t i = 1; i < model.positions.size(); i += 3) model.positions[i] = far;
    auto figure = heroinefixture::heroineFigure();
    std::string error;
    ASSERT_TRUE(heroine::wearModel(figure, model, nullptr, &error)) << error;
    // Scaled back, each position is the model's to within a step of the range.
    float sb[4];
    m3g::VertexArray* positions = heroine::findSkinned(figure)->getVertexBuffer()->getPositions(sb);
    std::vector<float> got(model.positions.size());
    positions->get(0, positions->getVertexCount(), got.data());
    for (size_t i = 0; i < got.size(); i += 97) {
      const double back = double(got[i]) * sb[0] + sb[1 + i % 3];
      ASSERT_TRUE(std::isfinite(back)) << i;
      EXPECT_LE(std::fabs(back - double(model.positions[i])), 4 * std::fabs(double(far)) / 65000) << i;
    }
  }
}

// An opponent's texture of 8192² (a few kilobytes) is worn shrunk as its rows are read, the
// player's own too: never the 256 MiB of its pixels at once.
TEST(SkinBounds, LargeTexturesAreWornShrunk) {
  testsupport::TempDir dir;
  const std::string path = dir / "texture.png";
  ASSERT_TRUE(testsupport::writeFile(path, oneBitPng(8192, 5)));
  for (bool fromPeer : {true, false}) {
    SCOPED_TRACE(fromPeer);
    skins::Look look;
    look.texturePath = path;
    look.fromPeer = fromPeer;
    auto wear = [&look] {
      auto figure = heroinefixture::heroineFigure();
      skins::dress(figure, look);
      m3g::Image2D* image = skins::firstTextureImage(m3g::m3g_cast<m3g::Node>(figure->find(102)));
      return image != nullptr && image->getWidth() == 2048 && image->getHeight() == 2048;
    };
    const Measured m = inChild(wear);
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(m.peakMiB, 128) << "MiB above the start";
  }
}

// A picture cut short fails to decode at any size and in any encoding, and leaves nothing behind
// (the leak check at exit sees what a jump out of the PNG reader would leave).
TEST(SkinBounds, PicturesCutShortAreRefused) {
  for (const std::string& whole : {interlacedPng(301, true), oneBitPng(2048, 9, true), noisePng(301)}) {
    const std::string cut = whole.substr(0, whole.size() / 2);
    port::gfx::Image image;
    EXPECT_FALSE(skins::decodeSkinImage(cut, 100, &image));
    EXPECT_FALSE(skins::decodeSkinImage(cut, &image));
    EXPECT_FALSE(skins::decodeSkinPng(cut, skins::kCheckedSide, &image));
  }
}

namespace {

// A lossless WebP's header naming side × side pixels, with nothing to decode after it.
std::string webpHeader(int side) {
  std::string out = "RIFF";
  auto le32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  le32(26);
  out += "WEBPVP8L";
  le32(14);
  out.push_back(char(0x2F));
  le32(uint32_t(side - 1) | (uint32_t(side - 1) << 14));
  out += std::string(9, '\0');
  return out;
}

}  // namespace

// An animated WebP of a few kilobytes whose library would keep every 2048² frame whole is not
// decoded: the fitting takes it as a picture that does not read, within a small bound; a still
// WebP still decodes.
TEST(SkinBounds, AnimatedWebpsAreNotDecoded) {
  testsupport::TempDir dir;
  for (int c = 0; c < 2; ++c)
    ASSERT_TRUE(testsupport::writeFile(dir / ("f" + std::to_string(c) + ".ppm"),
                                       "P6\n2048 2048\n255\n" + std::string(size_t(2048) * 2048 * 3, char(40 + 150 * c))));
  std::string frames;
  for (int i = 0; i < 64; ++i) frames += " '" + (dir / ("f" + std::to_string(i % 2) + ".ppm")) + "'";
  ASSERT_EQ(testsupport::runCommand(("img2webp -lossless -d 50" + frames + " -o '" + (dir / "anim.webp") + "' >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(testsupport::runCommand(("cwebp -quiet -lossless '" + (dir / "f0.ppm") + "' -o '" + (dir / "still.webp") + "'").c_str()), 0);
  const std::string animated = testsupport::readFile(dir / "anim.webp"), still = testsupport::readFile(dir / "still.webp");
  ASSERT_LT(animated.size(), size_t(64) << 10);
  const Measured m = inChild([&] {
    port::gfx::Image image;
    return !skins::decodeSkinImage(animated, 2048, &image) && !skins::decodeRanOutOfMemory();
  });
  ASSERT_TRUE(m.ran);
  EXPECT_TRUE(m.ok);
  EXPECT_LE(m.peakMiB, 64) << "MiB above the start";
  port::gfx::Image image;
  ASSERT_TRUE(skins::decodeSkinImage(still, 2048, &image));
  EXPECT_EQ(image.width, 2048);
}

// The fitting's pictures: weighed by their headers before any is decoded, WebP as well, then
// decoded one at a time and let go, the 32 colours of one picture never held at once.
TEST(SkinBounds, FittedPicturesAreDecodedOneAtATimeWithinTheBudget) {
  std::vector<std::string> distinct40, webp6, distinct2;
  for (int i = 0; i < 40; ++i) distinct40.push_back(oneBitPng(4096, i + 1));
  for (int i = 0; i < 6; ++i) webp6.push_back(webpHeader(8192));
  for (int i = 0; i < 2; ++i) distinct2.push_back(oneBitPng(4096, i + 1));
  const std::string one = oneBitPng(8192, 1);
  // The address sanitizer keeps freed blocks (up to 256 MiB) resident a while, so what is let go
  // still counts towards the peak there.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long long kFreedButHeldMiB = 256;
#else
  constexpr long long kFreedButHeldMiB = 0;
#endif
  const struct {
    const char* what;
    std::vector<std::string> pictures;
    size_t colours;  // materials per picture, each tinted its own way
    std::string error;
    long long peakMiB;
  } cases[] = {
      {"forty distinct 4096² pictures", distinct40, 1,
       "picture 4: the model's pictures together hold more than 67 million pixels", 16},
      {"six 8192² WebP pictures", webp6, 1,
       "picture 1: the model's pictures together hold more than 67 million pixels", 16},
      {"two distinct 4096² pictures, one decoded whole at a time", distinct2, 1, "", 112},
      {"one 8192² picture in 32 colours", {one}, 32, "", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gltf::Scene scene;
    std::vector<int32_t> materials, triangles;
    for (size_t i = 0; i < c.pictures.size(); ++i) {
      scene.images.push_back({c.pictures[i], "image/png"});
      for (size_t k = 0; k < c.colours; ++k) {
        gltf::Material m;
        m.image = int32_t(i);
        m.color = {1.0f - float(k) / 64.0f, 1, 1, 1};
        materials.push_back(int32_t(scene.materials.size()));
        triangles.push_back(int32_t(triangles.size()));
        scene.materials.push_back(m);
      }
    }
    const Measured fitted = inChild([&] {
      std::vector<gltf::Part> parts(materials.size());
      autorig::Report report;
      std::string error;
      const bool ok =
          autorig::fitTextures(scene, materials, triangles, 100, &parts, &report, nullptr, 0, &error);
      bool pictured = true;
      for (const gltf::Part& p : parts) pictured = pictured && !p.image.empty() && p.mime == "image/png";
      return ok == c.error.empty() && error == c.error && (!ok || pictured);
    });
    ASSERT_TRUE(fitted.ran);
    EXPECT_TRUE(fitted.ok);
    EXPECT_LE(fitted.peakMiB, c.peakMiB + kFreedButHeldMiB) << "MiB above the start";
  }
}
