#pragma once
// The program's own glTF 2.0 code: the scene reader (.gltf and .glb), the skinned model that skins
// are made of, its conversion from a scene, and the GLB writer.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace port::platform::gltf {

// The language of every skin message: Russian when set, English otherwise. Set before a read.
void setRussian(bool russian);
std::string T(const char* russian, const char* english);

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
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> uvs;        // 2 per vertex
  std::vector<uint16_t> joints;  // 8 per vertex (two sets of four), or empty without skin data
  std::vector<float> weights;    // matching joints
  std::vector<int32_t> indices;  // triangle list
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
  std::string data;  // the encoded file; empty when it could not be read
  std::string mimeType;
};

struct Scene {
  std::vector<Node> nodes;
  std::vector<Skin> skins;
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Image> images;
  std::map<std::string, int32_t> humanBones;  // VRM humanoid bone → node
};

// Reads a .gltf or .glb file into scene (expected empty). False with the message in error.
bool readScene(const std::string& path, Scene* scene, std::string* error);
// The same for a file already in memory; relative URIs are looked up in baseFolder (a path that
// ends with a separator, or empty for the current folder).
bool readSceneData(const std::string& bytes, const std::string& baseFolder, Scene* scene,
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
  std::string image;   // the encoded texture file, empty when none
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

// The first skinned mesh node of scene as a model. False with the message in error.
bool toModel(const Scene& scene, Model* model, std::string* error);
// readScene and toModel in one.
bool read(const std::string& path, Model* model, std::string* error);

// Writes model as a binary glTF file at path. False with the message in error.
bool write(const std::string& path, const Model& model, std::string* error);
// The bytes write stores.
std::string glbBytes(const Model& model);

}  // namespace port::platform::gltf
