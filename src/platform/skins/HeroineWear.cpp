// A player's rigged model worn in place of the heroine's skinned mesh, the heroine's other meshes
// put out of sight, and the texels of her torso for the guest's shirt.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "game/M3GAssets.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/SkinImages.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Loader.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace port::platform::heroine {

namespace {

using gltf::T;
using midp::ReferenceCountedPointer;

constexpr int kTorsoBones[2] = {6, 7};  // spine, chest
constexpr int kDefaultBlending = 68;
// A part's picture index when it has none, or one that does not decode.
constexpr int kNoPicture = -1, kUnreadPicture = -2;

// Values of k components as 16-bit integers around the middle of their range, with one scale.
// The middle and the range are taken in double: the sum or difference of two finite floats near
// their limit is not a float.
std::vector<short> quantize(const std::vector<float>& values, int k, int n, float* scale, float* bias) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (int v = 0; v < n; ++v)
    for (int c = 0; c < k; ++c) {
      const double x = values[size_t(v) * size_t(k) + size_t(c)];
      lo[c] = std::min(lo[c], x), hi[c] = std::max(hi[c], x);
    }
  double extent = 0, middle[3] = {0, 0, 0};
  for (int c = 0; c < k; ++c) {
    middle[c] = (hi[c] + lo[c]) / 2;
    bias[c] = float(middle[c]);
    extent = std::max(extent, hi[c] - lo[c]);
  }
  const double step = extent > 0 ? extent / 65000.0 : 1.0;
  *scale = float(step);
  std::vector<short> q(size_t(n) * size_t(k));
  for (size_t i = 0; i < q.size(); ++i)
    q[i] = short(std::clamp(std::nearbyint((values[i] - middle[i % size_t(k)]) / step), -32767.0, 32767.0));
  return q;
}

ReferenceCountedPointer<m3g::VertexArray> vertexArray(const std::vector<short>& values, int k, int n) {
  ReferenceCountedPointer<m3g::VertexArray> array(new m3g::VertexArray(n, k, m3g::kComponentShort));
  if (n > 0) array->set(0, n, values.data());
  return array;
}

// The group under node whose direct child is child, through groups only.
m3g::Group* parentOf(m3g::Node* node, m3g::Node* child) {
  auto* group = m3g::m3g_cast<m3g::Group>(node);
  if (!group || m3g::m3g_cast<m3g::Mesh>(node)) return nullptr;
  for (int i = 0; i < group->getChildCount(); ++i)
    if (group->getChild(i) == child) return group;
  for (int i = 0; i < group->getChildCount(); ++i)
    if (m3g::Group* found = parentOf(group->getChild(i), child)) return found;
  return nullptr;
}

}  // namespace

// The pixels go straight into the first level: no copy through an engine array.
ReferenceCountedPointer<m3g::Image2D> rgbaImage(int width, int height, const unsigned char* pixels) {
  ReferenceCountedPointer<m3g::Image2D> image(new m3g::Image2D());
  image->set(m3g::kFormatRGBA, width, height);
  if (signed char* first = image->getMipMapData(0); first && pixels)
    std::memcpy(first, pixels, size_t(width) * size_t(height) * 4);
  image->commitFromFirstLevel();
  return image;
}

