// The glTF and GLB scene reader: containers, buffers, accessors, nodes, meshes, materials, VRM bones,
// and every refusal in both languages.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skins/Gltf.h"
#include "platform/skins/StopPoint.h"
#include "support/files/Files.h"
#include "support/gltf/GltfFiles.h"

namespace gltf = port::platform::gltf;
using testsupport::gltf::Buffer;
using testsupport::gltf::document;
using testsupport::gltf::glb;

namespace {

struct Language {
  explicit Language(bool russian) { gltf::setRussian(russian); }
  ~Language() { gltf::setRussian(false); }
};

bool readBytes(const std::string& bytes, gltf::Scene* scene, std::string* error, const std::string& base = "") {
  return gltf::readSceneData(bytes, base, scene, error);
}

std::string readError(const std::string& bytes, const std::string& base = "") {
  gltf::Scene scene;
  std::string error;
  EXPECT_FALSE(readBytes(bytes, &scene, &error, base)) << bytes.substr(0, 200);
  return error;
}

gltf::Scene readOk(const std::string& bytes, const std::string& base = "") {
  gltf::Scene scene;
  std::string error;
  EXPECT_TRUE(readBytes(bytes, &scene, &error, base)) << error;
  return scene;
}

// A mesh of one primitive with the given attributes and optional indices.
std::string meshWith(const std::string& attributes, const std::string& primitiveExtra = "") {
  return "\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "}" + primitiveExtra + "}]}]";
}

std::vector<float> triangle() { return {0, 0, 0, 1, 0, 0, 0, 1, 0}; }

}  // namespace

