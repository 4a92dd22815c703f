// glTF 2.0 and GLB reading: only what the heroine's skins need (triangles, one UV set, up to
// eight joint influences, base-colour images, skins, VRM humanoid bones).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "online/Json.h"
#include "platform/skins/Gltf.h"

namespace port::platform::gltf {

using port::online::Json;

namespace {

// Written by the import before a read and read by every message, on any thread.
std::atomic<bool> s_russian{false};

// A file a model names may be this large at most.
constexpr int64_t kMaxReferencedFile = int64_t(512) << 20;
// Values one accessor without a buffer view may hold (they are all zero).
constexpr int64_t kMaxValuesWithoutView = int64_t(1) << 24;
// Values all accessors of one read may decode together. Shared accessors are read once per
// primitive, so this is an absolute figure rather than one relative to the file.
constexpr int64_t kMaxDecodedValues = int64_t(1) << 28;
// Bytes the images of one read may copy together: many images may name one large view or file.
constexpr int64_t kMaxImageBytes = int64_t(256) << 20;

std::string num(int64_t v) { return std::to_string(v); }

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool readWhole(int fd, int64_t size, std::string* bytes) {
  bytes->clear();
  bytes->resize(size_t(size));
  int64_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes->data() + done, size_t(std::min<int64_t>(size - done, 1 << 20)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool readFile(const std::string& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (ok) {
    if (S_ISREG(st.st_mode)) {
      ok = readWhole(fd, st.st_size, bytes);
    } else {
      bytes->clear();
      char buf[65536];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes->append(buf, size_t(n));
      }
    }
  }
  ::close(fd);
  return ok;
}

// A relative URI of a model file, decoded, taken only when it names a regular file inside the
// model's folder: the model comes from outside and is synced and sent on, so it must not pull
// in any other file of the machine.
bool readInsideFolder(const std::string& base, const std::string& uri, std::string* bytes) {
  std::string rel;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size()) {
      char hex[3] = {uri[i + 1], uri[i + 2], 0};
      rel.push_back(char(std::strtol(hex, nullptr, 16)));
      i += 2;
    } else {
      rel.push_back(uri[i]);
    }
  }
  if (rel.empty() || rel[0] == '/' || rel.find('\\') != std::string::npos ||
      rel.find('\0') != std::string::npos)
    return false;
  // A scheme (letters, then ':' before any '/') is not a file name.
  size_t colon = rel.find(':');
  if (colon != std::string::npos && colon < rel.find('/')) return false;
  for (size_t start = 0; start <= rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  char* folder = ::realpath(base.empty() ? "." : base.c_str(), nullptr);
  if (!folder) return false;
  std::string root = folder;
  std::free(folder);
  char* target = ::realpath((base + rel).c_str(), nullptr);
  if (!target) return false;
  std::string full = target;
  std::free(target);
  if (root != "/") root += '/';
  if (full.size() <= root.size() || full.compare(0, root.size(), root) != 0) return false;
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxReferencedFile &&
            readWhole(fd, st.st_size, bytes);
  ::close(fd);
  if (!ok) bytes->clear();
  return ok;
}

std::array<float, 16> identity() {
  std::array<float, 16> m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  std::array<float, 16> r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

// A JSON number as an index or count; fallback for a missing value or one of another type.
int64_t integer(const Json& v, int64_t fallback) { return v.integer(fallback); }
bool present(const Json& v) { return v.type != Json::Null; }

struct Reader {
  Json doc;
  std::vector<std::string> buffers;
  std::string base;
  std::string lastError;
  int64_t decodedValues = 0;

  bool fail(std::string message) {
    lastError = std::move(message);
    return false;
  }

  bool loadUri(const std::string& uri, std::string* bytes) {
    bytes->clear();
    if (uri.compare(0, 5, "data:") == 0) {
      size_t at = uri.find(";base64,");
      if (at == std::string::npos) return false;
      return port::online::base64Decode(uri.substr(at + 8), bytes);
    }
    return readInsideFolder(base, uri, bytes);
  }

  bool view(int64_t index, const unsigned char** data, int64_t* byteLength, int64_t* byteStride) {
    const Json& v = doc["bufferViews"][index < 0 ? UINT64_MAX : uint64_t(index)];
    if (v.type != Json::Object) return fail(T("нет bufferView ", "no bufferView ") + num(index));
    int64_t buffer = integer(v["buffer"], -1);
    if (buffer < 0 || uint64_t(buffer) >= buffers.size())
      return fail(T("bufferView ссылается на несуществующий буфер", "bufferView refers to a missing buffer"));
    const std::string& bytes = buffers[size_t(buffer)];
    int64_t offset = integer(v["byteOffset"], 0), length = integer(v["byteLength"], 0);
    if (offset < 0 || length < 0 || offset > int64_t(bytes.size()) || length > int64_t(bytes.size()) - offset)
      return fail(T("bufferView за концом буфера", "bufferView past the end of the buffer"));
    *data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    *byteLength = length;
    *byteStride = integer(v["byteStride"], 0);
    return true;
  }

  bool accessor(int64_t index, std::vector<double>* values, int* components) {
    values->clear();
    const Json& a = doc["accessors"][index < 0 ? UINT64_MAX : uint64_t(index)];
    if (a.type != Json::Object) return fail(T("нет accessor ", "no accessor ") + num(index));
    const std::string type = a["type"].str("");
    int comps = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : type == "MAT4" ? 16 : 0;
    int64_t componentType = integer(a["componentType"], 0);
    int size = 0;
    switch (componentType) {
      case 5120: case 5121: size = 1; break;
      case 5122: case 5123: size = 2; break;
      case 5125: case 5126: size = 4; break;
      default: break;
    }
    if (comps == 0 || size == 0) return fail("accessor " + num(index) + T(": тип не понять", ": unknown type"));
    *components = comps;
    const std::string pastEnd = T("accessor за концом данных", "accessor past the end of the data");
    // The count is checked against the data before anything is allocated.
    int64_t count = integer(a["count"], 0);
    if (count < 0) return fail(pastEnd);
    if (!present(a["bufferView"])) {
      if (count > kMaxValuesWithoutView / comps || decodedValues + count * comps > kMaxDecodedValues) return fail(pastEnd);
      decodedValues += count * comps;
      values->assign(size_t(count * comps), 0.0);
      return true;
    }
    const unsigned char* data = nullptr;
    int64_t length = 0, stride = 0;
    if (!view(integer(a["bufferView"], -1), &data, &length, &stride)) return false;
    if (count == 0) return true;
    const int64_t element = int64_t(size) * comps;
    if (stride == 0) stride = element;
    int64_t offset = integer(a["byteOffset"], 0);
    if (offset < 0 || stride < 0 || offset > length) return fail(pastEnd);
    // offset + (count - 1) × stride + element <= length, without overflow.
    int64_t room = length - offset - element;
    if (room < 0) return fail(pastEnd);
    if (stride > 0 && count - 1 > room / stride) return fail(pastEnd);
    if (count > (kMaxDecodedValues - decodedValues) / comps) return fail(pastEnd);
    decodedValues += count * comps;
    values->resize(size_t(count * comps));
    const bool normalized = a["normalized"].type == Json::Bool && a["normalized"].boolean;
    double* out = values->data();
    for (int64_t e = 0; e < count; ++e) {
      const unsigned char* p = data + offset + e * stride;
      for (int c = 0; c < comps; ++c, p += size) {
        double v = 0;
        switch (componentType) {
          case 5120: {
            int8_t x = int8_t(p[0]);
            v = normalized ? std::max(x / 127.0, -1.0) : x;
            break;
          }
          case 5121: v = normalized ? p[0] / 255.0 : p[0]; break;
          case 5122: {
            int16_t x = int16_t(uint16_t(p[0] | p[1] << 8));
            v = normalized ? std::max(x / 32767.0, -1.0) : x;
            break;
          }
          case 5123: {
            uint16_t x = uint16_t(p[0] | p[1] << 8);
            v = normalized ? x / 65535.0 : x;
            break;
          }
          case 5125: v = le32(p); break;
          default: {
            uint32_t bits = le32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            v = f;
            break;
          }
        }
        *out++ = v;
      }
    }
    return true;
  }
};

std::array<float, 16> localTransform(const Json& n) {
  std::array<float, 16> m{};
  const Json& matrix = n["matrix"];
  if (matrix.type == Json::Array && matrix.items.size() == 16) {
    for (size_t i = 0; i < 16; ++i) m[i] = float(matrix.items[i].type == Json::Number ? matrix.items[i].number : 0);
    return m;
  }
  auto vec = [](const Json& v, size_t want, std::array<double, 4> fallback) {
    if (v.type == Json::Array && v.items.size() == want)
      for (size_t i = 0; i < want; ++i) fallback[i] = v.items[i].type == Json::Number ? v.items[i].number : 0;
    return fallback;
  };
  const auto t = vec(n["translation"], 3, {0, 0, 0, 0});
  const auto s = vec(n["scale"], 3, {1, 1, 1, 0});
  const auto q = vec(n["rotation"], 4, {0, 0, 0, 1});
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[16] = {
      s[0] * (1 - 2 * (y * y + z * z)), s[0] * 2 * (x * y + z * w), s[0] * 2 * (x * z - y * w), 0,
      s[1] * 2 * (x * y - z * w), s[1] * (1 - 2 * (x * x + z * z)), s[1] * 2 * (y * z + x * w), 0,
      s[2] * 2 * (x * z + y * w), s[2] * 2 * (y * z - x * w), s[2] * (1 - 2 * (x * x + y * y)), 0,
      t[0], t[1], t[2], 1};
  for (int i = 0; i < 16; ++i) m[size_t(i)] = float(r[i]);
  return m;
}

bool readPrimitive(Reader& rd, const Json& p, Primitive* out, std::string* error) {
  const Json& attrs = p["attributes"];
  auto failWith = [&](const std::string& message) {
    *error = message;
    return false;
  };
  auto wrongType = [&](int64_t index) {
    return failWith("accessor " + num(index) + T(": не тот тип", ": wrong type"));
  };
  std::vector<double> values;
  int comps = 0;
  const int64_t posIndex = integer(attrs["POSITION"], -1);
  if (!rd.accessor(posIndex, &values, &comps)) return failWith(rd.lastError);
  if (comps != 3) return wrongType(posIndex);
  out->positions.assign(values.begin(), values.end());
  const size_t n = values.size() / 3;

  if (present(attrs["TEXCOORD_0"])) {
    const int64_t uvIndex = integer(attrs["TEXCOORD_0"], -1);
    if (!rd.accessor(uvIndex, &values, &comps)) return failWith(rd.lastError);
    if (comps != 2) return wrongType(uvIndex);
    if (values.size() == 2 * n) out->uvs.assign(values.begin(), values.end());
  }
  if (out->uvs.size() != 2 * n) out->uvs.assign(2 * n, 0.0f);

  if (present(attrs["JOINTS_0"]) && present(attrs["WEIGHTS_0"])) {
    out->joints.assign(8 * n, 0);
    out->weights.assign(8 * n, 0.0f);
    for (int s = 0; s < 2; ++s) {
      const Json& j = attrs[(std::string("JOINTS_") + char('0' + s)).c_str()];
      const Json& w = attrs[(std::string("WEIGHTS_") + char('0' + s)).c_str()];
      if (!present(j) || !present(w)) continue;
      std::vector<double> jv, wv;
      int jc = 0, wc = 0;
      if (!rd.accessor(integer(j, -1), &jv, &jc)) return failWith(rd.lastError);
      if (!rd.accessor(integer(w, -1), &wv, &wc)) return failWith(rd.lastError);
      if (jc != 4 || wc != 4 || jv.size() != 4 * n || wv.size() != 4 * n)
        return failWith(T("у сетки разное число позиций и весов", "the mesh has different counts of positions and weights"));
      for (size_t v = 0; v < n; ++v)
        for (size_t k = 0; k < 4; ++k) {
          const double joint = jv[4 * v + k], weight = wv[4 * v + k];
          const size_t slot = 8 * v + 4 * size_t(s) + k;
          out->joints[slot] = joint >= 65535 ? 65535 : joint >= 0 ? uint16_t(joint) : 0;
          out->weights[slot] = weight < 0 ? 0.0f : float(weight);
        }
    }
  }

  if (present(p["indices"])) {
    const int64_t indexAccessor = integer(p["indices"], -1);
    if (!rd.accessor(indexAccessor, &values, &comps)) return failWith(rd.lastError);
    if (comps != 1) return wrongType(indexAccessor);
    if (values.size() % 3 != 0) return failWith(T("число индексов не кратно 3", "the index count is not a multiple of 3"));
    out->indices.reserve(values.size());
    for (double v : values) {
      if (!(v >= 0 && v < double(n))) return failWith(T("индекс за концом вершин", "an index is past the last vertex"));
      out->indices.push_back(int32_t(v));
    }
  } else {
    if (n % 3 != 0) return failWith(T("число индексов не кратно 3", "the index count is not a multiple of 3"));
    out->indices.resize(n);
    for (size_t i = 0; i < n; ++i) out->indices[i] = int32_t(i);
  }
  out->material = int32_t(integer(p["material"], -1));
  for (const char* name : {"POSITION", "TEXCOORD_0", "JOINTS_0", "WEIGHTS_0", "JOINTS_1", "WEIGHTS_1"})
    out->vertexKey += num(present(attrs[name]) ? integer(attrs[name], -1) : -1) + "/";
  return true;
}

}  // namespace

void setRussian(bool russian) { s_russian.store(russian, std::memory_order_relaxed); }

std::string T(const char* russian, const char* english) {
  return s_russian.load(std::memory_order_relaxed) ? russian : english;
}

bool readSceneData(const std::string& bytes, const std::string& baseFolder, Scene* scene, std::string* error) {
  Reader rd;
  rd.base = baseFolder;
  std::string jsonText;
  bool binTaken = false;
  if (bytes.size() >= 12 && bytes.compare(0, 4, "glTF") == 0) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    uint64_t at = 12;
    while (at + 8 <= bytes.size()) {
      const uint64_t length = le32(data + at), type = le32(data + at + 4);
      if (length > bytes.size() - at - 8) break;
      if (type == 0x4E4F534A) jsonText.assign(bytes, size_t(at + 8), size_t(length));
      else if (type == 0x004E4942 && !binTaken) {
        rd.buffers.emplace_back(bytes, size_t(at + 8), size_t(length));
        binTaken = true;
      }
      at += 8 + ((length + 3) & ~uint64_t(3));
    }
  } else {
    jsonText = bytes;
  }
  if (!port::online::parseJson(jsonText, &rd.doc) || rd.doc.type != Json::Object) {
    *error = T("не glTF: JSON не разобрать", "not glTF: the JSON cannot be parsed");
    return false;
  }
  jsonText.clear();
  const Json& doc = rd.doc;
  const std::string version = doc["asset"]["version"].str("");
  if (version.empty() || version[0] != '2') {
    *error = T("нужен glTF 2.0", "glTF 2.0 is required");
    return false;
  }
  for (const Json& ext : doc["extensionsRequired"].items) {
    const std::string name = ext.str("");
    if (name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression") {
      *error = T("сетка сжата (", "the mesh is compressed (") + name +
               T("): выгрузите без сжатия", "): export it without compression");
      return false;
    }
  }

