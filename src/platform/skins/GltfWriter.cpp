// A model as a binary glTF file of one fixed layout: the mesh node "heroine", one node per bone,
// one primitive per part, unlit textured materials and a single buffer. The JSON is assembled
// from literal pieces, so its bytes are the same for the same model.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <vector>

#include "online/Json.h"
#include "platform/skins/Gltf.h"

namespace port::platform::gltf {

namespace {

struct Writer {
  std::string bin;
  std::string views;
  std::string accessors;
  size_t viewCount = 0;
  size_t accessorCount = 0;

  void align() { bin.resize((bin.size() + 3) & ~size_t(3), '\0'); }

  size_t addView(const void* data, size_t byteLength, int target) {
    align();
    const size_t offset = bin.size();
    if (byteLength > 0) bin.append(static_cast<const char*>(data), byteLength);
    if (viewCount > 0) views += ",";
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(byteLength);
    if (target != 0) views += ",\"target\":" + std::to_string(target);
    views += "}";
    return viewCount++;
  }

  size_t addAccessor(size_t view, int componentType, size_t count, const char* type, const std::string& extra) {
    if (accessorCount > 0) accessors += ",";
    accessors += "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" + std::to_string(componentType) +
                 ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}";
    return accessorCount++;
  }
};

// JSON has no NaN or infinity, and "nan" or "inf" in the text would make the file unreadable:
// those are written as 0 and the largest float of their sign.
std::string numbers(const float* values, size_t count) {
  std::string out;
  char buf[32];
  for (size_t i = 0; i < count; ++i) {
    float v = values[i];
    if (std::isnan(v)) v = 0;
    else if (std::isinf(v)) v = std::copysign(std::numeric_limits<float>::max(), v);
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    if (i > 0) out += ",";
    out += buf;
  }
  return out;
}

static_assert(std::endian::native == std::endian::little, "the lists are copied as they lie in memory");

// The lists are stored in memory order, which is the file's little-endian order on this machine.
template <typename T>
size_t addList(Writer& w, const std::vector<T>& list, int target) {
  return w.addView(list.data(), list.size() * sizeof(T), target);
}

}  // namespace

