// The GLB writer: its exact JSON, the container, read-back of what it wrote, and the Khronos glTF
// validator on its files.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/Json.h"
#include "platform/skins/Gltf.h"
#include "support/files/Files.h"
#include "support/gltf/KhronosValidator.h"

namespace gltf = port::platform::gltf;

namespace {

// A 2×2 RGBA PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00"
    "\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x41\x08\x0c\x01\x45\xcc"
    "\x07\xf9\xca\x27\x19\xcf\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

std::array<float, 16> translation(float x, float y, float z) {
  std::array<float, 16> m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

uint32_t word(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

std::string jsonChunk(const std::string& file) { return file.substr(20, word(file, 12)); }

// A model in the form the reader's conversion makes: bones in a chain from one root, four sorted
// weights summing to 1, and `parts` runs of triangles over a grid of quads.
gltf::Model gridModel(size_t quads, size_t parts, size_t bones) {
  gltf::Model m;
  for (size_t q = 0; q <= quads; ++q)
    for (int side = 0; side < 2; ++side) {
      m.positions.insert(m.positions.end(), {float(side) * 0.5f, float(q) * 0.25f, 0.1f * float(q % 3)});
      m.uvs.insert(m.uvs.end(), {float(side), float(q) / float(quads)});
      const uint16_t a = uint16_t(q % bones), b = uint16_t((q + 1) % bones);
      if (a == b || q % 2 == 0) {
        m.joints.insert(m.joints.end(), {a, 0, 0, 0});
        m.weights.insert(m.weights.end(), {1, 0, 0, 0});
      } else {
        m.joints.insert(m.joints.end(), {std::max(a, b), std::min(a, b), 0, 0});
        m.weights.insert(m.weights.end(), {0.625f, 0.375f, 0, 0});
      }
    }
  for (uint32_t q = 0; q < quads; ++q) {
    const uint32_t v = 2 * q;
    m.indices.insert(m.indices.end(), {v, v + 1, v + 3, v, v + 3, v + 2});
  }
  const size_t perPart = parts ? quads / parts : 0;
  for (size_t p = 0; p < parts; ++p) {
    gltf::Part part;
    part.first = uint32_t(p * perPart * 6);
    part.count = uint32_t((p + 1 == parts ? quads - p * perPart : perPart) * 6);
    m.parts.push_back(part);
  }
  for (size_t j = 0; j < bones; ++j) {
    gltf::Bone bone;
    bone.name = "bone" + std::to_string(j);
    bone.parent = int32_t(j) - 1;
    bone.local = translation(0, j ? 0.5f : 0, 0);
    m.bones.push_back(bone);
    const auto inverse = translation(0, -0.5f * float(j), 0);
    m.inverseBind.insert(m.inverseBind.end(), inverse.begin(), inverse.end());
  }
  return m;
}

void expectSame(const gltf::Model& a, const gltf::Model& b) {
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.uvs, b.uvs);
  EXPECT_EQ(a.joints, b.joints);
  ASSERT_EQ(a.weights.size(), b.weights.size());
  for (size_t i = 0; i < a.weights.size(); ++i) ASSERT_NEAR(a.weights[i], b.weights[i], 1e-6) << i;
  EXPECT_EQ(a.indices, b.indices);
  ASSERT_EQ(a.parts.size(), b.parts.size());
  for (size_t p = 0; p < a.parts.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(a.parts[p].first, b.parts[p].first);
    EXPECT_EQ(a.parts[p].count, b.parts[p].count);
    EXPECT_EQ(a.parts[p].image, b.parts[p].image);
    EXPECT_EQ(a.parts[p].mime, b.parts[p].mime);
    EXPECT_EQ(a.parts[p].alphaMask, b.parts[p].alphaMask);
    EXPECT_EQ(a.parts[p].doubleSided, b.parts[p].doubleSided);
  }
  ASSERT_EQ(a.bones.size(), b.bones.size());
  for (size_t j = 0; j < a.bones.size(); ++j) {
    EXPECT_EQ(a.bones[j].name, b.bones[j].name);
    EXPECT_EQ(a.bones[j].parent, b.bones[j].parent);
    EXPECT_EQ(a.bones[j].local, b.bones[j].local);
  }
  EXPECT_EQ(a.inverseBind, b.inverseBind);
}

gltf::Model writeAndRead(const testsupport::TempDir& dir, const gltf::Model& model, const std::string& name) {
  std::string error;
  EXPECT_TRUE(gltf::write(dir / name, model, &error)) << error;
  gltf::Model back;
  EXPECT_TRUE(gltf::read(dir / name, &back, &error)) << error;
  return back;
}

}  // namespace

TEST(GltfWriter, GoldenFileOfATwoBoneModel) {
  gltf::Model m;
  m.positions = {0, 0, 0, 1, 0, 0, -0.1f, 2, 0.5f};
  m.uvs = {0, 0, 1, 0, 0, 1};
  m.joints = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  m.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  m.indices = {0, 1, 2};
  gltf::Part part;
  part.count = 3;
  part.image = "IMAGE";
  part.doubleSided = true;
  m.parts = {part};
  m.bones = {{"root", -1, translation(0, 0, 0)}, {"spine", 0, translation(0, 1, 0)}};
  const auto a = translation(0, 0, 0), b = translation(0, -1, 0);
  m.inverseBind.assign(a.begin(), a.end());
  m.inverseBind.insert(m.inverseBind.end(), b.begin(), b.end());

  const std::string file = gltf::glbBytes(m);
  const std::string expected =
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"ostrel\"},\"scene\":0,"
      "\"nodes\":[{\"name\":\"heroine\",\"mesh\":0,\"skin\":0},"
      "{\"name\":\"root\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],\"children\":[2]},"
      "{\"name\":\"spine\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1]}],"
      "\"scenes\":[{\"nodes\":[0,1]}],"
      "\"skins\":[{\"joints\":[1,2],\"inverseBindMatrices\":4}],"
      "\"meshes\":[{\"name\":\"heroine\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1,\"JOINTS_0\":2,"
      "\"WEIGHTS_0\":3},\"indices\":5,\"material\":0}]}],"
      "\"materials\":[{\"name\":\"part0\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0,"
      "\"roughnessFactor\":1},\"extensions\":{\"KHR_materials_unlit\":{}},\"doubleSided\":true}],"
      "\"extensionsUsed\":[\"KHR_materials_unlit\"],"
      "\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987}],\"textures\":[{\"sampler\":0,\"source\":0}],"
      "\"images\":[{\"bufferView\":6,\"mimeType\":\"image/png\"}],"
      "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36,\"target\":34962},"
      "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":24,\"target\":34962},"
      "{\"buffer\":0,\"byteOffset\":60,\"byteLength\":24,\"target\":34962},"
      "{\"buffer\":0,\"byteOffset\":84,\"byteLength\":48,\"target\":34962},"
      "{\"buffer\":0,\"byteOffset\":132,\"byteLength\":12,\"target\":34963},"
      "{\"buffer\":0,\"byteOffset\":144,\"byteLength\":128},"
      "{\"buffer\":0,\"byteOffset\":272,\"byteLength\":5}],"
      "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
      "\"min\":[-0.100000001,0,0],\"max\":[1,2,0.5]},"
      "{\"bufferView\":1,\"componentType\":5126,\"count\":3,\"type\":\"VEC2\"},"
      "{\"bufferView\":2,\"componentType\":5123,\"count\":3,\"type\":\"VEC4\"},"
      "{\"bufferView\":3,\"componentType\":5126,\"count\":3,\"type\":\"VEC4\"},"
      "{\"bufferView\":5,\"componentType\":5126,\"count\":2,\"type\":\"MAT4\"},"
      "{\"bufferView\":4,\"componentType\":5125,\"count\":3,\"type\":\"SCALAR\",\"byteOffset\":0}],"
      "\"buffers\":[{\"byteLength\":280}]}";
  std::string padded = expected;
  while (padded.size() % 4) padded += ' ';
  EXPECT_EQ(jsonChunk(file), padded);
  EXPECT_EQ(file.substr(0, 4), "glTF");
  EXPECT_EQ(word(file, 4), 2u);
  EXPECT_EQ(word(file, 8), file.size());
  EXPECT_EQ(word(file, 8), 28 + padded.size() + 280);
  EXPECT_EQ(word(file, 16), 0x4E4F534Au);
  const size_t bin = 20 + padded.size();
  EXPECT_EQ(word(file, bin), 280u);
  EXPECT_EQ(word(file, bin + 4), 0x004E4942u);
  EXPECT_EQ(file.substr(bin + 8 + 272, 8), std::string("IMAGE\0\0\0", 8));
  float y;
  std::memcpy(&y, file.data() + bin + 8 + 144 + 64 + 13 * 4, 4);
  EXPECT_EQ(y, -1.0f);
}

// Layout details: parts without images, image views from 6, escaped names and mimes, empty models,
// index offsets and padding.
TEST(GltfWriter, Layout) {
  gltf::Model m = gridModel(150, 3, 5);
  m.parts[0].image = kPng;
  m.parts[2].image = "JPEG";
  m.parts[2].mime = "image/jpeg\",\"uri\":\"../../x";
  m.bones[1].name = "a\"b\\c\n";
  m.bones[3].parent = -1;
  m.bones[4].parent = 0;
  const std::string json = jsonChunk(gltf::glbBytes(m));
  port::online::Json doc;
  ASSERT_TRUE(port::online::parseJson(json, &doc)) << json;
  const auto& prims = doc["meshes"][0]["primitives"];
  EXPECT_EQ(prims[0]["material"].integer(-1), 0);
  EXPECT_EQ(prims[1]["material"].type(), port::online::Json::Null);
  EXPECT_EQ(prims[2]["material"].integer(-1), 1);
  EXPECT_EQ(doc["images"][0]["bufferView"].integer(-1), 6);
  EXPECT_EQ(doc["images"][1]["bufferView"].integer(-1), 7);
  EXPECT_EQ(doc["images"][0]["mimeType"].str(), "image/png");
  // The mime stays one string: nothing of it becomes a member of its own.
  EXPECT_EQ(doc["images"][1]["mimeType"].str(), "image/jpeg\",\"uri\":\"../../x");
  EXPECT_EQ(doc["images"][1]["uri"].type(), port::online::Json::Null);
  EXPECT_NE(json.find("{\"name\":\"a\\\"b\\\\c\\u000a\",\"matrix\""), std::string::npos);
  EXPECT_NE(json.find("\"scenes\":[{\"nodes\":[0,1,4]}]"), std::string::npos);
  // Bone 0 is the parent of bones 1 and 4; bone 3 lost its parent, bone 2 names it no more.
  EXPECT_EQ(doc["nodes"][1]["children"].items().size(), 2u);
  EXPECT_EQ(doc["nodes"][1]["children"][1].integer(-1), 5);
  EXPECT_EQ(doc["nodes"][3]["children"].type(), port::online::Json::Null);
  EXPECT_EQ(doc["accessors"][6]["byteOffset"].integer(-1), 50 * 6 * 4);
  EXPECT_EQ(doc["accessors"][7]["byteOffset"].integer(-1), 100 * 6 * 4);

  // Parts that share one picture: each keeps its material and texture, the texture names the one
  // image, and the picture is stored once.
  gltf::Model shared = gridModel(150, 3, 5);
  const gltf::Bytes picture = std::string(kPng) + std::string(1000, 'x');
  shared.parts[0].image = shared.parts[2].image = picture;
  shared.parts[1].image = kPng;
  const std::string sharedBytes = gltf::glbBytes(shared);
  port::online::Json sharedDoc;
  ASSERT_TRUE(port::online::parseJson(jsonChunk(sharedBytes), &sharedDoc));
  EXPECT_EQ(sharedDoc["materials"].items().size(), 3u);
  EXPECT_EQ(sharedDoc["images"].items().size(), 2u);
  EXPECT_EQ(sharedDoc["textures"][0]["source"].integer(-1), 0);
  EXPECT_EQ(sharedDoc["textures"][1]["source"].integer(-1), 1);
  EXPECT_EQ(sharedDoc["textures"][2]["source"].integer(-1), 0);
  EXPECT_EQ(sharedBytes.find(picture.str()), sharedBytes.rfind(picture.str()));
  gltf::Scene sharedScene;
  gltf::Model back;
  std::string error;
  ASSERT_TRUE(gltf::readSceneData(sharedBytes, "", &sharedScene, &error) && gltf::toModel(sharedScene, &back, &error)) << error;
  EXPECT_EQ(back.parts[0].image.identity(), back.parts[2].image.identity());
  EXPECT_EQ(back.parts[0].image, picture);

  // No parts: one primitive over all indices and none of the material lists.
  gltf::Model plain = gridModel(4, 0, 2);
  const std::string plainJson = jsonChunk(gltf::glbBytes(plain));
  for (const char* member : {"\"materials\"", "\"textures\"", "\"images\"", "\"samplers\"", "\"extensionsUsed\""})
    EXPECT_EQ(plainJson.find(member), std::string::npos) << member;
  EXPECT_NE(plainJson.find("\"componentType\":5125,\"count\":24,\"type\":\"SCALAR\",\"byteOffset\":0}"), std::string::npos);

  // No vertices: the bounds stay at their start values.
  const std::string empty = gltf::glbBytes(gltf::Model{});
  EXPECT_NE(jsonChunk(empty).find("\"min\":[1.00000002e+30,1.00000002e+30,1.00000002e+30],"
                                  "\"max\":[-1.00000002e+30,-1.00000002e+30,-1.00000002e+30]"),
            std::string::npos);
  EXPECT_NE(jsonChunk(empty).find("\"joints\":[],\"inverseBindMatrices\":4"), std::string::npos);

  // Padding: JSON with spaces, BIN with zeros, both to four bytes.
  for (size_t imageSize : {1u, 2u, 3u, 4u}) {
    gltf::Model p = gridModel(2, 1, 1);
    p.parts[0].image = std::string(imageSize, 'i');
    const std::string file = gltf::glbBytes(p);
    const uint32_t j = word(file, 12), b = word(file, 20 + j);
    EXPECT_EQ(j % 4, 0u);
    EXPECT_EQ(b % 4, 0u);
    EXPECT_EQ(file.size(), 28 + j + b);
    const std::string json = file.substr(20, j);
    const size_t close = json.find_last_not_of(' ');
    EXPECT_EQ(json[close], '}');
    EXPECT_LT(j - close - 1, 4u);
    const size_t pad = (4 - imageSize % 4) % 4;
    const std::string bin = file.substr(28 + j);
    EXPECT_EQ(bin.substr(b - pad - imageSize, imageSize), p.parts[0].image);
    EXPECT_EQ(bin.substr(b - pad), std::string(pad, '\0'));
  }
}

// What is written reads back equal, for models of the reader's form.
TEST(GltfWriter, WrittenModelsReadBack) {
  testsupport::TempDir dir;
  {
    gltf::Model one = gridModel(6, 1, 3);
    one.parts[0].image = kPng;
    one.parts[0].mime = "image/png";
    one.parts[0].alphaMask = true;
    one.bones[2].name = "tab\there \"quoted\" \\ back";
    expectSame(writeAndRead(dir, one, "one.glb"), one);
  }
  {
    gltf::Model three = gridModel(9, 3, 4);
    three.parts[0].image = kPng;  // an empty mime is written as PNG
    three.parts[0].doubleSided = true;
    three.parts[1].alphaMask = true;  // no image: no material, so its flags are not kept
    three.parts[2].image = "JPEGDATA";
    three.parts[2].mime = "image/jpeg";
    three.parts[2].alphaMask = three.parts[2].doubleSided = true;
    gltf::Model back = writeAndRead(dir, three, "three.glb");
    three.parts[0].mime = "image/png";
    three.parts[1].alphaMask = false;
    expectSame(back, three);
  }
  {
    gltf::Model none = gridModel(5, 0, 2);
    gltf::Model back = writeAndRead(dir, none, "none.glb");
    none.parts.push_back({0, uint32_t(none.indices.size()), "", "", false, false});
    expectSame(back, none);
  }
}

// Values JSON cannot hold (a hostile file's 1e300 read as a float is infinite, NaN comes from its
// binary data) still give a file that reads back: the bounds and matrices carry finite numbers.
TEST(GltfWriter, NonFiniteNumbersStillReadBack) {
  testsupport::TempDir dir;
  gltf::Model m = gridModel(4, 1, 2);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  m.bones[1].local[12] = inf;
  m.bones[1].local[13] = -inf;
  m.bones[0].local[0] = nan;
  std::string error;
  ASSERT_TRUE(gltf::write(dir / "odd.glb", m, &error)) << error;
  const std::string json = jsonChunk(testsupport::readFile(dir / "odd.glb"));
  EXPECT_EQ(json.find("nan"), std::string::npos) << json;
  EXPECT_EQ(json.find("inf"), std::string::npos) << json;
  gltf::Model back;
  ASSERT_TRUE(gltf::read(dir / "odd.glb", &back, &error)) << error;
  EXPECT_EQ(back.bones[1].local[12], std::numeric_limits<float>::max());
  EXPECT_EQ(back.bones[1].local[13], -std::numeric_limits<float>::max());
  EXPECT_EQ(back.bones[0].local[0], 0.0f);
  EXPECT_EQ(back.bones[1].local[0], 1.0f);
  // Positions go into the binary data as they are; reading them back refuses them with a message.
  m.positions[0] = nan;
  m.positions[4] = inf;
  ASSERT_TRUE(gltf::write(dir / "odd.glb", m, &error)) << error;
  gltf::Model refused;
  EXPECT_FALSE(gltf::read(dir / "odd.glb", &refused, &error));
  EXPECT_EQ(error, "a vertex position or UV is not a finite number (infinity or NaN)");
}

TEST(GltfWriter, WriteFailsInAMissingFolder) {
  testsupport::TempDir dir;
  const std::string path = dir / "no/such/model.glb";
  for (bool russian : {false, true}) {
    gltf::setRussian(russian);
    std::string error;
    EXPECT_FALSE(gltf::write(path, gridModel(2, 1, 1), &error));
    EXPECT_EQ(error, (russian ? "не записать " : "cannot write ") + path);
  }
  gltf::setRussian(false);
}

// The Khronos glTF validator finds no error in what the writer makes of models with vertices,
// triangles and bones.
TEST(GltfWriter, KhronosValidatorFindsNoErrors) {
  ASSERT_TRUE(testsupport::gltf::validatorInstalled())
      << "the glTF validator is missing (scripts/install-deps.sh installs it): " << GLTF_VALIDATOR;
  testsupport::TempDir dir;
  std::vector<std::pair<std::string, gltf::Model>> models;
  models.emplace_back("plain", gridModel(4, 0, 2));
  models.emplace_back("one-bone", gridModel(3, 1, 1));
  {
    gltf::Model m = gridModel(12, 3, 6);
    m.parts[0].image = kPng;
    m.parts[0].alphaMask = true;
    m.parts[2].image = kPng;
    m.parts[2].mime = "image/png";
    m.parts[2].doubleSided = true;
    models.emplace_back("textured", m);
  }
  models.emplace_back("wide", gridModel(40, 5, 25));
  {
    // Parts that share one picture name one image.
    gltf::Model m = gridModel(12, 3, 6);
    const gltf::Bytes shared = kPng;
    for (gltf::Part& p : m.parts) p.image = shared;
    models.emplace_back("shared-picture", m);
  }
  for (const auto& [name, model] : models) {
    SCOPED_TRACE(name);
    const std::string path = dir / (name + ".glb");
    std::string error;
    ASSERT_TRUE(gltf::write(path, model, &error)) << error;
    int status = 0;
    const std::string out = testsupport::gltf::khronosReport(path, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.compare(0, 9, "errors 0 "), 0) << out;
  }
}