  const auto& bufferList = doc["buffers"].items;
  for (size_t i = 0; i < bufferList.size(); ++i) {
    const Json& b = bufferList[i];
    if (i == 0 && binTaken && !present(b["uri"])) continue;
    std::string loaded;
    if (present(b["uri"])) {
      const std::string uri = b["uri"].str("");
      if (!rd.loadUri(uri, &loaded)) {
        *error = T("не прочитать буфер ", "cannot read buffer ") + uri;
        return false;
      }
    }
    // A buffer without a URI outside a GLB holds nothing; a view into it fails on its own.
    if (i < rd.buffers.size()) rd.buffers[i] = std::move(loaded);
    else rd.buffers.push_back(std::move(loaded));
  }

  const auto& nodeList = doc["nodes"].items;
  const size_t nodeCount = nodeList.size();
  const size_t firstNode = scene->nodes.size();
  scene->nodes.resize(firstNode + nodeCount);
  Node* nodes = scene->nodes.data() + firstNode;
  for (size_t i = 0; i < nodeCount; ++i) {
    const Json& n = nodeList[i];
    nodes[i].name = n["name"].str("");
    nodes[i].local = localTransform(n);
    nodes[i].mesh = int32_t(std::clamp<int64_t>(integer(n["mesh"], -1), INT32_MIN, INT32_MAX));
    nodes[i].skin = int32_t(std::clamp<int64_t>(integer(n["skin"], -1), INT32_MIN, INT32_MAX));
    for (const Json& c : n["children"].items) {
      const int64_t child = integer(c, -1);
      if (child >= 0 && uint64_t(child) < nodeCount && size_t(child) != i) nodes[child].parent = int32_t(i);
    }
  }
  // World transforms, parents first; a parent chain that comes back to itself is cut there.
  {
    std::vector<uint8_t> state(nodeCount, 0);
    std::vector<size_t> stack;
    for (size_t i = 0; i < nodeCount; ++i) {
      if (state[i] != 0) continue;
      int64_t at = int64_t(i);
      while (at >= 0 && state[size_t(at)] == 0) {
        stack.push_back(size_t(at));
        state[size_t(at)] = 1;
        at = nodes[at].parent;
      }
      while (!stack.empty()) {
        Node& node = nodes[stack.back()];
        if (node.parent >= 0 && state[size_t(node.parent)] == 2) {
          node.world = multiply(nodes[node.parent].world, node.local);
        } else {
          node.parent = -1;
          node.world = node.local;
        }
        state[stack.back()] = 2;
        stack.pop_back();
      }
    }
  }

