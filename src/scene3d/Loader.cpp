#include "scene3d/Loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "apple/zlib/ZlibShim.h"
#include "runtime/core/ReferenceCounted.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Appearance.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/Mesh.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace m3g {

namespace {

constexpr unsigned char kIdentifier[12] = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38,
                                           0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// The single-precision values nearest 1/255 and 1/65535.
constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv65535 = 1.0f / 65535.0f;
// A mutable image carries no pixels to measure its size against.
constexpr int64_t kMaxMutablePixels = int64_t{1} << 24;
// Beyond this a sequence is corrupt; the count also sizes the sample buffer of every track on it.
constexpr int kMaxKeyframeComponents = 65535;
// Implicit strips run over 16-bit vertex numbers.
constexpr int64_t kMaxImplicitStripVertices = 65536;

bool matchesIdentifier(signed char const* bytes) { return std::memcmp(bytes, kIdentifier, 12) == 0; }

// A count of items of at least `bytesEach` bytes that the rest of the object cannot hold fails
// the object before anything is allocated for it.
bool fits(midp::DataInputStream& in, LoadLists& lists, int64_t count, int64_t bytesEach) {
  if (count < 0 || count * bytesEach > in.available()) {
    fail(lists, "число элементов больше данных объекта");
    return false;
  }
  return true;
}

// The fewest vertices of the buffer's arrays.
int vertexLimit(VertexBuffer* buffer) {
  int count = -1;
  auto take = [&count](VertexArray* array) {
    if (array && (count < 0 || array->getVertexCount() < count)) count = array->getVertexCount();
  };
  float scaleBias[4];
  take(buffer->getPositions(scaleBias));
  take(buffer->getNormals());
  take(buffer->getColors());
  for (int unit = 0; unit < 2; ++unit) take(buffer->getTexCoords(unit, scaleBias));
  return count < 0 ? 0 : count;
}

bool indicesWithin(IndexBuffer* buffer, int vertices) {
  midp::array<uint16_t> const& indices = buffer->getExplicitIndices();
  auto const* values = static_cast<uint16_t const*>(indices.data());
  int most = -1;
  for (int i = 0; values && i < indices.length; ++i) most = values[i] > most ? values[i] : most;
  return most < vertices;
}

template <class T>
T* ref(midp::DataInputStream& in, LoadLists& lists) {
  Object3D* object = getReference(in, lists);
  T* typed = m3g_cast<T>(object);
  if (object && !typed) fail(lists, "ссылка на объект другого класса");
  return typed;
}

// Fog, material and background have no reader, so their entries are null: anything else is the
// wrong class.
void nullRef(midp::DataInputStream& in, LoadLists& lists) {
  if (getReference(in, lists)) fail(lists, "ссылка на объект другого класса");
}

// Memory is committed to a claimed count a megabyte at a time, as its bytes arrive: an object's
// length is only a claim, and a count it seems to allow must not cost more memory than the file
// has data.
constexpr int64_t kReadStep = int64_t{1} << 20;

// Reads count values of T into `out`, which grows a step at a time with the bytes that arrive.
template <class T>
bool readValues(midp::DataInputStream& in, int64_t count, std::vector<T>& out) {
  constexpr int64_t kStep = kReadStep / static_cast<int64_t>(sizeof(T));
  out.clear();
  if (in.eofExceptionThrown()) return false;
  for (int64_t done = 0; done < count;) {
    int64_t n = count - done < kStep ? count - done : kStep;
    out.resize(static_cast<size_t>(done + n));
    in.readFully(reinterpret_cast<signed char*>(out.data() + done),
                 static_cast<int>(n * static_cast<int64_t>(sizeof(T))));
    if (in.eofExceptionThrown()) return false;
    done += n;
  }
  return true;
}

// Reads count values stored as `Stored` into a new array of T. Within one step the array itself
// takes the bytes; beyond it they gather step by step and are copied once they are all there.
template <class T, class Stored = T>
bool readArray(midp::DataInputStream& in, int count, midp::array<T>& out) {
  if (in.eofExceptionThrown() || count < 0) return false;
  if (std::is_same_v<T, Stored> && int64_t{count} * static_cast<int64_t>(sizeof(T)) <= kReadStep) {
    midp::array<T> values(count);
    if (count > 0)
      in.readFully(reinterpret_cast<signed char*>(values.data()), count * static_cast<int>(sizeof(T)));
    if (in.eofExceptionThrown()) return false;
    out = values;
    return true;
  }
  std::vector<Stored> stored;
  if (!readValues(in, count, stored)) return false;
  midp::array<T> values(count);
  std::copy(stored.begin(), stored.end(), static_cast<T*>(values.data()));
  out = values;
  return true;
}

// Reads count little-endian values of T in one block.
template <class T>
bool readBlockLE(midp::DataInputStream& in, T* out, int count) {
  if (count <= 0) return true;
  in.readFully(reinterpret_cast<signed char*>(out), count * static_cast<int>(sizeof(T)));
  return !in.eofExceptionThrown();
}

void readVector3(midp::DataInputStream& in, float* xyz) {
  for (int i = 0; i < 3; ++i) xyz[i] = readFloatLE(in);
}

void readMatrix(midp::DataInputStream& in, Transform& out) {
  float m[16];
  for (float& v : m) v = readFloatLE(in);
  out.set(m);
}

}  // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "block reads take the file's byte order as the host's");

