// Writes the seed corpus of the glTF reader fuzzer from the tests' glTF builders:
//   g++ -std=c++20 -Isrc -Itests fuzz/gltf_seeds.cpp src/online/Json.cpp src/platform/skins/Gltf{Reader,Model,Writer}.cpp
//       -o /tmp/gltf_seeds
//   /tmp/gltf_seeds fuzz/seeds/gltf
#include <cstdio>
#include <string>

#include "platform/skins/Gltf.h"
#include "support/gltf/GltfFiles.h"

namespace {

void save(const std::string& dir, const char* name, const std::string& bytes) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  using namespace testsupport::gltf;
  std::string bin;
  const std::string json = skinnedQuad(true, &bin);
  save(dir, "quad.glb", glb(json, bin));
  save(dir, "quad.gltf", skinnedQuad(false));
  save(dir, "vrm.gltf",
       skinnedQuad(false, nullptr,
                   ",\"extensions\":{\"VRMC_vrm\":{\"humanoid\":{\"humanBones\":{\"hips\":{\"node\":1}}}},"
                   "\"VRM\":{\"humanoid\":{\"humanBones\":[{\"bone\":\"spine\",\"node\":2}]}}},"
                   "\"textures\":[{\"source\":0},{\"extensions\":{\"EXT_texture_webp\":{\"source\":0}}}],"
                   "\"images\":[{\"uri\":\"data:image/png;base64,iVBORw0KGgo=\",\"mimeType\":\"image/png\"}],"
                   "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":1},"
                   "\"baseColorFactor\":[1,0.5,0.5,1]},\"alphaMode\":\"MASK\",\"doubleSided\":true}]"));
  save(dir, "cycle.gltf",
       document("\"nodes\":[{\"children\":[1]},{\"children\":[0],\"rotation\":[0,0,0.7071,0.7071]},"
                "{\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1]}],\"skins\":[{\"joints\":[0,1,7]}]"));
  // What the writer makes of the quad, with an image on its one part.
  port::platform::gltf::Scene scene;
  port::platform::gltf::Model model;
  std::string error;
  if (port::platform::gltf::readSceneData(glb(json, bin), "", &scene, &error) &&
      port::platform::gltf::toModel(scene, &model, &error)) {
    model.parts[0].image = "\x89PNG";
    model.parts[0].mime = "image/png";
    save(dir, "written.glb", port::platform::gltf::glbBytes(model));
    // Many parts that share one picture and the vertex data.
    const port::platform::gltf::Bytes picture = std::string(4096, 'p');
    model.parts.resize(300, model.parts[0]);
    for (auto& part : model.parts) part.image = picture;
    save(dir, "shared-picture.glb", port::platform::gltf::glbBytes(model));
  }
  // Bombs: accessors without data that ask for gigabytes, a JSON of tiny values, a long chain.
  std::string accessors, meshes;
  for (int i = 0; i < 60; ++i) {
    accessors += std::string(i ? "," : "") + "{\"componentType\":5126,\"count\":5592405,\"type\":\"VEC3\"}";
    meshes += std::string(i ? "," : "") + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(i) + "}}]}";
  }
  save(dir, "zero-filled.glb", glb("{\"asset\":{\"version\":\"2.0\"},\"accessors\":[" + accessors + "],\"meshes\":[" + meshes + "]}", ""));
  std::string zeros = "{\"asset\":{\"version\":\"2.0\"},\"extras\":[0";
  while (zeros.size() < 60000) zeros += ",0";
  save(dir, "tiny-values.gltf", zeros + "]}");
  std::string chain;
  for (int i = 0; i < 3000; ++i) chain += std::string(i ? "," : "") + "{\"children\":[" + std::to_string(i + 1) + "]}";
  std::string joints;
  for (int i = 0; i < 3000; ++i) joints += std::string(i ? "," : "") + std::to_string(i);
  save(dir, "joint-chain.gltf", document("\"nodes\":[" + chain + ",{\"mesh\":0,\"skin\":0}],\"skins\":[{\"joints\":[" + joints +
                                         "]}],\"meshes\":[{\"primitives\":[]}]"));
  return 0;
}
