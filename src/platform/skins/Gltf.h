#pragma once
// The program's own glTF 2.0 code: the scene reader (.gltf and .glb), the skinned model that skins
// are made of, its conversion from a scene, and the GLB writer.
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace port::platform::gltf {

// An encoded picture file. Copies share one buffer, so the parts that show one image hold it once.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::string bytes)
      : bytes_(bytes.empty() ? nullptr : std::make_shared<const std::string>(std::move(bytes))) {}
  Bytes(const char* bytes) : Bytes(std::string(bytes)) {}

  const std::string& str() const { return bytes_ ? *bytes_ : empty_(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !bytes_; }
  size_t size() const { return str().size(); }
  const char* data() const { return str().data(); }
  void clear() { bytes_.reset(); }
  // Two copies of one picture hold the same buffer.
  const void* identity() const { return bytes_.get(); }
  bool operator==(const Bytes& other) const { return str() == other.str(); }
  bool operator==(const std::string& other) const { return str() == other; }
  bool operator==(const char* other) const { return str() == other; }
  friend std::ostream& operator<<(std::ostream& out, const Bytes& b) { return out << b.size() << " bytes"; }

 private:
  static const std::string& empty_() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> bytes_;
};

// The language of every skin message: Russian when set, English otherwise. Set before a read.
void setRussian(bool russian);
std::string T(const char* russian, const char* english);

// A list that copies share until one of them is written to: primitives that use the same vertex
// accessors hold their values once. Copies may live on different threads: the count of holders
// is read with acquire order before a list is written in place, so a copy let go on another
// thread has finished reading first.
template <typename T>
class SharedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = typename std::vector<T>::iterator;

  SharedList() = default;
  SharedList(std::vector<T> list) : block_(list.empty() ? nullptr : new Block(std::move(list))) {}
  SharedList(std::initializer_list<T> list) : SharedList(std::vector<T>(list)) {}
  SharedList(const SharedList& other) : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedList(SharedList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedList& operator=(const SharedList& other) {
    SharedList copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedList& operator=(SharedList&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~SharedList() { release(); }

  const std::vector<T>& list() const { return block_ ? block_->list : none(); }
  operator const std::vector<T>&() const { return list(); }
  size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const T* data() const { return list().data(); }
  const T& operator[](size_t i) const { return list()[i]; }
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  bool operator==(const std::vector<T>& other) const { return list() == other; }
  bool operator==(const SharedList& other) const { return list() == other.list(); }

  // The list to write to, its own from here on.
  std::vector<T>& edit() {
    if (!block_) {
      block_ = new Block(std::vector<T>());
    } else if (block_->holders.load(std::memory_order_acquire) != 1) {
      Block* own = new Block(block_->list);
      release();
      block_ = own;
    }
    return block_->list;
  }
  T& operator[](size_t i) { return edit()[i]; }
  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  void clear() { release(); }
  void assign(size_t count, const T& value) { edit().assign(count, value); }
  template <typename It>
  void assign(It first, It last) { edit().assign(first, last); }
  void resize(size_t count) { edit().resize(count); }
  void push_back(const T& value) { edit().push_back(value); }
  template <typename... Args>
  auto insert(Args&&... args) { return edit().insert(std::forward<Args>(args)...); }
  iterator insert(const_iterator at, std::initializer_list<T> values) { return edit().insert(at, values); }
  template <typename... Args>
  auto erase(Args&&... args) { return edit().erase(std::forward<Args>(args)...); }
  void reserve(size_t count) { edit().reserve(count); }
  // The same buffer as other.
  bool shares(const SharedList& other) const { return block_ && block_ == other.block_; }

 private:
  struct Block {
    explicit Block(std::vector<T> values) : list(std::move(values)) {}
    std::atomic<long> holders{1};
    std::vector<T> list;
  };
  void release() {
    if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }
  static const std::vector<T>& none() {
    static const std::vector<T> empty;
    return empty;
  }
  Block* block_ = nullptr;
};

// A read glTF file. Lists keep the order of the file's arrays, so the indices one record holds
// (a node's mesh, a skin's joints, a primitive's material) address the lists here; unusable
// entries stay in place (a mesh whose primitives were all skipped stays, empty).
struct Node {
  std::string name;
  int32_t parent = -1;  // the node listing this one in "children"; -1 for a root
  std::array<float, 16> local{};  // column-major
  std::array<float, 16> world{};  // parent's world × local
  int32_t mesh = -1;
  int32_t skin = -1;
};

struct Skin {
  std::vector<int32_t> joints;     // node indices inside the node list
  std::vector<float> inverseBind;  // 16 per joint, column-major
};

struct Primitive {
  SharedList<float> positions;  // 3 per vertex
  SharedList<float> uvs;        // 2 per vertex
  SharedList<uint16_t> joints;  // 8 per vertex (two sets of four), or empty without skin data
  SharedList<float> weights;    // matching joints
  SharedList<int32_t> indices;  // triangle list
  int32_t material = -1;
  std::string vertexKey;  // the vertex accessors; primitives sharing them share vertices
};

struct Mesh {
  std::string name;
  std::vector<Primitive> primitives;  // the triangle primitives that were read
};

struct Material {
  int32_t image = -1;  // base-colour image, -1 when none
  std::array<float, 4> color{1, 1, 1, 1};
  bool alphaMask = false;
  bool doubleSided = false;
};

struct Image {
  Bytes data;  // the encoded file, shared by every image of equal bytes; empty when it could not be read
  std::string mimeType;
};

struct Scene {
  std::vector<Node> nodes;
  std::vector<Skin> skins;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Image> images;
  std::map<std::string, int32_t> humanBones;  // VRM humanoid bone → node
  std::vector<std::string> files;             // the files of the model's folder read, as the model names them
  std::vector<std::string> unreadImages;  // "image N (uri): reason" for each picture that could not be read
  // What a model made of this scene, and the figure wearing it, may hold in bytes: the read's
  // values budget. Nodes and primitives may name one index list or one vertex run many times
  // and the reader holds them once, but a model holds them once per use.
  int64_t modelBytes = INT64_MAX;
};

// What one read may take in. The accessor values of the whole scene, zero-filled ones included,
// are counted against one budget in bytes as they are stored: valueBytesPerInputByte for every
// byte of the model file and the buffers it names, and never less than minValueBytes. The parsed
// JSON document is counted before it is parsed, against jsonBytesPerTextByte for each byte of
// its text (never less than minValueBytes either).
struct Limits {
  int64_t fileBytes;               // the model file, and each file it names
  int64_t dataUriBytes;            // the data URIs of one read together, as written
  int64_t imageBytes;              // the images of one read together
  int64_t valueBytesPerInputByte;  // the values' budget for each byte read
  int64_t minValueBytes;           // the budget of a small file
  int64_t jsonBytesPerTextByte;    // what the parsed document may take for each byte of its text
  bool folderFiles = true;         // relative URIs name files of the model's folder; else none is read
};
// A model the player picks or syncs.
Limits importLimits();
// A model an opponent sends: its file is at most 8 MiB, so everything it can name fits there,
// and it names no file.
Limits peerLookLimits();

// Reads a .gltf or .glb file into scene (expected empty). False with the message in error.
bool readScene(const std::string& path, Scene* scene, std::string* error);
bool readScene(const std::string& path, const Limits& limits, Scene* scene, std::string* error);
// The same for a file already in memory; relative URIs are looked up in baseFolder (a path that
// ends with a separator, or empty for the current folder).
bool readSceneData(const std::string& bytes, const std::string& baseFolder, Scene* scene,
                   std::string* error);
bool readSceneData(const std::string& bytes, const std::string& baseFolder, const Limits& limits, Scene* scene,
                   std::string* error);

// The skinned mesh a model skin is: four influences per vertex, bones in skin-joint order, and
// runs of triangles with their textures.
struct Bone {
  std::string name;
  int32_t parent = -1;  // index into the bones, -1 when the parent node is not a joint
  std::array<float, 16> local{};
};

struct Part {
  uint32_t first = 0;  // position of its first index
  uint32_t count = 0;  // a multiple of 3
  Bytes image;         // the encoded texture file, empty when none; shared with the scene
  std::string mime;
  bool alphaMask = false;
  bool doubleSided = false;
};

struct Model {
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> uvs;        // 2 per vertex
  std::vector<uint16_t> joints;  // 4 per vertex
  std::vector<float> weights;    // 4 per vertex, from the largest, summing to 1
  std::vector<uint32_t> indices;
  std::vector<Part> parts;
  std::vector<Bone> bones;
  std::vector<float> inverseBind;  // 16 per bone
};

// The triangles a model may have, so a worn figure draws no more: a mesh that uses all of its
// 65535 vertices twice over.
constexpr uint64_t kMaxTriangles = uint64_t(1) << 18;
// The runs of triangles a model may have: each is drawn on its own every frame, so many nodes
// naming a mesh of one triangle would cost a frame what no figure should.
constexpr uint64_t kMaxParts = 4096;
// The line refusing a model of more parts than that.
std::string tooManyParts();
// The bytes a model and the figure wearing it take for each vertex and each index they hold:
// the model's lists (and the run that drops unused vertices), then the worn mesh's quantized
// arrays, its bones' weights and its index buffers.
constexpr uint64_t kHeldBytesPerVertex = 48 + 128, kHeldBytesPerIndex = 4 + 8;
// And for each bone of its skeleton: the bone, its bind matrix and its place in the bone map.
constexpr uint64_t kHeldBytesPerJoint = sizeof(Bone) + 64 + 4;
// Whether the model made of the primitives of the nodes take accepts fits: vertex runs counted
// once per key (mesh or node, and the vertex accessors), every index once per primitive of every
// node that draws it. Counted before anything is made; false with the message in error.
bool modelFits(const Scene& scene, bool (*take)(const Node& node, int32_t skin), int32_t skin,
               bool runPerNode, std::string* error);
// The first skinned mesh node of scene as a model. False with the message in error.
bool toModel(const Scene& scene, Model* model, std::string* error);
// Every position, UV, weight and bone matrix of model is a finite number; else false with the
// message in error. toModel ends with it; a model made otherwise is tested before it is stored.
bool checkFinite(const Model& model, std::string* error);
// readScene and toModel in one.
bool read(const std::string& path, Model* model, std::string* error);
bool read(const std::string& path, const Limits& limits, Model* model, std::string* error);

// Writes model as a binary glTF file at path. False with the message in error.
bool write(const std::string& path, const Model& model, std::string* error);
// The bytes write stores.
std::string glbBytes(const Model& model);

}  // namespace port::platform::gltf
