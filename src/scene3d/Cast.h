#pragma once
// Checked down-casts by class ID, in place of run-time type information. The target's header must
// be included where a cast is made.
#include "scene3d/Object3D.h"

namespace m3g {

class AnimationController;
class AnimationTrack;
class Appearance;
class Camera;
class CompositingMode;
class Group;
class Image2D;
class IndexBuffer;
class KeyframeSequence;
class Mesh;
class Node;
class PolygonMode;
class SkinnedMesh;
class Texture2D;
class VertexArray;
class VertexBuffer;

// The class IDs a target type accepts, and whether it has a const form.
template <class T>
struct CastTarget;

template <>
struct CastTarget<AnimationController> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kAnimationControllerID; }
};
template <>
struct CastTarget<Group> {
  static constexpr bool kConstForm = true;
  static bool accepts(int id) { return id == kGroupID || id == kWorldID; }
};
template <>
struct CastTarget<Image2D> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kImage2DID; }
};
template <>
struct CastTarget<Mesh> {
  static constexpr bool kConstForm = true;
  // Subclasses that keep the mesh's ID (the particle effects) are meshes too.
  static bool accepts(int id) { return id == kMeshID || id == kSkinnedMeshID; }
};
template <>
struct CastTarget<Node> {
  static constexpr bool kConstForm = false;
  // Camera, Group, Light, Mesh, SkinnedMesh, Sprite3D, World.
  static bool accepts(int id) {
    return id == kCameraID || id == kGroupID || id == 12 || id == kMeshID || id == kSkinnedMeshID ||
           id == 18 || id == kWorldID;
  }
};
template <>
struct CastTarget<SkinnedMesh> {
  static constexpr bool kConstForm = true;
  static bool accepts(int id) { return id == kSkinnedMeshID; }
};

template <>
struct CastTarget<AnimationTrack> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kAnimationTrackID; }
};
template <>
struct CastTarget<Appearance> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kAppearanceID; }
};
template <>
struct CastTarget<Camera> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kCameraID; }
};
template <>
struct CastTarget<CompositingMode> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kCompositingModeID; }
};
template <>
struct CastTarget<IndexBuffer> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kIndexBufferID || id == kTriangleStripArrayID; }
};
template <>
struct CastTarget<KeyframeSequence> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kKeyframeSequenceID; }
};
template <>
struct CastTarget<PolygonMode> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kPolygonModeID; }
};
template <>
struct CastTarget<Texture2D> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kTexture2DID; }
};
template <>
struct CastTarget<VertexArray> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kVertexArrayID; }
};
template <>
struct CastTarget<VertexBuffer> {
  static constexpr bool kConstForm = false;
  static bool accepts(int id) { return id == kVertexBufferID; }
};

template <class T>
T* m3g_cast(Object3D* object) {
  if (!object || !CastTarget<T>::accepts(object->getM3GUniqueClassID())) return nullptr;
  return static_cast<T*>(object);
}

template <class T>
requires CastTarget<T>::kConstForm T const* m3g_cast(Object3D const* object) {
  if (!object || !CastTarget<T>::accepts(object->getM3GUniqueClassID())) return nullptr;
  return static_cast<T const*>(object);
}

}  // namespace m3g