  for (const Json& s : doc["skins"].items) {
    Skin skin;
    for (const Json& j : s["joints"].items) {
      const int64_t joint = integer(j, -1);
      if (joint >= 0 && uint64_t(joint) < nodeCount) skin.joints.push_back(int32_t(joint));
    }
    const auto id = identity();
    for (size_t j = 0; j < skin.joints.size(); ++j) skin.inverseBind.insert(skin.inverseBind.end(), id.begin(), id.end());
    if (present(s["inverseBindMatrices"])) {
      std::vector<double> values;
      int comps = 0;
      rd.lastError.clear();
      const bool ok = rd.accessor(integer(s["inverseBindMatrices"], -1), &values, &comps);
      if (!ok || comps != 16 || values.size() < 16 * skin.joints.size()) {
        *error = !rd.lastError.empty() ? rd.lastError : T("inverseBindMatrices не те", "bad inverseBindMatrices");
        return false;
      }
      for (size_t k = 0; k < skin.inverseBind.size(); ++k) skin.inverseBind[k] = float(values[k]);
    }
    scene->skins.push_back(std::move(skin));
  }

  for (const Json& m : doc["meshes"].items) {
    Mesh mesh;
    mesh.name = m["name"].str("");
    for (const Json& p : m["primitives"].items) {
      if (integer(p["mode"], 4) != 4 || !present(p["attributes"]["POSITION"])) continue;
      Primitive prim;
      if (!readPrimitive(rd, p, &prim, error)) {
        scene->meshes.push_back(std::move(mesh));
        return false;
      }
      mesh.primitives.push_back(std::move(prim));
    }
    scene->meshes.push_back(std::move(mesh));
  }