void fail(LoadLists& lists, char const* reason) {
  if (!lists.reason) lists.reason = reason;
  lists.failed = true;
}

void note(LoadLists& lists, char const* reason) {
  if (!lists.reason) lists.reason = reason;
}

namespace {

// The file cannot be framed past the object at `index`.
void stop(LoadLists& lists, int index, char const* reason) {
  if (lists.stopped) return;
  lists.stopped = true;
  if (lists.fault) return;
  lists.fault = reason;
  lists.faultIndex = index;
}

}  // namespace

Object3D* getReference(midp::DataInputStream& in, LoadLists& lists) {
  int index = readIntLE(in);
  if (in.eofExceptionThrown() || index < 0 || index >= lists.objects->size()) {
    fail(lists, "ссылка за пределами списка объектов");
    return nullptr;
  }
  if (index == 0) return nullptr;
  auto* object = static_cast<Object3D*>(lists.objects->elementAt(index));
  if (object) lists.pending.push_back(object);
  return object;
}

// Shared parts.

void loadObject3D(midp::DataInputStream& in, LoadLists& lists, Object3D* object) {
  object->setUserID(readIntLE(in));
  int tracks = readIntLE(in);
  if (!fits(in, lists, tracks, 4)) return;
  for (int i = 0; i < tracks && !lists.failed; ++i) object->addAnimationTrack(ref<AnimationTrack>(in, lists));
  int parameters = readIntLE(in);
  if (!fits(in, lists, parameters, 8)) return;
  for (int i = 0; i < parameters && !lists.failed; ++i) {
    readIntLE(in);
    int length = readIntLE(in);
    if (!fits(in, lists, length, 1)) return;
    if (in.skip(length) != length || in.eofExceptionThrown()) fail(lists, "данные кончились внутри объекта");
  }
}

void loadTransformable(midp::DataInputStream& in, LoadLists& lists, Transformable* object) {
  loadObject3D(in, lists, object);
  if (lists.failed) return;
  if (in.readBoolean()) {
    float t[3], s[3], axis[3];
    readVector3(in, t);
    readVector3(in, s);
    float angle = readFloatLE(in);
    readVector3(in, axis);
    object->setTranslation(t[0], t[1], t[2]);
    object->setScale(s[0], s[1], s[2]);
    object->setOrientation(angle, axis[0], axis[1], axis[2]);
  }
  if (in.readBoolean()) {
    Transform matrix;
    readMatrix(in, matrix);
    object->setTransform(&matrix);
  }
}

void loadNode(midp::DataInputStream& in, LoadLists& lists, Node* object) {
  loadTransformable(in, lists, object);
  if (lists.failed) return;
  bool rendering = in.readBoolean();
  bool picking = in.readBoolean();
  float alpha = static_cast<float>(in.readUnsignedByte()) * kInv255;
  // The one big-endian field of the format.
  int scope = in.readInt();
  if (in.readBoolean()) {
    in.readUnsignedByte();
    in.readUnsignedByte();
    // Alignment targets are ignored and keep their objects in the root list.
    readIntLE(in);
    readIntLE(in);
  }
  object->setRenderingEnable(rendering);
  object->setPickingEnable(picking);
  object->setAlphaFactor(alpha);
  object->setScope(scope);
}

void loadGroup(midp::DataInputStream& in, LoadLists& lists, Group* object) {
  loadNode(in, lists, object);
  if (lists.failed) return;
  int children = readIntLE(in);
  if (!fits(in, lists, children, 4)) return;
  for (int i = 0; i < children && !lists.failed; ++i) object->addChild(ref<Node>(in, lists));
}

void loadMesh(midp::DataInputStream& in, LoadLists& lists, Mesh* object) {
  loadNode(in, lists, object);
  if (lists.failed) return;
  Loader_Mesh_setVertexBuffer(object, ref<VertexBuffer>(in, lists));
  int submeshes = readIntLE(in);
  if (!fits(in, lists, submeshes, 8)) return;
  // Read before the count is applied, which sizes the mesh's lists.
  std::vector<std::pair<IndexBuffer*, Appearance*>> parts;
  for (int j = 0; j < submeshes && !lists.failed; ++j) {
    IndexBuffer* indices = ref<IndexBuffer>(in, lists);
    parts.emplace_back(indices, ref<Appearance>(in, lists));
  }
  if (lists.failed) return;
  // The GL draws read every array of the buffer at each index: a submesh naming a vertex past
  // the shortest of them is refused, and the mesh keeps the rest.
  if (VertexBuffer* vertices = object->getVertexBuffer()) {
    int count = vertexLimit(vertices);
    for (auto& part : parts) {
      if (part.first && !indicesWithin(part.first, count)) {
        note(lists, "индекс вершины за пределами буфера вершин — часть сетки пропущена");
        part.first = nullptr;
      }
    }
  }
  Loader_Mesh_setSubmeshCount(object, submeshes);
  for (int j = 0; j < submeshes; ++j) {
    object->setIndexBuffer(j, parts[static_cast<size_t>(j)].first);
    object->setAppearance(j, parts[static_cast<size_t>(j)].second);
  }
}