bool prepareModel(gltf::Model model, bool withPictures, PreparedModel* out, std::string* error) {
  PreparedModel p;
  if (!checkModel(model, &p.boneMap, error)) return false;
  if (withPictures && !skins::wornPicturesFit(model, error)) return false;
  const int n = int(model.positions.size() / 3);
  p.positions = quantize(model.positions, 3, n, &p.positionScale, p.positionBias);
  p.uvs = quantize(model.uvs, 2, n, &p.uvScale, p.uvBias);
  // Each picture is decoded once, however many parts show it and however often its bytes were
  // copied.
  std::unordered_map<std::string_view, int> pictures;
  p.partPicture.assign(model.parts.size(), kNoPicture);
  for (size_t j = 0; withPictures && j < model.parts.size(); ++j) {
    const gltf::Part& part = model.parts[j];
    if (part.image.empty()) continue;
    auto [known, added] = pictures.emplace(std::string_view(part.image.data(), part.image.size()), kUnreadPicture);
    if (added) {
      gfx::Image decoded;
      int w = 0, h = 0;
      // Only what the budget counted is decoded.
      const bool read = skins::pictureSize(part.image, &w, &h) &&
                        skins::decodeSkinImage(part.image, skins::kMaxWornSide, &decoded);
      // Out of memory refuses the wear (the figure keeps what it wore); only an unreadable picture is left off.
      if (!read && skins::decodeRanOutOfMemory()) throw std::bad_alloc();
      if (read && decoded.width > 0 && decoded.height > 0) {
        known->second = int(p.pictures.size());
        p.pictures.push_back(rgbaImage(decoded.width, decoded.height, decoded.pixels.data()));
      }
    }
    p.partPicture[j] = known->second;
  }
  pictures.clear();
  for (gltf::Part& part : model.parts) part.image = gltf::Bytes();
  p.model = std::move(model);
  *out = std::move(p);
  return true;
}

bool wearModel(m3g::Node* figure, const gltf::Model& model, m3g::Image2D* image, std::string* error) {
  PreparedModel prepared;
  return prepareModel(model, !image, &prepared, error) && wearPrepared(figure, prepared, image, error);
}

