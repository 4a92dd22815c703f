// glTF 2.0 and GLB reading: only what the heroine's skins need (triangles, one UV set, up to
// eight joint influences, base-colour images, skins, VRM humanoid bones).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "apple/files/Files.h"
#include "online/Json.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/StopPoint.h"

namespace port::platform::gltf {

using port::online::Json;

namespace {

// Written by the import before a read and read by every message, on any thread.
std::atomic<bool> s_russian{false};

// Values one accessor without a buffer view may hold (they are all zero).
constexpr int64_t kMaxValuesWithoutView = int64_t(1) << 24;

std::string num(int64_t v) { return std::to_string(v); }

uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string mib(int64_t bytes) { return num((bytes + (int64_t(1) << 20) - 1) >> 20); }

std::string tooLarge(int64_t bytes) {
  return T("модель слишком велика: её данные заняли бы больше ", "the model is too large: its data would take more than ") +
         mib(bytes) + T(" МиБ", " MiB");
}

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

// A part of a path that names a hidden file or folder, or leads out of one ("." alone is the
// folder itself).
bool hiddenPart(const std::string& path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start && path[start] == '.' && end - start != 1) return true;
    start = end + 1;
  }
  return false;
}

// A file by its device and inode, however it is named or linked.
using FileKey = std::pair<dev_t, ino_t>;

// A relative URI of a model file, decoded, taken only when it names a regular file inside the
// model's folder that neither is hidden nor lies in a hidden folder: the model comes from outside
// and is synced and sent on, so it must not pull in any other file of the machine. key is set to
// the file and name to its decoded name; one already in known is not read again (bytes stay empty).
// NotRegular for a pipe, a device or a folder however it is named or linked, CannotOpen for any
// other refusal.
port::files::BoundedRead readInsideFolder(const std::string& base, const std::string& uri, int64_t limit,
                                          const std::function<bool(const FileKey&)>& known, std::string* bytes, FileKey* key,
                                          std::string* name) {
  using port::files::BoundedRead;
  std::string& rel = *name;
  rel.clear();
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
      rel.find('\0') != std::string::npos || hiddenPart(rel))
    return BoundedRead::CannotOpen;
  // A scheme (letters, then ':' before any '/') is not a file name.
  size_t colon = rel.find(':');
  if (colon != std::string::npos && colon < rel.find('/')) return BoundedRead::CannotOpen;
  char* folder = ::realpath(base.empty() ? "." : base.c_str(), nullptr);
  if (!folder) return BoundedRead::CannotOpen;
  std::string root = folder;
  std::free(folder);
  char* target = ::realpath((base + rel).c_str(), nullptr);
  if (!target) return BoundedRead::CannotOpen;
  std::string full = target;
  std::free(target);
  // Told apart before where it lies: a link to /dev/zero is a device wherever it points.
  struct stat kind {};
  if (::stat(full.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) return BoundedRead::NotRegular;
  if (root != "/") root += '/';
  // A link inside the folder counts by what it leads to.
  if (full.size() <= root.size() || full.compare(0, root.size(), root) != 0 || hiddenPart(full.substr(root.size())))
    return BoundedRead::CannotOpen;
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return BoundedRead::CannotOpen;
  struct stat st {};
  // Swapped for a pipe or a device since it was looked at: still refused as one.
  BoundedRead result = ::fstat(fd, &st) != 0 ? BoundedRead::CannotOpen : S_ISREG(st.st_mode) ? BoundedRead::Read : BoundedRead::NotRegular;
  if (result == BoundedRead::Read) {
    *key = {st.st_dev, st.st_ino};
    if (!known(*key) && !(st.st_size <= limit && readWhole(fd, st.st_size, bytes))) result = BoundedRead::CannotOpen;
  }
  ::close(fd);
  if (result != BoundedRead::Read) bytes->clear();
  return result;
}

bool hasBinSuffix(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".bin";
}