void loadIndexBuffer(midp::DataInputStream& in, LoadLists& lists, IndexBuffer* object) {
  loadObject3D(in, lists, object);
  if (lists.failed) return;
  int encoding = in.readUnsignedByte();
  switch (encoding) {
    case 0:
      Loader_IndexBuffer_setFirstIndex(object, readIntLE(in));
      return;
    case 1:
      Loader_IndexBuffer_setFirstIndex(object, in.readUnsignedByte());
      return;
    case 2:
      Loader_IndexBuffer_setFirstIndex(object, readUShortLE(in));
      return;
    case 128:
    case 129:
    case 130: {
      int count = readIntLE(in);
      int size = encoding == 128 ? 4 : encoding == 129 ? 1 : 2;
      if (!fits(in, lists, count, size)) return;
      midp::array<int> indices;
      bool ok = encoding == 128   ? readArray(in, count, indices)
                : encoding == 129 ? readArray<int, uint8_t>(in, count, indices)
                                  : readArray<int, uint16_t>(in, count, indices);
      if (!ok) {
        fail(lists, "данные кончились внутри объекта");
        return;
      }
      Loader_IndexBuffer_setIndices(object, indices);
      return;
    }
    default:
      // Unknown encodings: the rest of the object is skipped by its length.
      return;
  }
}

// Readers of the object types.

Object3D* loadAnimationController(midp::DataInputStream& in, LoadLists& lists) {
  auto* controller = new AnimationController();
  loadObject3D(in, lists, controller);
  float speed = readFloatLE(in);
  float weight = readFloatLE(in);
  int start = readIntLE(in);
  int end = readIntLE(in);
  float sequenceTime = readFloatLE(in);
  int worldTime = readIntLE(in);
  controller->setActiveInterval(start, end);
  controller->setPosition(sequenceTime, worldTime);
  controller->setSpeed(speed, worldTime);
  controller->setWeight(weight);
  return controller;
}

Object3D* loadAnimationTrack(midp::DataInputStream& in, LoadLists& lists) {
  auto* track = Loader_createAnimationTrack();
  loadObject3D(in, lists, track);
  if (lists.failed) return track;
  auto* sequence = ref<KeyframeSequence>(in, lists);
  auto* controller = ref<AnimationController>(in, lists);
  int property = readIntLE(in);
  Loader_AnimationTrack_setKeyframeSequence(track, sequence);
  Loader_AnimationTrack_setProperty(track, property);
  track->setController(controller);
  return track;
}

Object3D* loadAppearance(midp::DataInputStream& in, LoadLists& lists) {
  auto* appearance = new Appearance();
  loadObject3D(in, lists, appearance);
  if (lists.failed) return appearance;
  appearance->setLayer(in.readByte());
  appearance->setCompositingMode(ref<CompositingMode>(in, lists));
  nullRef(in, lists);  // fog
  appearance->setPolygonMode(ref<PolygonMode>(in, lists));
  nullRef(in, lists);  // material
  int textures = readIntLE(in);
  if (!fits(in, lists, textures, 4)) return appearance;
  for (int j = 0; j < textures && !lists.failed; ++j) appearance->setTexture(j, ref<Texture2D>(in, lists));
  return appearance;
}

Object3D* loadCamera(midp::DataInputStream& in, LoadLists& lists) {
  auto* camera = new Camera();
  loadNode(in, lists, camera);
  if (lists.failed) return camera;
  int projection = in.readUnsignedByte();
  if (projection == Camera::kGeneric) {
    Transform matrix;
    readMatrix(in, matrix);
    camera->setGeneric(matrix);
    return camera;
  }
  float fovy = readFloatLE(in);
  float aspect = readFloatLE(in);
  float nearZ = readFloatLE(in);
  float farZ = readFloatLE(in);
  if (projection == Camera::kParallel) {
    camera->setParallel(fovy, aspect, nearZ, farZ);
  } else {
    camera->setPerspective(fovy, aspect, nearZ, farZ);
  }
  return camera;
}

Object3D* loadCompositingMode(midp::DataInputStream& in, LoadLists& lists) {
  auto* mode = new CompositingMode();
  loadObject3D(in, lists, mode);
  bool depthTest = in.readBoolean();
  bool depthWrite = in.readBoolean();
  bool colorWrite = in.readBoolean();
  bool alphaWrite = in.readBoolean();
  int blending = in.readUnsignedByte();
  int threshold = in.readUnsignedByte();
  float factor = readFloatLE(in);
  float units = readFloatLE(in);
  mode->setDepthTestEnable(depthTest);
  mode->setDepthWriteEnable(depthWrite);
  mode->setColorWriteEnable(colorWrite);
  mode->setAlphaWriteEnable(alphaWrite);
  mode->setBlending(blending);
  mode->setAlphaThreshold(static_cast<float>(threshold) * kInv255);
  mode->setDepthOffset(factor, units);
  return mode;
}