namespace {

// The figure's skinned mesh and its 25 bones in depth-first order, or the reason it has none.
bool figureBones(m3g::Node* figure, ReferenceCountedPointer<m3g::SkinnedMesh>* skinned,
                 std::vector<m3g::Node*>* bones, std::string* error) {
  *skinned = ReferenceCountedPointer<m3g::SkinnedMesh>(findSkinned(figure));
  if (!*skinned || !(*skinned)->getSkeleton()) {
    *error = T("у фигуры нет сетки со скелетом", "the figure has no skinned mesh");
    return false;
  }
  std::vector<int> parents;
  bonesOf((*skinned)->getSkeleton(), -1, bones, &parents);
  if (bones->size() != size_t(kBoneCount)) {
    *error = T("скелет фигуры не как у Весса", "the figure's skeleton is not Vessa's");
    return false;
  }
  return true;
}

// Every model bone is bound where the figure's bone rests: the model is in the template's pose.
bool inTemplatePose(const gltf::Model& model, const std::vector<int>& boneMap, m3g::SkinnedMesh* skinned,
                    const std::vector<m3g::Node*>& bones, std::string* error) {
  for (size_t j = 0; j < model.bones.size(); ++j) {
    m3g::Node* bone = bones[size_t(boneMap[j])];
    m3g::Transform rest;
    if (const m3g::Transform* t = skinned->getBoneTransform(bone)) rest.set(*t);
    else skinned->getTransformTo(bone, rest);
    float m[16];
    rest.get(m);
    bool same = model.inverseBind.size() >= 16 * (j + 1);
    for (int r = 0; r < 4 && same; ++r)
      for (int c = 0; c < 4 && same; ++c)
        same = std::fabs(m[4 * r + c] - model.inverseBind[16 * j + size_t(4 * c + r)]) <= 0.02f;
    if (!same) {
      *error = T("кость «", "bone \"") + model.bones[j].name +
               T("» сдвинута или повёрнута: верните позу шаблона", "\" is moved or rotated: restore the template pose");
      return false;
    }
  }
  return true;
}

// The prepared positions and texture coordinates, with the figure's default colour.
ReferenceCountedPointer<m3g::VertexBuffer> wornVertices(const PreparedModel& prepared,
                                                        m3g::SkinnedMesh* skinned) {
  const int n = int(prepared.model.positions.size() / 3);
  ReferenceCountedPointer<m3g::VertexBuffer> buffer(new m3g::VertexBuffer());
  float bias[3] = {prepared.positionBias[0], prepared.positionBias[1], prepared.positionBias[2]};
  buffer->setPositions(vertexArray(prepared.positions, 3, n), prepared.positionScale, bias);
  float uvBias[3] = {prepared.uvBias[0], prepared.uvBias[1], prepared.uvBias[2]};
  buffer->setTexCoords(0, vertexArray(prepared.uvs, 2, n), prepared.uvScale, uvBias);
  if (m3g::VertexBuffer* own = skinned->getVertexBuffer()) buffer->setDefaultColor(own->getDefaultColor());
  return buffer;
}

// The triangles of one part as an index buffer, cut to the indices the model has.
ReferenceCountedPointer<m3g::IndexBuffer> partTriangles(const gltf::Model& model, const gltf::Part& part) {
  const size_t first = std::min<size_t>(part.first, model.indices.size());
  const size_t count = std::min<size_t>(part.count / 3 * 3, model.indices.size() - first);
  midp::array<int> indices(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i) indices[int(i)] = int(model.indices[first + i]);
  return ReferenceCountedPointer<m3g::IndexBuffer>(
      new m3g::IndexBuffer(m3g::kPrimitiveTriangles, int(count / 3), indices));
}

// The figure's appearance for part j: its picture (or image on every part), its alpha cut and
// its two faces.
ReferenceCountedPointer<m3g::Appearance> partAppearance(const PreparedModel& prepared, size_t j,
                                                        const gltf::Part& part, m3g::Appearance* base,
                                                        m3g::Image2D* image) {
  m3g::Texture2D* baseTexture = base->getTexture(0);
  ReferenceCountedPointer<m3g::Image2D> picture(image);
  const int k = !image && j < prepared.partPicture.size() ? prepared.partPicture[j] : kNoPicture;
  if (k >= 0) {
    picture = prepared.pictures[size_t(k)];
  } else if (k == kUnreadPicture) {
    port::log::print("ostrel: своя модель — картинку части %zu не прочитать\n", j);
  }
  ReferenceCountedPointer<m3g::Appearance> appearance(base);
  if (baseTexture && picture)
    appearance =
        M3GAssets::createTexturedAppearance(base, picture, baseTexture->getLevelFilter(),
                                            baseTexture->getImageFilter(), baseTexture->getBlending());
  if ((part.alphaMask || part.doubleSided) && appearance == base)
    appearance = m3g::m3g_cast<m3g::Appearance>(base->duplicate());
  if (part.alphaMask) {
    int flags = 15, blending = kDefaultBlending;
    if (m3g::CompositingMode* now = appearance->getCompositingMode()) {
      flags = (now->isDepthTestEnabled() ? 1 : 0) | (now->isDepthWriteEnabled() ? 2 : 0) |
              (now->isColorWriteEnabled() ? 4 : 0) | (now->isAlphaWriteEnabled() ? 8 : 0);
      blending = now->getBlending();
    }
    appearance->setCompositingMode(ReferenceCountedPointer<m3g::CompositingMode>(
        M3GAssets::createCompositingMode(flags, 0.5f, blending)));
  }
  if (part.doubleSided) {
    ReferenceCountedPointer<m3g::PolygonMode> mode(new m3g::PolygonMode());
    if (m3g::PolygonMode* now = appearance->getPolygonMode()) {
      mode->setWinding(now->getWinding());
      mode->setShading(now->getShading());
      mode->setTwoSidedLightingEnable(now->isTwoSidedLightingEnabled());
      mode->setLocalCameraLightingEnable(now->isLocalCameraLightingEnabled());
      mode->setPerspectiveCorrectionEnable(now->isPerspectiveCorrectionEnabled());
    }
    mode->setCulling(m3g::PolygonMode::kCullNone);
    appearance->setPolygonMode(mode);
  }
  return appearance;
}

// The model's influences on the figure's own skeleton, its bones posed as the figure's are.
void bindToSkeleton(m3g::SkinnedMesh* worn, const PreparedModel& prepared, m3g::SkinnedMesh* skinned,
                    const std::vector<m3g::Node*>& bones) {
  const gltf::Model& model = prepared.model;
  const std::vector<int>& boneMap = prepared.boneMap;
  worn->preparePositionsForSkinning();
  worn->setSkeleton(skinned->getSkeleton());
  worn->setLegacy(true);
  const int n = int(model.positions.size() / 3);
  for (int v = 0; v < n; ++v)
    for (size_t k = 0; k < 4; ++k) {
      const size_t slot = size_t(v) * 4 + k;
      const float w = model.weights[slot];
      // A joint that names no model bone has nothing to follow.
      if (!(w > 0) || model.joints[slot] >= boneMap.size()) continue;
      worn->addTransform(bones[size_t(boneMap[model.joints[slot]])], int(std::nearbyint(w * 1000.0f)), v, 1);
    }
  for (m3g::Node* bone : bones) {
    m3g::Transform* mine = worn->getBoneTransform(bone);
    const m3g::Transform* game = skinned->getBoneTransform(bone);
    if (mine && game) mine->set(*game);
  }
}

}  // namespace

