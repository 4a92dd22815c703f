#pragma once
// Reader of .m3g files, plain or wrapped whole in gzip: the objects of the types the engine has,
// linked by their indices, and the ones no other object refers to handed back as roots.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/core/Array.h"
#include "runtime/core/VectorSE.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/LoaderStreams.h"
#include "scene3d/Object3D.h"

namespace m3g {

class AnimationTrack;
class Group;
class Image2D;
class IndexBuffer;
class KeyframeSequence;
class Mesh;
class Node;
class SkinnedMesh;
class Texture2D;
class Transformable;
class TriangleStripArray;
class VertexArray;
class VertexBuffer;

// The two lists of one load, and the references an object being read has taken: they leave the
// root list only once that object is accepted.
struct LoadLists {
  util::VectorSE<midp::Object>* objects = nullptr;
  util::VectorSE<midp::Object>* roots = nullptr;
  std::vector<Object3D*> pending;
  // Set by a reader on a bad index, a reference of the wrong class, a count beyond its data.
  bool failed = false;
  // Why the object being read failed or lost a part (a fixed text).
  char const* reason = nullptr;
  // The first fault of the load, for its one log line, and how many objects had one.
  int faultIndex = -1;
  char const* fault = nullptr;
  int faults = 0;
  // True once the file could not be framed any further.
  bool stopped = false;
  // Of each object read, the longest chain of references below it and itself: the scene walks
  // and releases recurse along them.
  std::unordered_map<Object3D const*, int> depth;
};

// Deeper nesting than this is refused at load: a file may not make the walks over the scene
// overflow the stack.
constexpr int kMaxNesting = 256;

// Marks the object being read as failed, keeping the first reason.
void fail(LoadLists& lists, char const* reason);
// Notes a fault of the object being read that leaves it loaded without the faulty part.
void note(LoadLists& lists, char const* reason);

class Loader {
 public:
  // The roots in file order, one counted reference each for the caller; empty for anything that
  // is not an .m3g file, plain or gzip-wrapped. A load that drops objects or stops early says so
  // in one log line naming `name`; compressed sections are skipped with a line each.
  static midp::array<Object3D*> load(midp::InputStream* stream, char const* name = nullptr);
};

// One section; false at the end of the file and on a section that does not fit its stream.
// `name` names the file in the log line of a skipped compressed section.
bool loadSection(midp::DataInputStream& in, LoadLists& lists, char const* name = "(поток)");
// One object; false at the end of the section and on an object that does not fit it.
bool loadObject(midp::DataInputStream& in, LoadLists& lists);
// The object at the next index, null for 0. Out of range or of a class the caller does not take
// (as the cast gives null for a non-null object), the reading object fails.
Object3D* getReference(midp::DataInputStream& in, LoadLists& lists);

void loadObject3D(midp::DataInputStream& in, LoadLists& lists, Object3D* object);
void loadTransformable(midp::DataInputStream& in, LoadLists& lists, Transformable* object);
void loadNode(midp::DataInputStream& in, LoadLists& lists, Node* object);
void loadGroup(midp::DataInputStream& in, LoadLists& lists, Group* object);
void loadMesh(midp::DataInputStream& in, LoadLists& lists, Mesh* object);
void loadIndexBuffer(midp::DataInputStream& in, LoadLists& lists, IndexBuffer* object);
Object3D* loadAnimationController(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadAnimationTrack(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadAppearance(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadCamera(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadCompositingMode(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadPolygonMode(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadImage2D(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadTriangleStripArray(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadSkinnedMesh(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadTexture2D(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadKeyframeSequence(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadVertexArray(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadVertexBuffer(midp::DataInputStream& in, LoadLists& lists);
Object3D* loadWorld(midp::DataInputStream& in, LoadLists& lists);

// The operations the readers use beyond the classes' public ones, one place for all of them.
AnimationTrack* Loader_createAnimationTrack();
Image2D* Loader_createImage2D();
KeyframeSequence* Loader_createKeyframeSequence();
Mesh* Loader_createMesh();
SkinnedMesh* Loader_createSkinnedMesh();
Texture2D* Loader_createTexture2D();
TriangleStripArray* Loader_createTriangleStripArray();
VertexArray* Loader_createVertexArray();
void Loader_AnimationTrack_setKeyframeSequence(AnimationTrack* track, KeyframeSequence* sequence);
void Loader_AnimationTrack_setProperty(AnimationTrack* track, int property);
void Loader_Image2D_set(Image2D* image, int format, int width, int height);
void Loader_Image2D_commit(Image2D* image, midp::array<signed char> const& pixels);
void Loader_Image2D_commit(Image2D* image, midp::array<signed char> const& palette,
                           midp::array<signed char> const& pixels);
void Loader_IndexBuffer_setFirstIndex(IndexBuffer* buffer, int first);
void Loader_IndexBuffer_setIndices(IndexBuffer* buffer, midp::array<int> const& indices);
void Loader_TriangleStripArray_setStripLengths(IndexBuffer* buffer, midp::array<int> const& lengths);
void Loader_KeyframeSequence_setInterpolation(KeyframeSequence* sequence, int interpolation);
void Loader_KeyframeSequence_setKeyframeSize(KeyframeSequence* sequence, int keyframes, int components);
void Loader_Mesh_setVertexBuffer(Mesh* mesh, VertexBuffer* buffer);
void Loader_Mesh_setSubmeshCount(Mesh* mesh, int count);
void Loader_Mesh_preparePositionsForSkinning(Mesh* mesh);
void Loader_SkinnedMesh_setSkeleton(SkinnedMesh* mesh, Group* skeleton);
void Loader_SkinnedMesh_setLegacy(SkinnedMesh* mesh, bool legacy);
// Builds the bone matrices once, so the first frame does not.
void Loader_SkinnedMesh_warmCache(SkinnedMesh* mesh);
void Loader_VertexArray_setFormat(VertexArray* array, int vertices, int components, int type);

}  // namespace m3g