Object3D* loadPolygonMode(midp::DataInputStream& in, LoadLists& lists) {
  auto* mode = new PolygonMode();
  loadObject3D(in, lists, mode);
  int culling = in.readUnsignedByte();
  int shading = in.readUnsignedByte();
  int winding = in.readUnsignedByte();
  bool twoSided = in.readBoolean();
  bool localCamera = in.readBoolean();
  bool perspective = in.readBoolean();
  mode->setCulling(culling);
  mode->setShading(shading);
  mode->setWinding(winding);
  mode->setTwoSidedLightingEnable(twoSided);
  mode->setLocalCameraLightingEnable(localCamera);
  mode->setPerspectiveCorrectionEnable(perspective);
  return mode;
}

Object3D* loadImage2D(midp::DataInputStream& in, LoadLists& lists) {
  auto* image = Loader_createImage2D();
  loadObject3D(in, lists, image);
  if (lists.failed) return image;
  int format = in.readUnsignedByte();
  bool isMutable = in.readBoolean();
  int width = readIntLE(in);
  int height = readIntLE(in);
  // Every level is at least one pixel on each side, so a side of 0 allocates as 1.
  int64_t pixels = static_cast<int64_t>(std::max(width, 1)) * std::max(height, 1);
  if (width < 0 || height < 0 || (isMutable && pixels > kMaxMutablePixels)) {
    fail(lists, "неверный размер изображения");
    return image;
  }
  if (isMutable) {
    Loader_Image2D_set(image, format, width, height);
    return image;
  }
  int paletteLength = readIntLE(in);
  midp::array<signed char> palette;
  if (!fits(in, lists, paletteLength, 1) || !readArray(in, paletteLength, palette)) {
    fail(lists, "данные кончились внутри объекта");
    return image;
  }
  int pixelLength = readIntLE(in);
  if (!fits(in, lists, pixelLength, 1)) {
    fail(lists, "данные кончились внутри объекта");
    return image;
  }
  // Pixels laid out as the first level itself are read straight into it, when all the levels,
  // allocated before those bytes are seen, fit in the step any claimed count may cost. The levels
  // below the first take at most as much again as it does.
  int bytesPerPixel = (format & 0xFF) == kFormatRGB ? 3 : (format & 0xFF) == kFormatRGBA ? 4 : 0;
  if (paletteLength == 0 && bytesPerPixel > 0 && width > 0 && height > 0 && pixels <= kReadStep &&
      pixelLength == pixels * bytesPerPixel && 2 * int64_t{pixelLength} <= kReadStep) {
    Loader_Image2D_set(image, format, width, height);
    signed char* first = image->getMipMapData(0);
    if (first && image->getMipMapDataSize(0) == pixelLength) {
      in.readFully(first, pixelLength);
      if (in.eofExceptionThrown()) {
        fail(lists, "данные кончились внутри объекта");
        return image;
      }
      image->commitFromFirstLevel();
      return image;
    }
  }
  midp::array<signed char> data;
  if (!readArray(in, pixelLength, data)) {
    fail(lists, "данные кончились внутри объекта");
    return image;
  }
  // The levels are allocated from the size alone, so the size must be one the pixels can fill:
  // at least one byte per four pixels (the densest compressed format), a block's worth aside.
  if (pixels > 4 * static_cast<int64_t>(pixelLength) + 1024) {
    fail(lists, "размер изображения больше его пикселей");
    return image;
  }
  Loader_Image2D_set(image, format, width, height);
  if (paletteLength > 0) {
    Loader_Image2D_commit(image, palette, data);
  } else {
    Loader_Image2D_commit(image, data);
  }
  return image;
}

Object3D* loadTriangleStripArray(midp::DataInputStream& in, LoadLists& lists) {
  auto* strips = Loader_createTriangleStripArray();
  loadIndexBuffer(in, lists, strips);
  if (lists.failed) return strips;
  int count = readIntLE(in);
  if (!fits(in, lists, count, 4)) return strips;
  midp::array<int> lengths;
  if (!readArray(in, count, lengths)) {
    fail(lists, "данные кончились внутри объекта");
    return strips;
  }
  // The strips expand into a list of their own size: lengths must stay within the vertices they
  // can name.
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (lengths[i] < 0) fail(lists, "отрицательная длина полосы");
    total += lengths[i];
  }
  int64_t limit = strips->isImplicit() || strips->getIndexCount() == 0 ? kMaxImplicitStripVertices
                                                                       : strips->getIndexCount();
  if (lists.failed || total > limit) {
    fail(lists, "полосы длиннее своих вершин");
    return strips;
  }
  Loader_TriangleStripArray_setStripLengths(strips, lengths);
  return strips;
}

Object3D* loadSkinnedMesh(midp::DataInputStream& in, LoadLists& lists) {
  auto* mesh = Loader_createSkinnedMesh();
  loadMesh(in, lists, mesh);
  if (lists.failed) return mesh;
  Loader_Mesh_preparePositionsForSkinning(mesh);
  Loader_SkinnedMesh_setSkeleton(mesh, ref<Group>(in, lists));
  Loader_SkinnedMesh_setLegacy(mesh, true);
  int count = readIntLE(in);
  if (!fits(in, lists, count, 16)) return mesh;
  for (int i = 0; i < count && !lists.failed; ++i) {
    Node* bone = ref<Node>(in, lists);
    int first = readIntLE(in);
    int vertices = readIntLE(in);
    int weight = readIntLE(in);
    mesh->addTransform(bone, weight, first, vertices);
  }
  if (!lists.failed && !in.eofExceptionThrown()) Loader_SkinnedMesh_warmCache(mesh);
  return mesh;
}