bool wearPrepared(m3g::Node* figure, const PreparedModel& prepared, m3g::Image2D* image, std::string* error) {
  const gltf::Model& model = prepared.model;
  ReferenceCountedPointer<m3g::SkinnedMesh> skinned;
  std::vector<m3g::Node*> bones;
  if (!figureBones(figure, &skinned, &bones, error) ||
      !inTemplatePose(model, prepared.boneMap, skinned, bones, error))
    return false;
  m3g::Group* parent = parentOf(figure, skinned);
  if (!parent) {
    *error = T("у сетки нет родителя", "the mesh has no parent");
    return false;
  }

  ReferenceCountedPointer<m3g::SkinnedMesh> worn(new m3g::SkinnedMesh());
  worn->setMutable(true);
  worn->setVertexBuffer(wornVertices(prepared, skinned));
  std::vector<gltf::Part> parts = model.parts;
  if (parts.empty()) {
    gltf::Part whole;
    whole.count = uint32_t(model.indices.size());
    parts.push_back(whole);
  }
  worn->setSubmeshCount(int(parts.size()));
  auto* base = m3g::m3g_cast<m3g::Appearance>(skinned->getAppearance(0));
  for (size_t j = 0; j < parts.size(); ++j) {
    worn->setIndexBuffer(int(j), partTriangles(model, parts[j]));
    if (base) worn->setAppearance(int(j), partAppearance(prepared, j, parts[j], base, image));
  }
  bindToSkeleton(worn, prepared, skinned, bones);
  m3g::Loader_SkinnedMesh_warmCache(worn);
  parent->removeChild(skinned);
  parent->addChild(worn);
  return true;
}