std::string glbBytes(const Model& model) {
  Writer w;
  const size_t n = model.positions.size() / 3;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  if (n > 0)
    for (int axis = 0; axis < 3; ++axis) {
      lo[axis] = hi[axis] = model.positions[size_t(axis)];
      for (size_t v = 0; v < n; ++v) {
        lo[axis] = std::min(lo[axis], model.positions[3 * v + size_t(axis)]);
        hi[axis] = std::max(hi[axis], model.positions[3 * v + size_t(axis)]);
      }
    }
  w.addAccessor(addList(w, model.positions, 34962), 5126, n, "VEC3",
                ",\"min\":[" + numbers(lo, 3) + "],\"max\":[" + numbers(hi, 3) + "]");
  w.addAccessor(addList(w, model.uvs, 34962), 5126, n, "VEC2", "");
  w.addAccessor(addList(w, model.joints, 34962), 5123, n, "VEC4", "");
  w.addAccessor(addList(w, model.weights, 34962), 5126, n, "VEC4", "");
  const size_t indexView = addList(w, model.indices, 34963);
  w.addAccessor(addList(w, model.inverseBind, 0), 5126, model.bones.size(), "MAT4", "");

  std::vector<Part> whole;
  const std::vector<Part>* parts = &model.parts;
  if (parts->empty()) {
    whole.resize(1);
    whole[0].count = uint32_t(model.indices.size());
    parts = &whole;
  }
  // A picture that parts share is stored once, as one image their textures name.
  std::vector<size_t> indexAccessors, imageOf;
  std::vector<size_t> imageViews;
  std::vector<const Part*> imageParts;
  std::unordered_map<const void*, size_t> storedImages;
  for (const Part& part : *parts) {
    indexAccessors.push_back(w.addAccessor(indexView, 5125, part.count, "SCALAR",
                                           ",\"byteOffset\":" + std::to_string(uint64_t(part.first) * 4)));
    if (part.image.empty()) {
      imageOf.push_back(0);
      continue;
    }
    auto [at, added] = storedImages.emplace(part.image.identity(), imageViews.size());
    if (added) {
      imageViews.push_back(w.addView(part.image.data(), part.image.size(), 0));
      imageParts.push_back(&part);
    }
    imageOf.push_back(at->second);
  }

  std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"ostrel\"},\"scene\":0";
  json += ",\"nodes\":[{\"name\":\"heroine\",\"mesh\":0,\"skin\":0}";
  const size_t boneCount = model.bones.size();
  // Each bone's children in bone order, gathered in one pass.
  std::vector<std::string> children(boneCount);
  for (size_t k = 0; k < boneCount; ++k) {
    const int32_t parent = model.bones[k].parent;
    if (parent >= 0 && size_t(parent) < boneCount) {
      std::string& list = children[size_t(parent)];
      if (!list.empty()) list += ',';
      list += std::to_string(k + 1);
    }
  }
  for (size_t j = 0; j < boneCount; ++j) {
    const Bone& bone = model.bones[j];
    json += ",{\"name\":" + port::online::jsonString(bone.name) + ",\"matrix\":[" + numbers(bone.local.data(), 16) + "]";
    if (!children[j].empty()) json += ",\"children\":[" + children[j] + "]";
    json += "}";
  }
  json += "],\"scenes\":[{\"nodes\":[0";
  for (size_t j = 0; j < boneCount; ++j)
    if (model.bones[j].parent < 0) {
      json += ',';
      json += std::to_string(j + 1);
    }
  json += "]}]";
  json += ",\"skins\":[{\"joints\":[";
  for (size_t j = 0; j < boneCount; ++j) {
    if (j > 0) json += ',';
    json += std::to_string(j + 1);
  }
  json += "],\"inverseBindMatrices\":4}]";
  json += ",\"meshes\":[{\"name\":\"heroine\",\"primitives\":[";
  std::string materials, textures, images;
  size_t m = 0;
  for (size_t k = 0; k < parts->size(); ++k) {
    const Part& part = (*parts)[k];
    if (k > 0) json += ",";
    json += "{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1,\"JOINTS_0\":2,\"WEIGHTS_0\":3},\"indices\":" +
            std::to_string(indexAccessors[k]);
    if (!part.image.empty()) {
      const std::string ms = std::to_string(m);
      json += ",\"material\":" + ms;
      if (m > 0) {
        materials += ",";
        textures += ",";
      }
      materials += "{\"name\":\"part" + ms + "\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + ms +
                   "},\"metallicFactor\":0,\"roughnessFactor\":1},\"extensions\":{\"KHR_materials_unlit\":{}}";
      if (part.alphaMask) materials += ",\"alphaMode\":\"MASK\"";
      if (part.doubleSided) materials += ",\"doubleSided\":true";
      materials += "}";
      textures += "{\"sampler\":0,\"source\":" + std::to_string(imageOf[k]) + "}";
      ++m;
    }
    json += "}";
  }
  json += "]}]";
  for (size_t i = 0; i < imageViews.size(); ++i) {
    const Part& part = *imageParts[i];
    // The mime comes from the imported file: quoted, so it cannot change the JSON around it.
    images += std::string(i ? "," : "") + "{\"bufferView\":" + std::to_string(imageViews[i]) +
              ",\"mimeType\":" + port::online::jsonString(part.mime.empty() ? "image/png" : part.mime) + "}";
  }
  if (m > 0)
    json += ",\"materials\":[" + materials + "],\"extensionsUsed\":[\"KHR_materials_unlit\"]" +
            ",\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987}],\"textures\":[" + textures + "],\"images\":[" +
            images + "]";
  json += ",\"bufferViews\":[" + w.views + "],\"accessors\":[" + w.accessors + "]";
  w.align();
  json += ",\"buffers\":[{\"byteLength\":" + std::to_string(w.bin.size()) + "}]}";
  json.resize((json.size() + 3) & ~size_t(3), ' ');

  std::string out;
  out.reserve(28 + json.size() + w.bin.size());
  auto word = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  word(0x46546C67);
  word(2);
  word(uint32_t(28 + json.size() + w.bin.size()));
  word(uint32_t(json.size()));
  word(0x4E4F534A);
  out += json;
  word(uint32_t(w.bin.size()));
  word(0x004E4942);
  out += w.bin;
  return out;
}

bool write(const std::string& path, const Model& model, std::string* error) {
  const std::string bytes = glbBytes(model);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes.data(), std::streamsize(bytes.size()));
  if (file) file.close();
  if (!file) {
    *error = T("не записать ", "cannot write ") + path;
    return false;
  }
  return true;
}

}  // namespace port::platform::gltf