  const Json& textures = doc["textures"];
  for (const Json& m : doc["materials"].items) {
    Material mat;
    const Json& pbr = m["pbrMetallicRoughness"];
    const Json& factor = pbr["baseColorFactor"];
    if (factor.type == Json::Array && factor.items.size() == 4)
      for (size_t k = 0; k < 4; ++k) mat.color[k] = float(factor.items[k].type == Json::Number ? factor.items[k].number : 0);
    const int64_t texture = integer(pbr["baseColorTexture"]["index"], -1);
    if (texture >= 0 && uint64_t(texture) < textures.items.size()) {
      const Json& t = textures.items[size_t(texture)];
      const Json& source = present(t["source"]) ? t["source"] : t["extensions"]["EXT_texture_webp"]["source"];
      mat.image = int32_t(std::clamp<int64_t>(integer(source, -1), INT32_MIN, INT32_MAX));
    }
    const std::string mode = m["alphaMode"].str("");
    mat.alphaMask = mode == "MASK" || mode == "BLEND";
    mat.doubleSided = m["doubleSided"].type == Json::Bool && m["doubleSided"].boolean;
    scene->materials.push_back(mat);
  }

  // An image past the bytes allowed reads as one that cannot be read: empty, and the read goes on.
  int64_t imageBytes = 0;
  for (const Json& im : doc["images"].items) {
    Image image;
    image.mimeType = im["mimeType"].str("");
    if (present(im["bufferView"])) {
      const unsigned char* data = nullptr;
      int64_t length = 0, stride = 0;
      if (rd.view(integer(im["bufferView"], -1), &data, &length, &stride) && length <= kMaxImageBytes - imageBytes)
        image.data.assign(reinterpret_cast<const char*>(data), size_t(length));
    } else if (present(im["uri"])) {
      rd.loadUri(im["uri"].str(""), &image.data);
      if (int64_t(image.data.size()) > kMaxImageBytes - imageBytes) image.data.clear();
    }
    imageBytes += int64_t(image.data.size());
    scene->images.push_back(std::move(image));
  }