bool torsoMask(m3g::Node* node, int width, int height, std::vector<unsigned char>* mask) {
  m3g::SkinnedMesh* skinned = findSkinned(node);
  if (!skinned || !skinned->getSkeleton() || skinned->getBoneCount() == 0 || width <= 0 || height <= 0) return false;
  std::vector<m3g::Node*> bones;
  std::vector<int> parents;
  bonesOf(skinned->getSkeleton(), -1, &bones, &parents);
  if (bones.size() != size_t(kBoneCount)) return false;
  m3g::VertexBuffer* buffer = skinned->getVertexBuffer();
  float scaleBias[4] = {1, 0, 0, 0};
  m3g::VertexArray* uvArray = buffer ? buffer->getTexCoords(0, scaleBias) : nullptr;
  if (!uvArray) return false;
  std::vector<float> uv;
  readArray(uvArray, &uv);
  const size_t stride = size_t(uvArray->getComponentCount());
  const int vertexCount = uvArray->getVertexCount();

  std::vector<float> best(size_t(vertexCount), 0.0f);
  std::vector<int> dominant(size_t(vertexCount), -1);
  for (int j = 0; j < kBoneCount; ++j) {
    const midp::array<int>* w = skinned->getWeights(bones[size_t(j)]);
    if (!w) continue;
    for (int v = 0; v < vertexCount && v < w->length; ++v) {
      const float value = std::fabs(float((*w)[v]));
      if (value > best[size_t(v)]) best[size_t(v)] = value, dominant[size_t(v)] = j;
    }
  }
  auto torso = [&](int v) {
    if (v < 0 || v >= vertexCount) return false;
    const int d = dominant[size_t(v)];
    return d == kTorsoBones[0] || d == kTorsoBones[1];
  };

  std::vector<unsigned char> out(size_t(width) * size_t(height), 0);
  const float s = scaleBias[0], b0 = scaleBias[1], b1 = scaleBias[2];
  for (int sub = 0; sub < skinned->getSubmeshCount(); ++sub) {
    const m3g::IndexBuffer* ib = skinned->getIndexBuffer(sub);
    if (!ib || ib->getIndexCount() <= 0) continue;
    midp::array<int> idx(ib->getIndexCount());
    ib->getIndices(idx);
    for (int t = 0; t + 2 < idx.length; t += 3) {
      const int i[3] = {idx[t], idx[t + 1], idx[t + 2]};
      if (!torso(i[0]) || !torso(i[1]) || !torso(i[2])) continue;
      float x[3], y[3];
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        const size_t at = size_t(i[k]) * stride;
        if (stride < 2 || at + 1 >= uv.size()) {
          inside = false;
          break;
        }
        x[k] = (uv[at] * s + b0) * float(width);
        y[k] = (uv[at + 1] * s + b1) * float(height);
      }
      if (!inside) continue;
      const float d = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
      if (std::fabs(d) < 0.000001f) continue;
      const int r0 = std::max(int(std::floor(std::min({y[0], y[1], y[2]}))) - 1, 0);
      const int r1 = std::min(int(std::ceil(std::max({y[0], y[1], y[2]}))) + 1, height - 1);
      const int c0 = std::max(int(std::floor(std::min({x[0], x[1], x[2]}))) - 1, 0);
      const int c1 = std::min(int(std::ceil(std::max({x[0], x[1], x[2]}))) + 1, width - 1);
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          const float px = float(c) + 0.5f, py = float(r) + 0.5f;
          const float l0 = ((x[1] - px) * (y[2] - py) - (x[2] - px) * (y[1] - py)) / d;
          const float l1 = ((x[2] - px) * (y[0] - py) - (x[0] - px) * (y[2] - py)) / d;
          const float l2 = 1 - l0 - l1;
          if (l0 >= -0.02f && l1 >= -0.02f && l2 >= -0.02f) out[size_t(r) * size_t(width) + size_t(c)] = 1;
        }
    }
  }
  *mask = std::move(out);
  return true;
}

void hideOthers(m3g::Node* node, m3g::Node* except) {
  if (!node || node == except) return;
  const int id = node->getUserID();
  if (id >= 103 && id <= 110) return;
  if (auto* mesh = m3g::m3g_cast<m3g::Mesh>(node)) {
    const bool wasMutable = mesh->isMutable();
    mesh->setMutable(true);
    for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
      midp::array<int> none(3);
      none[0] = none[1] = none[2] = 0;
      mesh->setIndexBuffer(s, ReferenceCountedPointer<m3g::IndexBuffer>(new m3g::IndexBuffer(m3g::kPrimitiveTriangles, 1, none)));
    }
    mesh->setMutable(wasMutable);
    m3g::VertexBuffer* buffer = mesh->getVertexBuffer();
    port::log::print("ostrel: своя модель — сетка Весса (%d вершин) не рисуется\n",
                     buffer ? buffer->getVertexCount() : 0);
    if (auto* skinned = m3g::m3g_cast<m3g::SkinnedMesh>(node)) hideOthers(skinned->getSkeleton(), except);
    return;
  }
  if (auto* group = m3g::m3g_cast<m3g::Group>(node))
    for (int i = 0; i < group->getChildCount(); ++i) hideOthers(group->getChild(i), except);
}

}  // namespace port::platform::heroine