// The bytes a JSON text takes at most once parsed, counted without parsing it: every array item
// (the root, a comma inside an array, the first item of each array) and every member (a colon)
// in its list and, while its list is open, on the reader's stack; every list and every string
// that is not empty in its own blocks. -1 for a text nested deeper than the parser reads: the
// count keeps no more open lists than that.
int64_t jsonBytes(const std::string& text) {
  // What the allocator adds to each block it hands out, a sanitizer's redzones included.
  constexpr int64_t kBlockCost = 32;
  constexpr int64_t kItem = int64_t(sizeof(Json)), kMember = int64_t(sizeof(Json::Member));
  constexpr int64_t kList = int64_t(sizeof(Json::Items)) + 2 * kBlockCost;
  constexpr int64_t kText = int64_t(sizeof(std::string)) + kBlockCost;
  constexpr size_t kInline = sizeof(std::string) / 2 - 1;  // bytes a std::string holds without a block
  struct Open {
    bool array;
    int64_t open;  // its items or members on the stack so far
  };
  std::array<Open, size_t(port::online::kMaxJsonDepth) + 1> open{};
  size_t depth = 0;
  int64_t bytes = kItem, stack = 0, deepest = 0;
  auto add = [&](int64_t one) {
    bytes += depth == 0 || open[depth - 1].array ? kItem : kMember;
    if (depth > 0) {
      ++open[depth - 1].open;
      stack += one;
      deepest = std::max(deepest, stack);
    }
  };
  char last = 0;  // the last structural byte
  for (size_t i = 0, stop = 0; i < text.size(); ++i) {
    if (i >= stop) {
      skins::stopPoint();
      stop = i + (size_t(1) << 20);
    }
    const char c = text[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      const size_t length = std::min(end, text.size()) - i - 1;  // never less than it decodes to
      const bool name = depth > 0 && !open[depth - 1].array && (last == '{' || last == ',');
      if (!name && length > 0) bytes += kText;
      if (length > kInline) bytes += int64_t(length) + 1 + kBlockCost;
      i = end;
      last = '"';
    } else if (c == ':') {
      add(kMember);
      last = c;
    } else if (c == '[' || c == '{') {
      size_t next = i + 1;
      while (next < text.size() &&
             (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
        ++next;
      const bool empty = next < text.size() && text[next] == (c == '[' ? ']' : '}');
      if (!empty) bytes += kList;
      if (depth == open.size()) return -1;
      open[depth++] = {c == '[', 0};
      if (c == '[' && !empty) add(kItem);
      last = c;
    } else if (c == ']' || c == '}') {
      if (depth > 0) {
        --depth;
        stack -= open[depth].open * (open[depth].array ? kItem : kMember);
      }
      last = c;
    } else if (c == ',') {
      if (depth > 0 && open[depth - 1].array) add(kItem);
      last = c;
    }
  }
  return bytes + deepest;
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
bool present(const Json& v) { return v.type() != Json::Null; }

// Component readers: little-endian, normalised as glTF says.
struct I8 {
  static double get(const unsigned char* p, bool normalized) {
    const int8_t x = int8_t(p[0]);
    return normalized ? std::max(x / 127.0, -1.0) : x;
  }
};
struct U8 {
  static double get(const unsigned char* p, bool normalized) { return normalized ? p[0] / 255.0 : p[0]; }
};
struct I16 {
  static double get(const unsigned char* p, bool normalized) {
    const int16_t x = int16_t(uint16_t(p[0] | p[1] << 8));
    return normalized ? std::max(x / 32767.0, -1.0) : x;
  }
};
struct U16 {
  static double get(const unsigned char* p, bool normalized) {
    const uint16_t x = uint16_t(p[0] | p[1] << 8);
    return normalized ? x / 65535.0 : x;
  }
};
struct U32 {
  static double get(const unsigned char* p, bool) { return le32(p); }
};
struct F32 {
  static double get(const unsigned char* p, bool) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
};

// count elements of comps components each, stride bytes apart, converted by store.
template <typename Component, typename Out, typename Store>
void decode(const unsigned char* at, int64_t count, int64_t stride, int comps, int size, bool normalized, Out* out,
            Store store) {
  for (int64_t e = 0; e < count; ++e, at += stride) {
    if ((e & 4095) == 0) skins::stopPoint();
    const unsigned char* p = at;
    for (int c = 0; c < comps; ++c, p += size) *out++ = store(Component::get(p, normalized));
  }
}

struct Accessor {
  int components = 0;
  int64_t count = 0;
  int64_t componentType = 0;
  int size = 0;
  bool normalized = false;
  const unsigned char* data = nullptr;  // null: all zeros
  int64_t stride = 0;
};

struct Reader {
  Json doc;
  std::vector<std::string> owned;  // buffers read from URIs
  std::vector<std::string_view> buffers;
  std::string base;
  std::string lastError;
  Limits limits{};
  int64_t budget = 0;  // bytes the scene may still take
  int64_t allowed = 0;
  int64_t dataUriBytes = 0;
  bool binTaken = false;
  // Vertex data and indices read once for every primitive that names the same accessors.
  struct Vertices {
    SharedList<float> positions, uvs, weights;
    SharedList<uint16_t> joints;
  };
  std::map<std::string, Vertices> vertices;
  std::map<std::tuple<bool, int64_t, size_t>, SharedList<int32_t>> indexLists;

  bool fail(std::string message) {
    lastError = std::move(message);
    return false;
  }

  // Takes bytes of the budget before they are allocated.
  bool charge(int64_t bytes) {
    if (bytes < 0 || bytes > budget) return fail(tooLarge(allowed));
    budget -= bytes;
    return true;
  }

  // Files of the folder already read, for buffers and for images: each is read once.
  std::map<FileKey, std::string_view> bufferFiles;
  std::map<FileKey, Bytes> imageFiles;

  // The files of the folder read, by their names in the model, in the order they were read.
  std::vector<std::string>* filesRead = nullptr;

  // key is set for a file of the folder; one of known is found, not read (bytes stay empty). A
  // buffer file must be a .bin file: any other file beside the model (notes, keys, photos) is no
  // buffer, and its bytes would be stored in the skin and sent to opponents. False with why.
  bool loadUri(const std::string& uri, bool buffer, std::string* bytes, const std::function<bool(const FileKey&)>& known,
               FileKey* key, std::string* why) {
    bytes->clear();
    *key = {};
    if (uri.compare(0, 5, "data:") == 0) {
      size_t at = uri.find(";base64,");
      if (at == std::string::npos) return fail(*why = T("data URI не в base64", "the data URI is not base64"));
      if (int64_t(uri.size()) > limits.dataUriBytes - dataUriBytes)
        return fail(*why = T("data URI больше ", "the data URIs take more than ") + mib(limits.dataUriBytes) + T(" МиБ", " MiB"));
      dataUriBytes += int64_t(uri.size());
      if (!port::online::base64Decode(uri.substr(at + 8), bytes)) return fail(*why = T("data URI не разобрать", "the data URI cannot be decoded"));
      return true;
    }
    if (!limits.folderFiles) return fail(*why = T("вид соперника не называет файлов", "an opponent's look names no files"));
    std::string name;
    const port::files::BoundedRead read = readInsideFolder(base, uri, limits.fileBytes, known, bytes, key, &name);
    if (read == port::files::BoundedRead::NotRegular)
      return fail(*why = T("не обычный файл (канал, устройство или папка)", "not a regular file (a pipe, a device or a folder)"));
    if (read != port::files::BoundedRead::Read)
      return fail(*why = T("нет такого файла в папке модели (или он скрыт, или больше ",
                           "no such file in the model's folder (or it is hidden, or larger than ") +
                         mib(limits.fileBytes) + T(" МиБ)", " MiB)"));
    if (buffer && !hasBinSuffix(name)) {
      bytes->clear();
      return fail(*why = T("буфер читается только из файла .bin", "a buffer is read only from a .bin file"));
    }
    if (filesRead && !bytes->empty()) filesRead->push_back(name);
    return true;
  }

  bool view(int64_t index, const unsigned char** data, int64_t* byteLength, int64_t* byteStride) {
    const Json& v = doc["bufferViews"][index < 0 ? UINT64_MAX : uint64_t(index)];
    if (v.type() != Json::Object) return fail(T("нет bufferView ", "no bufferView ") + num(index));
    int64_t buffer = integer(v["buffer"], -1);
    if (buffer < 0 || uint64_t(buffer) >= buffers.size())
      return fail(T("bufferView ссылается на несуществующий буфер", "bufferView refers to a missing buffer"));
    const std::string_view bytes = buffers[size_t(buffer)];
    int64_t offset = integer(v["byteOffset"], 0), length = integer(v["byteLength"], 0);
    if (offset < 0 || length < 0 || offset > int64_t(bytes.size()) || length > int64_t(bytes.size()) - offset)
      return fail(T("bufferView за концом буфера", "bufferView past the end of the buffer"));
    *data = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    *byteLength = length;
    *byteStride = integer(v["byteStride"], 0);
    return true;
  }

  // The accessor's layout, checked against its data; nothing is decoded yet.
  bool accessor(int64_t index, Accessor* out) {
    const Json& a = doc["accessors"][index < 0 ? UINT64_MAX : uint64_t(index)];
    if (a.type() != Json::Object) return fail(T("нет accessor ", "no accessor ") + num(index));
    const std::string& type = a["type"].type() == Json::String ? a["type"].text() : std::string();
    int comps = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : type == "MAT4" ? 16 : 0;
    const int64_t componentType = integer(a["componentType"], 0);
    int size = 0;
    switch (componentType) {
      case 5120: case 5121: size = 1; break;
      case 5122: case 5123: size = 2; break;
      case 5125: case 5126: size = 4; break;
      default: break;
    }
    if (comps == 0 || size == 0) return fail("accessor " + num(index) + T(": тип не понять", ": unknown type"));
    *out = Accessor();
    out->components = comps;
    out->componentType = componentType;
    out->size = size;
    out->normalized = a["normalized"].type() == Json::Bool && a["normalized"].boolean();
    const std::string pastEnd = T("accessor за концом данных", "accessor past the end of the data");
    // The count is checked against the data before anything is allocated.
    const int64_t count = integer(a["count"], 0);
    if (count < 0) return fail(pastEnd);
    if (!present(a["bufferView"])) {
      if (count > kMaxValuesWithoutView / comps) return fail(pastEnd);
      out->count = count;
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
    out->count = count;
    out->data = data + offset;
    out->stride = stride;
    return true;
  }

  // The accessor's values converted by store into a list, its bytes charged first.
  template <typename Out, typename Store>
  bool values(int64_t index, std::vector<Out>* list, int* components, Store store) {
    list->clear();
    Accessor a;
    if (!accessor(index, &a)) return false;
    *components = a.components;
    const int64_t n = a.count * a.components;
    if (!charge(n * int64_t(sizeof(Out)))) return false;
    if (!a.data) {
      list->assign(size_t(n), store(0.0));
      return true;
    }
    list->resize(size_t(n));
    Out* out = list->data();
    if constexpr (std::is_same_v<Out, float>) {
      // Packed floats are the common case and need no conversion.
      if (a.componentType == 5126 && a.stride == 4 * a.components) {
        std::memcpy(out, a.data, size_t(n) * 4);
        return true;
      }
    }
    switch (a.componentType) {
      case 5120: decode<I8>(a.data, a.count, a.stride, a.components, a.size, a.normalized, out, store); break;
      case 5121: decode<U8>(a.data, a.count, a.stride, a.components, a.size, a.normalized, out, store); break;
      case 5122: decode<I16>(a.data, a.count, a.stride, a.components, a.size, a.normalized, out, store); break;
      case 5123: decode<U16>(a.data, a.count, a.stride, a.components, a.size, a.normalized, out, store); break;
      case 5125: decode<U32>(a.data, a.count, a.stride, a.components, a.size, a.normalized, out, store); break;
      default: decode<F32>(a.data, a.count, a.stride, a.components, a.size, a.normalized, out, store); break;
    }
    return true;
  }

  bool floats(int64_t index, std::vector<float>* list, int* components) {
    return values(index, list, components, [](double v) { return float(v); });
  }
};

std::array<float, 16> localTransform(const Json& n) {
  std::array<float, 16> m{};
  const Json& matrix = n["matrix"];
  if (matrix.type() == Json::Array && matrix.items().size() == 16) {
    for (size_t i = 0; i < 16; ++i)
      m[i] = float(matrix.items()[i].type() == Json::Number ? matrix.items()[i].number() : 0);
    return m;
  }
  auto vec = [](const Json& v, size_t want, std::array<double, 4> fallback) {
    if (v.type() == Json::Array && v.items().size() == want)
      for (size_t i = 0; i < want; ++i)
        fallback[i] = v.items()[i].type() == Json::Number ? v.items()[i].number() : 0;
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
  for (const char* name : {"POSITION", "TEXCOORD_0", "JOINTS_0", "WEIGHTS_0", "JOINTS_1", "WEIGHTS_1"})
    out->vertexKey += num(present(attrs[name]) ? integer(attrs[name], -1) : -1) + "/";

  auto known = rd.vertices.find(out->vertexKey);
  if (known != rd.vertices.end()) {
    out->positions = known->second.positions;
    out->uvs = known->second.uvs;
    out->joints = known->second.joints;
    out->weights = known->second.weights;
  } else {
    std::vector<float> positions;
    int comps = 0;
    const int64_t posIndex = integer(attrs["POSITION"], -1);
    if (!rd.floats(posIndex, &positions, &comps)) return failWith(rd.lastError);
    if (comps != 3) return wrongType(posIndex);
    const size_t n = positions.size() / 3;
    out->positions = std::move(positions);

    std::vector<float> uvs;
    if (present(attrs["TEXCOORD_0"])) {
      const int64_t uvIndex = integer(attrs["TEXCOORD_0"], -1);
      if (!rd.floats(uvIndex, &uvs, &comps)) return failWith(rd.lastError);
      if (comps != 2) return wrongType(uvIndex);
    }
    if (uvs.size() != 2 * n) {
      rd.budget += int64_t(uvs.size() * sizeof(float));
      if (!rd.charge(int64_t(2 * n * sizeof(float)))) return failWith(rd.lastError);
      uvs.assign(2 * n, 0.0f);
    }
    out->uvs = std::move(uvs);

    if (present(attrs["JOINTS_0"]) && present(attrs["WEIGHTS_0"])) {
      if (!rd.charge(int64_t(8 * n * (sizeof(uint16_t) + sizeof(float))))) return failWith(rd.lastError);
      std::vector<uint16_t> joints(8 * n, 0);
      std::vector<float> weights(8 * n, 0.0f);
      for (int s = 0; s < 2; ++s) {
        const Json& j = attrs[(std::string("JOINTS_") + char('0' + s)).c_str()];
        const Json& w = attrs[(std::string("WEIGHTS_") + char('0' + s)).c_str()];
        if (!present(j) || !present(w)) continue;
        std::vector<float> jv, wv;
        int jc = 0, wc = 0;
        const bool read = rd.floats(integer(j, -1), &jv, &jc) && rd.floats(integer(w, -1), &wv, &wc);
        // What the two lists took is given back: only the slots stay.
        rd.budget += int64_t((jv.size() + wv.size()) * sizeof(float));
        if (!read) return failWith(rd.lastError);
        if (jc != 4 || wc != 4 || jv.size() != 4 * n || wv.size() != 4 * n)
          return failWith(T("у сетки разное число позиций и весов", "the mesh has different counts of positions and weights"));
        for (size_t v = 0; v < n; ++v)
          for (size_t k = 0; k < 4; ++k) {
            if ((v & 4095) == 0 && k == 0) skins::stopPoint();
            const float joint = jv[4 * v + k], weight = wv[4 * v + k];
            const size_t slot = 8 * v + 4 * size_t(s) + k;
            joints[slot] = joint >= 65535 ? 65535 : joint >= 0 ? uint16_t(joint) : 0;
            weights[slot] = weight < 0 ? 0.0f : weight;
          }
      }
      out->joints = std::move(joints);
      out->weights = std::move(weights);
    }
    rd.vertices[out->vertexKey] = {out->positions, out->uvs, out->weights, out->joints};
  }

  const size_t n = out->positions.size() / 3;
  const bool listed = present(p["indices"]);
  const int64_t indexAccessor = listed ? integer(p["indices"], -1) : 0;
  const std::tuple<bool, int64_t, size_t> indexKey{listed, indexAccessor, n};
  auto knownIndices = rd.indexLists.find(indexKey);
  if (knownIndices != rd.indexLists.end()) {
    out->indices = knownIndices->second;
  } else {
    const std::string notTriangles = T("число индексов не кратно 3", "the index count is not a multiple of 3");
    std::vector<int32_t> indices;
    if (listed) {
      int comps = 0;
      // An index outside the vertices is stored as -1 and found afterwards.
      if (!rd.values(indexAccessor, &indices, &comps,
                     [n](double v) { return v >= 0 && v < double(n) ? int32_t(v) : int32_t(-1); }))
        return failWith(rd.lastError);
      if (comps != 1) return wrongType(indexAccessor);
      if (indices.size() % 3 != 0) return failWith(notTriangles);
      for (int32_t i : indices)
        if (i < 0) return failWith(T("индекс за концом вершин", "an index is past the last vertex"));
    } else {
      if (n % 3 != 0) return failWith(notTriangles);
      if (!rd.charge(int64_t(n * sizeof(int32_t)))) return failWith(rd.lastError);
      indices.resize(n);
      for (size_t i = 0; i < n; ++i) indices[i] = int32_t(i);
    }
    out->indices = std::move(indices);
    rd.indexLists[indexKey] = out->indices;
  }
  out->material = int32_t(integer(p["material"], -1));
  return true;
}


// The budget of the values: so many bytes for each byte read, never less than the smallest.
void setBudget(Reader& rd, int64_t inputBytes) {
  const int64_t perByte = std::max<int64_t>(rd.limits.valueBytesPerInputByte, 0);
  rd.allowed = std::max(rd.limits.minValueBytes,
                        inputBytes > INT64_MAX / std::max<int64_t>(perByte, 1) ? INT64_MAX : inputBytes * perByte);
  rd.budget = rd.allowed;
}

// A GLB's JSON chunk into json and its first BIN chunk as buffer 0; false for a .gltf text.
bool splitGlb(Reader& rd, const std::string& bytes, std::string* json) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "glTF") != 0) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint64_t length = le32(data + at), type = le32(data + at + 4);
    if (length > bytes.size() - at - 8) break;
    if (type == 0x4E4F534A) json->assign(bytes, size_t(at + 8), size_t(length));
    else if (type == 0x004E4942 && !rd.binTaken) {
      rd.buffers.emplace_back(bytes.data() + at + 8, size_t(length));
      rd.binTaken = true;
    }
    at += 8 + ((length + 3) & ~uint64_t(3));
  }
  return true;
}

// The document, counted before it is parsed: it may be many times its text (sixteen bytes a
// value, one per two bytes). Then the version and the compressions it needs.
bool parseDocument(Reader& rd, const std::string& text, std::string* error) {
  const int64_t textBytes = int64_t(text.size()), perTextByte = std::clamp<int64_t>(rd.limits.jsonBytesPerTextByte, 0, 1024);
  const int64_t jsonAllowed = std::max(rd.limits.minValueBytes, textBytes * perTextByte);
  const int64_t jsonCost = jsonBytes(text);
  if (jsonCost > jsonAllowed) {
    *error = tooLarge(jsonAllowed);
    return false;
  }
  if (jsonCost < 0 || !port::online::parseJson(text, &rd.doc, skins::stopPoint) ||
      rd.doc.type() != Json::Object) {
    *error = T("не glTF: JSON не разобрать", "not glTF: the JSON cannot be parsed");
    return false;
  }
  const std::string version = rd.doc["asset"]["version"].str("");
  if (version.empty() || version[0] != '2') {
    *error = T("нужен glTF 2.0", "glTF 2.0 is required");
    return false;
  }
  for (const Json& ext : rd.doc["extensionsRequired"].items()) {
    const std::string name = ext.str("");
    if (name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression") {
      *error = T("сетка сжата (", "the mesh is compressed (") + name +
               T("): выгрузите без сжатия", "): export it without compression");
      return false;
    }
  }
  return true;
}

// Every buffer, each file read once however often it is named; the files read count as input.
bool readBuffers(Reader& rd, int64_t* inputBytes, std::string* error) {
  const auto& bufferList = rd.doc["buffers"].items();
  rd.owned.reserve(bufferList.size());
  for (size_t i = 0; i < bufferList.size(); ++i) {
    const Json& b = bufferList[i];
    if (i == 0 && rd.binTaken && !present(b["uri"])) continue;
    std::string loaded;
    FileKey file{};
    const auto known = [&rd](const FileKey& key) { return rd.bufferFiles.count(key) > 0; };
    if (present(b["uri"])) {
      const std::string uri = b["uri"].str("");
      std::string why;
      if (!rd.loadUri(uri, true, &loaded, known, &file, &why)) {
        // A long data URI is named by its beginning.
        const std::string shown = uri.size() > 160 ? uri.substr(0, 64) + "…" : uri;
        *error = T("не прочитать буфер ", "cannot read buffer ") + num(int64_t(i)) + " (" + shown + "): " + why;
        return false;
      }
      if (uri.compare(0, 5, "data:") != 0) *inputBytes += int64_t(loaded.size());
    }
    // A buffer without a URI outside a GLB holds nothing; a view into it fails on its own.
    std::string_view held;
    if (known(file)) {
      held = rd.bufferFiles[file];
    } else {
      rd.owned.push_back(std::move(loaded));
      held = rd.owned.back();
      if (file != FileKey()) rd.bufferFiles[file] = held;
    }
    if (i < rd.buffers.size()) rd.buffers[i] = held;
    else rd.buffers.push_back(held);
  }
  return true;
}

// The nodes with their parents and world transforms, parents first; a parent chain that comes
// back to itself is cut there.
bool readNodes(Reader& rd, Scene* scene, std::string* error) {
  const auto& nodeList = rd.doc["nodes"].items();
  const size_t nodeCount = nodeList.size();
  if (!rd.charge(int64_t(nodeCount) * int64_t(sizeof(Node) + 2))) {
    *error = rd.lastError;
    return false;
  }
  const size_t firstNode = scene->nodes.size();
  scene->nodes.resize(firstNode + nodeCount);
  Node* nodes = scene->nodes.data() + firstNode;
  for (size_t i = 0; i < nodeCount; ++i) {
    const Json& n = nodeList[i];
    nodes[i].name = n["name"].str("");
    nodes[i].local = localTransform(n);
    nodes[i].mesh = int32_t(std::clamp<int64_t>(integer(n["mesh"], -1), INT32_MIN, INT32_MAX));
    nodes[i].skin = int32_t(std::clamp<int64_t>(integer(n["skin"], -1), INT32_MIN, INT32_MAX));
    for (const Json& c : n["children"].items()) {
      const int64_t child = integer(c, -1);
      if (child >= 0 && uint64_t(child) < nodeCount && size_t(child) != i) nodes[child].parent = int32_t(i);
    }
  }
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
  return true;
}

bool readSkins(Reader& rd, Scene* scene, std::string* error) {
  const size_t nodeCount = scene->nodes.size();
  for (const Json& s : rd.doc["skins"].items()) {
    Skin skin;
    const auto& jointList = s["joints"].items();
    if (!rd.charge(int64_t(sizeof(Skin)) + int64_t(jointList.size()) * int64_t(sizeof(int32_t) + 16 * sizeof(float)))) {
      *error = rd.lastError;
      return false;
    }
    for (const Json& j : jointList) {
      const int64_t joint = integer(j, -1);
      if (joint >= 0 && uint64_t(joint) < nodeCount) skin.joints.push_back(int32_t(joint));
    }
    const auto id = identity();
    for (size_t j = 0; j < skin.joints.size(); ++j) skin.inverseBind.insert(skin.inverseBind.end(), id.begin(), id.end());
    if (present(s["inverseBindMatrices"])) {
      std::vector<float> values;
      int comps = 0;
      rd.lastError.clear();
      const bool ok = rd.floats(integer(s["inverseBindMatrices"], -1), &values, &comps);
      rd.budget += int64_t(values.size() * sizeof(float));
      if (!ok || comps != 16 || values.size() < 16 * skin.joints.size()) {
        *error = !rd.lastError.empty() ? rd.lastError : T("inverseBindMatrices не те", "bad inverseBindMatrices");
        return false;
      }
      std::copy(values.begin(), values.begin() + std::ptrdiff_t(skin.inverseBind.size()), skin.inverseBind.begin());
    }
    scene->skins.push_back(std::move(skin));
  }
  return true;
}

bool readMeshes(Reader& rd, Scene* scene, std::string* error) {
  for (const Json& m : rd.doc["meshes"].items()) {
    Mesh mesh;
    if (!rd.charge(int64_t(sizeof(Mesh) + m["primitives"].items().size() * sizeof(Primitive)))) {
      *error = rd.lastError;
      return false;
    }
    mesh.name = m["name"].str("");
    for (const Json& p : m["primitives"].items()) {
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
  return true;
}

bool readMaterials(Reader& rd, Scene* scene, std::string* error) {
  const Json& textures = rd.doc["textures"];
  if (!rd.charge(int64_t(rd.doc["materials"].items().size() * sizeof(Material) +
                         rd.doc["images"].items().size() * sizeof(Image)))) {
    *error = rd.lastError;
    return false;
  }
  for (const Json& m : rd.doc["materials"].items()) {
    Material mat;
    const Json& pbr = m["pbrMetallicRoughness"];
    const Json& factor = pbr["baseColorFactor"];
    if (factor.type() == Json::Array && factor.items().size() == 4)
      for (size_t k = 0; k < 4; ++k)
        mat.color[k] = float(factor.items()[k].type() == Json::Number ? factor.items()[k].number() : 0);
    const int64_t texture = integer(pbr["baseColorTexture"]["index"], -1);
    if (texture >= 0 && uint64_t(texture) < textures.items().size()) {
      const Json& t = textures.items()[size_t(texture)];
      const Json& source = present(t["source"]) ? t["source"] : t["extensions"]["EXT_texture_webp"]["source"];
      mat.image = int32_t(std::clamp<int64_t>(integer(source, -1), INT32_MIN, INT32_MAX));
    }
    const std::string mode = m["alphaMode"].str("");
    mat.alphaMask = mode == "MASK" || mode == "BLEND";
    mat.doubleSided = m["doubleSided"].type() == Json::Bool && m["doubleSided"].boolean();
    scene->materials.push_back(mat);
  }
  return true;
}

// The images, each distinct file of bytes held once: images of equal bytes share them, whether
// they come from one view, from many views or from files. An image past the bytes allowed reads
// as one that cannot be read: empty, and the read goes on.
void readImages(Reader& rd, Scene* scene) {
  int64_t imageBytes = 0;
  std::unordered_map<std::string_view, Bytes> held;  // keyed by the held bytes themselves
  auto share = [&held, &imageBytes, &rd](std::string_view bytes) -> Bytes {
    if (bytes.empty()) return {};
    if (auto known = held.find(bytes); known != held.end()) return known->second;
    if (int64_t(bytes.size()) > rd.limits.imageBytes - imageBytes) return {};
    imageBytes += int64_t(bytes.size());
    Bytes one{std::string(bytes)};
    held.emplace(std::string_view(one.data(), one.size()), one);
    return one;
  };
  for (const Json& im : rd.doc["images"].items()) {
    Image image;
    image.mimeType = im["mimeType"].str("");
    if (present(im["bufferView"])) {
      const unsigned char* data = nullptr;
      int64_t length = 0, stride = 0;
      if (rd.view(integer(im["bufferView"], -1), &data, &length, &stride))
        image.data = share(std::string_view(reinterpret_cast<const char*>(data), size_t(length)));
    } else if (present(im["uri"])) {
      std::string loaded, why;
      const auto known = [&rd](const FileKey& key) { return rd.imageFiles.count(key) > 0; };
      FileKey file{};
      // A file already read is held once and counted once; a broken data URI keeps what decoded.
      const std::string uri = im["uri"].str("");
      const bool read = rd.loadUri(uri, false, &loaded, known, &file, &why);
      // Named, so a note can say which picture is missing and why (a pipe, a device, a missing file).
      if (!read && !why.empty())
        scene->unreadImages.push_back(T("картинка ", "image ") + std::to_string(scene->images.size()) + " (" +
                                      (uri.compare(0, 5, "data:") == 0 ? std::string("data URI") : uri) +
                                      "): " + why);
      image.data = read && known(file) ? rd.imageFiles[file] : share(loaded);
      if (file != FileKey() && !image.data.empty()) rd.imageFiles[file] = image.data;
    }
    scene->images.push_back(std::move(image));
  }
}

void readHumanBones(Reader& rd, Scene* scene) {
  const size_t nodeCount = scene->nodes.size();
  const Json& vrm1 = rd.doc["extensions"]["VRMC_vrm"]["humanoid"]["humanBones"];
  if (vrm1.type() == Json::Object)
    for (const auto& [name, bone] : vrm1.members())
      if (present(bone["node"])) scene->humanBones[name] = int32_t(std::clamp<int64_t>(integer(bone["node"], -1), INT32_MIN, INT32_MAX));
  for (const Json& bone : rd.doc["extensions"]["VRM"]["humanoid"]["humanBones"].items()) {
    const std::string name = bone["bone"].str("");
    if (present(bone["node"]) && !name.empty())
      scene->humanBones[name] = int32_t(std::clamp<int64_t>(integer(bone["node"], -1), INT32_MIN, INT32_MAX));
  }
  for (auto it = scene->humanBones.begin(); it != scene->humanBones.end();) {
    if (it->second < 0 || uint64_t(it->second) >= nodeCount) it = scene->humanBones.erase(it);
    else ++it;
  }
}

}  // namespace

void setRussian(bool russian) { s_russian.store(russian, std::memory_order_relaxed); }

std::string T(const char* russian, const char* english) {
  return s_russian.load(std::memory_order_relaxed) ? russian : english;
}

bool readSceneData(const std::string& bytes, const std::string& baseFolder, Scene* scene, std::string* error) {
  return readSceneData(bytes, baseFolder, importLimits(), scene, error);
}

bool readSceneData(const std::string& bytes, const std::string& baseFolder, const Limits& limits, Scene* scene,
                   std::string* error) {
  Reader rd;
  rd.base = baseFolder;
  rd.limits = limits;
  rd.filesRead = &scene->files;
  int64_t inputBytes = int64_t(bytes.size());
  setBudget(rd, inputBytes);
  {
    std::string chunk;
    if (!parseDocument(rd, splitGlb(rd, bytes, &chunk) ? chunk : bytes, error)) return false;
  }
  if (!readBuffers(rd, &inputBytes, error)) return false;
  // The files the model names count as its input as well.
  const int64_t spent = rd.allowed - rd.budget;
  setBudget(rd, inputBytes);
  rd.budget -= spent;
  scene->modelBytes = rd.allowed;
  if (!readNodes(rd, scene, error) || !readSkins(rd, scene, error) || !readMeshes(rd, scene, error) ||
      !readMaterials(rd, scene, error))
    return false;
  readImages(rd, scene);
  readHumanBones(rd, scene);
  return true;
}

// File, data URIs, images, values per input byte, the smallest budget, the JSON per text byte, files.
Limits importLimits() { return {int64_t(512) << 20, int64_t(128) << 20, int64_t(256) << 20, 8, int64_t(16) << 20, 15, true}; }

Limits peerLookLimits() { return {int64_t(8) << 20, int64_t(8) << 20, int64_t(16) << 20, 8, int64_t(16) << 20, 8, false}; }

bool readScene(const std::string& path, Scene* scene, std::string* error) {
  return readScene(path, importLimits(), scene, error);
}

bool readScene(const std::string& path, const Limits& limits, Scene* scene, std::string* error) {
  size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string bytes;
  // A FIFO or a device is never read: a pipe would hold the read, a device feed it without end.
  switch (port::files::readRegularDisk(path, limits.fileBytes, bytes)) {
    case port::files::BoundedRead::Read: break;
    case port::files::BoundedRead::NotRegular:
      *error = T("не обычный файл (канал, устройство): ", "not a regular file (a pipe or a device): ") + path;
      return false;
    case port::files::BoundedRead::TooLarge:
      *error = T("файл больше ", "the file is larger than ") + mib(limits.fileBytes) + T(" МиБ: ", " MiB: ") + path;
      return false;
    default:
      *error = T("не открыть ", "cannot open ") + path;
      return false;
  }
  return readSceneData(bytes, base, limits, scene, error);
}

}  // namespace port::platform::gltf
