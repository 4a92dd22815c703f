#pragma once
// Root of the 3D engine's objects: user ID, animation tracks, the reference walks behind find,
// getReferences and animate, and duplication through the class record.
#include <cstdint>

#include "runtime/core/Array.h"
#include "runtime/core/Class.h"
#include "runtime/core/VectorSE.h"

namespace m3g {

// The object type numbers of the .m3g format; class tests compare these instead of run-time types.
enum ClassID : int {
  kAnimationControllerID = 1,
  kAnimationTrackID = 2,
  kAppearanceID = 3,
  kBackgroundID = 4,
  kCameraID = 5,
  kCompositingModeID = 6,
  kPolygonModeID = 8,
  kGroupID = 9,
  kImage2DID = 10,
  kTriangleStripArrayID = 11,
  kMeshID = 14,
  kSkinnedMeshID = 16,
  kTexture2DID = 17,
  kKeyframeSequenceID = 19,
  kVertexArrayID = 20,
  kVertexBufferID = 21,
  kWorldID = 22,
  kIndexBufferID = 27,
};

class AnimationTrack;
class Object3D;

// Carries one search: the first object found with the wanted user ID stops the rest.
class Object3DFinder {
 public:
  explicit Object3DFinder(int userID) : m_userID(userID) {}
  void find(Object3D* object);
  Object3D* getFound() const { return m_found; }

 private:
  int m_userID;
  Object3D* m_found = nullptr;
};

class Object3D : public midp::Object {
 public:
  Object3D() = default;
  ~Object3D() override;
  Object3D(Object3D const&) = delete;
  Object3D& operator=(Object3D const&) = delete;

  virtual midp::Class* getClass() const;
  virtual void updateAnimationProperty(int property, midp::array<float> const& value);
  virtual void updateAnimationProperty(int property, midp::array<int> const& value);
  virtual void postAnimate(int worldTime);
  virtual void duplicateTo(Object3D* target);
  virtual void findReferences(Object3DFinder& finder) const;
  virtual void animateReferences(int worldTime) const;
  // The JSR-184 pattern: an array without storage asks for the count only.
  virtual int getReferences(midp::array<Object3D*>& references) const;
  virtual int getM3GUniqueClassID() const = 0;

  void setUserID(int id) { m_userID = id; }
  int getUserID() const { return m_userID; }

  void addAnimationTrack(AnimationTrack* track);
  void removeAnimationTrack(AnimationTrack* track);
  int getAnimationTrackCount() const { return m_trackCount; }
  AnimationTrack* getAnimationTrack(int index) const;

  int animate(int worldTime);
  Object3D* find(int userID);
  // A new object of this class at count 0, or null when the class record makes no instances.
  Object3D* duplicate();

 protected:
  // Appends one reference to a getReferences result: counted always, written while it fits.
  static void addReference(midp::array<Object3D*>& references, int& count, Object3D const* object);

 private:
  util::VectorSE<AnimationTrack>* m_tracks = nullptr;
  int32_t m_trackCount = 0;
  int32_t m_userID = 0;
};

// Record of the classes that are never made by a class record.
using Object3DClass = midp::NamedClass<"javax.microedition.m3g.Object3D">;

}  // namespace m3g
