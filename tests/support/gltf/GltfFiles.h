#pragma once
// Small glTF and GLB files built by hand for the skin tests: a binary buffer with its views and
// accessors, the JSON around them, and the GLB container.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "online/Json.h"

namespace testsupport::gltf {

// The GLB container: header, a JSON chunk padded with spaces, a BIN chunk padded with zeros (left
// out when bin is empty and withBin is false).
inline std::string glb(std::string json, std::string bin, bool withBin = true) {
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin += '\0';
  std::string out;
  auto word = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  const size_t total = 12 + 8 + json.size() + (withBin ? 8 + bin.size() : 0);
  word(0x46546C67);
  word(2);
  word(uint32_t(total));
  word(uint32_t(json.size()));
  word(0x4E4F534A);
  out += json;
  if (withBin) {
    word(uint32_t(bin.size()));
    word(0x004E4942);
    out += bin;
  }
  return out;
}

inline std::string dataUri(const std::string& bytes) {
  return "data:application/octet-stream;base64," + port::online::base64Encode(bytes.data(), bytes.size());
}

// One binary buffer with the bufferViews and accessors over it, as JSON text.
struct Buffer {
  std::string bin;
  std::vector<std::string> views;
  std::vector<std::string> accessors;

  int view(const void* data, size_t size, int64_t stride = 0) {
    while (bin.size() % 4) bin += '\0';
    std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) + ",\"byteLength\":" + std::to_string(size);
    if (stride) v += ",\"byteStride\":" + std::to_string(stride);
    views.push_back(v + "}");
    bin.append(static_cast<const char*>(data), size);
    return int(views.size() - 1);
  }
  int accessor(int view, int componentType, int64_t count, const std::string& type, const std::string& extra = "") {
    std::string a = "{";
    if (view >= 0) a += "\"bufferView\":" + std::to_string(view) + ",";
    a += "\"componentType\":" + std::to_string(componentType) + ",\"count\":" + std::to_string(count) +
         ",\"type\":\"" + type + "\"" + extra + "}";
    accessors.push_back(a);
    return int(accessors.size() - 1);
  }
  // A view of the values and an accessor over all of them.
  template <typename T>
  int add(const std::vector<T>& values, int componentType, const std::string& type, int components,
          const std::string& extra = "") {
    return accessor(view(values.data(), values.size() * sizeof(T)), componentType,
                    int64_t(values.size()) / components, type, extra);
  }
  static std::string join(const std::vector<std::string>& list) {
    std::string s;
    for (size_t i = 0; i < list.size(); ++i) s += (i ? "," : "") + list[i];
    return s;
  }
  // "bufferViews" and "accessors" members, and "buffers" with the data as a data URI (or,
  // for a GLB, without a URI).
  std::string members(bool asGlb = false) const {
    std::string b = asGlb ? "{\"byteLength\":" + std::to_string(bin.size()) + "}"
                          : "{\"byteLength\":" + std::to_string(bin.size()) + ",\"uri\":\"" + dataUri(bin) + "\"}";
    return "\"buffers\":[" + b + "],\"bufferViews\":[" + join(views) + "],\"accessors\":[" + join(accessors) + "]";
  }
};

// A whole document: the asset member and the given members.
inline std::string document(const std::string& members) {
  return "{\"asset\":{\"version\":\"2.0\"}" + (members.empty() ? std::string() : "," + members) + "}";
}

// A skinned quad of two triangles over two joints: accessors 0 POSITION, 1 TEXCOORD_0, 2 JOINTS_0,
// 3 WEIGHTS_0, 4 indices, 5 inverse binds; nodes 0 mesh, 1 and 2 the joints (2 a child of 1).
inline std::string skinnedQuad(bool asGlb, std::string* bin = nullptr, const std::string& extraMembers = "") {
  Buffer b;
  b.add(std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 5126, "VEC3", 3, ",\"min\":[0,0,0],\"max\":[1,1,0]");
  b.add(std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}, 5126, "VEC2", 2);
  b.add(std::vector<uint16_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5123, "VEC4", 4);
  b.add(std::vector<float>{0.75f, 0.25f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5126, "VEC4", 4);
  b.add(std::vector<uint32_t>{0, 1, 2, 0, 2, 3}, 5125, "SCALAR", 1);
  std::vector<float> ibm(32, 0.0f);
  for (int m = 0; m < 2; ++m)
    for (int i = 0; i < 4; ++i) ibm[size_t(m * 16 + i * 5)] = 1;
  ibm[16 + 13] = -1;
  b.add(ibm, 5126, "MAT4", 16);
  if (bin) *bin = b.bin;
  return document(
      "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],"
      "\"nodes\":[{\"name\":\"body\",\"mesh\":0,\"skin\":0},{\"name\":\"hips\",\"children\":[2]},"
      "{\"name\":\"spine\",\"translation\":[0,1,0]}],"
      "\"skins\":[{\"joints\":[1,2],\"inverseBindMatrices\":5}],"
      "\"meshes\":[{\"name\":\"quad\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1,"
      "\"JOINTS_0\":2,\"WEIGHTS_0\":3},\"indices\":4}]}]," +
      b.members(asGlb) + extraMembers);
}

// A skinned look whose lists are named many times over: one list of indexCount one-byte indices
// (a multiple of 6, over a quad) and one run of four vertices, named by primitives primitives in
// each of meshes meshes, each mesh drawn by nodes / meshes nodes with skin 0. The reader holds
// each list once; a model made of it holds them once per use.
inline std::string sharedListsLook(size_t indexCount, int nodes, int primitives, int meshes = 1) {
  Buffer b;
  b.add(std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 5126, "VEC3", 3,
        ",\"min\":[0,0,0],\"max\":[1,1,0]");
  b.add(std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}, 5126, "VEC2", 2);
  b.add(std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5121, "VEC4", 4);
  b.add(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5126, "VEC4", 4);
  std::vector<uint8_t> indices(indexCount);
  const uint8_t quad[6] = {0, 1, 2, 0, 2, 3};
  for (size_t i = 0; i < indexCount; ++i) indices[i] = quad[i % 6];
  b.add(indices, 5121, "SCALAR", 1);
  std::string prims;
  for (int p = 0; p < primitives; ++p)
    prims +=
        std::string(p ? "," : "") +
        "{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1,\"JOINTS_0\":2,\"WEIGHTS_0\":3},\"indices\":4}";
  std::string meshList, nodeList = "{\"name\":\"hips\"}";
  for (int m = 0; m < meshes; ++m) meshList += std::string(m ? "," : "") + "{\"primitives\":[" + prims + "]}";
  for (int n = 0; n < nodes; ++n)
    nodeList += ",{\"mesh\":" + std::to_string(n % std::max(meshes, 1)) + ",\"skin\":0}";
  return glb(document("\"nodes\":[" + nodeList + "],\"skins\":[{\"joints\":[0]}],\"meshes\":[" + meshList +
                      "]," + b.members(true)),
             b.bin);
}

}  // namespace testsupport::gltf