// Each refusal, from the smallest file that shows it, in English and in Russian.
TEST(GltfReader, RefusalsInBothLanguages) {
  struct Case {
    const char* what;
    std::string file;
    std::string english;
    std::string russian;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", "", "not glTF: the JSON cannot be parsed", "не glTF: JSON не разобрать"});
  cases.push_back({"root not an object", "[1]", "not glTF: the JSON cannot be parsed", "не glTF: JSON не разобрать"});
  cases.push_back({"glTF 1", "{\"asset\":{\"version\":\"1.0\"}}", "glTF 2.0 is required", "нужен glTF 2.0"});
  cases.push_back({"compressed", document("\"extensionsRequired\":[\"KHR_texture_transform\",\"EXT_meshopt_compression\"]"),
                   "the mesh is compressed (EXT_meshopt_compression): export it without compression",
                   "сетка сжата (EXT_meshopt_compression): выгрузите без сжатия"});
  cases.push_back({"draco", document("\"extensionsRequired\":[\"KHR_draco_mesh_compression\"]"),
                   "the mesh is compressed (KHR_draco_mesh_compression): export it without compression",
                   "сетка сжата (KHR_draco_mesh_compression): выгрузите без сжатия"});
  cases.push_back({"buffer file missing", document("\"buffers\":[{\"byteLength\":4,\"uri\":\"missing.bin\"}]"),
                   "cannot read buffer 0 (missing.bin): no such file in the model's folder (or it is hidden, or larger than 512 MiB)",
                   "не прочитать буфер 0 (missing.bin): нет такого файла в папке модели (или он скрыт, или больше 512 МиБ)"});
  cases.push_back({"data URI without base64", document("\"buffers\":[{\"byteLength\":4,\"uri\":\"data:,AAAA\"}]"),
                   "cannot read buffer 0 (data:,AAAA): the data URI is not base64", "не прочитать буфер 0 (data:,AAAA): data URI не в base64"});
  {
    Buffer b;
    std::vector<float> one(16, 0.0f);
    b.add(one, 5126, "MAT4", 16);
    cases.push_back({"too few inverse binds",
                     document("\"nodes\":[{},{}],\"skins\":[{\"joints\":[0,1],\"inverseBindMatrices\":0}]," + b.members()),
                     "bad inverseBindMatrices", "inverseBindMatrices не те"});
  }
  {
    Buffer b;
    std::vector<float> m3(9, 0.0f);
    b.add(m3, 5126, "MAT3", 9);
    cases.push_back({"MAT3 inverse binds",
                     document("\"nodes\":[{}],\"skins\":[{\"joints\":[0],\"inverseBindMatrices\":0}]," + b.members()),
                     "accessor 0: unknown type", "accessor 0: тип не понять"});
  }
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC3", 3);
    b.add(std::vector<uint16_t>(8, 0), 5123, "VEC4", 4);
    b.add(std::vector<float>(12, 0.25f), 5126, "VEC4", 4);
    cases.push_back({"fewer joints than positions",
                     document(meshWith("\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2") + "," + b.members()),
                     "the mesh has different counts of positions and weights", "у сетки разное число позиций и весов"});
  }
  {
    Buffer b;
    b.add(std::vector<float>(12, 0.0f), 5126, "VEC3", 3);
    cases.push_back({"four vertices, no indices", document(meshWith("\"POSITION\":0") + "," + b.members()),
                     "the index count is not a multiple of 3", "число индексов не кратно 3"});
  }
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC3", 3);
    b.add(std::vector<uint16_t>{0, 1, 3}, 5123, "SCALAR", 1);
    cases.push_back({"index past the vertices", document(meshWith("\"POSITION\":0", ",\"indices\":1") + "," + b.members()),
                     "an index is past the last vertex", "индекс за концом вершин"});
  }
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC3", 3);
    b.accessor(5, 5126, 3, "VEC3");
    cases.push_back({"no buffer view", document(meshWith("\"POSITION\":1") + "," + b.members()), "no bufferView 5",
                     "нет bufferView 5"});
  }
  cases.push_back({"view of a missing buffer",
                   document(meshWith("\"POSITION\":0") +
                            ",\"bufferViews\":[{\"buffer\":3,\"byteLength\":36}],"
                            "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}]"),
                   "bufferView refers to a missing buffer", "bufferView ссылается на несуществующий буфер"});
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC3", 3);
    b.views[0] = "{\"buffer\":0,\"byteOffset\":4,\"byteLength\":36}";
    cases.push_back({"view past its buffer", document(meshWith("\"POSITION\":0") + "," + b.members()),
                     "bufferView past the end of the buffer", "bufferView за концом буфера"});
  }
  cases.push_back({"no accessor", document(meshWith("\"POSITION\":7")), "no accessor 7", "нет accessor 7"});
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC3", 3);
    b.accessors[0] = "{\"bufferView\":0,\"componentType\":5124,\"count\":3,\"type\":\"VEC3\"}";
    cases.push_back({"signed int components", document(meshWith("\"POSITION\":0") + "," + b.members()),
                     "accessor 0: unknown type", "accessor 0: тип не понять"});
  }
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC3", 3);
    b.accessor(0, 5126, 4, "VEC3");
    cases.push_back({"accessor longer than its view", document(meshWith("\"POSITION\":1") + "," + b.members()),
                     "accessor past the end of the data", "accessor за концом данных"});
  }
  {
    Buffer b;
    b.add(triangle(), 5126, "VEC2", 2);
    cases.push_back({"positions of two components", document(meshWith("\"POSITION\":0") + "," + b.members()),
                     "accessor 0: wrong type", "accessor 0: не тот тип"});
  }

  for (bool russian : {false, true}) {
    Language language(russian);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(readError(c.file), russian ? c.russian : c.english);
    }
  }
  testsupport::TempDir dir;
  for (bool russian : {false, true}) {
    Language language(russian);
    gltf::Scene scene;
    std::string error;
    EXPECT_FALSE(gltf::readScene(dir / "none.glb", &scene, &error));
    EXPECT_EQ(error, (russian ? "не открыть " : "cannot open ") + dir / "none.glb");
  }
}