Object3D* loadTexture2D(midp::DataInputStream& in, LoadLists& lists) {
  auto* texture = Loader_createTexture2D();
  loadTransformable(in, lists, texture);
  if (lists.failed) return texture;
  texture->setImage(ref<Image2D>(in, lists));
  int r = in.readUnsignedByte();
  int g = in.readUnsignedByte();
  int b = in.readUnsignedByte();
  texture->setBlendColor(r * 65536 + g * 256 + b);
  int blending = in.readUnsignedByte();
  int wrapS = in.readUnsignedByte();
  int wrapT = in.readUnsignedByte();
  int levelFilter = in.readUnsignedByte();
  int imageFilter = in.readUnsignedByte();
  texture->setBlending(blending);
  texture->setWrapping(wrapS, wrapT);
  texture->setFiltering(levelFilter, imageFilter);
  return texture;
}

Object3D* loadKeyframeSequence(midp::DataInputStream& in, LoadLists& lists) {
  auto* sequence = Loader_createKeyframeSequence();
  loadObject3D(in, lists, sequence);
  if (lists.failed) return sequence;
  int interpolation = in.readUnsignedByte();
  int repeat = in.readUnsignedByte();
  int encoding = in.readUnsignedByte();
  int duration = readIntLE(in);
  int first = readIntLE(in);
  int last = readIntLE(in);
  int components = readIntLE(in);
  int keyframes = readIntLE(in);
  if (components < 0 || keyframes < 0) {
    fail(lists, "отрицательное число компонентов или кадров");
    return sequence;
  }
  if (components > kMaxKeyframeComponents) {
    fail(lists, "слишком много компонентов");
    return sequence;
  }
  // The keyframes are read before the sequence is sized for them, so that the counts cost memory
  // only as far as the data backs them.
  std::vector<int> times;
  std::vector<float> values;
  if (encoding == 0 || encoding == 2) {
    std::vector<float> bias, scale;
    if (encoding == 2 && (!readValues(in, components, bias) || !readValues(in, components, scale))) {
      fail(lists, "данные кончились внутри объекта");
      return sequence;
    }
    std::vector<float> floats;
    std::vector<uint16_t> raw;
    for (int k = 0; k < keyframes; ++k) {
      times.push_back(readIntLE(in));
      // Without components only the times mark the end of the data.
      if (in.eofExceptionThrown()) {
        fail(lists, "данные кончились внутри объекта");
        return sequence;
      }
      bool ok = encoding == 0 ? readValues(in, components, floats) : readValues(in, components, raw);
      if (!ok) {
        fail(lists, "данные кончились внутри объекта");
        return sequence;
      }
      for (int i = 0; i < components; ++i) {
        auto c = static_cast<size_t>(i);
        // Bias and scale are as long as the vectors, whatever their component count.
        values.push_back(encoding == 0 ? floats[c]
                                       : scale[c] * (static_cast<float>(raw[c]) * kInv65535) + bias[c]);
      }
    }
  } else {
    // Not decoded, but sized: the keyframes must be there, at the 8-bit form's size (bias and
    // scale, then a time and a byte per component), or a few bytes could claim gigabytes.
    int64_t want = 8 * int64_t{components} + int64_t{keyframes} * (4 + int64_t{components});
    if (in.skip(static_cast<long>(want)) != want) {
      fail(lists, "ключевые кадры больше данных объекта");
      return sequence;
    }
  }
  Loader_KeyframeSequence_setInterpolation(sequence, interpolation);
  sequence->setRepeatMode(repeat);
  sequence->setDuration(duration);
  Loader_KeyframeSequence_setKeyframeSize(sequence, keyframes, components);
  sequence->setValidRange(first, last);
  for (size_t k = 0; k < times.size(); ++k)
    sequence->setKeyframe(static_cast<int>(k), times[k], values.data() + k * static_cast<size_t>(components));
  if (in.eofExceptionThrown()) fail(lists, "данные кончились внутри объекта");
  return sequence;
}