  const Json& vrm1 = doc["extensions"]["VRMC_vrm"]["humanoid"]["humanBones"];
  if (vrm1.type == Json::Object)
    for (const auto& [name, bone] : vrm1.members)
      if (present(bone["node"])) scene->humanBones[name] = int32_t(std::clamp<int64_t>(integer(bone["node"], -1), INT32_MIN, INT32_MAX));
  for (const Json& bone : doc["extensions"]["VRM"]["humanoid"]["humanBones"].items) {
    const std::string name = bone["bone"].str("");
    if (present(bone["node"]) && !name.empty())
      scene->humanBones[name] = int32_t(std::clamp<int64_t>(integer(bone["node"], -1), INT32_MIN, INT32_MAX));
  }
  for (auto it = scene->humanBones.begin(); it != scene->humanBones.end();) {
    if (it->second < 0 || uint64_t(it->second) >= nodeCount) it = scene->humanBones.erase(it);
    else ++it;
  }
  return true;
}

bool readScene(const std::string& path, Scene* scene, std::string* error) {
  size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string bytes;
  if (!readFile(path, &bytes)) {
    *error = T("не открыть ", "cannot open ") + path;
    return false;
  }
  return readSceneData(bytes, base, scene, error);
}

}  // namespace port::platform::gltf