TEST(GltfReader, ReadsASkinnedQuadFromGltfAndGlb) {
  testsupport::TempDir dir;
  std::string bin;
  const std::string json = testsupport::gltf::skinnedQuad(true, &bin);
  ASSERT_TRUE(testsupport::writeFile(dir / "quad.glb", glb(json, bin)));
  ASSERT_TRUE(testsupport::writeFile(dir / "quad.gltf", testsupport::gltf::skinnedQuad(false)));
  for (const char* name : {"quad.glb", "quad.gltf"}) {
    SCOPED_TRACE(name);
    gltf::Scene scene;
    std::string error;
    ASSERT_TRUE(gltf::readScene(dir / name, &scene, &error)) << error;
    ASSERT_EQ(scene.nodes.size(), 3u);
    EXPECT_EQ(scene.nodes[0].mesh, 0);
    EXPECT_EQ(scene.nodes[0].skin, 0);
    EXPECT_EQ(scene.nodes[2].parent, 1);
    EXPECT_EQ(scene.nodes[2].world[13], 1.0f);
    ASSERT_EQ(scene.skins.size(), 1u);
    EXPECT_EQ(scene.skins[0].joints, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(scene.skins[0].inverseBind[16 + 13], -1.0f);
    ASSERT_EQ(scene.meshes.size(), 1u);
    EXPECT_EQ(scene.meshes[0].name, "quad");
    ASSERT_EQ(scene.meshes[0].primitives.size(), 1u);
    const gltf::Primitive& p = scene.meshes[0].primitives[0];
    EXPECT_EQ(p.positions.size(), 12u);
    EXPECT_EQ(p.uvs[2], 1.0f);
    ASSERT_EQ(p.joints.size(), 32u);
    EXPECT_EQ(p.joints[1], 1);
    EXPECT_EQ(p.joints[4], 0);  // the second set is absent
    EXPECT_EQ(p.weights[0], 0.75f);
    EXPECT_EQ(p.indices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(p.material, -1);
    EXPECT_EQ(p.vertexKey, "0/1/2/3/-1/-1/");
  }
}

// The container walk: the BIN chunk as buffer 0 unless the buffer names a URI, a chunk running
// past the end stops the walk, and short or foreign files are JSON text.
// A long read passes stop points inside its JSON text as well as in its lists, where a cancel ends
// it at once; the reader is sound for the next read.
TEST(GltfReader, ACancelEndsALongReadAtItsNextStopPoint) {
  namespace stop = port::platform::skins;
  std::string text = testsupport::gltf::skinnedQuad(false);
  std::string zeros = "\"extras\":[0";
  for (int i = 1; i < 200000; ++i) zeros += ",0";
  text.insert(text.find('{') + 1, zeros + "],");
  const auto pointsOf = [](const std::string& bytes) {
    size_t points = 0;
    const stop::StopScope counting(nullptr, [&points] { ++points; });
    readOk(bytes);
    return points;
  };
  const size_t points = pointsOf(text);
  EXPECT_GE(points, pointsOf(testsupport::gltf::skinnedQuad(false)) + 200000 / 65536)
      << "points inside the JSON text";
  for (const size_t at : {size_t(1), points / 2, points}) {
    SCOPED_TRACE(at);
    std::atomic<bool> cancel{false};
    size_t passed = 0;
    const stop::StopScope cancelling(&cancel, [&] {
      if (++passed == at) cancel.store(true);
    });
    gltf::Scene scene;
    std::string error;
    EXPECT_THROW(readBytes(text, &scene, &error), stop::Stopped);
    EXPECT_EQ(passed, at) << "points passed after the cancel";
  }
  const gltf::Scene again = readOk(text);
  EXPECT_EQ(again.nodes.size(), 3u);
}

TEST(GltfReader, GlbChunks) {
  Buffer b;
  b.add(triangle(), 5126, "VEC3", 3);
  const std::string mesh = meshWith("\"POSITION\":0");
  {
    gltf::Scene s = readOk(glb(document(mesh + "," + b.members(true)), b.bin));
    ASSERT_EQ(s.meshes.size(), 1u);
    EXPECT_EQ(s.meshes[0].primitives.at(0).positions, triangle());
  }
  {  // a URI replaces the chunk
    Buffer other;
    other.add(std::vector<float>{5, 5, 5, 6, 6, 6, 7, 7, 7}, 5126, "VEC3", 3);
    gltf::Scene s = readOk(glb(document(mesh + "," + other.members(false)), b.bin));
    EXPECT_EQ(s.meshes.at(0).primitives.at(0).positions[0], 5.0f);
  }
  {  // a BIN chunk whose length runs past the end ends the walk; the JSON before it still counts
    std::string file = glb(document(mesh + "," + b.members(true)), b.bin);
    const size_t binHeader = file.size() - b.bin.size() - 8;
    file[binHeader] = char(0xFF), file[binHeader + 1] = char(0xFF), file[binHeader + 2] = char(0xFF), file[binHeader + 3] = char(0xFF);
    // Buffer 0 then has no data: its views reach past its end.
    EXPECT_EQ(readError(file), "bufferView past the end of the buffer");
    file.resize(file.size() - 5);  // truncated inside the chunk
    file[binHeader] = 36, file[binHeader + 1] = 0, file[binHeader + 2] = 0, file[binHeader + 3] = 0;
    EXPECT_EQ(readError(file), "bufferView past the end of the buffer");
  }
  {  // a JSON chunk running past the end: no JSON at all
    std::string file = glb(document(""), "", false);
    file[12] = char(0xF0);
    file[15] = char(0x7F);
    EXPECT_EQ(readError(file), "not glTF: the JSON cannot be parsed");
  }
  for (size_t n = 12; n < 20; ++n) EXPECT_EQ(readError(std::string("glTF\2\0\0\0\0\0\0\0", 12) + std::string(n - 12, 'x')),
                                             "not glTF: the JSON cannot be parsed");
  // Shorter than a header, or not beginning with the magic: the whole file is JSON.
  EXPECT_EQ(readOk("{\"asset\":{\"version\":\"2\"}}").nodes.size(), 0u);
  EXPECT_EQ(readError("glTF"), "not glTF: the JSON cannot be parsed");
  // A later JSON chunk replaces an earlier one; a second BIN chunk is ignored.
  {
    std::string first = glb("{}", "");
    std::string file = glb(document(mesh + "," + b.members(true)), b.bin);
    std::string twice = file.substr(0, 12) + first.substr(12, 8 + 4) + file.substr(12) + file.substr(file.size() - b.bin.size() - 8);
    gltf::Scene s = readOk(twice);
    EXPECT_EQ(s.meshes.at(0).primitives.at(0).positions, triangle());
  }
}

TEST(GltfReader, DataUris) {
  Buffer b;
  b.view("\0\0\0", 3);
  gltf::Scene s = readOk(document(
      "\"buffers\":[{\"byteLength\":3,\"uri\":\"data:application/octet-stream;base64,AAAA\"}],\"bufferViews\":[" +
      b.views[0] + "],\"images\":[{\"uri\":\"data:image/png;base64,iVBO\",\"mimeType\":\"image/png\"},"
                   "{\"uri\":\"data:image/png;base64,iV!BO\"},{\"bufferView\":0}]"));
  ASSERT_EQ(s.images.size(), 3u);
  EXPECT_EQ(s.images[0].data, "\x89PN");
  EXPECT_EQ(s.images[0].mimeType, "image/png");
  EXPECT_EQ(s.images[1].data, "\x89");  // decoded until the bad character
  EXPECT_EQ(s.images[2].data, std::string(3, '\0'));
}

// Relative URIs name files inside the model's folder only: no escape upwards, no absolute path,
// scheme, backslash, NUL, device file or link out of the folder. A refused buffer cannot be read;
// a refused image stays empty and the read goes on.
TEST(GltfReader, UrisStayInsideTheModelFolder) {
  testsupport::TempDir dir;
  const std::string model = dir / "models/";
  ASSERT_TRUE(testsupport::writeFile(dir / "secret.bin", "SECRETSECRET"));
  ASSERT_TRUE(testsupport::writeFile(model + "my mesh.bin", "INSIDE"));
  ASSERT_TRUE(testsupport::writeFile(model + "sub/inner.bin", "NESTED"));
  ASSERT_EQ(::symlink((dir / "secret.bin").c_str(), (model + "link.bin").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (model + "zero.bin").c_str()), 0);
  ASSERT_EQ(::mkfifo((model + "pipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((model + "folder.bin").c_str(), 0700), 0);
  // Larger than any model file is let be (512 MiB); sparse, so it costs no disk.
  ASSERT_TRUE(testsupport::writeFile(model + "huge.bin", ""));
  ASSERT_EQ(::truncate((model + "huge.bin").c_str(), (off_t(512) << 20) + 1), 0);

  for (const char* uri : {"my%20mesh.bin", "sub/inner.bin", "./sub//inner.bin"}) {
    SCOPED_TRACE(uri);
    const std::string doc = document("\"buffers\":[{\"byteLength\":6,\"uri\":\"" + std::string(uri) +
                                     "\"}],\"images\":[{\"uri\":\"" + uri + "\"}]");
    gltf::Scene s = readOk(doc, model);
    EXPECT_EQ(s.images.at(0).data.size(), 6u);
  }
  const std::string secretAbsolute = dir / "secret.bin";
  for (std::string uri : {std::string("../secret.bin"), std::string("%2e%2e%2fsecret.bin"), std::string("%2E%2E/secret.bin"),
                          std::string("sub/../../secret.bin"), std::string("..\\\\secret.bin"), std::string("sub%5c..%5c..%5csecret.bin"),
                          secretAbsolute, "%2f" + secretAbsolute.substr(1), std::string("file://") + secretAbsolute,
                          std::string("file:secret.bin"), std::string("my%00mesh.bin"), std::string("link.bin"),
                          std::string("zero.bin"), std::string("pipe.bin"), std::string("huge.bin"), std::string("folder.bin"), std::string(""),
                          std::string("/dev/zero"), std::string("/proc/self/environ")}) {
    SCOPED_TRACE(uri);
    const std::string buffer = document("\"buffers\":[{\"byteLength\":6,\"uri\":\"" + uri + "\"}]");
    std::string shown = uri;
    for (size_t at = 0; (at = shown.find("\\\\", at)) != std::string::npos;) shown.erase(at++, 1);
    // A pipe, a device (linked from inside) or a folder is said to be no regular file.
    const bool special = uri == "zero.bin" || uri == "pipe.bin" || uri == "folder.bin";
    EXPECT_EQ(readError(buffer, model),
              "cannot read buffer 0 (" + shown + "): " +
                  (special ? "not a regular file (a pipe, a device or a folder)"
                           : "no such file in the model's folder (or it is hidden, or larger than 512 MiB)"));
    gltf::Scene s = readOk(document("\"images\":[{\"uri\":\"" + uri + "\",\"mimeType\":\"image/png\"}]"), model);
    ASSERT_EQ(s.images.size(), 1u);
    EXPECT_TRUE(s.images[0].data.empty());
    EXPECT_EQ(s.images[0].mimeType, "image/png");
  }
}

// Counts and offsets from the file are checked before anything is allocated or read.
TEST(GltfReader, AccessorRangesAndCounts) {
  Buffer b;
  b.add(triangle(), 5126, "VEC3", 3);
  auto positions = [&](const std::string& accessor, const std::string& view = "") {
    return document(meshWith("\"POSITION\":0") + ",\"buffers\":[{\"byteLength\":36,\"uri\":\"" +
                    testsupport::gltf::dataUri(b.bin) + "\"}],\"bufferViews\":[" + (view.empty() ? b.views[0] : view) +
                    "],\"accessors\":[" + accessor + "]");
  };
  const std::string pastEnd = "accessor past the end of the data";
  for (const std::string& a : {
           std::string("{\"bufferView\":0,\"componentType\":5126,\"count\":-3,\"type\":\"VEC3\"}"),
           std::string("{\"bufferView\":0,\"componentType\":5126,\"count\":1000000000000,\"type\":\"VEC3\"}"),
           std::string("{\"bufferView\":0,\"componentType\":5126,\"count\":1e300,\"type\":\"VEC3\"}"),
           std::string("{\"componentType\":5126,\"count\":1099511627776,\"type\":\"VEC3\"}"),
           std::string("{\"componentType\":5126,\"count\":-1,\"type\":\"VEC3\"}"),
           std::string("{\"bufferView\":0,\"byteOffset\":4611686018427387904,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}"),
           std::string("{\"bufferView\":0,\"byteOffset\":-12,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}"),
           std::string("{\"bufferView\":0,\"byteOffset\":4,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}"),
       }) {
    SCOPED_TRACE(a);
    EXPECT_EQ(readError(positions(a)), pastEnd);
  }
  const std::string a3 = "{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}";
  for (const std::string& v : {std::string("{\"buffer\":0,\"byteLength\":36,\"byteStride\":4611686018427387904}"),
                               std::string("{\"buffer\":0,\"byteLength\":36,\"byteStride\":-12}"),
                               std::string("{\"buffer\":0,\"byteLength\":36,\"byteStride\":13}")}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(readError(positions(a3, v)), pastEnd);
  }
  for (const std::string& v : {std::string("{\"buffer\":0,\"byteOffset\":9223372036854775807,\"byteLength\":36}"),
                               std::string("{\"buffer\":0,\"byteOffset\":8,\"byteLength\":9223372036854775807}"),
                               std::string("{\"buffer\":0,\"byteLength\":-1}")}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(readError(positions(a3, v)), "bufferView past the end of the buffer");
  }
  // A stride of 12 over a view of exactly three elements reads; an accessor without a view is zeros.
  EXPECT_EQ(readOk(positions(a3, "{\"buffer\":0,\"byteLength\":36,\"byteStride\":12}")).meshes[0].primitives[0].positions,
            triangle());
  EXPECT_EQ(readOk(positions("{\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}")).meshes[0].primitives[0].positions,
            std::vector<float>(9, 0.0f));
  // Zero-filled values count against the budget of the whole file (16 MiB for a small one) before
  // they are allocated; an accessor read again and again (here the inverse binds of many skins)
  // holds its values only while it is read.
  auto skins = [](int count, int matrices) {
    std::string list;
    for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + "{\"joints\":[0],\"inverseBindMatrices\":0}";
    return document("\"nodes\":[{}],\"skins\":[" + list + "],\"accessors\":[{\"componentType\":5126,\"count\":" +
                    std::to_string(matrices) + ",\"type\":\"MAT4\"}]");
  };
  EXPECT_EQ(readOk(skins(64, 65536)).skins.size(), 64u);
  EXPECT_EQ(readError(skins(1, 262144)), "the model is too large: its data would take more than 16 MiB");
}

TEST(GltfReader, ComponentKindsAndNormalisation) {
  Buffer b;
  b.add(triangle(), 5126, "VEC3", 3);
  b.add(std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 255, 9, 10, 11}, 5121, "VEC4", 4);
  b.add(std::vector<uint8_t>{255, 0, 0, 0, 128, 127, 0, 0, 0, 0, 0, 0}, 5121, "VEC4", 4, ",\"normalized\":true");
  b.add(std::vector<uint16_t>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 5123, "VEC4", 4);
  b.add(std::vector<int8_t>{-128, 127, 0, 0, -1, 0}, 5120, "VEC2", 2, ",\"normalized\":true");
  b.add(std::vector<uint8_t>{0, 1, 2}, 5121, "SCALAR", 1);
  const std::string doc = document(
      meshWith("\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2,\"JOINTS_1\":3,\"TEXCOORD_0\":4", ",\"indices\":5") + "," +
      b.members());
  gltf::Scene s = readOk(doc);
  const gltf::Primitive& p = s.meshes.at(0).primitives.at(0);
  EXPECT_EQ(std::vector<uint16_t>(p.joints.begin(), p.joints.begin() + 8), (std::vector<uint16_t>{0, 1, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(p.joints[16], 255);
  EXPECT_FLOAT_EQ(p.weights[0], 1.0f);
  EXPECT_FLOAT_EQ(p.weights[8], 128 / 255.0f);
  EXPECT_EQ(p.uvs[0], -1.0f);
  EXPECT_EQ(p.uvs[1], 1.0f);
  EXPECT_EQ(p.indices, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(p.vertexKey, "0/4/1/2/3/-1/");

  // A TEXCOORD_0 of another count gives zeros; a second set with both attributes fills slots 4-7.
  Buffer c;
  c.add(triangle(), 5126, "VEC3", 3);
  c.add(std::vector<float>{1, 1}, 5126, "VEC2", 2);
  c.add(std::vector<float>{1, 70000, -5, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 5126, "VEC4", 4);
  c.add(std::vector<float>{0.5f, -0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5126, "VEC4", 4);
  gltf::Scene t = readOk(document(
      meshWith("\"POSITION\":0,\"TEXCOORD_0\":1,\"JOINTS_0\":2,\"WEIGHTS_0\":3,\"JOINTS_1\":2,\"WEIGHTS_1\":3") + "," +
      c.members()));
  const gltf::Primitive& q = t.meshes.at(0).primitives.at(0);
  EXPECT_EQ(q.uvs, std::vector<float>(6, 0.0f));
  EXPECT_EQ(std::vector<uint16_t>(q.joints.begin(), q.joints.begin() + 8), (std::vector<uint16_t>{1, 65535, 0, 2, 1, 65535, 0, 2}));
  EXPECT_EQ(q.weights[1], 0.0f);
  EXPECT_EQ(q.weights[4], 0.5f);
}

TEST(GltfReader, NodesTransformsAndCycles) {
  const std::string doc = document(
      "\"nodes\":["
      "{\"name\":\"m\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1],\"translation\":[9,9,9],\"children\":[1,1,0,42,-1]},"
      "{\"name\":\"trs\",\"translation\":[1,2,3],\"rotation\":[0,0,0.70710678,0.70710678],\"scale\":[2,2,2]},"
      "{\"matrix\":[1,2,3,4,5,6,7,8,9,10,11,12],\"translation\":[1,0,0],\"rotation\":[0,1,0]},"
      "{\"children\":[4]},{\"children\":[3]},{\"children\":[5]}]");
  gltf::Scene s = readOk(doc);
  ASSERT_EQ(s.nodes.size(), 6u);
  EXPECT_EQ(s.nodes[0].local[12], 5.0f);
  EXPECT_EQ(s.nodes[0].parent, -1);
  EXPECT_EQ(s.nodes[1].parent, 0);
  EXPECT_EQ(s.nodes[1].name, "trs");
  // T · R · S: a quarter turn about z, scaled by 2.
  EXPECT_NEAR(s.nodes[1].local[0], 0.0f, 1e-6);
  EXPECT_NEAR(s.nodes[1].local[1], 2.0f, 1e-6);
  EXPECT_NEAR(s.nodes[1].local[4], -2.0f, 1e-6);
  EXPECT_EQ(s.nodes[1].local[14], 3.0f);
  EXPECT_NEAR(s.nodes[1].world[12], 6.0f, 1e-6);
  EXPECT_NEAR(s.nodes[1].world[14], 10.0f, 1e-6);
  // A matrix of 12 entries falls back to the TRS members; a rotation of 3 entries is ignored.
  EXPECT_EQ(s.nodes[2].local[0], 1.0f);
  EXPECT_EQ(s.nodes[2].local[12], 1.0f);
  EXPECT_EQ(s.nodes[2].local[1], 0.0f);
  // 3 and 4 list each other: the walk ends and one of them becomes a root; a node listing itself is no child.
  EXPECT_TRUE((s.nodes[3].parent == -1) != (s.nodes[4].parent == -1));
  EXPECT_EQ(s.nodes[5].parent, -1);
  // Skin joints outside the node list are dropped.
  gltf::Scene t = readOk(document("\"nodes\":[{},{}],\"skins\":[{\"joints\":[-1,1,2,0,99]}]"));
  EXPECT_EQ(t.skins.at(0).joints, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(t.skins[0].inverseBind.size(), 32u);
  EXPECT_EQ(t.skins[0].inverseBind[0], 1.0f);
}

TEST(GltfReader, LongCyclesAndChainsEnd) {
  std::string nodes;
  const int n = 20000;
  for (int i = 0; i < n; ++i) nodes += std::string(i ? "," : "") + "{\"children\":[" + std::to_string((i + 1) % n) + "]}";
  gltf::Scene s = readOk(document("\"nodes\":[" + nodes + "]"));
  int roots = 0;
  for (const auto& node : s.nodes) roots += node.parent == -1;
  EXPECT_EQ(roots, 1);
}

TEST(GltfReader, MeshesSkipWhatIsNotTriangles) {
  Buffer b;
  b.add(triangle(), 5126, "VEC3", 3);
  gltf::Scene s = readOk(document(
      "\"meshes\":[{\"name\":\"lines\",\"primitives\":[{\"mode\":1,\"attributes\":{\"POSITION\":0}},{\"attributes\":{\"NORMAL\":0}}]},"
      "{\"primitives\":[{\"mode\":4,\"attributes\":{\"POSITION\":0},\"material\":2}]}]," +
      b.members()));
  ASSERT_EQ(s.meshes.size(), 2u);
  EXPECT_EQ(s.meshes[0].name, "lines");
  EXPECT_TRUE(s.meshes[0].primitives.empty());
  ASSERT_EQ(s.meshes[1].primitives.size(), 1u);
  EXPECT_EQ(s.meshes[1].primitives[0].indices, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(s.meshes[1].primitives[0].material, 2);
  EXPECT_TRUE(s.meshes[1].primitives[0].joints.empty());
}

TEST(GltfReader, MaterialsAndImages) {
  gltf::Scene s = readOk(document(
      "\"textures\":[{\"source\":1},{\"extensions\":{\"EXT_texture_webp\":{\"source\":2}}},{}],"
      "\"materials\":["
      "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"baseColorFactor\":[0.5,0.25,1,0.5]},\"alphaMode\":\"MASK\",\"doubleSided\":true},"
      "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1},\"baseColorFactor\":[1,1,1]},\"alphaMode\":\"BLEND\",\"doubleSided\":1},"
      "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":2}},\"alphaMode\":\"OPAQUE\"},"
      "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":3}}}]"));
  ASSERT_EQ(s.materials.size(), 4u);
  EXPECT_EQ(s.materials[0].image, 1);
  EXPECT_EQ(s.materials[0].color[1], 0.25f);
  EXPECT_TRUE(s.materials[0].alphaMask);
  EXPECT_TRUE(s.materials[0].doubleSided);
  EXPECT_EQ(s.materials[1].image, 2);
  EXPECT_EQ(s.materials[1].color[0], 1.0f);
  EXPECT_TRUE(s.materials[1].alphaMask);
  EXPECT_FALSE(s.materials[1].doubleSided);
  EXPECT_EQ(s.materials[2].image, -1);
  EXPECT_FALSE(s.materials[2].alphaMask);
  EXPECT_EQ(s.materials[3].image, -1);
}

TEST(GltfReader, VrmHumanBones) {
  const std::string nodes = "\"nodes\":[{},{},{},{},{},{},{},{},{},{}]";
  gltf::Scene s = readOk(document(
      nodes + ",\"extensions\":{"
              "\"VRMC_vrm\":{\"humanoid\":{\"humanBones\":{\"hips\":{\"node\":1},\"spine\":{\"node\":2},\"head\":{},\"neck\":{\"node\":10}}}},"
              "\"VRM\":{\"humanoid\":{\"humanBones\":[{\"bone\":\"hips\",\"node\":3},{\"bone\":\"\",\"node\":4},"
              "{\"bone\":\"chest\",\"node\":99},{\"bone\":\"leftFoot\"}]}}}"));
  EXPECT_EQ(s.humanBones, (std::map<std::string, int32_t>{{"hips", 3}, {"spine", 2}}));
}

// Images of equal bytes hold them once, one view or many; what distinct images copy stays
// within 256 MiB, and the images past it read as unreadable (empty) while the read goes on.
TEST(GltfReader, ImagesHoldEqualBytesOnceAndCopyABoundedTotal) {
  const size_t viewBytes = size_t(16) << 20;
  std::string images, views;
  // Twenty images over one view, twenty over views of equal bytes at other offsets of an 'x' run,
  // and twenty over views reaching into a distinct tail by different lengths.
  for (int i = 0; i < 20; ++i) images += std::string(i ? "," : "") + "{\"bufferView\":0}";
  std::string bin(viewBytes + 20, 'x');
  for (int i = 0; i < 40; ++i) bin.push_back(char('A' + i));
  for (int i = 0; i < 40; ++i) {
    const int offset = i < 20 ? i : i + 1;
    views += std::string(i ? "," : "") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
             ",\"byteLength\":" + std::to_string(viewBytes) + "}";
    images += ",{\"bufferView\":" + std::to_string(i) + "}";
  }
  const std::string json = document("\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}],\"bufferViews\":[" + views +
                                    "],\"images\":[" + images + "]");
  gltf::Scene s = readOk(glb(json, bin));
  ASSERT_EQ(s.images.size(), 60u);
  std::set<const void*> held;
  size_t whole = 0;
  for (size_t i = 0; i < s.images.size(); ++i) {
    const gltf::Image& im = s.images[i];
    if (i < 40) {
      EXPECT_EQ(im.data.identity(), s.images[0].data.identity()) << i;
    }
    if (!im.data.empty()) held.insert(im.data.identity());
    if (im.data.size() == viewBytes) ++whole;
    EXPECT_TRUE(im.data.empty() || im.data.size() == viewBytes);
  }
  // One for the equal ones and fifteen distinct: sixteen copies of 16 MiB.
  EXPECT_EQ(held.size(), 16u);
  EXPECT_EQ(whole, 40u + 15u);
  EXPECT_EQ(s.images[54].data.size(), viewBytes);
  EXPECT_TRUE(s.images[55].data.empty());
}