Object3D* loadVertexArray(midp::DataInputStream& in, LoadLists& lists) {
  auto* array = Loader_createVertexArray();
  loadObject3D(in, lists, array);
  if (lists.failed) return array;
  int type = in.readUnsignedByte();
  int components = in.readUnsignedByte();
  int encoding = in.readUnsignedByte();
  int vertices = readUShortLE(in);
  int size = componentSize(type);
  // Every encoding stores one value per component, so the count is measured against the data.
  if (size > 0 && !fits(in, lists, int64_t{vertices} * components, size)) return array;
  if (encoding != 0 && size > 0) {
    // Not decoded: the storage stays zero, and is sized only once the data is seen to be there.
    long want = static_cast<long>(vertices) * components * size;
    if (in.skip(want) != want) {
      fail(lists, "данные кончились внутри объекта");
      return array;
    }
  }
  Loader_VertexArray_setFormat(array, vertices, components, type);
  if (encoding != 0 || size == 0) return array;
  int n = vertices * components;
  bool ok = true;
  // Packed storage takes the file's values as they stand: the host is little-endian too.
  if (array->getData() && array->getComponentStride() == components && !array->isShared()) {
    if (!readBlockLE(in, static_cast<signed char*>(array->getData()), n * size))
      fail(lists, "данные кончились внутри объекта");
    return array;
  }
  switch (type) {
    case kComponentByte: {
      std::vector<signed char> v(static_cast<size_t>(n));
      ok = readBlockLE(in, v.data(), n);
      if (ok) array->set(0, vertices, v.data());
      break;
    }
    case kComponentShort:
    case kComponentHalf: {
      std::vector<short> v(static_cast<size_t>(n));
      ok = readBlockLE(in, v.data(), n);
      if (ok) array->set(0, vertices, v.data());
      break;
    }
    case kComponentFixed: {
      std::vector<int> v(static_cast<size_t>(n));
      ok = readBlockLE(in, v.data(), n);
      if (ok) array->set(0, vertices, v.data());
      break;
    }
    case kComponentFloat: {
      std::vector<float> v(static_cast<size_t>(n));
      ok = readBlockLE(in, v.data(), n);
      if (ok) array->set(0, vertices, v.data());
      break;
    }
    default:
      break;
  }
  if (!ok) fail(lists, "данные кончились внутри объекта");
  return array;
}

Object3D* loadVertexBuffer(midp::DataInputStream& in, LoadLists& lists) {
  auto* buffer = new VertexBuffer();
  loadObject3D(in, lists, buffer);
  if (lists.failed) return buffer;
  int r = in.readUnsignedByte();
  int g = in.readUnsignedByte();
  int b = in.readUnsignedByte();
  int a = in.readUnsignedByte();
  buffer->setDefaultColor(static_cast<int>((static_cast<uint32_t>(a) << 24) | (r << 16) | (g << 8) | b));
  auto* positions = ref<VertexArray>(in, lists);
  float bias[3];
  readVector3(in, bias);
  float scale = readFloatLE(in);
  buffer->setPositions(positions, scale, bias);
  buffer->setNormals(ref<VertexArray>(in, lists));
  buffer->setColors(ref<VertexArray>(in, lists));
  int sets = readIntLE(in);
  if (!fits(in, lists, sets, 20)) return buffer;
  for (int j = 0; j < sets && !lists.failed; ++j) {
    auto* coords = ref<VertexArray>(in, lists);
    float coordBias[3];
    readVector3(in, coordBias);
    float coordScale = readFloatLE(in);
    buffer->setTexCoords(j, coords, coordScale, coordBias);
  }
  return buffer;
}

Object3D* loadWorld(midp::DataInputStream& in, LoadLists& lists) {
  auto* world = new World();
  loadGroup(in, lists, world);
  if (lists.failed) return world;
  world->setActiveCamera(ref<Camera>(in, lists));
  nullRef(in, lists);  // background
  world->setBackground(nullptr);
  return world;
}

// Access for the readers.

AnimationTrack* Loader_createAnimationTrack() { return new AnimationTrack(); }
Image2D* Loader_createImage2D() { return new Image2D(); }
KeyframeSequence* Loader_createKeyframeSequence() { return new KeyframeSequence(); }
Mesh* Loader_createMesh() { return new Mesh(); }
SkinnedMesh* Loader_createSkinnedMesh() { return new SkinnedMesh(); }
Texture2D* Loader_createTexture2D() { return new Texture2D(); }
TriangleStripArray* Loader_createTriangleStripArray() { return new TriangleStripArray(); }
VertexArray* Loader_createVertexArray() { return new VertexArray(); }
void Loader_AnimationTrack_setKeyframeSequence(AnimationTrack* track, KeyframeSequence* sequence) {
  track->setKeyframeSequence(sequence);
}
void Loader_AnimationTrack_setProperty(AnimationTrack* track, int property) { track->setProperty(property); }
void Loader_Image2D_set(Image2D* image, int format, int width, int height) {
  image->set(format, width, height);
}
void Loader_Image2D_commit(Image2D* image, midp::array<signed char> const& pixels) { image->commit(pixels); }
void Loader_Image2D_commit(Image2D* image, midp::array<signed char> const& palette,
                           midp::array<signed char> const& pixels) {
  image->commit(palette, pixels);
}
void Loader_IndexBuffer_setFirstIndex(IndexBuffer* buffer, int first) { buffer->setFirstIndex(first); }
void Loader_IndexBuffer_setIndices(IndexBuffer* buffer, midp::array<int> const& indices) {
  buffer->setIndices(indices);
}
void Loader_TriangleStripArray_setStripLengths(IndexBuffer* buffer, midp::array<int> const& lengths) {
  buffer->setStripLengths(lengths);
}
void Loader_KeyframeSequence_setInterpolation(KeyframeSequence* sequence, int interpolation) {
  sequence->setInterpolation(interpolation);
}
void Loader_KeyframeSequence_setKeyframeSize(KeyframeSequence* sequence, int keyframes, int components) {
  sequence->setKeyframeSize(keyframes, components);
}
void Loader_Mesh_setVertexBuffer(Mesh* mesh, VertexBuffer* buffer) { mesh->setVertexBuffer(buffer); }
void Loader_Mesh_setSubmeshCount(Mesh* mesh, int count) { mesh->setSubmeshCount(count); }
void Loader_Mesh_preparePositionsForSkinning(Mesh* mesh) { mesh->preparePositionsForSkinning(); }
void Loader_SkinnedMesh_setSkeleton(SkinnedMesh* mesh, Group* skeleton) { mesh->setSkeleton(skeleton); }
void Loader_SkinnedMesh_setLegacy(SkinnedMesh* mesh, bool legacy) { mesh->setLegacy(legacy); }
void Loader_SkinnedMesh_warmCache(SkinnedMesh* mesh) { mesh->getBoneTransforms(); }
void Loader_VertexArray_setFormat(VertexArray* array, int vertices, int components, int type) {
  array->setFormat(vertices, components, type);
}

