#pragma once
// Reader of .m3g files, plain or wrapped whole in gzip: the objects of the types the engine has,
// linked by their indices, and the ones no other object refers to handed back as roots.
#include <cstdint>
#include <vector>

#include "apple/zlib/ZlibShim.h"
#include "runtime/core/Array.h"
#include "runtime/core/VectorSE.h"
#include "runtime/stream/DataStream.h"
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

// A window of `limit` bytes on another stream, which it neither counts nor closes.
class ChunkInputStream : public midp::InputStream {
 public:
  ChunkInputStream(midp::InputStream* inner, int limit) : m_inner(inner), m_limit(limit < 0 ? 0 : limit) {}

  int available() override { return m_limit - m_position; }
  int read() override;
  int read(signed char* buffer, int length) override;
  long skip(long n) override;
  using midp::InputStream::read;

  int position() const { return m_position; }
  int limit() const { return m_limit; }

 private:
  midp::InputStream* m_inner;
  int m_limit;
  int m_position = 0;
};

// Raw inflate of one gzip member read from a data stream. The trailer is not checked; an inflate
// error ends the stream where it happened.
class GZipStreamBasic : public midp::InputStream {
 public:
  static constexpr int kBufferSize = 16384;

  GZipStreamBasic() = default;
  ~GZipStreamBasic() override { gzclose(); }

  int available() override;
  int read() override;
  int read(signed char* buffer, int length) override;
  long skip(long n) override;
  using midp::InputStream::read;

  // Reads the gzip header from `source` (not counted) and primes the output buffer.
  bool gzopen(midp::DataInputStream* source);
  virtual void gzclose();
  void decompressBlock();

 private:
  // False once the output is used up and nothing more will come.
  bool refill();

  midp::DataInputStream* m_source = nullptr;
  z_stream_port m_zstream{};
  int m_bufferSize = kBufferSize;
  unsigned char* m_input = nullptr;
  unsigned char* m_output = nullptr;
  int m_readPosition = 0;
  int m_count = 0;
  bool m_end = false;
};

// The two lists of one load, and the references an object being read has taken: they leave the
// root list only once that object is accepted.
struct LoadLists {
  util::VectorSE<midp::Object>* objects;
  util::VectorSE<midp::Object>* roots;
  std::vector<Object3D*> pending;
  // Set by a reader on a bad index, a reference of the wrong class, a count beyond its data.
  bool failed = false;
};

class Loader {
 public:
  // The roots in file order, one counted reference each for the caller; empty for anything that
  // is not an .m3g file, plain or gzip-wrapped.
  static midp::array<Object3D*> load(midp::InputStream* stream);
};

// One section; false at the end of the file and on a section that does not fit its stream.
bool loadSection(midp::DataInputStream& in, LoadLists& lists);
// One object; false at the end of the section and on an object that does not fit it.
bool loadObject(midp::DataInputStream& in, LoadLists& lists);
// The object at the next index, null for 0. Out of range or of a class the caller does not take
// (as the cast gives null for a non-null object), the reading object fails.
Object3D* getReference(midp::DataInputStream& in, LoadLists& lists);

int32_t reverseBytes(int32_t value);
int16_t reverseBytes(int16_t value);
int readIntLE(midp::DataInputStream& in);
float readFloatLE(midp::DataInputStream& in);
int readShortLE(midp::DataInputStream& in);
int readUShortLE(midp::DataInputStream& in);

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