// Framing.

bool loadObject(midp::DataInputStream& in, LoadLists& lists) {
  int type = in.read();
  if (type < 0) return false;
  int length = readIntLE(in);
  int index = lists.objects->size();
  if (in.eofExceptionThrown() || length < 0 || length > in.available()) {
    stop(lists, index, "объект длиннее своей секции");
    return false;
  }
  ChunkInputStream chunk(&in, length);
  midp::ReferenceCountedSoftReference holdChunk(&chunk);
  midp::DataInputStream data(&chunk);
  midp::ReferenceCountedSoftReference holdData(&data);
  lists.pending.clear();
  lists.failed = false;
  lists.reason = nullptr;
  Object3D* object = nullptr;
  switch (type) {
    case 1:
      object = loadAnimationController(data, lists);
      break;
    case 2:
      object = loadAnimationTrack(data, lists);
      break;
    case 3:
      object = loadAppearance(data, lists);
      break;
    case 5:
      object = loadCamera(data, lists);
      break;
    case 6:
      object = loadCompositingMode(data, lists);
      break;
    case 8:
      object = loadPolygonMode(data, lists);
      break;
    case 9: {
      auto* group = new Group();
      loadGroup(data, lists, group);
      object = group;
      break;
    }
    case 10:
      object = loadImage2D(data, lists);
      break;
    case 11:
      object = loadTriangleStripArray(data, lists);
      break;
    case 14: {
      auto* mesh = Loader_createMesh();
      loadMesh(data, lists, mesh);
      object = mesh;
      break;
    }
    case 16:
      object = loadSkinnedMesh(data, lists);
      break;
    case 17:
      object = loadTexture2D(data, lists);
      break;
    case 19:
      object = loadKeyframeSequence(data, lists);
      break;
    case 20:
      object = loadVertexArray(data, lists);
      break;
    case 21:
      object = loadVertexBuffer(data, lists);
      break;
    case 22:
      object = loadWorld(data, lists);
      break;
    default:
      // The header and the types without a reader keep their index with a null entry.
      break;
  }
  // An object that read past its own length or named what it may not is dropped whole; the
  // objects it named stay roots.
  if (object && !lists.failed && data.eofExceptionThrown()) fail(lists, "данные кончились внутри объекта");
  if (object && !lists.failed) {
    int depth = 0;
    for (Object3D* named : lists.pending) {
      auto found = lists.depth.find(named);
      int below = found == lists.depth.end() ? 1 : found->second;
      if (below > depth) depth = below;
    }
    if (depth + 1 > kMaxNesting) {
      fail(lists, "вложенность глубже 256 уровней");
    } else {
      lists.depth[object] = depth + 1;
    }
  }
  if (lists.reason) {
    ++lists.faults;
    if (!lists.fault) {
      lists.fault = lists.reason;
      lists.faultIndex = index;
    }
  }
  if (object && lists.failed) {
    midp::INCREF(object);
    midp::DECREF(object);
    object = nullptr;
  }
  lists.objects->addElement(object);
  if (object) {
    for (Object3D* named : lists.pending) lists.roots->removeElement(named);
    lists.roots->addElement(object);
  }
  lists.pending.clear();
  // Whatever the reader left of the object is skipped by its length; a stream that cannot supply
  // it ends the load.
  int left = chunk.available();
  if (left == 0 || chunk.skip(left) == left) return true;
  stop(lists, index, "файл обрезан внутри объекта");
  return false;
}

namespace {

// Compressed sections are not read, but their objects keep their places in the object list, so
// that later sections' references still name the right objects (null ones, as for types without
// a reader). Their framing is counted from the inflated bytes, streamed and never kept; a section
// inflating past these limits is not counted further.
constexpr int64_t kMaxInflatedSection = int64_t{64} << 20;
constexpr int kMaxCompressedObjects = 1 << 16;

// Reads `length` compressed bytes of a section and counts the objects they frame; false when the
// stream ends before them.
bool countCompressedObjects(midp::DataInputStream& in, int length, int* objects) {
  *objects = 0;
  z_stream_port z{};
  bool inflating = inflateInit2__port(&z, 15, "1.2.3", static_cast<int>(sizeof z)) == 0;
  std::vector<unsigned char> input(16384), output(16384);
  unsigned char header[5];
  int have = 0;         // header bytes gathered
  int64_t skipping = 0;  // data bytes of the current object still to pass
  int64_t inflated = 0;
  int left = length;
  while (left > 0) {
    int got = in.read(reinterpret_cast<signed char*>(input.data()),
                      left < static_cast<int>(input.size()) ? left : static_cast<int>(input.size()));
    if (got <= 0) break;
    left -= got;
    if (!inflating) continue;
    z.next_in = input.data();
    z.avail_in = static_cast<uint32_t>(got);
    while (inflating && z.avail_in > 0) {
      z.next_out = output.data();
      z.avail_out = static_cast<uint32_t>(output.size());
      int rc = inflate_port(&z, 0);
      size_t n = output.size() - z.avail_out;
      inflated += static_cast<int64_t>(n);
      for (size_t i = 0; i < n;) {
        if (skipping > 0) {
          int64_t step = std::min<int64_t>(skipping, static_cast<int64_t>(n - i));
          skipping -= step;
          i += static_cast<size_t>(step);
          continue;
        }
        header[have++] = output[i++];
        if (have < 5) continue;
        have = 0;
        skipping = static_cast<uint32_t>(header[1] | (header[2] << 8) | (header[3] << 16) | (header[4] << 24));
        ++*objects;
      }
      if (rc != 0 || (n == 0 && z.avail_in > 0) || inflated > kMaxInflatedSection ||
          *objects > kMaxCompressedObjects)
        inflating = false;
    }
  }
  inflateEnd_port(&z);
  if (*objects > kMaxCompressedObjects) *objects = kMaxCompressedObjects;
  return left == 0;
}

}  // namespace

bool loadSection(midp::DataInputStream& in, LoadLists& lists, char const* name) {
  int scheme = in.read();
  if (scheme < 0) return false;
  int total = readIntLE(in);
  readIntLE(in);
  int index = lists.objects->size();
  if (in.eofExceptionThrown() || total < 13) {
    stop(lists, index, "неверная длина секции");
    return false;
  }
  if (scheme != 0) {
    // Compressed sections are not read: skipped by the length, checksum included, with their
    // objects' places kept, and the next section is read as usual.
    int objects = 0;
    bool whole = countCompressedObjects(in, total - 13, &objects) && in.skip(4) == 4;
    port::log::print("ostrel: модель %s: сжатая секция (схема %d, %d байт, объектов %d) пропущена\n", name,
                     scheme, total, objects);
    for (int i = 0; i < objects; ++i) lists.objects->addElement(nullptr);
    if (whole) return true;
    stop(lists, index, "файл обрезан внутри секции");
    return false;
  }
  ChunkInputStream chunk(&in, total - 13);
  midp::ReferenceCountedSoftReference holdChunk(&chunk);
  midp::DataInputStream data(&chunk);
  midp::ReferenceCountedSoftReference holdData(&data);
  while (loadObject(data, lists)) {}
  // An object that did not fit its section leaves the section unfinished: the rest of the file
  // cannot be framed.
  if (chunk.available() > 0) {
    stop(lists, lists.objects->size(), "файл обрезан внутри секции");
    return false;
  }
  if (in.skip(4) == 4) return true;
  stop(lists, lists.objects->size(), "файл обрезан в контрольной сумме секции");
  return false;
}

midp::array<Object3D*> Loader::load(midp::InputStream* stream, char const* name) {
  midp::array<Object3D*> result;
  if (!name) name = "(поток)";
  if (!stream) return result;
  midp::ReferenceCountedHardReference holdStream(stream);
  auto* raw = new midp::DataInputStream(stream);
  midp::ReferenceCountedHardReference holdRaw(raw);
  raw->mark(-1);
  signed char identifier[12];
  raw->readFully(identifier, 12);
  bool plain = !raw->eofExceptionThrown() && matchesIdentifier(identifier);

  GZipStreamBasic* gzip = nullptr;
  midp::DataInputStream* in = raw;
  midp::ReferenceCountedPointer<midp::DataInputStream> inflated;
  if (!plain) {
    raw->reset();
    gzip = new GZipStreamBasic();
    midp::ReferenceCountedHardReference holdGzip(gzip);
    bool opened = gzip->gzopen(raw);
    if (opened) {
      inflated = new midp::DataInputStream(gzip);
      inflated->readFully(identifier, 12);
    }
    if (!opened || inflated->eofExceptionThrown() || !matchesIdentifier(identifier)) {
      port::log::print("ostrel: модель %s: не файл .m3g — ничего не загружено\n", name);
      return result;
    }
    in = inflated;
  }

  util::VectorSE<midp::Object> objects(30, 30);
  util::VectorSE<midp::Object> roots(30, 30);
  objects.addElement(nullptr);
  LoadLists lists;
  lists.objects = &objects;
  lists.roots = &roots;
  while (loadSection(*in, lists, name)) {}
  if (gzip) gzip->gzclose();
  raw->close();
  if (lists.fault) {
    port::log::print("ostrel: модель %s: объект %d: %s (объектов с ошибкой: %d)%s\n", name, lists.faultIndex,
                     lists.fault, lists.faults, lists.stopped ? "; загрузка остановлена" : "");
  }

  int n = roots.size();
  if (n == 0) return result;
  result = midp::array<Object3D*>(n);
  for (int i = 0; i < n; ++i) {
    auto* root = static_cast<Object3D*>(roots.elementAt(i));
    midp::INCREF(root);
    result[i] = root;
  }
  return result;
}

}  // namespace m3g
